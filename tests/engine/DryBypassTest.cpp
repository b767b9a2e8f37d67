// Power off, and a host's own bypass switch: the dry signal leaves exactly as late as the latency
// the host compensates, in both layouts, through buffers marked clear, and the switch between the
// paths does not click.

#include "engine/PluginProcessor.h"
#include "support/BusLayout.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

using testsupport::setLayout;

// Values run from -0.5 up to just under 0.5. Because noise has no period, an output that is late
// by even one sample too many or too few fails the exact comparison.
float noiseSample(juce::Random& r) { return r.nextFloat() - 0.5f; }

struct BypassCase
{
    double rate;
    bool stereoIn;
    int latency;
    bool byHost = false; // the host's bypass (processBlockBypassed) rather than Power off
};

void PrintTo(const BypassCase& c, std::ostream* os)
{
    *os << c.rate << (c.stereoIn ? " stereo" : " mono") << (c.byHost ? " host bypass" : " power off");
}

class DryBypass : public ::testing::TestWithParam<BypassCase>
{
};

// Six blocks of 128 give 768 samples, and the comparison starts at 512. That skips the fade even
// at 96 kHz, where 5 ms is 480 samples, and it keeps the input index above zero for the largest
// latency of 45.
TEST_P(DryBypass, IsLateByTheReportedLatencyOnEveryOutput)
{
    const auto c = GetParam();
    MirelithProcessor p;
    setLayout(p, c.stereoIn ? Set::stereo() : Set::mono(), Set::stereo());
    p.prepareToPlay(c.rate, 128);
    // Read while power is still on, so the check after the loop proves that neither kind of bypass
    // changes the latency the host was told.
    const int poweredLatency = p.getLatencySamples();
    if (!c.byHost)
        p.change(mire::row::power, 0.0f, false);
    EXPECT_EQ(poweredLatency, c.latency);

    juce::Random random(5);
    std::vector<float> in[2];
    std::vector<float> out[2];
    juce::MidiBuffer midi;
    for (int block = 0; block < 6; ++block)
    {
        juce::AudioBuffer<float> b(2, 128);
        b.clear();
        for (int i = 0; i < 128; ++i)
            for (int ch = 0; ch < (c.stereoIn ? 2 : 1); ++ch)
                b.setSample(ch, i, noiseSample(random));
        // Processing overwrites the buffer in place, so the input is saved first. For mono input
        // channel 0 is the reference for both outputs, which means the dry signal has to reach the
        // right channel too.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                in[ch].push_back(b.getSample(c.stereoIn ? ch : 0, i));
        if (c.byHost)
            p.processBlockBypassed(b, midi);
        else
            p.processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                out[ch].push_back(b.getSample(ch, i));
    }
    EXPECT_EQ(p.getLatencySamples(), poweredLatency);
    // Once the switch's crossfade (5 ms) is over: sample for sample the input, late.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 512; i < out[ch].size(); ++i)
            ASSERT_EQ(out[ch][i], in[ch][i - (size_t) c.latency]) << ch << " " << i;
}

// Cases that leave out the last field run with power off. The latency depends on the sample rate
// and is the same for mono and stereo, so 44100 expects 29 samples in both layouts.
INSTANTIATE_TEST_SUITE_P(Layouts, DryBypass,
                         ::testing::Values(BypassCase{48000, false, 0}, BypassCase{44100, false, 29},
                                           BypassCase{44100, true, 29}, BypassCase{96000, true, 45},
                                           BypassCase{48000, false, 0, true}, BypassCase{44100, false, 29, true},
                                           BypassCase{96000, true, 45, true}),
                         [](const ::testing::TestParamInfo<BypassCase>& p) {
                             return "Hz" + testnames::number(p.param.rate) + (p.param.stereoIn ? "_Stereo" : "_Mono")
                                    + (p.param.byHost ? "_HostBypass" : "_PowerOff");
                         });

TEST(DryBypassClearBuffer, CarriesTheTailOutThenStaysClear)
{
    MirelithProcessor p;
    setLayout(p, Set::mono(), Set::stereo());
    // Power goes off before prepareToPlay. The impulse is expected back at its full 0.5 within the
    // first 128 samples, less than a 5 ms fade (about 220 samples), so no fade may be running at
    // the start.
    p.change(mire::row::power, 0.0f, false);
    p.prepareToPlay(44100, 64);
    const int latency = p.getLatencySamples();
    ASSERT_EQ(latency, 29);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    // The impulse at sample 50 leaves 29 samples later, at 79. That is past the end of this
    // 64-sample block, so the first output is silent and the impulse lands at index 15 of the
    // second.
    b.setSample(0, 50, 0.5f);
    p.processBlock(b, midi);
    EXPECT_EQ(b.getMagnitude(0, 64), 0.0f);

    // clear() also sets the buffer's cleared flag. Skipping the work on a flagged buffer would
    // lose the sample still waiting in the delay.
    b.clear();
    ASSERT_TRUE(b.hasBeenCleared());
    p.processBlock(b, midi);
    EXPECT_EQ(b.getSample(0, 50 + latency - 64), 0.5f);
    EXPECT_EQ(b.getSample(1, 50 + latency - 64), 0.5f);
    EXPECT_EQ(p.outputLevel.load(), 0.5f);

    // Nothing is left in the delay now, so the output has to keep the cleared flag and the level
    // reading has to fall back to zero.
    b.clear();
    p.processBlock(b, midi);
    EXPECT_TRUE(b.hasBeenCleared());
    EXPECT_EQ(p.outputLevel.load(), 0.0f);
}

// The switch crossfades: no sample-to-sample step bigger than the steady signals take. Power and
// the host's bypass alike; the tuner's mute does not hold back what the host's bypass passes.
struct SwitchCase
{
    const char* name;
    bool byHost;
    bool tuner;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class DryBypassSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

// Blocks 0 to 59 run processed, 60 to 129 bypassed and 130 to 199 processed again. Each later
// check picks its blocks from this timeline.
TEST_P(DryBypassSwitch, CrossfadesBothWaysWithoutAStep)
{
    const auto c = GetParam();
    MirelithProcessor p;
    setLayout(p, Set::mono(), Set::stereo());
    p.prepareToPlay(44100, 64);
    juce::MidiBuffer midi;
    std::vector<float> y;
    int n = 0;
    if (c.tuner)
        p.change(mire::row::tuner, 1.0f, false);
    std::vector<float> right;
    for (int block = 0; block < 200; ++block)
    {
        const bool bypassed = block >= 60 && block < 130;
        if (!c.byHost && block == 60)
            p.change(mire::row::power, 0.0f, false);
        if (!c.byHost && block == 130)
            p.change(mire::row::power, 1.0f, false);
        juce::AudioBuffer<float> b(2, 64);
        // n counts on across blocks, so the sine has no phase jump at a block edge that could pass
        // for a click.
        for (int i = 0; i < 64; ++i, ++n)
            b.setSample(0, i, 0.3f * (float) std::sin(2.0 * 3.141592653589793 * 82.0 * n / 44100.0));
        // A new JUCE buffer of this kind holds undefined samples, so the channel without input is
        // cleared by hand.
        b.clear(1, 0, 64);
        if (c.byHost && bypassed)
            p.processBlockBypassed(b, midi);
        else
            p.processBlock(b, midi);
        for (int i = 0; i < 64; ++i)
        {
            y.push_back(b.getSample(0, i));
            right.push_back(b.getSample(1, i));
        }
    }
    // Bypassed, both channels carry the input (late by the latency), whatever the tuner does.
    const int latency = p.getLatencySamples();
    // Block 80 is 1280 samples, about 29 ms, after the switch, so the fade has ended. Block 125
    // stops short of the switch back.
    for (size_t i = 80 * 64; i < 125 * 64; ++i)
    {
        const double t = (double) ((int) i - latency);
        const float dry = 0.3f * (float) std::sin(2.0 * 3.141592653589793 * 82.0 * t / 44100.0);
        ASSERT_NEAR(y[i], dry, 1.0e-6f) << i;
        ASSERT_EQ(right[i], y[i]) << i;
    }
    if (c.tuner)
    {
        // The tuner mutes the processed path; the fades run between its silence and the input.
        EXPECT_EQ(y[40 * 64], 0.0f);
        EXPECT_EQ(y[170 * 64], 0.0f);
    }
    // Compares neighbours from from + 1 up to to - 1. The calls below start one sample before a
    // switch so that the step across the block edge counts as well.
    const auto steepest = [&y](size_t from, size_t to) {
        float s = 0.0f;
        for (size_t i = from + 1; i < to; ++i)
            s = std::max(s, std::abs(y[i] - y[i - 1]));
        return s;
    };
    // The limit comes from the steeper of the two steady stretches. With the tuner on the first is
    // silent and the sine sets it: about 0.0035 per sample, which allows steps up to about 0.014.
    // A hard cut near the sine's peak would step by about 0.3.
    const float steady = std::max(steepest(40 * 64, 60 * 64), steepest(100 * 64, 130 * 64));
    EXPECT_LE(steepest(60 * 64 - 1, 70 * 64), steady * 1.2f + 0.01f);
    EXPECT_LE(steepest(130 * 64 - 1, 140 * 64), steady * 1.2f + 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Ways, DryBypassSwitch,
                         ::testing::Values(SwitchCase{"PowerOff", false, false}, SwitchCase{"HostBypass", true, false},
                                           SwitchCase{"HostBypassOverTheTuner", true, true}),
                         [](const ::testing::TestParamInfo<SwitchCase>& p) { return std::string(p.param.name); });
} // namespace
