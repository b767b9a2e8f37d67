// The cabinet convolution against the plain sum it replaces: x + sum_k (h_k * x - x) * b_k, with
// each convolution computed directly in double, for any pattern of call sizes and blend ramps.

#include "engine/CabinetConvolver.h"

#include "stress/LockCounter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int taps = mire::CabinetConvolver::taps;

// Three full-length responses with energy in every partition, distinct from each other.
std::array<std::vector<float>, 3> responses()
{
    std::array<std::vector<float>, 3> h;
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int k = 0; k < 3; ++k)
    {
        h[(size_t) k].resize(taps);
        for (int i = 0; i < taps; ++i)
            h[(size_t) k][(size_t) i] = normal(random) * 0.3f * std::exp(-(float) i / (300.0f * (float) (k + 1)));
        h[(size_t) k][0] += 0.5f;
    }
    return h;
}

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> x((size_t) n);
    for (auto& v : x)
        v = uniform(random);
    return x;
}

// Direct convolution of x with each response, in double.
std::array<std::vector<double>, 3> directWet(const std::array<std::vector<float>, 3>& h, const std::vector<float>& x)
{
    std::array<std::vector<double>, 3> wet;
    for (size_t k = 0; k < 3; ++k)
    {
        wet[k].assign(x.size(), 0.0);
        for (size_t i = 0; i < x.size(); ++i)
        {
            double sum = 0.0;
            for (size_t j = 0; j <= i && j < (size_t) taps; ++j)
                sum += (double) h[k][j] * (double) x[i - j];
            wet[k][i] = sum;
        }
    }
    return wet;
}

struct Rig
{
    explicit Rig(int typicalCall)
    {
        const auto h = responses();
        for (int k = 0; k < 3; ++k)
            convolver.setResponse(k, h[(size_t) k].data(), taps);
        convolver.prepare(typicalCall);
    }
    mire::CabinetConvolver convolver;
};

// Blend amount of each response at sample i: rests, ramps over 1200 samples (as the processor's
// cabinet blend does), rests, ramps back to silence and rests there.
float blendAt(int k, int i)
{
    static constexpr float rest1[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float rest2[3] = {0.3f, 0.0f, 0.7f};
    const auto ramp = [](float a, float b, int t) { return a + (b - a) * std::min(1.0f, (float) t / 1200.0f); };
    if (i < 2500)
        return rest1[k];
    if (i < 4000)
        return ramp(rest1[k], rest2[k], i - 2500);
    if (i < 6500)
        return rest2[k];
    return ramp(rest2[k], 0.0f, i - 6500);
}

bool moving(int i) { return (i >= 2500 && i < 3700) || (i >= 6500 && i < 7700); }

struct CallPattern
{
    const char* name;
    int typicalCall;        // what the convolver is prepared for
    std::vector<int> sizes; // repeated until the signal is used up; empty: random 1..2048
};

void PrintTo(const CallPattern& p, std::ostream* os) { *os << p.name; }

class CabinetConvolverCalls : public ::testing::TestWithParam<CallPattern>
{
};

TEST_P(CabinetConvolverCalls, MatchesDirectConvolutionThroughRestsAndRamps)
{
    const CallPattern& pattern = GetParam();
    constexpr int length = 10000;
    const auto h = responses();
    const auto x = noise(length, 11);
    const auto wet = directWet(h, x);

    Rig rig(pattern.typicalCall);
    std::vector<double> y(x.size(), 0.0);
    std::array<std::vector<float>, 3> blend, used;
    for (size_t k = 0; k < 3; ++k)
        for (int i = 0; i < length; ++i)
            blend[k].push_back(blendAt((int) k, i));
    used = blend;

    std::mt19937 random(3);
    std::uniform_int_distribution<int> size(1, 2048);
    int done = 0;
    for (size_t call = 0; done < length; ++call)
    {
        const int want = pattern.sizes.empty() ? size(random) : pattern.sizes[call % pattern.sizes.size()];
        const int n = std::min(want, length - done);
        // The processor takes the ramping path for a whole chunk that starts while a blend moves.
        if (moving(done))
        {
            const float* b[3] = {blend[0].data() + done, blend[1].data() + done, blend[2].data() + done};
            rig.convolver.addRamping(x.data() + done, y.data() + done, n, b);
        }
        else
        {
            // As in the processor, amounts at rest when a chunk starts rest for the whole chunk.
            const std::array<float, 3> b = {blend[0][(size_t) done], blend[1][(size_t) done], blend[2][(size_t) done]};
            rig.convolver.addSteady(x.data() + done, y.data() + done, n, b);
            for (size_t k = 0; k < 3; ++k)
                std::fill(used[k].begin() + done, used[k].begin() + done + n, b[k]);
        }
        done += n;
    }

    double worst = 0.0;
    int worstAt = 0;
    for (int i = 0; i < length; ++i)
    {
        double expected = 0.0;
        for (size_t k = 0; k < 3; ++k)
            expected += (wet[k][(size_t) i] - x[(size_t) i]) * used[k][(size_t) i];
        const double error = std::abs(y[(size_t) i] - expected);
        if (error > worst)
        {
            worst = error;
            worstAt = i;
        }
    }
    // The signal peaks near 0.5 and each response sums to a few units: float rounding is ~1e-6.
    EXPECT_LT(worst, 2e-5) << "at sample " << worstAt;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CabinetConvolverCalls,
    ::testing::Values(CallPattern{"single", 1, {1}}, CallPattern{"odd", 64, {7, 13, 1, 61, 129}},
                      CallPattern{"device64", 64, {64}}, CallPattern{"resampled", 72, {69, 70, 70, 69, 70}},
                      CallPattern{"device256", 256, {256}}, CallPattern{"longest", 2048, {2048}},
                      CallPattern{"mixed", 256, {256, 1, 1000, 33, 2048}}, CallPattern{"random", 512, {}}),
    [](const ::testing::TestParamInfo<CallPattern>& p) { return std::string(p.param.name); });

// A response whose blend has rested at zero for a long time joins from its true history: the output
// right after it starts ramping in is the full convolution, not one that starts from silence.
TEST(CabinetConvolver, SilentResponsesKeepTheirHistory)
{
    const auto h = responses();
    const auto x = noise(6000, 5);
    const auto wet = directWet(h, x);
    Rig rig(64);
    std::vector<double> y(x.size(), 0.0);
    rig.convolver.addSteady(x.data(), y.data(), 5000, {0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(y[(size_t) i], 0.0);
    rig.convolver.addSteady(x.data() + 5000, y.data() + 5000, 1000, {0.0f, 0.0f, 1.0f});
    for (int i = 5000; i < 6000; ++i)
        ASSERT_NEAR(y[(size_t) i], wet[2][(size_t) i] - x[(size_t) i], 2e-5) << i;
}

TEST(CabinetConvolver, ProcessingNeitherAllocatesNorLocks)
{
    const auto x = noise(2048, 9);
    std::vector<double> y(2048, 0.0);
    std::vector<float> ramp(2048, 0.25f);
    const float* b[3] = {ramp.data(), ramp.data(), ramp.data()};
    for (const int typical : {1, 64, 256, 2048})
    {
        Rig rig(typical);
        const testsupport::AllocationScope allocations;
        stress::LockWatch locks;
        for (const int n : {1, 63, 64, 65, 700, 2048, 17})
        {
            rig.convolver.addSteady(x.data(), y.data(), n, {0.0f, 0.0f, 0.0f});
            rig.convolver.addSteady(x.data(), y.data(), n, {0.0f, 1.0f, 0.0f});
            rig.convolver.addSteady(x.data(), y.data(), n, {0.5f, 0.25f, 0.0f});
            rig.convolver.addRamping(x.data(), y.data(), n, b);
        }
        EXPECT_EQ(allocations.allocations(), 0) << typical;
        if (stress::LockWatch::available())
        {
            EXPECT_EQ(locks.count(), 0) << typical;
        }
    }
}
} // namespace
