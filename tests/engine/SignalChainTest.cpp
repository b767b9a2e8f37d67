/*
 * Plays synthetic plucks and MIDI messages through whole processors and checks the resulting
 * samples, meters, tuner queue and parameters; the clipper's curve is also tested directly. Bus
 * layouts are set before prepareToPlay. processBlock works in place, so a test that needs its
 * input afterwards copies it first or builds it again. Tests that play a continuous signal pass a
 * running start index from block to block.
 */
#include "engine/PluginProcessor.h"
#include "support/BusLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Set = juce::AudioChannelSet;

using testsupport::setLayout;

// A decaying 110 Hz pluck: enough to drive the amp, simple enough to reason about.
float pluck(int n, double rate = 48000.0)
{
    // The envelope restarts each second. 110 Hz completes whole cycles in that time, so the sine
    // is at zero where the level jumps back to 0.4.
    const double t = n / rate;
    return (float) (0.4 * std::exp(-3.0 * std::fmod(t, 1.0)) * std::sin(2.0 * 3.141592653589793 * 110.0 * t));
}

// The start index is the position of the block's first sample in the whole signal: block k of 512
// samples passes k * 512 and joins the block before it without a step.
void fillPluck(juce::AudioBuffer<float>& b, int start, double rate = 48000.0)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(ch, i, pluck(start + i, rate));
}

TEST(SignalChain, UnpreparedProcessorLeavesTheBufferAlone)
{
    MirelithProcessor p;
    juce::AudioBuffer<float> b(2, 64);
    // Starting at sample 100 puts the sine near its first peak, about 0.39, so a silenced buffer
    // could not pass for an untouched one.
    fillPluck(b, 100);
    const juce::AudioBuffer<float> copy(b);
    juce::MidiBuffer midi;
    p.processBlock(b, midi);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b.getSample(1, i), copy.getSample(1, i));
    EXPECT_EQ(p.outputLevel.load(), 0.0f);
}

TEST(SignalChain, PowerOffPassesMonoInputToBothOutputs)
{
    MirelithProcessor p;
    setLayout(p, Set::mono(), Set::stereo());
    p.change(mire::row::power, 0.0f, false);
    p.prepareToPlay(48000, 256);
    juce::AudioBuffer<float> b(2, 256);
    // A new AudioBuffer holds undefined samples. Channel 1 has to start silent so that a match
    // with channel 0 afterwards proves the copy.
    b.clear();
    for (int i = 0; i < 256; ++i)
        b.setSample(0, i, pluck(i + 40));
    const juce::AudioBuffer<float> input(b);
    juce::MidiBuffer midi;
    p.processBlock(b, midi);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(b.getSample(0, i), input.getSample(0, i));
        EXPECT_EQ(b.getSample(1, i), input.getSample(0, i));
    }
    // The peak is compared exactly: after one block both meters must hold the raw block maximum,
    // with no smoothing on the way up.
    const float peak = input.getMagnitude(0, 0, 256);
    EXPECT_EQ(p.inputLevel.load(), peak);
    EXPECT_EQ(p.outputLevel.load(), peak);
}

TEST(SignalChain, TunerMutesAndFeedsTheQueue)
{
    MirelithProcessor p;
    setLayout(p, Set::mono(), Set::stereo());
    p.prepareToPlay(48000, 512);
    juce::AudioBuffer<float> b(2, 512);
    juce::MidiBuffer midi;
    fillPluck(b, 0);
    p.processBlock(b, midi);
    const float outputBefore = p.outputLevel.load();
    ASSERT_GT(outputBefore, 0.0f);

    // The tuner has to mute and queue samples whether the power is on or off, so both cases run on
    // the same processor.
    for (const float power : {1.0f, 0.0f})
    {
        p.change(mire::row::power, power, false);
        p.change(mire::row::tuner, 1.0f, false);
        // Read just before the block, because nothing here drains the queue and the second pass
        // starts with the first pass's samples still in it.
        const int queued = p.tunerFifo.getNumReady();
        fillPluck(b, 512);
        p.processBlock(b, midi);
        EXPECT_EQ(b.getMagnitude(0, 512), 0.0f);
        EXPECT_EQ(b.getMagnitude(1, 0, 512), 0.0f);
        EXPECT_EQ(p.tunerFifo.getNumReady(), queued + 512);
        EXPECT_GT(p.inputLevel.load(), 0.0f);
    }
    // Muting silences the samples at once, but the output meter only falls gradually: after two
    // muted blocks it is lower and not yet zero.
    EXPECT_LT(p.outputLevel.load(), outputBefore);
    EXPECT_GT(p.outputLevel.load(), 0.0f);
}

TEST(SignalChain, StereoInputIsTheAverageOfBothChannels)
{
    MirelithProcessor mono, stereo;
    setLayout(mono, Set::mono(), Set::stereo());
    setLayout(stereo, Set::stereo(), Set::stereo());
    mono.prepareToPlay(48000, 256);
    stereo.prepareToPlay(48000, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> a(2, 256), b(2, 256);
        a.clear();
        for (int i = 0; i < 256; ++i)
        {
            const float x = pluck(block * 256 + i);
            a.setSample(0, i, x);
            // With x = 0.2 the channels carry 0.3 and 0.1, whose average is 0.2 again. Taking the
            // left channel alone would give 0.3, and a plain sum 0.4.
            b.setSample(0, i, x * 1.5f);
            b.setSample(1, i, x * 0.5f);
        }
        mono.processBlock(a, midi);
        stereo.processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR(a.getSample(ch, i), b.getSample(ch, i), 1e-6f);
    }
}

TEST(SignalChain, MidiSwitchesChannelOnlyWhenEnabled)
{
    MirelithProcessor p;
    p.prepareToPlay(48000, 256);
    juce::AudioBuffer<float> b(2, 256);
    // Sends one message in an otherwise silent block and returns the channel it leaves selected.
    // The MIDI buffer must come back empty, even while MIDI is disabled.
    const auto send = [&](const juce::MidiMessage& m) {
        juce::MidiBuffer midi;
        midi.addEvent(m, 3);
        b.clear();
        p.processBlock(b, midi);
        EXPECT_TRUE(midi.isEmpty());
        return p.parameterValue(mire::row::channel);
    };
    EXPECT_EQ(send(juce::MidiMessage::controllerEvent(1, 80, 127)), 0.0f); // midi off
    p.change(mire::row::midi, 1.0f, false);
    // Controller 80 selects channel 1 from value 64 up and channel 0 at 63. The MIDI channel, 1 or
    // 5 here, makes no difference. Each check starts from the channel the previous one left.
    EXPECT_EQ(send(juce::MidiMessage::controllerEvent(1, 80, 64)), 1.0f);
    EXPECT_EQ(send(juce::MidiMessage::controllerEvent(5, 80, 63)), 0.0f);
    EXPECT_EQ(send(juce::MidiMessage::programChange(16, 1)), 1.0f);
    EXPECT_EQ(send(juce::MidiMessage::programChange(1, 2)), 1.0f);
    // Value 0 on controller 80 would select channel 0, so staying at 1 shows that controller 81 is
    // not taken for it.
    EXPECT_EQ(send(juce::MidiMessage::controllerEvent(1, 81, 0)), 1.0f);
    EXPECT_EQ(send(juce::MidiMessage::programChange(1, 0)), 0.0f);

    juce::MidiBuffer several; // the last message wins
    several.addEvent(juce::MidiMessage::controllerEvent(1, 80, 100), 0);
    several.addEvent(juce::MidiMessage::programChange(1, 0), 10);
    // The three messages ask for 1, 0 and 1 in turn. Handling program changes after all
    // controllers would end at 0.
    several.addEvent(juce::MidiMessage::controllerEvent(1, 80, 90), 20);
    p.processBlock(b, several);
    EXPECT_EQ(p.parameterValue(mire::row::channel), 1.0f);
}

TEST(SoftClipper, KneeAndCeiling)
{
    EXPECT_EQ(mire::softClip(0.8f), 0.8f);
    EXPECT_EQ(mire::softClip(-0.5f), -0.5f);
    EXPECT_NEAR(mire::softClip(1.0f), 0.949f, 0.001f);
    EXPECT_NEAR(mire::softClip(-2.0f), -0.990f, 0.001f);
    // The steps grow with x, so about a hundred of them reach 1000 while staying fine around the
    // knee. The added 0.01 gets the loop away from zero.
    for (float x = 0.0f; x < 1000.0f; x = x * 1.1f + 0.01f)
        ASSERT_LE(std::abs(mire::softClip(x)), 0.99f);
    // Slope 1 at the knee: no kink a player could hear.
    EXPECT_NEAR((mire::softClip(0.8001f) - mire::softClip(0.8f)) / 0.0001f, 1.0f, 0.01f);
}

// A host may send more samples than it announced. 4096 samples into a chain prepared for 512 must
// match eight separate blocks exactly: sample 10 of block 3 is sample 1546 of the long one.
TEST(SignalChain, LongBlocksEqualTheirChunks)
{
    MirelithProcessor one, many;
    for (auto* p : {&one, &many})
    {
        p->setCurrentProgram(2); // delay and reverb on
        p->prepareToPlay(48000, 512);
    }
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> whole(2, 4096), part(2, 512);
    fillPluck(whole, 0);
    one.processBlock(whole, midi);
    for (int k = 0; k < 8; ++k)
    {
        fillPluck(part, k * 512);
        many.processBlock(part, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(part.getSample(ch, i), whole.getSample(ch, k * 512 + i)) << k << " " << i;
    }
}

TEST(SignalChain, MetersDecayByEPerHundredMilliseconds)
{
    MirelithProcessor p;
    p.change(mire::row::gateon, 0.0f, false);
    p.prepareToPlay(48000, 480);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 480);
    fillPluck(b, 0);
    p.processBlock(b, midi);
    const auto silentBlock = [&] {
        b.clear(); // the output lands in the same buffer
        p.processBlock(b, midi);
    };
    // The reading starts only once the decay is under way. The ratio taken later does not depend
    // on how loud the pluck was.
    for (int k = 0; k < 10; ++k)
        silentBlock();
    const float start = p.inputLevel.load();
    ASSERT_GT(start, 0.0f);
    for (int k = 0; k < 10; ++k) // 10 x 480 samples = 100 ms
        silentBlock();
    EXPECT_NEAR(p.inputLevel.load() / start, std::exp(-1.0f), 1e-4f);
}

TEST(SignalChain, NonFiniteInputNeverPoisonsTheChain)
{
    MirelithProcessor p;
    p.setCurrentProgram(2);
    p.prepareToPlay(48000, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 256);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        fillPluck(b, 0);
        b.setSample(0, 17, bad);
        b.setSample(1, 200, bad);
        p.processBlock(b, midi);
        // The check comes before the refill, so the first pass inspects the block with the bad
        // samples and the next two inspect clean ones. The last block played is judged by its
        // level below.
        for (int k = 0; k < 3; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(b.getSample(ch, i)));
            fillPluck(b, (k + 1) * 256);
            p.processBlock(b, midi);
        }
        EXPECT_GT(b.getMagnitude(0, 0, 256), 1e-4f); // still playing, not stuck silent
        EXPECT_TRUE(std::isfinite(p.outputLevel.load()));
    }
}

TEST(SignalChain, OutputNeverExceedsTheClipperCeiling)
{
    MirelithProcessor p;
    p.change(mire::row::master, 12.0f, false);
    p.change(mire::row::input, 24.0f, false);
    p.prepareToPlay(44100, 128);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 128);
    for (int k = 0; k < 200; ++k)
    {
        // The rate has to match the prepared one; with the default 48000 the pluck would play at
        // about 101 Hz.
        fillPluck(b, k * 128, 44100.0);
        p.processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_LE(b.getMagnitude(ch, 0, 128), 0.99f);
    }
}
} // namespace

namespace
{
TEST(SignalChain, ReverbSwitchedBackOnBringsNoOldTail)
{
    MirelithProcessor p;
    p.change(mire::row::reverb, 1.0f, false);
    p.change(mire::row::space, 1.0f, false);
    // Delay repeats could be mistaken for a reverb tail, so the delay stays off.
    p.change(mire::row::delay, 0.0f, false);
    p.prepareToPlay(48000, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 512);
    for (int k = 0; k < 20; ++k)
    {
        fillPluck(b, k * 512);
        p.processBlock(b, midi);
    }
    p.change(mire::row::reverb, 0.0f, false);
    // Ten blocks last about 107 ms, well past the fade. The 400 after them add more than four
    // seconds of silence.
    for (int k = 0; k < 10; ++k) // the 25 ms fade, then rest
    {
        b.clear();
        p.processBlock(b, midi);
    }
    // Silence in, the amp's own ring-out long gone: with the reverb back on only an old tail
    // could make a sound.
    for (int k = 0; k < 400; ++k)
    {
        b.clear();
        p.processBlock(b, midi);
    }
    p.change(mire::row::reverb, 1.0f, false);
    b.clear();
    p.processBlock(b, midi);
    EXPECT_LT(b.getMagnitude(0, 512), 1e-6f);
}
} // namespace
