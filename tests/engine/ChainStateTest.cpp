// What the chain remembers and when: a new preparation starts from silence, the tuner and a
// switched-off gate freeze what they skip, the idle channel's level glides along with the playing
// one, and bypass passes every layout through untouched.

#include "ChainReference.h"
#include "support/BusLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int block = 256;

float signal(int n, float hz)
{
    return 0.3f * std::sin(2.0f * 3.14159265f * hz * (float) n / 48000.0f) * (n % 9600 < 4800 ? 1.0f : 0.05f);
}

using testsupport::setLayout;

// A processor with pass-through captures, delay, reverb and gate on: every state of the chain is in use.
struct Rig
{
    MirelithProcessor p;
    juce::AudioBuffer<float> buffer{2, block};
    juce::MidiBuffer midi;
    int clock = 0;

    Rig()
    {
        p.setCurrentProgram(2); // delay and reverb on
        chainref::useStandInModels(p);
        p.change(mire::row::delayms, 60.0f, false);
        p.change(mire::row::gateth, -40.0f, false);
        p.prepareToPlay(48000, block);
    }

    // `blocks` blocks of the test signal (or silence); returns the output of channel 0.
    std::vector<float> play(int blocks, float hz = 196.0f)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int i = 0; i < block; ++i, ++clock)
                buffer.setSample(0, i, hz > 0.0f ? signal(clock, hz) : 0.0f);
            buffer.copyFrom(1, 0, buffer, 0, 0, block);
            p.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        return out;
    }
};

bool sameGate(const mire::NoiseGate& a, const mire::NoiseGate& b)
{
    return a.envelope == b.envelope && a.gain == b.gain && a.holdCount == b.holdCount && a.open == b.open;
}

TEST(ChainState, PrepareStartsFromSilenceLikeANewProcessor)
{
    Rig used, fresh;
    used.play(60);
    ASSERT_NE(used.p.delayDamp, 0.0f);
    used.p.prepareToPlay(48000, block);

    EXPECT_EQ(used.p.delayWrite, 0);
    EXPECT_EQ(used.p.delayDamp, 0.0f);
    EXPECT_EQ(used.p.delayLine.getMagnitude(0, 0, used.p.delayLine.getNumSamples()), 0.0f);
    for (size_t f = 0; f < used.p.filters.size(); ++f)
        EXPECT_TRUE(used.p.filters[f].s1 == 0.0 && used.p.filters[f].s2 == 0.0) << "filter " << f;
    EXPECT_TRUE(sameGate(used.p.gate, fresh.p.gate));

    // Silence in, silence out: no echo, reverb tail or filter ringing from before.
    for (float s : used.play(40, 0.0f))
        ASSERT_EQ(s, 0.0f);
    // And from there on it plays exactly as a processor that never played.
    fresh.play(40, 0.0f);
    used.clock = fresh.clock = 0;
    EXPECT_EQ(used.play(40), fresh.play(40));
}

// Tuning for a while changes nothing that follows: the gate, the delay, the filters and the reverb
// pick up where they stopped.
TEST(ChainState, TunerFreezesTheChain)
{
    Rig tuned, plain;
    tuned.play(30);
    plain.play(30);

    tuned.p.change(mire::row::tuner, 1.0f, false);
    for (float s : tuned.play(12, 330.0f))
        ASSERT_EQ(s, 0.0f);
    tuned.p.change(mire::row::tuner, 0.0f, false);
    plain.p.change(mire::row::tuner, 0.0f, false);

    EXPECT_TRUE(sameGate(tuned.p.gate, plain.p.gate));
    EXPECT_EQ(tuned.p.delayWrite, plain.p.delayWrite);
    tuned.clock = plain.clock;
    EXPECT_EQ(tuned.play(30), plain.play(30));
}

TEST(ChainState, SwitchedOffGateKeepsItsState)
{
    Rig switched;
    switched.play(30);
    const auto before = switched.p.gate;

    switched.p.change(mire::row::gateon, 0.0f, false);
    switched.play(12, 330.0f);
    EXPECT_TRUE(sameGate(switched.p.gate, before));
}

// A level change on the idle channel glides over its 863 steps while the other channel plays, so a
// switch meets it where the glide has got to.
TEST(ChainState, IdleChannelLevelGlidesInStep)
{
    MirelithProcessor p;
    chainref::useStandInModels(p);
    p.prepareToPlay(48000, block);
    p.change(mire::row::ch2vol, -6.0f, false);
    p.targets(false);

    std::vector<double> x(400, 0.1), y(400);
    p.runAmp(x.data(), y.data(), 400);
    const float start = 1.0f, target = 0.5011872f; // 0 dB to -6 dB
    EXPECT_NEAR(p.channelLevel[1].getCurrentValue(), start + (target - start) * 400.0f / 863.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.channelLevel[0].getCurrentValue(), 1.0f);
    for (double v : y)
        ASSERT_DOUBLE_EQ(v, 0.1); // channel I played at its unchanged level

    std::vector<double> rest(463, 0.1), restOut(463);
    p.runAmp(rest.data(), restOut.data(), 463);
    EXPECT_FALSE(p.channelLevel[1].isSmoothing());
    EXPECT_FLOAT_EQ(p.channelLevel[1].getCurrentValue(), target);
}

TEST(ChainState, BypassLeavesABufferMarkedClearAlone)
{
    MirelithProcessor p;
    setLayout(p, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    p.change(mire::row::power, 0.0f, false);
    p.prepareToPlay(48000, block);
    juce::AudioBuffer<float> b(2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < block; ++i)
        b.setSample(0, i, signal(i, 220.0f));
    p.processBlock(b, midi);
    ASSERT_GT(p.outputLevel.load(), 0.0f);

    b.clear();
    p.processBlock(b, midi);
    EXPECT_TRUE(b.hasBeenCleared());
    EXPECT_EQ(b.getMagnitude(0, block), 0.0f);
    EXPECT_EQ(p.inputLevel.load(), 0.0f); // the plain peak, no decay
    EXPECT_EQ(p.outputLevel.load(), 0.0f);
}

TEST(ChainState, StereoBypassKeepsBothChannelsApart)
{
    MirelithProcessor p;
    setLayout(p, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    p.change(mire::row::power, 0.0f, false);
    p.prepareToPlay(48000, block);
    juce::AudioBuffer<float> b(2, block);
    for (int i = 0; i < block; ++i)
    {
        b.setSample(0, i, signal(i, 220.0f));
        b.setSample(1, i, 2.0f * signal(i, 330.0f));
    }
    const juce::AudioBuffer<float> input(b);
    juce::MidiBuffer midi;
    p.processBlock(b, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_EQ(b.getSample(ch, i), input.getSample(ch, i)) << "channel " << ch << ", sample " << i;
    const float peak = std::max(input.getMagnitude(0, 0, block), input.getMagnitude(1, 0, block));
    EXPECT_EQ(p.inputLevel.load(), peak);
    EXPECT_EQ(p.outputLevel.load(), peak);
}
} // namespace
