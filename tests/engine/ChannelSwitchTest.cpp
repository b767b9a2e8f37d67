// A channel switch while playing sounds like an ideal crossfade between two captures that both
// kept running: the incoming one is brought up to date before it is heard, live (blocks at the
// device's pace, the warmer's thread doing the work; how soon is the benchmark's to measure) and
// offline (all in the request's block).

#include "engine/PluginProcessor.h"
#include "stress/RealtimeWatch.h"
#include "support/DeviceClock.h"
#include "support/TestNames.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int block = 64;
constexpr int window = 240; // 5 ms at 48 kHz
constexpr int fade = 288;

// A palm-muted riff's worth of low strings: two plucked notes with harmonics, re-plucked often.
std::vector<double> riff(int length)
{
    std::vector<double> x((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / 48000.0;
        const double tk = std::fmod(t, 0.18);
        const double f = std::fmod(t, 0.72) < 0.36 ? 82.4 : 110.0;
        double s = 0.0;
        for (int h = 1; h <= 5; ++h)
            s += std::sin(2.0 * 3.141592653589793 * f * h * t) / h;
        x[(size_t) i] = 0.25 * std::exp(-9.0 * tk) * s;
    }
    return x;
}

std::vector<double> runAlone(int slot, const std::vector<double>& x)
{
    const std::pair<const char*, int> resources[2] = {{BinaryData::high_nam, BinaryData::high_namSize},
                                                      {BinaryData::modern_nam, BinaryData::modern_namSize}};
    float gain = 0.0f;
    auto model = mire::loadAmpModel({resources[slot].first, (size_t) resources[slot].second}, gain);
    const double rest = mire::settleAmpModel(*model);
    std::vector<double> y(x.size());
    auto in = x;
    for (size_t done = 0; done < x.size(); done += block)
    {
        double* i[1] = {in.data() + done};
        double* o[1] = {y.data() + done};
        model->process(i, o, (int) std::min<size_t>(block, x.size() - done));
    }
    for (auto& v : y)
        v -= rest;
    return y;
}

struct SwitchCase
{
    int from;
    int to;
    bool live;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.from + 1 << " -> " << c.to + 1 << (c.live ? " live" : " offline");
}

class ChannelSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(ChannelSwitch, MatchesAnIdealCrossfadeFromTheFirstWindow)
{
    const auto c = GetParam();
    MirelithProcessor p;
    ASSERT_TRUE(p.modelsLoaded());
    p.change(mire::row::channel, (float) c.from, false);
    p.change(mire::row::cab, 0.0f, false);
    p.change(mire::row::ch1vol, 0.0f, false);
    p.change(mire::row::ch2vol, 0.0f, false);
    p.setNonRealtime(!c.live);
    p.prepareToPlay(48000, block);
    testsupport::DeviceClock clock(48000, block);

    // The incoming channel was heard before, long enough ago for its history to be stale.
    const int request = 48000 / 2 + 17 * block;
    // Live, room for a warmer slowed down by a sanitizer or a busy machine, and for the audio
    // thread to take over from one that could not run.
    const auto x = riff(request + (c.live ? 576 : 150) * block);
    std::vector<double> y(x.size());
    auto in = x;
    int crossfadeStart = -1;
    stress::RealtimeCost cost;
    for (int at = 0; at + block <= (int) x.size(); at += block)
    {
        if (at == 4800)
            p.change(mire::row::channel, (float) c.to, false);
        if (at == 9600)
            p.change(mire::row::channel, (float) c.from, false);
        if (at == request)
            p.change(mire::row::channel, (float) c.to, false);
        p.targets(false);
        const double before = p.channelMix.getCurrentValue();
        if (c.live)
            clock.wait();
        stress::RealtimeWatch watch;
        p.runAmp(in.data() + at, y.data() + at, block);
        const auto spent = watch.stop();
        cost.allocations += spent.allocations;
        cost.locks += spent.locks;
        if (at >= request && crossfadeStart < 0 && p.channelMix.getCurrentValue() != before)
            crossfadeStart = at;
    }
    EXPECT_EQ(cost.allocations, 0);
    EXPECT_EQ(cost.locks, 0);
    ASSERT_GE(crossfadeStart, request);
    const double delayMs = (crossfadeStart - request) / 48.0;
    // Live, how soon is the benchmark's to say; offline, in the block that asks.
    if (!c.live)
        EXPECT_EQ(delayMs, 0.0);
    ASSERT_LE(crossfadeStart + 8 * window, (int) x.size());

    const auto a = runAlone(c.from, x), b = runAlone(c.to, x);
    const double la = p.channelLevel[c.from].getCurrentValue(), lb = p.channelLevel[c.to].getCurrentValue();
    std::printf("[ figures  ] %d -> %d %s: heard %.2f ms after the request; residual per 5 ms window (dB):",
                c.from + 1, c.to + 1, c.live ? "live" : "offline", delayMs);
    for (int w = 0; w < 8; ++w)
    {
        double err = 0.0, ref = 0.0;
        for (int j = crossfadeStart + w * window; j < crossfadeStart + (w + 1) * window; ++j)
        {
            const double t = std::min(1.0, (j - crossfadeStart + 1) / (double) fade);
            const double ideal = (1.0 - t) * a[(size_t) j] * la + t * b[(size_t) j] * lb;
            err += (y[(size_t) j] - ideal) * (y[(size_t) j] - ideal);
            ref += ideal * ideal;
        }
        const double residual = 10.0 * std::log10(err / ref + 1e-30);
        std::printf(" %.1f", residual);
        EXPECT_LE(residual, -50.0) << "window " << w;
    }
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelSwitch,
                         ::testing::Values(SwitchCase{0, 1, true}, SwitchCase{1, 0, true}, SwitchCase{0, 1, false},
                                           SwitchCase{1, 0, false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& p) {
                             return "From" + std::to_string(p.param.from + 1) + "To" + std::to_string(p.param.to + 1) +
                                    (p.param.live ? "Live" : "Offline");
                         });
} // namespace

namespace
{
struct DeviceCase
{
    double rate;
    int block;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.rate << " Hz, block " << c.block; }

class ChannelSwitchAtTheDevice : public ::testing::TestWithParam<DeviceCase>
{
};

// Through the whole chain at device rates and blocks, offline: the crossfade begins in the block
// that carried the request, or the next one where the resampler has not yet handed that block's
// samples to the stage.
TEST_P(ChannelSwitchAtTheDevice, StartsWithinABlockOffline)
{
    const auto c = GetParam();
    MirelithProcessor p;
    p.setNonRealtime(true);
    p.prepareToPlay(c.rate, c.block);
    juce::AudioBuffer<float> b(2, c.block);
    juce::MidiBuffer midi;
    const auto x = riff((int) c.rate);
    int played = 0, request = -1, heard = -1;
    for (int k = 0; played + c.block <= (int) x.size() && heard < 0; ++k, played += c.block)
    {
        if (k == (int) (0.3 * c.rate) / c.block)
        {
            p.change(mire::row::channel, 1.0f, false);
            request = played;
        }
        for (int i = 0; i < c.block; ++i)
            b.setSample(0, i, (float) x[(size_t) (played + i)]), b.setSample(1, i, b.getSample(0, i));
        const double before = p.channelMix.getCurrentValue();
        p.processBlock(b, midi);
        if (request >= 0 && p.channelMix.getCurrentValue() != before)
            heard = played;
    }
    ASSERT_GE(heard, 0);
    const double ms = 1000.0 * (heard - request) / c.rate;
    std::printf("[ figures  ] %.0f Hz, block %d: crossfade begins %.2f ms after the request\n", c.rate, c.block, ms);
    EXPECT_LE(heard - request, c.block);
}

INSTANTIATE_TEST_SUITE_P(Devices, ChannelSwitchAtTheDevice,
                         ::testing::Values(DeviceCase{48000, 32}, DeviceCase{48000, 64}, DeviceCase{44100, 64},
                                           DeviceCase{44100, 256}, DeviceCase{96000, 64}),
                         [](const ::testing::TestParamInfo<DeviceCase>& p) {
                             return "Hz" + testnames::number(p.param.rate) + "_Block" + std::to_string(p.param.block);
                         });
} // namespace
