// Digital silence in, digital silence out, from the first sample of a fresh instance and after
// every prepare: the captures start from their settled state, never from a zero history.

#include "engine/PluginProcessor.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr float limit = 3.1623e-5f; // -90 dBFS

struct Peaks
{
    // Peaks are absolute sample values, the larger of the two channels.
    float firstBlock = 0.0f;
    float whole = 0.0f;
    // Printed for information only; no expectation is placed on it.
    float lastHalfSecond = 0.0f;
};

// Feeds zeros through an already prepared processor in blocks of 256 and so moves its state on.
// The block count is rounded up: 1.5 s at 48 kHz is 281.25 blocks, hence 282 are run.
Peaks silencePeaks(MirelithProcessor& p, double rate, double seconds)
{
    Peaks peaks;
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    const int blocks = (int) std::ceil(seconds * rate / 256.0);
    for (int k = 0; k < blocks; ++k)
    {
        // processBlock writes its output into the same buffer, so without this the previous output
        // would be the next input.
        b.clear();
        // clear() also sets the buffer's cleared flag, and asking for a write pointer drops it
        // again while the zeros stay.
        for (int ch = 0; ch < 2; ++ch)
            b.getWritePointer(ch); // an ordinary buffer of zeros, not one marked clear
        p.processBlock(b, midi);
        const float peak = std::max(b.getMagnitude(0, 0, 256), b.getMagnitude(1, 0, 256));
        if (k == 0)
            peaks.firstBlock = peak;
        peaks.whole = std::max(peaks.whole, peak);
        // Counts the samples left including this block: at 48 kHz the last 93 blocks qualify,
        // 23808 samples out of 24000.
        if ((blocks - k) * 256.0 <= 0.5 * rate)
            peaks.lastHalfSecond = std::max(peaks.lastHalfSecond, peak);
    }
    return peaks;
}

// Exact silence prints as -inf without taking the logarithm of zero.
float dBFS(float v) { return v > 0.0f ? 20.0f * std::log10(v) : -INFINITY; }

struct SilenceCase
{
    // Counted from 1, unlike the program index, so the test subtracts one.
    int preset;
    double rate;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << "preset " << c.preset << " at " << c.rate; }

class FreshSilence : public ::testing::TestWithParam<SilenceCase>
{
};

TEST_P(FreshSilence, StaysBelowMinus90dBFSForOneAndAHalfSeconds)
{
    const auto c = GetParam();
    MirelithProcessor p;
    // Quiet output would say nothing about the captures if their models had not loaded, so the
    // test stops here.
    ASSERT_TRUE(p.modelsLoaded());
    p.setCurrentProgram(c.preset - 1);
    p.prepareToPlay(c.rate, 256);
    const auto peaks = silencePeaks(p, c.rate, 1.5);
    std::printf("[ figures  ] preset %d at %.0f Hz: first block %.1f dBFS, 1.5 s %.1f dBFS, last 0.5 s %.1f dBFS\n",
                c.preset, c.rate, dBFS(peaks.firstBlock), dBFS(peaks.whole), dBFS(peaks.lastHalfSecond));
    // The whole-run peak includes this block; the separate check tells a start-up transient from a
    // later rise.
    EXPECT_LT(peaks.firstBlock, limit);
    EXPECT_LT(peaks.whole, limit);
}

INSTANTIATE_TEST_SUITE_P(Presets, FreshSilence,
                         ::testing::Values(SilenceCase{1, 48000}, SilenceCase{2, 48000}, SilenceCase{3, 48000},
                                           SilenceCase{4, 48000}, SilenceCase{5, 48000}, SilenceCase{6, 48000},
                                           SilenceCase{1, 44100}, SilenceCase{6, 96000}),
                         [](const ::testing::TestParamInfo<SilenceCase>& p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             return "Preset" + std::to_string(p.param.preset) + "_Hz" + testnames::number(p.param.rate);
                         });

// After playing, a new prepare puts the captures back to rest as well: no stale history decays
// into the first blocks.
TEST(FreshSilenceAfterPlaying, PrepareReturnsBothCapturesToRest)
{
    MirelithProcessor p;
    p.setCurrentProgram(0);
    p.prepareToPlay(48000, 256);
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < 40; ++k)
    {
        // The switch halfway gives both channels 20 blocks of signal, so both captures have a
        // history to lose.
        if (k == 20)
            p.change(mire::row::channel, 1.0f, false);
        // The phase runs on across blocks, giving an unbroken sine of about 153 Hz at half scale.
        for (int i = 0; i < 256; ++i)
            b.setSample(0, i, 0.5f * (float) std::sin(0.02 * (k * 256 + i))), b.setSample(1, i, b.getSample(0, i));
        p.processBlock(b, midi);
    }
    // Echoes or a reverb tail could otherwise be taken for leftover capture history.
    p.change(mire::row::delay, 0.0f, false);
    p.change(mire::row::reverb, 0.0f, false);
    // Rate and block size are unchanged, so a prepare that skips its reset when nothing differs
    // would fail here.
    p.prepareToPlay(48000, 256);
    const auto peaks = silencePeaks(p, 48000, 0.5);
    std::printf("[ figures  ] silence after a re-prepare: %.1f dBFS\n", dBFS(peaks.whole));
    EXPECT_LT(peaks.whole, limit);
}
} // namespace
