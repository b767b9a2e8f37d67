#pragma once

// Second-order filter section in transposed direct form II, double precision, with the RBJ
// cookbook designs the chain uses. Free of JUCE so it can be tested against the formulas alone.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/ChainKernels.h"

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
// per-sample loop through the sections would do: from five sections on, where the kernel set in use
// has AVX, as a wavefront over vector lanes (ChainKernels.h), two to four times faster with the same
// results; below that the per-sample loop already overlaps its few sections.
// The sections one after the other for each sample.
// A fixed number of sections, each held in locals for the block: through the pointers every state
// would be stored and reloaded for each sample, which puts a store-to-load round trip into every
// section's recursion. The arithmetic is process()'s.
template <int count>
inline void processCascadeHeld(Biquad* const* sections, const float* in, float* out, int n) noexcept
{
    Biquad held[(std::size_t) count];
    for (int k = 0; k < count; ++k)
        held[k] = *sections[k];
    for (int i = 0; i < n; ++i)
    {
        float s = in[i];
        for (int k = 0; k < count; ++k)
            s = (float) held[k].process(s);
        out[i] = s;
    }
    for (int k = 0; k < count; ++k)
    {
        sections[k]->s1 = held[k].s1;
        sections[k]->s2 = held[k].s2;
    }
}

inline void processCascadeBySample(Biquad* const* sections, int count, const float* in, float* out, int n) noexcept
{
    switch (count)
    {
    case 0:
        if (in != out)
            std::copy(in, in + std::max(0, n), out);
        return;
    case 1: processCascadeHeld<1>(sections, in, out, n); return;
    case 2: processCascadeHeld<2>(sections, in, out, n); return;
    case 3: processCascadeHeld<3>(sections, in, out, n); return;
    case 4: processCascadeHeld<4>(sections, in, out, n); return;
    default: break;
    }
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
    if (count > 4 && chainKernels->cascade != nullptr)
        chainKernels->cascade(sections, count, in, out, n);
    else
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
