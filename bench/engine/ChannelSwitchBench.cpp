// What channel switching costs the audio thread, played live (blocks handed out at the device's
// pace, so the capture warmer's thread has the time it has in use): the worst single block while
// the incoming capture is brought up to date (against a third of the block's duration), and the
// average over a stretch with a switch every quarter second, each against the same chain not
// switching, block for block in one run; how long a switch takes to be heard; and what the
// capture warmer's thread does beside the audio thread to keep the silent capture running: one
// more capture's work on every block's worth of 48 kHz samples (what it would add to the audio
// thread if that ran it itself).

#include "engine/ChainRig.h"
#include "support/DeviceClock.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The value below which `share` of the figures lie.
double quantile(std::vector<double> v, double share)
{
    if (v.empty())
        return 0.0;
    const auto k = (long) std::min<double>((double) v.size() - 1, share * (double) v.size());
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[(size_t) k];
}

void BM_ChannelSwitchCost(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const int block = (int) state.range(1);
    benchrig::ChainRig switching(rate, block, 1), steady(rate, block, 1);
    const int blocksPerSwitch = std::max(1, (int) (0.25 * rate / block));
    double switchingSeconds = 0.0, steadySeconds = 0.0, worst = 0.0, worstSteady = 0.0;
    // Per switch, the heaviest block from the request to the end of the crossfade, and the
    // heaviest steady block at the same places: on a shared machine any block can stall (the
    // steady chain's own worst block shows how far), so the switch is judged against the steady
    // chain at the same moments as well as against the limit.
    double heaviest = 0.0, heaviestSteady = 0.0;
    std::vector<double> heaviestPerSwitch, heaviestPerSteady, delays;
    long count = 0, requested = -1, overThird = 0, overThirdSteady = 0;
    bool switchOpen = false;
    int channel = 0;
    const int innerBlock = (int) std::lround(block * 48000.0 / rate);
    std::vector<double> silentIn((size_t) innerBlock), silentOut((size_t) innerBlock);
    // A capture of its own: the processors' silent ones belong to their warmers' threads.
    float unused = 0.0f;
    const auto silent = mire::loadAmpModel({BinaryData::modern_nam, (size_t) BinaryData::modern_namSize}, unused);
    mire::settleAmpModel(*silent);
    double keepRunningSeconds = 0.0;
    testsupport::DeviceClock clock(rate, block);
    for (auto _ : state)
    {
        clock.wait();
        if (++count % blocksPerSwitch == 0)
        {
            channel = 1 - channel;
            switching.processor.change(mire::row::channel, (float) channel, false);
            requested = count;
            switchOpen = true;
            heaviest = heaviestSteady = 0.0;
        }
        const double before = switching.processor.channelMix.getCurrentValue();
        const double a = switching.timedBlock();
        const double after = switching.processor.channelMix.getCurrentValue();
        if (requested >= 0 && after != before)
        {
            delays.push_back(1000.0 * (double) (count - requested) * block / rate);
            requested = -1;
        }
        const double b = steady.timedBlock();
        {
            const float* x = steady.buffer.getReadPointer(0);
            for (int i = 0; i < innerBlock; ++i)
                silentIn[(size_t) i] = x[i % block];
            double* in[1] = {silentIn.data()};
            double* out[1] = {silentOut.data()};
            const double start = benchrig::ChainRig::threadSeconds();
            silent->process(in, out, innerBlock);
            keepRunningSeconds += benchrig::ChainRig::threadSeconds() - start;
        }
        switchingSeconds += a;
        steadySeconds += b;
        worst = std::max(worst, a);
        worstSteady = std::max(worstSteady, b);
        overThird += a > switching.blockSeconds() / 3.0 ? 1 : 0;
        overThirdSteady += b > steady.blockSeconds() / 3.0 ? 1 : 0;
        if (switchOpen)
        {
            heaviest = std::max(heaviest, a);
            heaviestSteady = std::max(heaviestSteady, b);
            if (requested < 0 && (after == 0.0 || after == 1.0))
            {
                heaviestPerSwitch.push_back(heaviest);
                heaviestPerSteady.push_back(heaviestSteady);
                switchOpen = false;
            }
        }
    }
    const double duration = switching.blockSeconds();
    const auto pct = [duration](double seconds) { return 100.0 * seconds / duration; };
    state.counters["extra_average_pct"] = 100.0 * (switchingSeconds / steadySeconds - 1.0);
    state.counters["keep_running_extra_pct"] = 100.0 * keepRunningSeconds / steadySeconds;
    state.counters["switch_block_median_pct"] = pct(quantile(heaviestPerSwitch, 0.5));
    state.counters["switch_block_p90_pct"] = pct(quantile(heaviestPerSwitch, 0.9));
    state.counters["switch_block_worst_pct"] = pct(quantile(heaviestPerSwitch, 1.0));
    state.counters["same_steady_median_pct"] = pct(quantile(heaviestPerSteady, 0.5));
    state.counters["same_steady_p90_pct"] = pct(quantile(heaviestPerSteady, 0.9));
    state.counters["worst_block_pct"] = pct(worst);
    state.counters["worst_steady_block_pct"] = pct(worstSteady);
    state.counters["switches"] = (double) heaviestPerSwitch.size();
    // Blocks over a third of their duration, switching and steady, out of `blocks` each.
    state.counters["blocks"] = (double) count;
    state.counters["over_third"] = (double) overThird;
    state.counters["over_third_steady"] = (double) overThirdSteady;
    state.counters["switch_delay_median_ms"] = quantile(delays, 0.5);
    state.counters["switch_delay_worst_ms"] = quantile(delays, 1.0);
    state.counters["switches_over_10ms"] = (double) std::count_if(delays.begin(), delays.end(), [](double d) { return d > 10.0; });
}
} // namespace

BENCHMARK(BM_ChannelSwitchCost)
    ->ArgsProduct({{48000, 44100}, {64, 256}})
    ->Args({48000, 32})
    ->Args({96000, 64})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);
