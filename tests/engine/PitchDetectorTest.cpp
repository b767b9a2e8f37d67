/*
 * Tests the pitch detector on sines, silence, noise, short windows and unusable sample rates.
 * Results are compared with known frequencies and, for the sines and noisy notes, with a plain
 * second implementation that must return the identical float. That one measures how much the
 * signal differs from itself at each lag, takes the first clear dip and divides the sample rate by
 * its refined lag. Zero means no pitch. A deliberate change to the detector's arithmetic therefore
 * has to be made in both.
 */
#include "engine/PitchDetector.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
std::vector<float> sine(double hz, double fs, int n, double amplitude = 0.5)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / fs));
    return x;
}

// The detector written as plainly as possible: lag-major loops, nothing
// hoisted. The real one reorders its loops for speed and must give the same
// float.
float plainDetect(const std::vector<float>& x, double fs)
{
    const int n = static_cast<int>(x.size());
    // Lags cover 1000 Hz down to 40 Hz: 48 to 1200 samples at 48 kHz. The cap at half the window
    // leaves at least as many samples to compare as the longest lag.
    const int longest = std::min(n / 2, static_cast<int>(fs / 40));
    const int shortest = static_cast<int>(fs / 1000);
    if (longest <= shortest + 2)
        return 0.0f;
    double energy = 0.0;
    for (float v : x)
        energy += v * v;
    if (energy / n < 1e-7)
        return 0.0f;
    // dn starts at 1, the value that stands for no match.
    std::vector<double> d(static_cast<std::size_t>(longest) + 1, 0.0), dn(d.size(), 1.0);
    // Every lag sums the same n - longest terms, so the sums are comparable and j + tau stays
    // inside the window.
    for (int tau = 1; tau <= longest; ++tau)
        for (int j = 0; j < n - longest; ++j)
        {
            // Subtracted in float but squared and summed in double. The exact comparison depends
            // on this rounding.
            const float e = x[static_cast<std::size_t>(j)] - x[static_cast<std::size_t>(j + tau)];
            d[static_cast<std::size_t>(tau)] += static_cast<double>(e) * e;
        }
    double s = 0.0;
    for (int tau = 1; tau <= longest; ++tau)
    {
        // s / tau is the mean of all differences so far, so dn is the difference relative to that
        // mean. Lag 1 gives 1, and short lags do not pass as matches just because neighbouring
        // samples are alike.
        s += d[static_cast<std::size_t>(tau)];
        dn[static_cast<std::size_t>(tau)] = s > 0.0 ? d[static_cast<std::size_t>(tau)] * tau / s : 1.0;
    }
    int tau = shortest;
    // Written as a negated less-than so that a NaN counts as no match and the search moves on.
    while (tau < longest && !(dn[static_cast<std::size_t>(tau)] < 0.15))
        ++tau;
    if (tau >= longest)
        return 0.0f;
    // The first value under 0.15 is only the edge of the dip, so this walks down to its bottom,
    // stopping at longest - 1.
    while (tau + 1 < longest && dn[static_cast<std::size_t>(tau)] > dn[static_cast<std::size_t>(tau) + 1])
        ++tau;
    double lag = tau;
    if (tau >= 2 && tau < longest - 1)
    {
        // Fits a parabola through the lowest point and its neighbours. With a = 0.04, b = 0.01 and
        // c = 0.02 the lag moves by 0.5 * 0.02 / 0.04 = 0.25 towards c. A nearly flat curve keeps
        // the whole lag, avoiding a division by almost zero.
        const double a = dn[static_cast<std::size_t>(tau) - 1], b = dn[static_cast<std::size_t>(tau)],
                     c = dn[static_cast<std::size_t>(tau) + 1];
        if (std::fabs(a - 2.0 * b + c) > 1e-12)
            lag = tau + 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return static_cast<float>(fs / lag);
}

struct PitchCase
{
    double hz;
    double fs;
    int window;
    // Not always the input frequency. At 48 kHz a 30 Hz period is 1600 samples, beyond the longest
    // lag of 1200, so 0 is expected. A 1200 Hz period is 40, below the shortest lag of 48, so the
    // dip at 80 gives 600.
    double expected;
    double tolerance;
};

void PrintTo(const PitchCase& c, std::ostream* os)
{
    *os << c.hz << " Hz sine at " << c.fs << " Hz, " << c.window << " samples: " << c.expected << " +- " << c.tolerance;
}

class DetectPitchOfSine : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P(DetectPitchOfSine, GivesTheListedFrequency)
{
    const auto c = GetParam();
    const auto x = sine(c.hz, c.fs, c.window);
    const float hz = mire::detectPitch(x, c.fs);
    EXPECT_NEAR(hz, c.expected, c.tolerance) << c.hz << " Hz at " << c.fs;
    EXPECT_EQ(hz, plainDetect(x, c.fs));
}

// To two decimals where the figure is exact; 1000 Hz only "about", at the
// edge of the shortest lag.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectPitchOfSine,
    ::testing::Values(PitchCase{110.0, 48000.0, 4096, 110.0, 0.005}, PitchCase{82.41, 48000.0, 4096, 82.41, 0.005},
                      PitchCase{440.0, 48000.0, 4096, 440.02, 0.005},
                      PitchCase{40.0, 48000.0, 4096, 48000.0 / 1199.0, 1e-3}, // lag pinned at L - 1
                      PitchCase{30.0, 48000.0, 4096, 0.0, 0.0}, PitchCase{1000.0, 48000.0, 4096, 1000.0, 1.0},
                      PitchCase{1200.0, 48000.0, 4096, 600.0, 0.05}, // first dip at twice the period
                      PitchCase{110.0, 96000.0, 8192, 110.0, 0.005}),
    [](const ::testing::TestParamInfo<PitchCase>& p) {
        return "Sine" + testnames::number(p.param.hz) + "Hz_At" + testnames::number(p.param.fs) + "Hz_Window"
               + std::to_string(p.param.window);
    });

TEST(DetectPitch, SilenceAndNearSilenceGiveNoPitch)
{
    EXPECT_EQ(mire::detectPitch(std::vector<float>(4096, 0.0f), 48000.0), 0.0f);
    // Amplitude 4e-4: mean square 8e-8, under the 1e-7 limit.
    EXPECT_EQ(mire::detectPitch(sine(110.0, 48000.0, 4096, 4e-4), 48000.0), 0.0f);
    // Amplitude 5e-4: mean square 1.25e-7, detected.
    EXPECT_NEAR(mire::detectPitch(sine(110.0, 48000.0, 4096, 5e-4), 48000.0), 110.0f, 0.01f);
}

TEST(DetectPitch, TooShortWindowGivesNoPitch)
{
    // 100 samples: longest lag 50 is not beyond the shortest (48) by more than 2.
    EXPECT_EQ(mire::detectPitch(sine(1000.0, 48000.0, 100), 48000.0), 0.0f);
    // An empty window has a longest lag of 0, so it has to give 0 as well.
    EXPECT_EQ(mire::detectPitch({}, 48000.0), 0.0f);
}

TEST(DetectPitch, MeaninglessRateGivesNoPitch)
{
    // The signal itself is a good one, so only the rate can cause the zero. The plain version is
    // not used here, as converting NaN or a value as large as 1e300 / 40 to int is undefined.
    const auto x = sine(110.0, 48000.0, 4096);
    EXPECT_EQ(mire::detectPitch(x, 0.0), 0.0f);
    EXPECT_EQ(mire::detectPitch(x, -48000.0), 0.0f);
    EXPECT_EQ(mire::detectPitch(x, std::nan("")), 0.0f);
    EXPECT_EQ(mire::detectPitch(x, 1.0e300), 0.0f);
}

TEST(DetectPitch, NoiseGivesNoPitchAndNoisyNotesMatchThePlainVersion)
{
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on every platform.
    std::uint32_t s = 7;
    std::vector<float> noise(4096);
    for (auto& v : noise)
    {
        s = 1664525u * s + 1013904223u;
        v = static_cast<float>(static_cast<double>(s) / 4294967296.0 - 0.5);
    }
    EXPECT_EQ(mire::detectPitch(noise, 48000.0), 0.0f);

    for (double hz : {41.2, 55.0, 73.42, 146.83, 196.0, 329.63, 659.26})
    {
        auto x = sine(hz, 44100.0, 4096, 0.3);
        // An octave at a third of the strength plus noise of about 0.01 must not pull the result
        // off the fundamental. The tolerance of 0.2% is about 0.08 Hz for the lowest note.
        auto h = sine(2.0 * hz, 44100.0, 4096, 0.1);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += h[i] + 0.02f * noise[i];
        const float got = mire::detectPitch(x, 44100.0);
        EXPECT_EQ(got, plainDetect(x, 44100.0)) << hz;
        EXPECT_NEAR(got, hz, hz * 0.002) << hz;
    }
}
} // namespace
