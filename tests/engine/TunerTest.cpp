#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Plays a sine into the muted chain and asks the tuner, the way the editor's timer does.
float tuneTo(double rate, double hz, int blocks, int blockSize = 512)
{
    MirelithProcessor p;
    p.change(mire::row::tuner, 1.0f, false);
    p.prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> b(2, blockSize);
    juce::MidiBuffer midi;
    float detected = 0.0f;
    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = (float) (0.5 * std::sin(2.0 * 3.141592653589793 * hz * (k * blockSize + i) / rate));
            b.setSample(0, i, x);
            b.setSample(1, i, x);
        }
        p.processBlock(b, midi);
        detected = p.analyseTuner();
    }
    return detected;
}

TEST(Tuner, DetectsThroughTheQueue)
{
    EXPECT_NEAR(tuneTo(48000.0, 110.0, 12), 110.0f, 0.05f);
    EXPECT_NEAR(tuneTo(96000.0, 110.0, 24), 110.0f, 0.05f);
    EXPECT_NEAR(tuneTo(44100.0, 82.41, 12), 82.41f, 0.05f);
}

TEST(Tuner, NeedsAFullWindowFirst)
{
    EXPECT_EQ(tuneTo(48000.0, 110.0, 7), 0.0f);   // 3584 samples < 4096
    EXPECT_GT(tuneTo(48000.0, 110.0, 8), 100.0f); // 4096
    EXPECT_EQ(tuneTo(96000.0, 110.0, 15), 0.0f);  // the 96 kHz window is 8192
}

TEST(Tuner, WindowKeepsOnlyTheNewestSamples)
{
    MirelithProcessor p;
    p.change(mire::row::tuner, 1.0f, false);
    p.prepareToPlay(48000.0, 1024);
    juce::AudioBuffer<float> b(1, 1024);
    juce::MidiBuffer midi;
    for (int k = 0; k < 12; ++k) // more than the queue holds between two analyses is dropped, not wrapped
    {
        b.clear();
        p.processBlock(b, midi);
    }
    EXPECT_EQ(p.analyseTuner(), 0.0f);
    EXPECT_EQ(p.tunerWindow.size(), 4096u);
    EXPECT_EQ(p.tunerFifo.getNumReady(), 0);
}
} // namespace
