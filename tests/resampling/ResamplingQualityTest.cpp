// Round-trip quality with an identity callback, measured the way a bench
// analyser would: steady tones, a Kaiser window (beta 20, sidelobes near
// -190 dB, far below anything measured here) and the exact-frequency DFT for
// gain and phase, an FFT for the largest spurious component.

#include "resampling/ResamplingContainer.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Container = dsp::ResamplingContainer<double, 1, 12, 1>;
using Complex = std::complex<double>;

const double pi = 3.14159265358979323846;
const int analysed = 16384; // samples under the window
const int settle = 4096;    // skipped first: pre-fill and kernel start-up

std::vector<double> kaiser(int n, double beta)
{
    auto i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 80; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double r = 2.0 * i / (n - 1) - 1.0;
        w[static_cast<std::size_t>(i)] = i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0(beta);
    }
    return w;
}

const std::vector<double>& window()
{
    static const auto w = kaiser(analysed, 20.0);
    return w;
}

void fft(std::vector<Complex>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const Complex step = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            Complex w(1.0);
            for (std::size_t j = 0; j < len / 2; ++j)
            {
                const Complex u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

std::vector<double> roundTrip(double fs, const std::vector<double>& x, int block = 256)
{
    Container c(48000.0);
    c.Reset(fs, block);
    const std::function<void(double**, double**, int)> identity = [](double** i, double** o, int n) {
        std::copy(i[0], i[0] + n, o[0]);
    };
    std::vector<double> y(x.size());
    for (std::size_t p = 0; p < x.size(); p += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - p));
        double* ip = const_cast<double*>(x.data()) + p;
        double* op = y.data() + p;
        c.ProcessBlock(&ip, &op, n, identity);
    }
    return y;
}

std::vector<double> tone(double hz, double fs, double amplitude = 0.5)
{
    std::vector<double> x(static_cast<std::size_t>(settle + analysed));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(2.0 * pi * hz * static_cast<double>(i) / fs);
    return x;
}

// Windowed DFT of the analysed stretch at exactly hz.
Complex component(const std::vector<double>& y, double hz, double fs)
{
    const auto& w = window();
    Complex sum(0.0);
    for (int i = 0; i < analysed; ++i)
    {
        const int n = settle + i;
        sum += w[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(n)] * std::polar(1.0, -2.0 * pi * hz * n / fs);
    }
    return sum;
}

double gainDb(double hz, double fs)
{
    const auto x = tone(hz, fs);
    return 20.0 * std::log10(std::abs(component(roundTrip(fs, x), hz, fs)) / std::abs(component(x, hz, fs)));
}

// Largest component away from the tone, relative to the tone, in dB.
double worstSpurDb(double hz, double fs, double* where)
{
    const auto y = roundTrip(fs, tone(hz, fs));
    const auto& w = window();
    std::vector<Complex> spectrum(static_cast<std::size_t>(analysed));
    for (int i = 0; i < analysed; ++i)
        spectrum[static_cast<std::size_t>(i)] = w[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(settle + i)];
    fft(spectrum);
    const int toneBin = static_cast<int>(std::lround(hz / fs * analysed));
    const int guard = 16; // the window's main lobe is about 6.5 bins each side
    double peak = 0.0, spur = 0.0;
    int spurBin = 0;
    for (int k = 1; k < analysed / 2; ++k)
    {
        const double m = std::abs(spectrum[static_cast<std::size_t>(k)]);
        if (std::abs(k - toneBin) <= guard)
            peak = std::max(peak, m);
        else if (m > spur)
        {
            spur = m;
            spurBin = k;
        }
    }
    *where = spurBin * fs / analysed;
    return 20.0 * std::log10(spur / peak);
}

double measuredDelay(double fs)
{
    const double hz = std::min(300.0, fs / 50.0);
    const auto x = tone(hz, fs, 1.0);
    const double phase = std::arg(component(roundTrip(fs, x), hz, fs) / component(x, hz, fs));
    double delay = -phase / (2.0 * pi * hz) * fs;
    if (delay < 0.0)
        delay += fs / hz;
    return delay;
}

class RoundTripQuality : public ::testing::TestWithParam<double>
{
};

TEST_P(RoundTripQuality, PassbandIsFlatWithinFiveHundredthsOfADecibelTo18kHz)
{
    const double fs = GetParam();
    std::vector<double> freqs = {40.0, 100.0, 250.0, 500.0};
    for (double f = 1000.0; f <= 18000.0; f += 250.0)
        freqs.push_back(f);
    for (double f = 15500.0; f <= 18000.0; f += 100.0) // where the kernel's ripple peaks
        freqs.push_back(f + 30.0);
    double lo = 0.0, hi = 0.0;
    for (double f : freqs)
    {
        const double g = gainDb(f, fs);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    std::printf("[ figures  ] %.0f Hz: passband %.4f .. %+.4f dB (peak to peak %.4f dB)\n", fs, lo, hi, hi - lo);
    RecordProperty("ripple_db", std::to_string(std::max(-lo, hi)));
    EXPECT_LT(std::max(-lo, hi), 0.05);
}

// Images and aliases of the round trip. The kernel is fixed by the reference
// behaviour (Lanczos, a = 12, cut-off at the input side's Nyquist frequency);
// its stopband sits between about -48 and -75 dB just past the band edge, so
// the -90 dB one would like is out of its reach. The limits below are the
// measured figures with one decibel of margin; they catch a wrong phase or
// table, not the kernel's nature.
struct SpurCase
{
    double fs;
    double hz;
    double limitDb;
};

void PrintTo(const SpurCase& c, std::ostream* os)
{
    *os << c.fs << " Hz, " << c.hz << " Hz tone: below " << c.limitDb << " dB";
}

class RoundTripImages : public ::testing::TestWithParam<SpurCase>
{
};

TEST_P(RoundTripImages, StayBelowTheKernelsStopband)
{
    const auto c = GetParam();
    double where = 0.0;
    const double spur = worstSpurDb(c.hz, c.fs, &where);
    std::printf("[ figures  ] %.0f Hz, %.0f Hz tone: worst image/alias %.2f dB at %.0f Hz\n", c.fs, c.hz, spur, where);
    RecordProperty("worst_spur_db", std::to_string(spur));
    EXPECT_LT(spur, c.limitDb);
}

INSTANTIATE_TEST_SUITE_P(Tones, RoundTripImages,
                         ::testing::Values(SpurCase{44100.0, 1000.0, -78.5}, SpurCase{44100.0, 15000.0, -54.5},
                                           SpurCase{96000.0, 1000.0, -87.9}, SpurCase{96000.0, 15000.0, -55.9}),
                         [](const ::testing::TestParamInfo<SpurCase>& p) {
                             return "Hz" + testnames::number(p.param.fs) + "_Tone" + testnames::number(p.param.hz);
                         });

TEST_P(RoundTripQuality, ReportedLatencyIsWithinThreeSamplesOfTheMeasuredDelay)
{
    const double fs = GetParam();
    Container c(48000.0);
    c.Reset(fs, 256);
    const double delay = measuredDelay(fs);
    std::printf("[ figures  ] %.0f Hz: reported latency %d, measured delay %.3f\n", fs, c.GetLatency(), delay);
    // 96 kHz lands exactly three samples late; allow for the phase estimate.
    EXPECT_LE(std::fabs(delay - c.GetLatency()), 3.0 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Rates, RoundTripQuality, ::testing::Values(44100.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& p) { return "Hz" + std::to_string(static_cast<int>(p.param)); });

// GetLatency() is the reference formula, kept for conformance; the round trip
// itself is 1 + outer/inner samples longer at every rate, and GetDelay() says
// so. Holding that relation pins the phase start, the latency formula and the
// figure the processor reports to hosts.
class RoundTripDelay : public ::testing::TestWithParam<double>
{
};

TEST_P(RoundTripDelay, ExceedsReportedLatencyByOnePlusTheRateRatio)
{
    const double fs = GetParam();
    Container c(48000.0);
    c.Reset(fs, 256);
    EXPECT_NEAR(measuredDelay(fs), c.GetLatency() + 1.0 + fs / 48000.0, 0.01) << fs;
    EXPECT_NEAR(measuredDelay(fs), c.GetDelay(), 0.01) << fs;
}

INSTANTIATE_TEST_SUITE_P(Rates, RoundTripDelay,
                         ::testing::Values(8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 64000.0, 88200.0, 96000.0,
                                           176400.0, 192000.0, 384000.0),
                         [](const ::testing::TestParamInfo<double>& p) { return "Hz" + std::to_string(static_cast<int>(p.param)); });
} // namespace
