/*
 * Exercises the gate's envelope detector, its hysteresis and hold, and its gain smoothing, first
 * with cases worked out by hand and then against a plain per-sample model that must yield
 * identical floats. A gate is given its sample rate by reset() before computeGains() runs, and
 * envelope, gain, hold count and open flag carry over from one call to the next. The tests read
 * those members directly, and pass one sample at a time where they need the state after each
 * sample.
 */
#include "engine/NoiseGate.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Written the long way round: both exponentials evaluated for every sample in
// double, the hysteresis as three separate tests. The gate must give exactly
// the same floats.
struct PlainGate
{
    // The caller sets the rate; the other starting values match what reset() leaves in the real
    // gate.
    double fs = 48000.0;
    float envelope = 0.0f, gain = 1.0f;
    int holdCount = 0;
    bool open = false;

    // The order matters: the envelope is updated first, the open state is decided from the new
    // envelope, and the gain then moves towards that state within the same sample.
    float step(float x, float thresholdDb, float releaseMs)
    {
        // -40 dB gives a threshold of 0.01, and the closing level is half of that.
        const float t = std::pow(10.0f, thresholdDb / 20.0f);
        const double r = releaseMs;
        const float a = std::fabs(x);
        // The detector rises with 0.5 ms and falls with 24% of the release time: a release of 100
        // ms gives 24 ms.
        const double detectorTau = a > envelope ? 0.0005 : 0.00024 * r;
        // The exponential is taken in double and rounded to float before use; rounding at another
        // point could change the last bit and break the exact comparison.
        const auto kd = static_cast<float>(std::exp(-1.0 / (detectorTau * fs)));
        envelope = envelope * kd + (1.0f - kd) * a;

        // Between half the threshold and the threshold neither test below applies, so the previous
        // state stands and the hold count is left alone.
        float g = open ? 1.0f : 0.0f;
        if (envelope > t)
        {
            open = true;
            // Reloaded on each sample above the threshold, and truncated: 10 ms at 48 kHz is
            // 153.6, so 153.
            holdCount = static_cast<int>(r * 0.00032 * fs);
            g = 1.0f;
        }
        if (envelope < 0.5f * t)
        {
            // A count of N keeps the gate open for N samples below half the threshold; the next
            // one finds zero and closes it. Samples in the band between do not use up the hold.
            if (holdCount > 0)
                --holdCount;
            else
                open = false;
            g = open ? 1.0f : 0.0f;
        }
        // The gain opens with 0.8 ms and closes with the full release time in milliseconds.
        const double gainTau = g > gain ? 0.0008 : 0.001 * r;
        const auto kg = static_cast<float>(std::exp(-1.0 / (gainTau * fs)));
        gain = gain * kg + g * (1.0f - kg);
        return gain;
    }
};

// A picked note over hiss, then near-silence: crosses the threshold both ways.
std::vector<float> pluckedNotes(double fs, int n)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    // The fixed seed makes the signal identical on each run.
    std::uint32_t s = 1;
    for (int i = 0; i < n; ++i)
    {
        // The unsigned arithmetic is meant to wrap modulo 2^32.
        s = 1664525u * s + 1013904223u;
        // The hiss stays within 0.001 of zero, below half of the lowest threshold the comparison
        // uses (-50 dB, half of it 0.00158), so the gate can close between notes.
        const double noise = 0.002 * (static_cast<double>(s) / 4294967296.0 - 0.5);
        // A note sounds for 0.3 s out of every 0.6 s, so two seconds hold four note starts.
        const double t = std::fmod(i / fs, 0.6);
        const double note = t < 0.3 ? 0.4 * std::exp(-12.0 * t) * std::sin(2.0 * 3.141592653589793 * 110.0 * i / fs) : 0.0;
        x[static_cast<std::size_t>(i)] = static_cast<float>(note + noise);
    }
    return x;
}

struct HoldCase
{
    double fs;
    float releaseMs;
    int hold;
};

void PrintTo(const HoldCase& c, std::ostream* os)
{
    *os << c.fs << " Hz, release " << c.releaseMs << " ms: hold " << c.hold << " samples";
}

class GateHoldLengthFollowsRelease : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P(GateHoldLengthFollowsRelease, ClosesOnTheSampleAfterTheHold)
{
    const auto c = GetParam();
    mire::NoiseGate gate;
    gate.reset(c.fs);
    const float thresholdDb = -40.0f;
    const float half = 0.5f * std::pow(10.0f, thresholdDb / 20.0f);

    // One full-scale sample is enough: at 48 kHz the envelope jumps to 1 - exp(-1/24), about
    // 0.041, well above the threshold of 0.01.
    float x = 1.0f, g = 0.0f;
    gate.computeGains(&x, &g, 1, thresholdDb, c.releaseMs);
    ASSERT_TRUE(gate.open);
    ASSERT_EQ(gate.holdCount, c.hold);

    x = 0.0f;
    int guard = 0;
    // Runs silence until the envelope first falls below the closing level; the guard only stops a
    // stuck envelope from looping forever.
    while (gate.envelope >= half && ++guard < 1000000)
        gate.computeGains(&x, &g, 1, thresholdDb, c.releaseMs);
    // The sample that first dropped below half the threshold used one hold step.
    int openBelowHalf = 1;
    while (true)
    {
        // With a hold of 153 the loop sees 152 more open samples, which with the one already
        // counted makes 153, and the next call closes the gate.
        gate.computeGains(&x, &g, 1, thresholdDb, c.releaseMs);
        if (!gate.open)
            break;
        ++openBelowHalf;
        ASSERT_LT(openBelowHalf, 100000);
    }
    EXPECT_EQ(openBelowHalf, c.hold);
}

// The expected holds are truncated, not rounded: 153.6 becomes 153 and 3386.88 becomes 3386.
INSTANTIATE_TEST_SUITE_P(Rates, GateHoldLengthFollowsRelease,
                         ::testing::Values(HoldCase{48000.0, 10.0f, 153}, HoldCase{48000.0, 240.0f, 3686},
                                           HoldCase{44100.0, 10.0f, 141}, HoldCase{44100.0, 240.0f, 3386}),
                         [](const ::testing::TestParamInfo<HoldCase>& p) {
                             const auto& c = p.param;
                             return "Hz" + testnames::number(c.fs) + "_Release" + testnames::number(c.releaseMs) + "ms";
                         });

TEST(NoiseGate, EnvelopeBetweenHalfAndThresholdKeepsAnOpenGateOpen)
{
    mire::NoiseGate gate;
    gate.reset(48000.0);
    const float thresholdDb = -40.0f; // T = 0.01, half 0.005
    std::vector<float> x(48000, 0.007f), g(x.size());
    // Opens the gate: the envelope reaches about 0.02 on this sample, then settles at 0.007 inside
    // the band, where the hold is not consumed.
    x[0] = 0.5f;
    for (int i = 0; i < 10; ++i)
        gate.computeGains(x.data(), g.data(), static_cast<int>(x.size()), thresholdDb, 10.0f);
    EXPECT_TRUE(gate.open);
    EXPECT_NEAR(gate.envelope, 0.007f, 1e-5f);
    EXPECT_NEAR(g.back(), 1.0f, 1e-6f);
}

TEST(NoiseGate, EnvelopeBetweenHalfAndThresholdKeepsAClosedGateClosed)
{
    mire::NoiseGate gate;
    gate.reset(48000.0);
    // The same level without the loud first sample: the envelope climbs from zero to 0.007 and
    // never passes 0.01.
    std::vector<float> x(48000, 0.007f), g(x.size());
    for (int i = 0; i < 10; ++i)
        gate.computeGains(x.data(), g.data(), static_cast<int>(x.size()), -40.0f, 10.0f);
    EXPECT_FALSE(gate.open);
    EXPECT_NEAR(gate.envelope, 0.007f, 1e-5f);
    EXPECT_LT(g.back(), 1e-6f);
}

TEST(NoiseGate, ResetLeavesFullGainOverAClosedGateThatFadesWithRelease)
{
    mire::NoiseGate gate;
    // Each member is moved off its reset value first, so one that reset() forgets is noticed.
    gate.envelope = 0.3f;
    gate.gain = 0.0f;
    gate.holdCount = 99;
    gate.open = true;
    gate.reset(44100.0);
    EXPECT_EQ(gate.sampleRate, 44100.0);
    EXPECT_EQ(gate.envelope, 0.0f);
    EXPECT_EQ(gate.gain, 1.0f);
    EXPECT_EQ(gate.holdCount, 0);
    EXPECT_FALSE(gate.open);

    // 10 ms release at 44.1 kHz: after 441 samples of silence the gain is 1/e.
    std::vector<float> x(441, 0.0f), g(x.size());
    gate.computeGains(x.data(), g.data(), 441, -60.0f, 10.0f);
    EXPECT_NEAR(g.back(), std::exp(-1.0f), 1e-4f);
}

TEST(NoiseGate, SingleLoudSampleOpensFastAndClosesAfterTheHold)
{
    const double fs = 48000.0;
    const float thresholdDb = -40.0f, releaseMs = 50.0f;
    mire::NoiseGate gate;
    gate.reset(fs);
    std::vector<float> silence(48000, 0.0f), g(silence.size());
    // reset() leaves the gain at 1, so a second of silence is needed to bring it near zero: 20
    // time constants of 50 ms.
    gate.computeGains(silence.data(), g.data(), 48000, thresholdDb, releaseMs);
    ASSERT_LT(gate.gain, 1e-6f);

    std::vector<float> x(48000, 0.0f);
    x[0] = 1.0f;
    gate.computeGains(x.data(), g.data(), static_cast<int>(x.size()), thresholdDb, releaseMs);

    // 0.8 ms time constant from (almost) zero: 1 - 1/e after 38.4 samples.
    const auto tau = static_cast<int>(0.0008 * fs); // 38
    // Index 38 is the 39th sample since opening, hence tau + 1; the expected gain is about 0.638.
    EXPECT_NEAR(g[static_cast<std::size_t>(tau)], 1.0f - std::exp(-(tau + 1) / 38.4f), 1e-3f);
    EXPECT_GT(g[200], 0.99f);

    // Replay to find where the envelope first fell below half the threshold;
    // the gate must close exactly hold-length samples later.
    mire::NoiseGate probe;
    // The probe must repeat the same silence first, because its state has to match that of the
    // gate above when the loud sample arrives.
    probe.reset(fs);
    probe.computeGains(silence.data(), g.data(), 48000, thresholdDb, releaseMs);
    const float half = 0.5f * std::pow(10.0f, thresholdDb / 20.0f);
    const int hold = static_cast<int>(releaseMs * 0.00032 * fs);
    int firstBelow = -1, closedAt = -1;
    float gi = 0.0f;
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
    {
        probe.computeGains(&x[static_cast<std::size_t>(i)], &gi, 1, thresholdDb, releaseMs);
        if (firstBelow < 0 && probe.envelope < half)
            firstBelow = i;
        // The sample at firstBelow takes the first of 768 hold steps and the one at firstBelow +
        // 767 the last, so closing falls on firstBelow + 768.
        if (closedAt < 0 && i > 0 && !probe.open)
            closedAt = i;
    }
    ASSERT_GT(firstBelow, 0);
    EXPECT_EQ(closedAt, firstBelow + hold);
    // Then the gain falls with the release time constant.
    mire::NoiseGate again;
    // The probe's silent run overwrote g, so the gains are produced once more by another gate with
    // the same history.
    again.reset(fs);
    again.computeGains(silence.data(), g.data(), 48000, thresholdDb, releaseMs);
    again.computeGains(x.data(), g.data(), static_cast<int>(x.size()), thresholdDb, releaseMs);
    const auto release = static_cast<std::size_t>(0.001 * releaseMs * fs);
    // The last gain while open; 2400 samples of closing later, one release time constant, it
    // should have dropped to 1/e of this.
    const float atClose = g[static_cast<std::size_t>(closedAt) - 1];
    EXPECT_NEAR(g[static_cast<std::size_t>(closedAt) + release - 1] / atClose, std::exp(-1.0f), 2e-3f);
}

TEST(NoiseGate, LowestThresholdOpensJustAboveThreeMicroFullScale)
{
    mire::NoiseGate gate;
    gate.reset(48000.0);
    std::vector<float> x(4800, 2.5e-5f), g(x.size());
    gate.computeGains(x.data(), g.data(), static_cast<int>(x.size()), -90.0f, 100.0f);
    EXPECT_FALSE(gate.open); // 2.5e-5 sits between half the threshold and 3.16e-5

    // The envelope continues from 2.5e-5 and passes 3.16e-5 within a few dozen samples.
    std::fill(x.begin(), x.end(), 3.4e-5f);
    gate.computeGains(x.data(), g.data(), static_cast<int>(x.size()), -90.0f, 100.0f);
    EXPECT_TRUE(gate.open);
}

TEST(NoiseGate, NonPositiveCountTouchesNothing)
{
    mire::NoiseGate gate;
    gate.reset(48000.0);
    gate.envelope = 0.25f;
    // -7 is a value no gain can take, so any write to the output shows.
    float x = 1.0f, g = -7.0f;
    gate.computeGains(&x, &g, 0, -40.0f, 100.0f);
    gate.computeGains(&x, &g, -3, -40.0f, 100.0f);
    EXPECT_EQ(g, -7.0f);
    EXPECT_EQ(gate.envelope, 0.25f);
    EXPECT_EQ(gate.gain, 1.0f);
    EXPECT_FALSE(gate.open);
}

struct MatchCase
{
    double fs;
    float thresholdDb;
    float releaseMs;
    // Samples handed to the gate per call; the model always takes one.
    int chunk;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.fs << " Hz, threshold " << c.thresholdDb << " dB, release " << c.releaseMs << " ms, chunks of " << c.chunk;
}

class GateMatchesPlainImplementation : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(GateMatchesPlainImplementation, SameFloatsInAnyChunking)
{
    const auto c = GetParam();
    const int n = static_cast<int>(c.fs * 2.0);
    const auto x = pluckedNotes(c.fs, n);
    mire::NoiseGate gate;
    gate.reset(c.fs);
    PlainGate plain;
    plain.fs = c.fs;
    std::vector<float> g(x.size());
    for (int i = 0; i < n; i += c.chunk)
    {
        // The last chunk is shortened so that neither buffer is overrun.
        const int len = std::min(c.chunk, n - i);
        gate.computeGains(x.data() + i, g.data() + i, len, c.thresholdDb, c.releaseMs);
    }
    int opened = 0, closed = 0;
    bool wasOpen = false;
    for (int i = 0; i < n; ++i)
    {
        const float want = plain.step(x[static_cast<std::size_t>(i)], c.thresholdDb, c.releaseMs);
        // Compared exactly, and asserted so that the first differing sample ends the run instead
        // of flooding the log.
        ASSERT_EQ(g[static_cast<std::size_t>(i)], want) << "sample " << i;
        // Transitions are counted on the model, which by this point has matched the gate's output
        // up to this sample.
        if (plain.open != wasOpen)
            (plain.open ? opened : closed)++;
        wasOpen = plain.open;
    }
    EXPECT_EQ(gate.open, plain.open);
    EXPECT_EQ(gate.holdCount, plain.holdCount);
    EXPECT_EQ(gate.envelope, plain.envelope);
    // The fixture must exercise both transitions, or the comparison proves little.
    EXPECT_GE(opened, 3);
    EXPECT_GE(closed, 3);
}

// Chunks of 37 and 4096 do not divide the 96000 samples, so those runs end in a short call.
INSTANTIATE_TEST_SUITE_P(Settings, GateMatchesPlainImplementation,
                         ::testing::Values(MatchCase{48000.0, -40.0f, 10.0f, 4096},
                                           MatchCase{48000.0, -30.0f, 240.0f, 37},
                                           MatchCase{44100.0, -50.0f, 100.0f, 1},
                                           MatchCase{96000.0, -20.0f, 60.0f, 1000}),
                         [](const ::testing::TestParamInfo<MatchCase>& p) {
                             const auto& c = p.param;
                             return "Hz" + testnames::number(c.fs) + "_Threshold" + testnames::number(c.thresholdDb)
                                    + "dB_Release" + testnames::number(c.releaseMs) + "ms_Chunk"
                                    + std::to_string(c.chunk);
                         });
} // namespace
