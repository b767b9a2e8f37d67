/*
 * Checks dsp::ResamplingContainer, which runs a callback at an inner rate of 48000 Hz inside a
 * stream at the host's rate. A test constructs a container, calls Reset with the host rate and
 * block size, then feeds it through ProcessBlock, usually by way of stream(), which cuts a signal
 * into blocks and collects the output. Latency, callback lengths, underruns and heap use are
 * compared with fixed numbers. Many output checks compare two containers sample for sample and
 * demand exact equality, so the input generators must be repeatable.
 */
#include "resampling/ResamplingContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#ifndef TARNVEIL_SHARED_DIR
// Fallback for builds that do not define the directory. If the reference files are not found
// there, the vector tests skip instead of failing.
#define TARNVEIL_SHARED_DIR "/work/shared"
#endif

// Allocation counting through the project's shared hook.
#include "support/AllocationCounter.h"
#include "support/TestNames.h"
namespace
{
// Counts from the point where it is declared, so a test prepares its own buffers first and
// declares the watch just before the code under test.
struct AllocationWatch
{
    testsupport::AllocationScope scope;
    long long count() const { return scope.allocations(); }
};
} // namespace

namespace
{
using Container = dsp::ResamplingContainer<double, 1, 12, 1>;
using Callback = std::function<void(double**, double**, int)>;

const double pi = 3.14159265358979323846;

// Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on each run. Dividing
// by 2^32 gives [0, 1), and subtracting 0.5 centres the noise in [-0.5, 0.5).
std::vector<double> lcgNoise(int n, std::uint32_t seed)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    std::uint32_t s = seed;
    for (auto& v : x)
    {
        s = 1664525u * s + 1013904223u;
        v = static_cast<double>(s) / 4294967296.0 - 0.5;
    }
    return x;
}

// The phase is computed from the sample index rather than accumulated, so rounding errors do not
// build up over long signals.
std::vector<double> tone(double hz, double fs, int n, double amplitude = 0.5)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = amplitude * std::sin(2.0 * pi * hz * i / fs);
    return x;
}

// Copies channel 0 only, which is enough for the mono Container alias.
const Callback identity = [](double** in, double** out, int n) {
    std::copy(in[0], in[0] + n, out[0]);
};

// Streams x through a container in the given block lengths (cycled).
std::vector<double> stream(Container& c, const std::vector<double>& x, const std::vector<int>& blocks,
                           const Callback& cb = identity)
{
    // The lengths in blocks repeat until x is used up, and the last block is cut to what is left:
    // 5000 samples in blocks of 256 give 19 full blocks and one of 136. The list must not be empty
    // and needs an entry above zero, or the loop could not advance.
    std::vector<double> y(x.size());
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < x.size(); ++b)
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blocks[b % blocks.size()]),
                                                             x.size() - pos));
        // ProcessBlock takes non-const pointers, so const is cast away here. Tests stream the same
        // x through a second container afterwards, which relies on the input being left unchanged.
        double* ip = const_cast<double*>(x.data()) + pos;
        double* op = y.data() + pos;
        c.ProcessBlock(&ip, &op, n, cb);
        pos += static_cast<std::size_t>(n);
    }
    return y;
}

// Shows that the counting hook is live. Without this, the tests that expect zero allocations would
// also pass if nothing were counted.
TEST(AllocationWatch, CountsAnAllocationOnThisThread)
{
    AllocationWatch watch;
    std::vector<double> v(100, 1.0);
    // Escapes through a volatile store, so the allocation cannot be elided.
    volatile double* escape = v.data();
    (void)escape;
    EXPECT_GE(watch.count(), 1);
}

// ---------------------------------------------------------------------------
// Reference vectors: random input through tanh(2x) at the inner rate.

bool readDoubles(const std::string& path, std::vector<double>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    // The vector is sized before fread so that the read has room for all 8192 values, stored as
    // raw doubles in the machine's own format.
    out.assign(8192, 0.0);
    const std::size_t got = std::fread(out.data(), sizeof(double), out.size(), f);
    std::fclose(f);
    // A short file gives false just like an absent one, so the caller skips in both cases.
    return got == out.size();
}

struct VectorCase
{
    // Stem of the .in.f64 and .out.f64 file names, and also the test's name.
    const char* name;
    double rate;
    int block;
    int latency;
};

void PrintTo(const VectorCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, block " << c.block << ", latency " << c.latency;
}

class ContainerMatchesReferenceVectors : public ::testing::TestWithParam<VectorCase>
{
};

// Streams the stored input in the case's block size and allows less than 1e-6 of error at the
// worst sample. The 8192 samples divide evenly into 32 blocks of 256 or 128 blocks of 64.
TEST_P(ContainerMatchesReferenceVectors, WithinOneMillionth)
{
    const auto c = GetParam();
    const std::string dir = std::string(TARNVEIL_SHARED_DIR) + "/nam-conformance/resampler/";
    std::vector<double> in, want;
    if (!readDoubles(dir + c.name + ".in.f64", in) || !readDoubles(dir + c.name + ".out.f64", want))
        GTEST_SKIP() << "reference vectors not found in " << dir;

    Container container(48000.0);
    container.Reset(c.rate, c.block);
    EXPECT_EQ(container.GetLatency(), c.latency);
    const Callback tanhTwice = [](double** i, double** o, int n) {
        for (int k = 0; k < n; ++k)
            o[0][k] = std::tanh(2.0 * i[0][k]);
    };
    const auto got = stream(container, in, {c.block}, tanhTwice);
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    RecordProperty("max_abs_error", std::to_string(worst));
    std::printf("[ figures  ] %s: max |error| %.3g\n", c.name, worst);
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(container.GetUnderrunCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ContainerMatchesReferenceVectors,
                         ::testing::Values(VectorCase{"rc_44100_b256", 44100.0, 256, 27},
                                           VectorCase{"rc_96000_b64", 96000.0, 64, 42}),
                         [](const ::testing::TestParamInfo<VectorCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Latency: floor(A + 2 + mid * outer / inner) with mid = floor(A + 2 + inner / outer).

struct LatencyCase
{
    double rate;
    int latency;
};

void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.rate << " Hz: " << c.latency << " samples"; }

class ContainerLatency : public ::testing::TestWithParam<LatencyCase>
{
};

// With A = 12 at 44100 Hz, mid = floor(14 + 1.088) = 15 and the latency is floor(14 + 15 *
// 0.91875) = floor(27.78) = 27. At 96000 Hz, mid = floor(14.5) = 14 and 14 + 14 * 2 = 42. The
// block size does not enter the formula, hence the loop over three sizes.
TEST_P(ContainerLatency, IsTheTabulatedValueForAnyBlockSize)
{
    const auto c = GetParam();
    for (int block : {64, 256, 1024})
    {
        Container container(48000.0);
        container.Reset(c.rate, block);
        EXPECT_EQ(container.GetLatency(), c.latency) << c.rate << " Hz, block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ContainerLatency,
                         ::testing::Values(LatencyCase{8000, 17}, LatencyCase{11025, 18}, LatencyCase{16000, 19},
                                           LatencyCase{22050, 21}, LatencyCase{24000, 22}, LatencyCase{32000, 24},
                                           LatencyCase{44100, 27}, LatencyCase{64000, 32}, LatencyCase{88200, 39},
                                           LatencyCase{96000, 42}, LatencyCase{176400, 65}, LatencyCase{192000, 70},
                                           LatencyCase{352800, 116}, LatencyCase{384000, 126}),
                         [](const ::testing::TestParamInfo<LatencyCase>& p) {
                             return "Hz" + testnames::number(p.param.rate);
                         });

// ---------------------------------------------------------------------------
// What the callback sees.

std::vector<int> callbackCounts(double rate, int block, int blocks)
{
    // Returns the length of each callback in order. The input is exactly 'blocks' host blocks
    // long, so a result with more entries than that means some block called back more than once.
    Container container(48000.0);
    container.Reset(rate, block);
    std::vector<int> counts;
    counts.reserve(static_cast<std::size_t>(blocks) * 4);
    const Callback record = [&counts](double** i, double** o, int n) {
        counts.push_back(n);
        std::copy(i[0], i[0] + n, o[0]);
    };
    stream(container, lcgNoise(block * blocks, 3), {block}, record);
    return counts;
}

TEST(ContainerCallback, CountVariesAt44100AndIsFixedAt96000)
{
    // A host block of 64 at 44100 Hz is 64 * 48000 / 44100 = 69.66 inner samples, so the count
    // alternates between 69 and 70; likewise 278.64 for 256 and 1114.56 for 1024.
    const struct
    {
        int block, low, high;
    } rows[] = {{64, 69, 70}, {256, 278, 279}, {1024, 1114, 1115}};
    for (const auto& r : rows)
    {
        const auto counts = callbackCounts(44100.0, r.block, 200);
        // Exactly one callback per block, which also makes sure the list is not empty before the
        // iterators are dereferenced.
        ASSERT_EQ(counts.size(), 200u) << r.block;
        const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_EQ(*lo, r.low);
        EXPECT_EQ(*hi, r.high);
    }
    for (int block : {64, 256, 1024})
    {
        const auto counts = callbackCounts(96000.0, block, 100);
        ASSERT_EQ(counts.size(), 100u);
        for (int n : counts)
            ASSERT_EQ(n, block / 2);
    }
}

// At 32000 Hz a block of 64 is worth 64 * 1.5 = 96 inner samples, so the following call with 2
// samples is an extra one and not a block of its own. At 8000 Hz the factor is 6, giving 384 and
// then 4.
TEST(ContainerCallback, FirstBlockAfterResetCanCallTwiceAtLowRates)
{
    auto counts = callbackCounts(32000.0, 64, 3);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts[0], 96);
    EXPECT_EQ(counts[1], 2);
    counts = callbackCounts(8000.0, 64, 3);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts[0], 384);
    EXPECT_EQ(counts[1], 4);
}

TEST(ContainerCallback, OneSampleBlocksCallBackInAboutHalfTheBlocksWithTwoSamples)
{
    // One host sample is worth about 1.088 inner samples but the callback gets 2 at a time, so
    // about 1.088 / 2 = 0.544 of the blocks trigger it.
    const auto counts = callbackCounts(44100.0, 1, 44100);
    for (int n : counts)
        ASSERT_EQ(n, 2);
    const double share = static_cast<double>(counts.size()) / 44100.0;
    EXPECT_NEAR(share, 0.544, 0.01); // 48000 / 44100 / 2
}

// ---------------------------------------------------------------------------
// Every rate streams: random host blocks, some longer than the Reset size.

class ContainerAtAnyRate : public ::testing::TestWithParam<double>
{
};

// Sends one tone through two containers prepared alike, one fed random block lengths and one fed
// the Reset size, and expects identical output.
TEST_P(ContainerAtAnyRate, StreamsRandomBlocksWithoutAllocatingOrUnderrunning)
{
    const double rate = GetParam();
    const int resetBlock = 512;
    // Three seconds of signal up to 200000 Hz; above that the length stays at 600000 samples to
    // bound the run time.
    const int total = 3 * static_cast<int>(std::min(rate, 200000.0));
    const auto x = tone(997.0, rate, total, 0.5);

    std::mt19937 rng(static_cast<unsigned>(rate));
    // Lengths reach 4096, eight times the Reset size, so blocks longer than announced are
    // exercised.
    std::uniform_int_distribution<int> len(1, 4096);
    std::vector<int> blocks(400);
    for (auto& b : blocks)
        b = len(rng);

    Container random(48000.0);
    random.Reset(rate, resetBlock);
    Container fixed(48000.0);
    fixed.Reset(rate, resetBlock);

    std::vector<double> y;
    {
        // The output is allocated before the watch starts. For the same reason the loop is written
        // out here: stream() allocates its result and would be counted.
        y.assign(x.size(), 0.0);
        AllocationWatch watch;
        std::size_t pos = 0;
        for (std::size_t b = 0; pos < x.size(); ++b)
        {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blocks[b % blocks.size()]),
                                                                 x.size() - pos));
            double* ip = const_cast<double*>(x.data()) + pos;
            double* op = y.data() + pos;
            random.ProcessBlock(&ip, &op, n, identity);
            pos += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(watch.count(), 0) << "allocations while streaming at " << rate;
    }
    const auto reference = stream(fixed, x, {resetBlock});

    EXPECT_EQ(random.GetUnderrunCount(), 0);
    EXPECT_EQ(random.GetHistoryFaultCount(), 0);
    EXPECT_EQ(fixed.GetUnderrunCount(), 0);
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        // Must come before the maximum: comparing with NaN is false, so std::max would keep the
        // old value and hide it.
        ASSERT_TRUE(std::isfinite(y[i])) << i;
        worst = std::max(worst, std::fabs(y[i] - reference[i]));
        peak = std::max(peak, std::fabs(y[i]));
    }
    // The stream does not depend on how the host cut it.
    EXPECT_EQ(worst, 0.0);
    // A 997 Hz tone of 0.5 comes back at about 0.5 (in band at every rate).
    EXPECT_NEAR(peak, 0.5, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, ContainerAtAnyRate,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44056.0, 44100.0,
                                           47999.4, 48000.0, 48000.7, 50000.0, 64000.0, 88200.0, 96000.0, 176400.0,
                                           192000.0, 352800.0, 384000.0, 768000.0),
                         [](const ::testing::TestParamInfo<double>& p) {
                             // Test names may not contain a dot, so the rate is written in tenths
                             // and split by an underscore: 44100.0 becomes Hz44100_0. The tenth
                             // keeps 48000.0 and 48000.7 apart.
                             std::string s = std::to_string(static_cast<long>(p.param * 10.0));
                             return "Hz" + s.substr(0, s.size() - 1) + "_" + s.substr(s.size() - 1);
                         });

TEST(ContainerOddArguments, FractionalRateIsTruncatedToWholeHertz)
{
    const auto x = lcgNoise(20000, 11);
    Container a(48000.0), b(48000.0);
    a.Reset(47999.4, 256);
    b.Reset(47999.0, 256);
    EXPECT_EQ(a.GetLatency(), b.GetLatency());
    EXPECT_EQ(stream(a, x, {256}), stream(b, x, {256}));
}

TEST(ContainerOddArguments, NonsenseArgumentsDoNotThrow)
{
    // The output check runs on the state left by the last Reset, 1 GHz with blocks of 64, and
    // feeds it longer blocks of 100.
    Container c(48000.0);
    EXPECT_NO_THROW(c.Reset(0.0, 0));
    EXPECT_NO_THROW(c.Reset(std::nan(""), -5));
    EXPECT_NO_THROW(c.Reset(1.0e9, 64));
    const auto x = lcgNoise(4096, 5);
    const auto y = stream(c, x, {100});
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------------------
// Reset behaviour.

TEST(ContainerReset, PrefillIsTrueSilenceEvenForBlocksShorterThanTheLatency)
{
    // 32-sample blocks at 96 kHz: the latency (42) exceeds the block size.
    for (const auto& rb : {std::pair<double, int>{96000.0, 32}, {384000.0, 16}, {44100.0, 1}, {8000.0, 2}})
    {
        // In each of these pairs the block is shorter than the tabulated latency, for example 16
        // against 126 at 384000 Hz. Both the callback's input and the output must be exactly zero.
        Container c(48000.0);
        c.Reset(rb.first, rb.second);
        bool silentInside = true;
        const Callback check = [&silentInside](double** i, double** o, int n) {
            for (int k = 0; k < n; ++k)
                silentInside = silentInside && i[0][k] == 0.0;
            std::copy(i[0], i[0] + n, o[0]);
        };
        const auto y = stream(c, std::vector<double>(4096, 0.0), {rb.second}, check);
        EXPECT_TRUE(silentInside) << rb.first;
        for (double v : y)
            ASSERT_EQ(v, 0.0) << rb.first;
    }
}

// The noise leaves non-zero history behind. Repeating Reset with the same arguments must clear it
// without touching the heap, so silence in gives exact silence out.
TEST(ContainerReset, SameArgumentsOnlySilenceTheBuffers)
{
    Container c(48000.0);
    c.Reset(44100.0, 256);
    const int latency = c.GetLatency();
    stream(c, lcgNoise(5000, 9), {256});
    {
        AllocationWatch watch;
        c.Reset(44100.0, 256);
        EXPECT_EQ(watch.count(), 0);
    }
    EXPECT_EQ(c.GetLatency(), latency);
    const auto y = stream(c, std::vector<double>(2048, 0.0), {256});
    for (double v : y)
        ASSERT_EQ(v, 0.0);

    // Other arguments rebuild everything: fresh phases give the fresh output.
    c.Reset(44100.0, 128);
    Container fresh(48000.0);
    fresh.Reset(44100.0, 128);
    const auto x = lcgNoise(3000, 4);
    EXPECT_EQ(stream(c, x, {128}), stream(fresh, x, {128}));
}

TEST(ContainerReset, UnpreparedContainerOutputsSilence)
{
    Container c(48000.0);
    EXPECT_EQ(c.GetLatency(), 0);
    bool called = false;
    const Callback cb = [&called](double**, double**, int) { called = true; };
    // The output starts at 5.0 and the input at 1.0, so neither an untouched buffer nor a plain
    // copy could pass for silence.
    std::vector<double> x(64, 1.0), y(64, 5.0);
    double* ip = x.data();
    double* op = y.data();
    c.ProcessBlock(&ip, &op, 64, cb);
    EXPECT_FALSE(called);
    for (double v : y)
        EXPECT_EQ(v, 0.0);
}

// The two channels get different signals and different processing, so swapped or mixed channels
// would break the exact match with the mono containers.
TEST(ContainerChannels, EachChannelMatchesAMonoContainer)
{
    dsp::ResamplingContainer<double, 2, 12, 1> stereo(48000.0);
    stereo.Reset(88200.0, 300);
    const auto left = lcgNoise(6000, 21), right = tone(440.0, 88200.0, 6000);
    std::vector<double> outL(left.size()), outR(right.size());
    const Callback both = [](double** i, double** o, int n) {
        for (int k = 0; k < n; ++k)
        {
            o[0][k] = std::tanh(2.0 * i[0][k]);
            o[1][k] = -i[1][k];
        }
    };
    // Each pass uses a full 300 samples, so the signal length must stay a multiple of 300; 6000
    // gives 20 blocks.
    for (std::size_t p = 0; p < left.size(); p += 300)
    {
        double* in[2] = {const_cast<double*>(left.data()) + p, const_cast<double*>(right.data()) + p};
        double* out[2] = {outL.data() + p, outR.data() + p};
        stereo.ProcessBlock(in, out, 300, both);
    }
    Container monoL(48000.0), monoR(48000.0);
    monoL.Reset(88200.0, 300);
    monoR.Reset(88200.0, 300);
    const Callback tanhTwice = [](double** i, double** o, int n) {
        for (int k = 0; k < n; ++k)
            o[0][k] = std::tanh(2.0 * i[0][k]);
    };
    const Callback negate = [](double** i, double** o, int n) {
        for (int k = 0; k < n; ++k)
            o[0][k] = -i[0][k];
    };
    EXPECT_EQ(outL, stream(monoL, left, {300}, tanhTwice));
    EXPECT_EQ(outR, stream(monoR, right, {300}, negate));
}
} // namespace
