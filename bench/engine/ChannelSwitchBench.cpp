// What channel switching costs: the worst single block while the incoming capture is brought up
// to date (against a third of the block's duration), and the average over a stretch with a
// switch every quarter second, each against the same chain not switching, block for block in one
// run; and, for the alternative design, what keeping the silent capture running would add: one
// more capture's work on every block's worth of 48 kHz samples.

#include "engine/ChainRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
void BM_ChannelSwitchCost(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const int block = (int) state.range(1);
    benchrig::ChainRig switching(rate, block, 1), steady(rate, block, 1);
    const int blocksPerSwitch = std::max(1, (int) (0.25 * rate / block));
    double switchingSeconds = 0.0, steadySeconds = 0.0, worst = 0.0, worstSteady = 0.0;
    double heaviest = 0.0, heaviestSteady = 0.0;
    // The heaviest block of each switch period, switching and steady: a single maximum also holds
    // cache misses after other programs ran, so the median of the per-period maxima is reported too.
    std::vector<double> heaviestPerSwitch, heaviestPerSteady;
    long count = 0;
    int channel = 0;
    const int innerBlock = (int) std::lround(block * 48000.0 / rate);
    std::vector<double> silentIn((size_t) innerBlock), silentOut((size_t) innerBlock);
    double keepRunningSeconds = 0.0;
    for (auto _ : state)
    {
        if (++count % blocksPerSwitch == 0)
        {
            heaviestPerSwitch.push_back(heaviest);
            heaviestPerSteady.push_back(heaviestSteady);
            heaviest = heaviestSteady = 0.0;
            channel = 1 - channel;
            switching.processor.change(mire::row::channel, (float) channel, false);
        }
        const double a = switching.timedBlock();
        const double b = steady.timedBlock();
        {
            const float* x = steady.buffer.getReadPointer(0);
            for (int i = 0; i < innerBlock; ++i)
                silentIn[(size_t) i] = x[i % block];
            double* in[1] = {silentIn.data()};
            double* out[1] = {silentOut.data()};
            const double start = benchrig::ChainRig::threadSeconds();
            steady.processor.models[1]->process(in, out, innerBlock);
            keepRunningSeconds += benchrig::ChainRig::threadSeconds() - start;
        }
        switchingSeconds += a;
        steadySeconds += b;
        heaviest = std::max(heaviest, a);
        heaviestSteady = std::max(heaviestSteady, b);
        worst = std::max(worst, a);
        worstSteady = std::max(worstSteady, b);
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + (long) v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double duration = switching.blockSeconds();
    state.counters["extra_average_pct"] = 100.0 * (switchingSeconds / steadySeconds - 1.0);
    state.counters["keep_running_extra_pct"] = 100.0 * keepRunningSeconds / steadySeconds;
    state.counters["worst_block_pct"] = 100.0 * worst / duration;
    state.counters["worst_steady_block_pct"] = 100.0 * worstSteady / duration;
    state.counters["switch_block_median_pct"] = 100.0 * median(heaviestPerSwitch) / duration;
    state.counters["steady_block_median_pct"] = 100.0 * median(heaviestPerSteady) / duration;
    state.counters["switches"] = (double) (count / blocksPerSwitch);
}
} // namespace

BENCHMARK(BM_ChannelSwitchCost)
    ->ArgsProduct({{48000, 44100}, {64, 256}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);
