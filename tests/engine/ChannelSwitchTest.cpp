// A channel switch while playing sounds like an ideal crossfade between two captures that both
// kept running: the incoming one is brought up to date before it is heard, live (blocks at the
// device's pace, the warmer's thread doing the work; how soon is the benchmark's to measure) and
// offline (all in the request's block). Checked at the stage against the captures run on their
// own, and through the whole program against one whose incoming capture heard everything.

#include "engine/PluginProcessor.h"
#include "stress/RealtimeWatch.h"
#include "support/DeviceClock.h"
#include "support/TestNames.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
constexpr int block = 64;
constexpr int window = 240; // 5 ms at 48 kHz
constexpr int fade = 288;

// A palm-muted riff's worth of low strings: two plucked notes with harmonics, re-plucked often.
std::vector<double> riff(int length, double rate = 48000.0)
{
    std::vector<double> x((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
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
    {
        EXPECT_EQ(delayMs, 0.0);
    }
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
        EXPECT_LE(residual, -80.0) << "window " << w;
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

namespace
{
// Low strings, picked hard and then soft: 82.4 Hz and 110 Hz plucks with eight harmonics, every
// quarter of a second, each damping the one before. Shortly after a soft pluck what the captures
// heard of the hard one, well over 50 ms back, still shapes what they play.
std::vector<double> plucks(int length, double rate)
{
    std::vector<double> x((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const int note = (int) (t / 0.25);
        const double tk = t - 0.25 * note;
        const double f = note % 4 < 2 ? 82.4 : 110.0;
        const double level = note % 2 == 0 ? 0.5 : 0.05;
        double s = 0.0;
        for (int h = 1; h <= 8; ++h)
            s += std::exp(-0.6 * h * tk) * std::sin(2.0 * 3.141592653589793 * f * h * tk) / h;
        x[(size_t) i] = level * std::exp(-1.5 * tk) * s;
    }
    return x;
}

enum class Material
{
    plucks,
    riff,
};

struct ProgramCase
{
    Material material;
    double rate;
    bool live;
    int from;
    int to;
};

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << (c.material == Material::plucks ? "plucks" : "riff") << " at " << c.rate << " Hz, " << c.from + 1
        << " -> " << c.to + 1 << (c.live ? " live" : " offline");
}

// Prepares the program under test, live or offline, and its reference, offline, whose incoming
// capture is fed the whole stream and a second of silence before it at each switch: two captures
// that never stopped.
void prepareBoth(MirelithProcessor& p, MirelithProcessor& kept, bool live, double rate, int maxBlock, int length)
{
    p.setNonRealtime(!live);
    kept.setNonRealtime(true);
    p.prepareToPlay(rate, maxBlock);
    kept.prepareToPlay(rate, maxBlock);
    kept.warmSpan = (int) std::ceil(length * MirelithProcessor::modelRate / rate) + 48000;
    kept.warmer.prepare(kept.warmSpan, MirelithProcessor::warmPatience + 2 * MirelithProcessor::modelBlock);
}

class ChannelSwitchThroughTheProgram : public ::testing::TestWithParam<ProgramCase>
{
};

// The whole program (preset 1 with both channels at one level, blocks of 256) against the same
// program whose incoming capture hears the whole stream, and a second of silence before it, ahead
// of each crossfade: two captures that never stopped. The reference is told of each switch in the
// block where the one under test starts to fade, so both fade over the same samples, and from there
// on they must agree to within float rounding.
TEST_P(ChannelSwitchThroughTheProgram, MatchesCapturesThatKeptRunning)
{
    const auto c = GetParam();
    constexpr int hostBlock = 256;
    // Live, room for a warmer slowed down by a sanitizer or a busy machine.
    const int length = (int) ((c.live ? 1.4 : 1.0) * c.rate);
    const auto x = c.material == Material::plucks ? plucks(length, c.rate) : riff(length, c.rate);

    MirelithProcessor p, kept;
    for (auto* q : {&p, &kept})
    {
        ASSERT_TRUE(q->modelsLoaded());
        q->setCurrentProgram(0);
        q->change(mire::row::ch2vol, q->parameterValue(mire::row::ch1vol), false);
        q->change(mire::row::channel, (float) c.from, false);
    }
    prepareBoth(p, kept, c.live, c.rate, hostBlock, length);
    const int latency = p.getLatencySamples();
    ASSERT_EQ(kept.getLatencySamples(), latency);

    // Heard, then left for long enough that its history is stale: 0.6 s before the request.
    const int blocks = length / hostBlock;
    const int firstSwitch = (int) (0.1 * c.rate) / hostBlock, switchBack = (int) (0.2 * c.rate) / hostBlock;
    // 70 ms after a soft pluck followed a hard one.
    const int request = (int) (0.82 * c.rate) / hostBlock;
    juce::AudioBuffer<float> a(2, hostBlock), b(2, hostBlock);
    juce::MidiBuffer midi;
    std::vector<float> y((size_t) length * 2), ref((size_t) length * 2);
    testsupport::DeviceClock clock(c.rate, hostBlock);
    stress::RealtimeCost cost;
    int heard = -1;
    for (int k = 0; k < blocks; ++k)
    {
        if (k == firstSwitch || k == request)
            p.change(mire::row::channel, (float) c.to, false);
        if (k == switchBack)
            p.change(mire::row::channel, (float) c.from, false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostBlock; ++i)
            {
                a.setSample(ch, i, (float) x[(size_t) (k * hostBlock + i)]);
                b.setSample(ch, i, (float) x[(size_t) (k * hostBlock + i)]);
            }
        const float before = p.channelMix.getCurrentValue();
        if (c.live)
            clock.wait();
        stress::RealtimeWatch watch;
        p.processBlock(a, midi);
        const auto spent = watch.stop();
        cost.allocations += spent.allocations;
        cost.locks += spent.locks;
        const float after = p.channelMix.getCurrentValue();
        if ((before == 0.0f || before == 1.0f) && after != before)
        {
            kept.change(mire::row::channel, p.parameterValue(mire::row::channel), false);
            if (k >= request && heard < 0)
                heard = k;
        }
        kept.processBlock(b, midi);
        ASSERT_EQ(kept.channelMix.getCurrentValue(), after) << "block " << k << ": the reference fades elsewhere";
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostBlock; ++i)
            {
                y[(size_t) (ch * length + k * hostBlock + i)] = a.getSample(ch, i);
                ref[(size_t) (ch * length + k * hostBlock + i)] = b.getSample(ch, i);
            }
    }
    EXPECT_EQ(cost.allocations, 0);
    EXPECT_EQ(cost.locks, 0);
    ASSERT_GE(heard, request);
    const double delayMs = 1000.0 * (heard - request) * hostBlock / c.rate;
    // Live, how soon is the benchmark's to say (a sanitizer slows the warmer tenfold); offline, in
    // the block that asks.
    if (!c.live)
    {
        EXPECT_EQ(heard, request);
    }

    const int start = heard * hostBlock + latency;
    ASSERT_LE(start + (int) (0.04 * c.rate), blocks * hostBlock);
    std::printf("[ figures  ] %s %.0f Hz %d -> %d %s: heard %.2f ms after the request; difference per 5 ms window (dB):",
                c.material == Material::plucks ? "plucks" : "riff", c.rate, c.from + 1, c.to + 1,
                c.live ? "live" : "offline", delayMs);
    for (int w = 0; w < 8; ++w)
    {
        const int from = start + (int) std::lround(w * 0.005 * c.rate), to = start + (int) std::lround((w + 1) * 0.005 * c.rate);
        double err = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int j = from; j < to; ++j)
            {
                const double d = (double) y[(size_t) (ch * length + j)] - ref[(size_t) (ch * length + j)];
                err += d * d;
                energy += (double) ref[(size_t) (ch * length + j)] * ref[(size_t) (ch * length + j)];
            }
        ASSERT_GT(energy, 0.0);
        const double difference = 10.0 * std::log10(err / energy + 1e-30);
        std::printf(" %.1f", difference);
        EXPECT_LE(difference, -80.0) << "window " << w;
    }
    std::printf("\n");
}

// Both shipped captures reach 6347 samples back (132 ms); the incoming one is fed all of it.
TEST(ChannelSwitchHistory, IsTheCapturesWholeReceptiveField)
{
    MirelithProcessor p;
    ASSERT_TRUE(p.modelsLoaded());
    p.prepareToPlay(44100, 256);
    EXPECT_EQ(p.warmSpan, 6347);
}

std::vector<ProgramCase> programCases()
{
    std::vector<ProgramCase> cases;
    for (auto material : {Material::plucks, Material::riff})
        for (double rate : {48000.0, 44100.0})
            for (bool live : {false, true})
                for (int from : {0, 1})
                    cases.push_back({material, rate, live, from, 1 - from});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Program, ChannelSwitchThroughTheProgram, ::testing::ValuesIn(programCases()),
                         [](const ::testing::TestParamInfo<ProgramCase>& p) {
                             return std::string(p.param.material == Material::plucks ? "Plucks" : "Riff") + "_Hz"
                                    + testnames::number(p.param.rate) + "_From" + std::to_string(p.param.from + 1)
                                    + "To" + std::to_string(p.param.to + 1) + (p.param.live ? "Live" : "Offline");
                         });
} // namespace

namespace
{
struct PaceCase
{
    double rate;
    int block; // negative: blocks of 1 to -block samples, as hosts that split their cycles give
    bool live;
};

void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, block " << c.block << (c.live ? " live" : " offline");
}

class ChannelSwitchAtTheDevicesPace : public ::testing::TestWithParam<PaceCase>
{
};

// Live, at the device's pace, a switch sounds as the renderer's does: in the block that asks, from
// captures that both kept running. With every stage that has memory held neutral (cabinet, gate,
// boost, tone, EQ, delay, reverb), the whole program is compared with one whose incoming capture
// heard the whole stream and which switches in the request's block. Between blocks the test gives
// the warmer the time a device's period gives it, however busy the machine.
TEST_P(ChannelSwitchAtTheDevicesPace, SoundsAsOfflineFromTheRequest)
{
    const auto c = GetParam();
    const int length = (int) (1.0 * c.rate);
    const auto x = plucks(length, c.rate);
    MirelithProcessor p, kept;
    for (auto* q : {&p, &kept})
    {
        ASSERT_TRUE(q->modelsLoaded());
        q->change(mire::row::ch2vol, q->parameterValue(mire::row::ch1vol), false);
        for (int r : {mire::row::cab, mire::row::eq, mire::row::gateon, mire::row::boost, mire::row::delay,
                      mire::row::reverb, mire::row::bass, mire::row::mid, mire::row::treble, mire::row::presence,
                      mire::row::resonance, mire::row::channel})
            q->change(r, 0.0f, false);
        q->change(mire::row::lowcut, 20.0f, false);
        q->change(mire::row::highcut, 20000.0f, false);
    }
    // Switching by MIDI is what keeps the silent capture fed.
    p.change(mire::row::midi, 1.0f, false);
    const int maxBlock = std::abs(c.block);
    prepareBoth(p, kept, c.live, c.rate, maxBlock, length);
    const int latency = p.getLatencySamples();

    // Heard once, long enough before the request for its history to be stale.
    const int first = (int) (0.1 * c.rate), back = (int) (0.2 * c.rate), asked = (int) (0.82 * c.rate);
    juce::Random rng(37);
    juce::MidiBuffer midi;
    std::vector<float> y((size_t) length), ref((size_t) length);
    testsupport::DeviceClock clock(c.rate, maxBlock);
    stress::RealtimeCost cost;
    int request = -1, heard = -1;
    for (int at = 0, n = 0; at + maxBlock <= length; at += n)
    {
        n = c.block > 0 ? c.block : 1 + rng.nextInt(maxBlock);
        for (int mark : {first, back, asked})
            if (at <= mark && mark < at + n)
            {
                const float to = mark == back ? 0.0f : 1.0f;
                p.change(mire::row::channel, to, false);
                kept.change(mire::row::channel, to, false);
                if (mark == asked)
                    request = at;
            }
        juce::AudioBuffer<float> a(2, n), b(2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                a.setSample(ch, i, (float) x[(size_t) (at + i)]);
                b.setSample(ch, i, (float) x[(size_t) (at + i)]);
            }
        const float before = p.channelMix.getCurrentValue();
        if (c.live)
        {
            clock.wait();
            for (int i = 0; i < 20000 && p.warmer.feeding(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        stress::RealtimeWatch watch;
        p.processBlock(a, midi);
        const auto spent = watch.stop();
        cost.allocations += spent.allocations;
        cost.locks += spent.locks;
        if (request >= 0 && heard < 0 && p.channelMix.getCurrentValue() != before)
            heard = at;
        kept.processBlock(b, midi);
        for (int i = 0; i < n; ++i)
            y[(size_t) (at + i)] = a.getSample(0, i), ref[(size_t) (at + i)] = b.getSample(0, i);
    }
    EXPECT_EQ(cost.allocations, 0);
    EXPECT_EQ(cost.locks, 0);
    ASSERT_GE(request, 0);
    EXPECT_EQ(heard, request) << "the switch was heard " << 1000.0 * (heard - request) / c.rate << " ms late";
    float peak = 0.0f;
    for (auto v : ref)
        peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.0f);
    std::printf("[ figures  ] %.0f Hz, block %d, %s: heard %.2f ms after the request; from 20 ms to 60 ms, "
                "largest difference per 5 ms window (dB below the peak):",
                c.rate, c.block, c.live ? "live" : "offline", 1000.0 * (heard - request) / c.rate);
    for (int w = 0; w < 8; ++w)
    {
        const int from = request + latency + (int) std::lround((0.020 + w * 0.005) * c.rate);
        const int end = from + (int) std::lround(0.005 * c.rate);
        float d = 0.0f;
        for (int j = from; j < end; ++j)
            d = std::max(d, std::abs(y[(size_t) j] - ref[(size_t) j]));
        const double dB = 20.0 * std::log10(d / peak + 1e-30);
        std::printf(" %.1f", dB);
        EXPECT_LE(dB, -120.0) << "window " << w;
    }
    std::printf("\n");
}

// The second capture's CPU is spent only where a live switch by MIDI is to be heard at once:
// with MIDI switching off, or offline, the warmer holds no capture between switches (and lets go
// of the one it fed once MIDI is switched off).
TEST(ChannelSwitchWarmer, KeepsTheSilentCaptureFedOnlyLiveWithMidiSwitchingOn)
{
    MirelithProcessor p;
    ASSERT_TRUE(p.modelsLoaded());
    p.setNonRealtime(false);
    p.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    juce::Random rng(5);
    auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> a(2, 256);
            for (int i = 0; i < 256; ++i)
                a.setSample(0, i, 0.1f * (rng.nextFloat() - 0.5f)), a.setSample(1, i, a.getSample(0, i));
            p.processBlock(a, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    play(20);
    EXPECT_LT(p.warmerSlot, 0) << "MIDI off: no capture kept fed";
    p.change(mire::row::midi, 1.0f, false);
    play(20);
    EXPECT_EQ(p.warmerSlot, 1) << "MIDI on: the silent capture (channel II) kept fed";
    p.change(mire::row::midi, 0.0f, false);
    for (int i = 0; i < 200 && p.warmerSlot >= 0; ++i)
        play(1);
    EXPECT_LT(p.warmerSlot, 0) << "MIDI off again: the capture taken back";
    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Pace, ChannelSwitchAtTheDevicesPace,
                         ::testing::Values(PaceCase{48000, 64, true}, PaceCase{48000, 256, true},
                                           PaceCase{44100, 256, true}, PaceCase{48000, -1024, true},
                                           PaceCase{44100, -1024, true}, PaceCase{48000, 256, false},
                                           PaceCase{44100, 256, false}),
                         [](const ::testing::TestParamInfo<PaceCase>& p) {
                             return "Hz" + testnames::number(p.param.rate) + "_Block"
                                    + (p.param.block < 0 ? "UpTo" + std::to_string(-p.param.block)
                                                         : std::to_string(p.param.block))
                                    + (p.param.live ? "Live" : "Offline");
                         });
} // namespace
