/*
 * Checks the numbers behind the sound: the filter designs against their transfer functions, and
 * the filters, gains, blends and delay time that the processor derives from its parameters. Most
 * processor tests store values with change(), let prepareToPlay() or targets() turn them into
 * coefficients and smoothed targets, and then read those members directly. In targets(), true
 * jumps to the new values and false lets them glide. The last test goes through processBlock()
 * instead and compares rendered audio.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace
{
// Magnitude in dB of a biquad at frequency f, straight from its transfer function.
double responseDb(const mire::Biquad& b, double f, double fs)
{
    // One sample of delay on the unit circle: at f = fs / 2 this is -1, at 0 Hz it is 1.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.141592653589793 * f / fs);
    // The leading 1.0 below the line relies on coefficients already divided by a0, with a1 and a2
    // kept in their positive, denominator sense.
    const auto h = (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

bool isPassThrough(const mire::Biquad& b)
{
    // A transparent biquad need not have zero coefficients. With b0 = 1, b1 = a1 and b2 = a2 the
    // numerator equals the denominator, so the response is 1 at every frequency; a peak designed
    // for 0 dB ends up this way.
    return std::abs(b.b0 - 1.0) < 1e-12 && std::abs(b.b1 - b.a1) < 1e-12 && std::abs(b.b2 - b.a2) < 1e-12;
}

TEST(FilterDesign, CookbookShapesHitTheirTargets)
{
    const double fs = 48000.0;
    mire::Biquad b;
    const mire::BiquadAngle hp(100.0, fs);
    // The last argument is alpha = sin(w) / (2Q). For Q = 0.7071 the factor 1 / (2Q) is 0.7071
    // again, which puts the corner at -3.01 dB.
    mire::designHighPass(b, hp, hp.s * 0.7071067811865476);
    EXPECT_NEAR(responseDb(b, 100.0, fs), -3.0103, 0.01);
    EXPECT_NEAR(responseDb(b, 12000.0, fs), 0.0, 0.01);

    const mire::BiquadAngle lp(5000.0, fs);
    mire::designLowPass(b, lp, lp.s * 0.7071067811865476);
    EXPECT_NEAR(responseDb(b, 5000.0, fs), -3.0103, 0.01);
    EXPECT_NEAR(responseDb(b, 20.0, fs), 0.0, 0.01);

    for (const double dB : {-12.0, 4.5, 9.0})
    {
        const mire::BiquadAngle centre(690.0, fs);
        // Dividing by 1.56 means Q = 0.78. The width does not affect the gain at the centre, so
        // that must equal dB exactly; 20 Hz is far enough away to stay near 0 dB.
        mire::designPeak(b, centre, centre.s / 1.56, dB);
        EXPECT_NEAR(responseDb(b, 690.0, fs), dB, 0.01);
        EXPECT_NEAR(responseDb(b, 20.0, fs), 0.0, 0.05);

        mire::designLowShelf(b, mire::BiquadAngle(145.0, fs), dB);
        EXPECT_NEAR(responseDb(b, 1.0, fs), dB, 0.01);
        EXPECT_NEAR(responseDb(b, 145.0, fs), dB / 2.0, 0.01); // shelf midpoint
        EXPECT_NEAR(responseDb(b, 20000.0, fs), 0.0, 0.05);

        mire::designHighShelf(b, mire::BiquadAngle(2750.0, fs), dB);
        // 23999 Hz is just under Nyquist (24000 Hz), where the high shelf has reached its full
        // gain.
        EXPECT_NEAR(responseDb(b, 23999.0, fs), dB, 0.05);
        EXPECT_NEAR(responseDb(b, 2750.0, fs), dB / 2.0, 0.01);
        EXPECT_NEAR(responseDb(b, 20.0, fs), 0.0, 0.01);
    }
}

TEST(ControlTargets, SwitchedOffSectionsAreTransparent)
{
    MirelithProcessor p;
    p.change(mire::row::boost, 0.0f, false);
    p.change(mire::row::eq, 0.0f, false);
    // The bass and one EQ band get strong settings on purpose: with neutral values the sections
    // would pass through even if their switches were ignored.
    p.change(mire::row::prebass, -15.0f, false);
    p.change(mire::row::geq0 + 3, 12.0f, false);
    p.prepareToPlay(48000, 256);
    // Filters 1 to 3 answer to the boost switch, 12 to 19 to the eq switch.
    for (int f = 1; f <= 3; ++f)
        EXPECT_TRUE(isPassThrough(p.filters[(size_t) f])) << f;
    for (int f = 12; f < 20; ++f)
        EXPECT_TRUE(isPassThrough(p.filters[(size_t) f])) << f;
    // The gain knob still drives the amp while the boost is off.
    EXPECT_FLOAT_EQ(p.driveGain.getTargetValue(), mire::dB2g(p.parameterValue(mire::row::gain)));

    p.change(mire::row::boost, 1.0f, false);
    p.targets(false);
    // The target is read, not the current value, because targets(false) has only started the ramp.
    // Both settings are in dB, so adding them multiplies the gains.
    EXPECT_FLOAT_EQ(p.driveGain.getTargetValue(),
                    mire::dB2g(p.parameterValue(mire::row::gain) + p.parameterValue(mire::row::pregain)));
    EXPECT_NEAR(responseDb(p.filters[1], 1.0, 48000.0), -15.0, 0.05);
}

TEST(ControlTargets, CentreFrequenciesStayBelowNyquist)
{
    MirelithProcessor p;
    p.change(mire::row::highcut, 20000.0f, false);
    p.prepareToPlay(44100, 256);
    mire::Biquad expected;
    // Centre frequencies are limited to 0.45 times the rate: 0.45 * 44100 = 19845 Hz, so the 20000
    // Hz asked for must give the same filter as 19845 Hz.
    const mire::BiquadAngle clamped(19845.0, 44100.0);
    mire::designLowPass(expected, clamped, clamped.s * 0.70710678);
    EXPECT_DOUBLE_EQ(p.filters[11].a1, expected.a1);

    p.prepareToPlay(32000, 256);
    // At 32 kHz the limit is 14400 Hz, so the top band at 8000 Hz is not moved and still reaches
    // its set gain.
    EXPECT_NEAR(responseDb(p.filters[19], 8000.0, 32000.0), p.parameterValue(mire::row::geq7), 0.02);
    const mire::BiquadAngle limit(20000.0, 32000.0);
    EXPECT_DOUBLE_EQ(limit.fc, 14400.0);
}

TEST(ControlTargets, SmoothedTargets)
{
    MirelithProcessor p;
    p.prepareToPlay(48000, 256);
    // The delay time is kept in samples: 14880 / 48 = 310 ms before the change, and 420 * 48 =
    // 20160 after it.
    EXPECT_FLOAT_EQ(p.delayTime.getTargetValue(), 14880.0f);
    p.change(mire::row::delayms, 420.0f, false);
    p.targets(false);
    int steps = 0;
    while (p.delayTime.isSmoothing())
    {
        p.delayTime.getNextValue();
        ++steps;
    }
    // 1200 steps at 48 kHz make a 25 ms glide.
    EXPECT_EQ(steps, 1200);
    EXPECT_FLOAT_EQ(p.delayTime.getCurrentValue(), 20160.0f);

    p.change(mire::row::cab, 0.0f, false);
    p.change(mire::row::irlevel, 1.0f, false);
    p.change(mire::row::master, -60.0f, false);
    p.change(mire::row::input, 24.0f, false);
    // Snapping matters here: the getNextValue() calls below would otherwise return a value from
    // the start of a ramp. The expected gains are 10^(-60/20) = 0.001 and 10^(24/20) = 15.85.
    p.targets(true);
    for (auto& blend : p.cabBlend)
        EXPECT_EQ(blend.getTargetValue(), 0.0f);
    EXPECT_NEAR(p.outputGain.getNextValue(), 0.001f, 1e-7f);
    EXPECT_NEAR(p.inputGain.getNextValue(), 15.85f, 0.01f);

    p.change(mire::row::cab, 2.0f, false);
    p.targets(true);
    // The cab parameter counts from one, with 0 for no cabinet, so 2 selects cabBlend[1] and the
    // others go to 0.
    EXPECT_EQ(p.cabBlend[0].getTargetValue(), 0.0f);
    EXPECT_EQ(p.cabBlend[1].getTargetValue(), 1.0f);
    EXPECT_EQ(p.cabBlend[2].getTargetValue(), 0.0f);
    // The bottom of the dB scale is true silence, not the 0.00001 the formula would give.
    EXPECT_EQ(mire::dB2g(-100.0f), 0.0f);
}

TEST(ControlTargets, RedesignsOnlyWhenSomethingMoved)
{
    MirelithProcessor p;
    p.prepareToPlay(48000, 256);
    const auto designed = p.filters[7];
    p.filters[7].b0 = 42.0; // a marker a redesign would overwrite
    // Nothing has changed since prepareToPlay(), so this call must leave the coefficients alone.
    p.targets(false);
    EXPECT_EQ(p.filters[7].b0, 42.0);

    p.change(mire::row::tuner, 1.0f, false); // no filter depends on it, but any change redesigns
    p.targets(false);
    // The marker is gone, and the same parameters have given bit-identical coefficients again.
    EXPECT_EQ(p.filters[7].b0, designed.b0);
    EXPECT_EQ(p.filters[7].a2, designed.a2);
}

TEST(ControlTargets, ReverbRoomFollowsSize)
{
    MirelithProcessor p;
    p.change(mire::row::size, 0.42f, false);
    p.prepareToPlay(48000, 256);
    // The size knob is mapped before it reaches the reverb: 0.42 becomes about 0.457, and full
    // size stops at 0.88.
    EXPECT_NEAR(p.reverb.getParameters().roomSize, 0.457f, 0.001f);
    EXPECT_FLOAT_EQ(p.reverb.getParameters().dryLevel, 0.0f);
    p.change(mire::row::size, 1.0f, false);
    p.targets(false);
    EXPECT_NEAR(p.reverb.getParameters().roomSize, 0.88f, 1e-6f);
}

TEST(ControlTargets, SnapLeavesNoRampRunning)
{
    MirelithProcessor p;
    p.prepareToPlay(48000, 256);
    p.setCurrentProgram(2);
    // The program change moves many parameters at once; the snap has to finish every ramp in the
    // list below, not just those that moved.
    p.targets(true);
    for (auto* s : {&p.inputGain, &p.outputGain, &p.driveGain, &p.channelMix, &p.delayMix, &p.delayTime,
                    &p.reverbMix, &p.channelLevel[0], &p.channelLevel[1], &p.cabBlend[0]})
    {
        EXPECT_FALSE(s->isSmoothing());
        EXPECT_EQ(s->getNextValue(), s->getTargetValue());
    }
}

// What a host sets after preparing and before the first block (a restored session, its port
// values) is heard from the first sample, exactly as if it had been set before preparing; only
// changes after that glide.
TEST(ControlTargets, SettingsBeforeTheFirstBlockAreWhereTheSoundStarts)
{
    // Longer than the 1200 samples of a glide, so a ramp running by mistake would show up in full,
    // and four times the block size announced to prepareToPlay().
    constexpr int n = 2048;
    juce::AudioBuffer<float> pluck(2, n);
    for (int i = 0; i < n; ++i)
        pluck.setSample(0, i, 0.3f * std::exp(-0.002f * (float) i) * std::sin(0.0108f * (float) i));
    pluck.copyFrom(1, 0, pluck, 0, 0, n);

    using Settings = std::vector<std::pair<int, float>>;
    const Settings cases[] = {
        {{mire::row::channel, 1.0f}, {mire::row::gain, 8.0f}, {mire::row::master, -3.0f}, {mire::row::cab, 2.0f}},
        {{mire::row::power, 0.0f}},
    };
    for (const auto& settings : cases)
    {
        // Each call builds its own processor, so the two renders differ only in when the settings
        // arrive.
        auto render = [&](bool beforePreparing)
        {
            MirelithProcessor p;
            p.setPlayConfigDetails(1, 2, 48000, 512);
            if (beforePreparing)
                for (const auto& [row, value] : settings)
                    p.change(row, value, false);
            p.prepareToPlay(48000, 512);
            if (!beforePreparing)
                for (const auto& [row, value] : settings)
                    p.change(row, value, false);
            // processBlock() works in place, so each render needs its own copy of the pluck.
            auto out = pluck;
            juce::MidiBuffer midi;
            p.processBlock(out, midi);

            // Once a block has played, a change is a glide again (25 ms, longer than this block).
            p.change(mire::row::gain, p.parameterValue(mire::row::gain) - 6.0f, false);
            juce::AudioBuffer<float> more(2, 256);
            more.clear();
            p.processBlock(more, midi);
            // The drive glide is checked only while power is on; the second case switches it off.
            if (p.parameterValue(mire::row::power) > 0.5f)
            {
                EXPECT_TRUE(p.driveGain.isSmoothing());
            }
            return out;
        };
        const auto expected = render(true);
        const auto heard = render(false);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(heard.getSample(ch, i) - expected.getSample(ch, i)));
        // Exact equality is required, and a failure names the first parameter row of the settings.
        EXPECT_EQ(worst, 0.0f) << "settings " << settings.front().first;
    }
}
} // namespace
