// The three embedded cabinet filters, read straight from resources/ in the source tree.
//
// They are blended over a capture that already carries its own cabinet, so besides the
// byte format they must pass the low end at unity, keep their energy at the front
// (minimum phase: no pre-echo, no smeared pick attack when blended with the dry signal),
// stay within a few dB of flat, and each must actually sound like the cabinet its key names.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef TARNVEIL_SOURCE_DIR
#error "TARNVEIL_SOURCE_DIR must name the repository root"
#endif

namespace
{
constexpr int taps = 2048;
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

std::vector<unsigned char> readBytes(const std::string& name)
{
    std::ifstream in(std::string(TARNVEIL_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian on disk whatever the host's byte order.
std::vector<double> decode(const std::vector<unsigned char>& bytes)
{
    std::vector<double> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const uint32_t word = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8
                              | uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
        float value;
        std::memcpy(&value, &word, sizeof value);
        out[i] = value;
    }
    return out;
}

std::vector<double> loadTaps(int cabinet)
{
    return decode(readBytes("cab" + std::to_string(cabinet) + ".fir"));
}

// Magnitude in dB at one frequency, by direct summation.
double levelDb(const std::vector<double>& h, double hz)
{
    std::complex<double> sum;
    const double w = 2.0 * pi * hz / rate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -w * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Mean level over a band, sampled every 5 Hz.
double bandDb(const std::vector<double>& h, double lo, double hi)
{
    double total = 0.0;
    int count = 0;
    for (double hz = lo; hz <= hi + 1e-9; hz += 5.0, ++count)
        total += levelDb(h, hz);
    return total / count;
}

void fft(std::vector<std::complex<double>>& x, bool inverse)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto step = std::polar(1.0, (inverse ? 2.0 : -2.0) * pi / double(len));
        for (size_t start = 0; start < n; start += len)
        {
            std::complex<double> twiddle(1.0);
            for (size_t k = 0; k < len / 2; ++k, twiddle *= step)
            {
                const auto a = x[start + k];
                const auto b = x[start + k + len / 2] * twiddle;
                x[start + k] = a + b;
                x[start + k + len / 2] = a - b;
            }
        }
    }
    if (inverse)
        for (auto& v : x)
            v /= double(n);
}

// The minimum-phase filter with the same magnitude as h (real-cepstrum folding), as long as h.
std::vector<double> minimumPhaseOf(const std::vector<double>& h)
{
    constexpr size_t n = 1 << 15;
    std::vector<std::complex<double>> x(n);
    std::copy(h.begin(), h.end(), x.begin());
    fft(x, false);
    for (auto& v : x)
        v = std::log(std::max(std::abs(v), 1e-12));
    fft(x, true);
    for (size_t i = 1; i < n / 2; ++i)
        x[i] = 2.0 * x[i].real();
    x[0] = x[0].real();
    x[n / 2] = x[n / 2].real();
    for (size_t i = n / 2 + 1; i < n; ++i)
        x[i] = 0.0;
    fft(x, false);
    for (auto& v : x)
        v = std::exp(v);
    fft(x, true);
    std::vector<double> out(h.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = x[i].real();
    return out;
}

double relativeError(const std::vector<double>& a, const std::vector<double>& b)
{
    double error = 0.0, energy = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        error += (a[i] - b[i]) * (a[i] - b[i]);
        energy += b[i] * b[i];
    }
    return error / energy;
}

struct Bands
{
    double low, mid, upperMid, presence, high;
};

Bands measure(const std::vector<double>& h)
{
    return {bandDb(h, 70, 110), bandDb(h, 400, 800), bandDb(h, 1200, 2000), bandDb(h, 2000, 3000),
            bandDb(h, 5000, 10000)};
}

class CabinetFile : public ::testing::TestWithParam<int>
{
};

INSTANTIATE_TEST_SUITE_P(AllCabinets, CabinetFile, ::testing::Values(0, 1, 2));
} // namespace

TEST_P(CabinetFile, IsExactly2048LittleEndianFloats)
{
    const auto bytes = readBytes("cab" + std::to_string(GetParam()) + ".fir");
    ASSERT_EQ(bytes.size(), size_t(taps) * 4);
    for (double v : decode(bytes))
        ASSERT_TRUE(std::isfinite(v));
}

TEST_P(CabinetFile, PassesTheLowEndAtUnityWithTheFirstTapLargest)
{
    const auto h = loadTaps(GetParam());
    ASSERT_EQ(h.size(), size_t(taps));
    double sum = 0.0;
    for (double v : h)
        sum += v;
    EXPECT_GE(sum, 0.995);
    EXPECT_LE(sum, 1.006);
    EXPECT_GE(h[0], 0.95);
    EXPECT_LE(h[0], 1.1);
    for (size_t n = 1; n < h.size(); ++n)
        ASSERT_LT(std::abs(h[n]), h[0]) << "tap " << n;
}

TEST_P(CabinetFile, TailFadesSmoothlyToAnExactZero)
{
    const auto h = loadTaps(GetParam());
    EXPECT_EQ(h.back(), 0.0);
    EXPECT_FALSE(std::signbit(h.back())) << "stored as -0";
    for (size_t n = taps - 512; n < h.size(); ++n)
        ASSERT_LT(std::abs(h[n]), 1e-4) << "tap " << n;
}

TEST_P(CabinetFile, IsMinimumPhase)
{
    const auto h = loadTaps(GetParam());
    EXPECT_LT(relativeError(minimumPhaseOf(h), h), 1e-6);

    // The check must be able to fail: one sample of delay keeps the magnitude but not the phase.
    std::vector<double> late(h.size());
    std::copy(h.begin(), h.end() - 1, late.begin() + 1);
    EXPECT_GT(relativeError(minimumPhaseOf(late), late), 0.5);
}

TEST_P(CabinetFile, ShapesByAFewDecibelsOnly)
{
    // The capture already has its cabinet: a character filter, not a second loudspeaker.
    const auto h = loadTaps(GetParam());
    EXPECT_NEAR(levelDb(h, 0.0), 0.0, 0.05);
    for (double hz = 20.0; hz <= 20000.0; hz *= std::pow(2.0, 1.0 / 24.0))
        ASSERT_LT(std::abs(levelDb(h, hz)), 6.0) << hz << " Hz";
}

TEST(CabinetCharacter, EachCabinetSoundsAsItsKeySays)
{
    const auto v30x2 = measure(loadTaps(0));    // "V30 2x12", open back
    const auto oversize = measure(loadTaps(1)); // "Oversize 4x12"
    const auto v30x4 = measure(loadTaps(2));    // "V30 4x12", closed back

    // Low thump, 70-110 Hz: the oversize cabinet the deepest, the open 2x12 the tightest.
    EXPECT_GT(oversize.low, 2.5);
    EXPECT_GT(oversize.low, v30x4.low + 1.0);
    EXPECT_GT(v30x4.low, 0.5);
    EXPECT_LT(v30x2.low, -1.5);

    // Forward upper mids of the 2x12, measured against each cabinet's own mids.
    const double v30x2Forward = v30x2.upperMid - v30x2.mid;
    EXPECT_GT(v30x2Forward, 2.0);
    EXPECT_GT(v30x2Forward, v30x4.upperMid - v30x4.mid + 1.0);
    EXPECT_GT(v30x2Forward, oversize.upperMid - oversize.mid + 1.0);

    // The closed V30 4x12's 2-3 kHz presence bite.
    const double v30x4Bite = v30x4.presence - v30x4.mid;
    EXPECT_GT(v30x4Bite, 2.5);
    EXPECT_GT(v30x4Bite, v30x2.presence - v30x2.mid + 1.0);
    EXPECT_GT(v30x4Bite, oversize.presence - oversize.mid + 1.0);

    // The M160 keeps the oversize cabinet's upper range the smoothest.
    EXPECT_LT(oversize.presence, v30x2.presence);
    EXPECT_LT(oversize.presence, v30x4.presence);
}
