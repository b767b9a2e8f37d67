// The filter cascade against the plain per-sample loop through its sections, over blocks of every
// kind of size, so the wavefront's first and last steps and the state it hands on are all covered.

#include "engine/Biquad.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct CascadeCase
{
    int sections;
    std::vector<int> blocks; // repeated until the signal is used up
};

void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.sections << " sections"; }

class BiquadCascade : public ::testing::TestWithParam<CascadeCase>
{
};

TEST_P(BiquadCascade, MatchesThePerSampleLoop)
{
    const CascadeCase& c = GetParam();
    std::array<mire::Biquad, 16> expected{}, actual{};
    for (int k = 0; k < c.sections; ++k)
    {
        // Peaks, shelves and passes from 30 Hz to 12 kHz, as the chain's sections are.
        const mire::BiquadAngle d(30.0 * std::pow(1.5, k), 48000.0);
        if (k % 4 == 0)
            mire::designPeak(expected[(size_t) k], d, d.s / 2.0, 9.0 - k);
        else if (k % 4 == 1)
            mire::designLowShelf(expected[(size_t) k], d, -6.0 + k);
        else if (k % 4 == 2)
            mire::designHighPass(expected[(size_t) k], d, d.s / 1.414);
        else
            mire::designHighShelf(expected[(size_t) k], d, 4.0);
        actual[(size_t) k] = expected[(size_t) k];
    }
    std::array<mire::Biquad*, 16> reference{}, cascade{};
    for (size_t k = 0; k < 16; ++k)
    {
        reference[k] = &expected[k];
        cascade[k] = &actual[k];
    }

    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(3000);
    for (auto& v : x)
        v = uniform(random);

    std::vector<float> want(x.size()), got(x.size());
    size_t done = 0;
    for (size_t call = 0; done < x.size(); ++call)
    {
        const int n = std::min(c.blocks[call % c.blocks.size()], (int) (x.size() - done));
        mire::processCascadeBySample(reference.data(), c.sections, x.data() + done, want.data() + done, n);
        // In place, as the chain runs it.
        std::copy(x.begin() + (long) done, x.begin() + (long) done + n, got.begin() + (long) done);
        mire::processCascade(cascade.data(), c.sections, got.data() + done, got.data() + done, n);
        done += (size_t) n;
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-6f * std::max(1.0f, std::abs(want[i]))) << "sample " << i;
    for (int k = 0; k < c.sections; ++k)
    {
        EXPECT_NEAR(actual[(size_t) k].s1, expected[(size_t) k].s1, 1e-6) << k;
        EXPECT_NEAR(actual[(size_t) k].s2, expected[(size_t) k].s2, 1e-6) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, BiquadCascade,
                         ::testing::Values(CascadeCase{0, {64}}, CascadeCase{1, {7, 64}}, CascadeCase{4, {64}},
                                           CascadeCase{5, {1, 2, 3, 64}}, CascadeCase{8, {256, 1}},
                                           CascadeCase{9, {13, 8, 700}}, CascadeCase{13, {64, 5}},
                                           CascadeCase{16, {1, 15, 16, 17, 1024}}));
} // namespace
