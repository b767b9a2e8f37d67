#pragma once

// Second-order filter section in transposed direct form II, double precision, with the RBJ
// cookbook designs the chain uses. Free of JUCE so it can be tested against the formulas alone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace mire
{
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process(double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0; }

    // A flat design with empty state passes every sample through bit for bit and stays empty, so
    // the chain may skip it without changing a single output sample.
    bool isIdentity() const noexcept { return b0 == 1.0 && b1 == a1 && b2 == a2 && s1 == 0.0 && s2 == 0.0; }

    void set(double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept
    {
        b0 = nb0 / a0;
        b1 = nb1 / a0;
        b2 = nb2 / a0;
        a1 = na1 / a0;
        a2 = na2 / a0;
    }
};

// A cascade of sections over a block, each section's output rounded to float before the next, as a
// per-sample loop through the sections would do. The sections run side by side as one wavefront:
// at step t lane k filters sample t - k, so one step of vector arithmetic advances every section,
// and the block's first and last steps leave the lanes without a sample in them untouched. The
// arithmetic per section and sample is the per-sample loop's, so are the results; no latency is
// added. `in` and `out` may be the same buffer.
#if defined(__AVX__)
namespace cascade
{
// Four lanes: one AVX register of doubles, the widest this code's targets all have at full speed.
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
using Lanes = long long __attribute__((vector_size(32)));
constexpr int width = 4;

struct Bank
{
    Doubles b0, b1, b2, a1, a2, s1, s2, y;
};

inline Doubles splat(double v) noexcept { return Doubles{v, v, v, v}; }

// One step of a bank whose lanes take their inputs from `u`; `live` marks the lanes that hold a
// sample (all of them when Masked is false).
template <bool Masked>
inline void step(Bank& b, Doubles u, Lanes live) noexcept
{
    const Doubles v = b.b0 * u + b.s1;
    const Doubles n1 = b.b1 * u - b.a1 * v + b.s2;
    const Doubles n2 = b.b2 * u - b.a2 * v;
    if constexpr (Masked)
    {
        b.s1 = live ? n1 : b.s1;
        b.s2 = live ? n2 : b.s2;
    }
    else
    {
        (void) live;
        b.s1 = n1;
        b.s2 = n2;
    }
    b.y = __builtin_convertvector(__builtin_convertvector(v, Floats), Doubles);
}

template <std::size_t Banks>
void run(Biquad* const* sections, int count, const float* in, float* out, int n) noexcept
{
    Bank bank[Banks];
    for (int j = 0; j < (int) Banks; ++j)
        for (int l = 0; l < width; ++l)
        {
            const int k = j * width + l;
            const Biquad f = k < count ? *sections[k] : Biquad{};
            bank[j].b0[l] = f.b0;
            bank[j].b1[l] = f.b1;
            bank[j].b2[l] = f.b2;
            bank[j].a1[l] = f.a1;
            bank[j].a2[l] = f.a2;
            bank[j].s1[l] = f.s1;
            bank[j].s2[l] = f.s2;
            bank[j].y[l] = 0.0;
        }
    const Lanes index = {0, 1, 2, 3};

    const auto advance = [&](auto masked, int t) {
        const Doubles x = splat(t < n ? (double) in[t] : 0.0);
        const int first = t - n + 1; // lane k holds a sample of this block when first <= k <= t
        Doubles u[Banks];
        // Lane k takes lane k - 1; lane 0 takes the new sample, or the last lane of the bank below.
        u[0] = __builtin_shufflevector(bank[0].y, x, 4, 0, 1, 2);
        for (int j = 1; j < (int) Banks; ++j)
            u[j] = __builtin_shufflevector(bank[j].y, bank[j - 1].y, 7, 0, 1, 2);
        for (int j = 0; j < (int) Banks; ++j)
        {
            const Lanes k = index + (long long) (j * width);
            const Lanes live = (k >= (long long) first) & (k <= (long long) t);
            step<decltype(masked)::value>(bank[j], u[j], live);
        }
        if (t >= count - 1)
            out[t - count + 1] = (float) bank[(count - 1) / width].y[(count - 1) % width];
    };

    const int steps = n + count - 1;
    // Every lane holds a sample from step count - 1 to step n - 1.
    const int fullFrom = count - 1, fullTo = n;
    int t = 0;
    for (; t < std::min(fullFrom, steps); ++t)
        advance(std::true_type{}, t);
    for (; t < fullTo; ++t)
        advance(std::false_type{}, t);
    for (; t < steps; ++t)
        advance(std::true_type{}, t);

    for (int k = 0; k < count; ++k)
    {
        sections[k]->s1 = bank[k / width].s1[k % width];
        sections[k]->s2 = bank[k / width].s2[k % width];
    }
}
} // namespace cascade
#endif

// The sections one after the other for each sample.
inline void processCascadeBySample(Biquad* const* sections, int count, const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float s = in[i];
        for (int k = 0; k < count; ++k)
            s = (float) sections[k]->process(s);
        out[i] = s;
    }
}

inline void processCascade(Biquad* const* sections, int count, const float* in, float* out, int n) noexcept
{
#if defined(__AVX__)
    // Measured: from five sections on, the wavefront is two to four times faster; below that the
    // per-sample loop already overlaps its few sections.
    if (count > 4)
    {
        if (count <= 2 * cascade::width)
            cascade::run<2>(sections, count, in, out, n);
        else if (count <= 3 * cascade::width)
            cascade::run<3>(sections, count, in, out, n);
        else
            cascade::run<4>(sections, count, in, out, n);
        return;
    }
#else
    // Without AVX the compiler splits the four-lane vectors and their shuffles into slow pieces.
#endif
    processCascadeBySample(sections, count, in, out, n);
}

// Angular quantities of one design. The centre frequency is held below 0.45 fs so that low device
// rates keep every filter stable and meaningful.
struct BiquadAngle
{
    double fc, w, c, s;

    BiquadAngle(double f0, double fs) noexcept
        : fc(std::min(f0, 0.45 * fs)),
          w(6.283185307179586 * fc / fs),
          c(std::cos(w)),
          s(std::sin(w))
    {
    }
};

inline void designHighPass(Biquad& f, const BiquadAngle& d, double alpha) noexcept
{
    f.set((1.0 + d.c) / 2.0, -(1.0 + d.c), (1.0 + d.c) / 2.0, 1.0 + alpha, -2.0 * d.c, 1.0 - alpha);
}

inline void designLowPass(Biquad& f, const BiquadAngle& d, double alpha) noexcept
{
    f.set((1.0 - d.c) / 2.0, 1.0 - d.c, (1.0 - d.c) / 2.0, 1.0 + alpha, -2.0 * d.c, 1.0 - alpha);
}

inline void designPeak(Biquad& f, const BiquadAngle& d, double alpha, double dB) noexcept
{
    const double A = std::pow(10.0, dB / 40.0);
    f.set(1.0 + alpha * A, -2.0 * d.c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * d.c, 1.0 - alpha / A);
}

// Shelves use the cookbook slope S = 0.8, so (1/S - 1) = 0.25.
inline double shelfAlpha(const BiquadAngle& d, double A) noexcept
{
    return d.s / 2.0 * std::sqrt((A + 1.0 / A) * 0.25 + 2.0);
}

inline void designLowShelf(Biquad& f, const BiquadAngle& d, double dB) noexcept
{
    const double A = std::pow(10.0, dB / 40.0);
    const double K = 2.0 * std::sqrt(A) * shelfAlpha(d, A);
    f.set(A * ((A + 1.0) - (A - 1.0) * d.c + K), 2.0 * A * ((A - 1.0) - (A + 1.0) * d.c),
          A * ((A + 1.0) - (A - 1.0) * d.c - K), (A + 1.0) + (A - 1.0) * d.c + K,
          -2.0 * ((A - 1.0) + (A + 1.0) * d.c), (A + 1.0) + (A - 1.0) * d.c - K);
}

inline void designHighShelf(Biquad& f, const BiquadAngle& d, double dB) noexcept
{
    const double A = std::pow(10.0, dB / 40.0);
    const double K = 2.0 * std::sqrt(A) * shelfAlpha(d, A);
    f.set(A * ((A + 1.0) + (A - 1.0) * d.c + K), -2.0 * A * ((A - 1.0) + (A + 1.0) * d.c),
          A * ((A + 1.0) + (A - 1.0) * d.c - K), (A + 1.0) - (A - 1.0) * d.c + K,
          2.0 * ((A - 1.0) - (A + 1.0) * d.c), (A + 1.0) - (A - 1.0) * d.c - K);
}
} // namespace mire
