// The signal chain's vector kernels (engine/ChainKernels.h), compiled once per kernel set the
// program carries (nam/kernels.h), in a namespace named by TARNVEIL_KERNEL_SET. They share no inline
// code with the rest of the program but the plain Biquad fields the cascade reads.
//
// The filter cascade's wavefront (a set without AVX has none): the sections run side by side as one wavefront:
// at step t lane k filters sample t - k, so one step of vector arithmetic advances every section,
// and the block's first and last steps leave the lanes without a sample in them untouched. The
// arithmetic per section and sample is the per-sample loop's, so are the results; no latency is
// added. `in` and `out` may be the same buffer.

#include <cstddef>

#include "engine/Biquad.h"
#include "engine/ChainKernels.h"

#ifndef TARNVEIL_KERNEL_SET
#error "TARNVEIL_KERNEL_SET names the instruction set this copy is built for"
#endif

namespace mire::chain::TARNVEIL_KERNEL_SET
{
namespace
{
#if defined(__AVX__)
template <bool Value>
struct Flag
{
    static constexpr bool value = Value;
};
using Masked = Flag<true>;
using Unmasked = Flag<false>;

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
    for (; t < (fullFrom < steps ? fullFrom : steps); ++t)
        advance(Masked{}, t);
    for (; t < fullTo; ++t)
        advance(Unmasked{}, t);
    for (; t < steps; ++t)
        advance(Masked{}, t);

    for (int k = 0; k < count; ++k)
    {
        sections[k]->s1 = bank[k / width].s1[k % width];
        sections[k]->s2 = bank[k / width].s2[k % width];
    }
}

void runWavefront(Biquad* const* sections, int count, const float* in, float* out, int n) noexcept
{
    if (count <= 2 * width)
        run<2>(sections, count, in, out, n);
    else if (count <= 3 * width)
        run<3>(sections, count, in, out, n);
    else
        run<4>(sections, count, in, out, n);
}
#endif

// The cabinet convolution's spectral products (CabinetConvolver.cpp):
using EightFloats = float __attribute__((vector_size(32)));

// tail = sum over p of x[p] * h[p], x[p] a spectrum of the history and h[p] = h0 + p * 2P. Sixteen
// bins at a time with the four partial products in separate sums, so the sums stay in registers
// and the multiply-adds of one partition never wait for those of the previous one.
void sumProducts(float* __restrict tailRe, float* __restrict tailIm, const float* const* x, const float* h0,
                 int count, int P) noexcept
{
    const std::size_t stride = 2 * (std::size_t) P;
    for (int i = 0; i < P; i += 16)
    {
        EightFloats rr0{}, ii0{}, ri0{}, ir0{}, rr1{}, ii1{}, ri1{}, ir1{};
        const float* h = h0;
        for (int p = 0; p < count; ++p, h += stride)
        {
            const float* xr = x[p] + i;
            const float* xi = xr + P;
            const float* hr = h + i;
            const float* hi = hr + P;
            EightFloats a0, b0, c0, d0, a1, b1, c1, d1;
            __builtin_memcpy(&a0, xr, sizeof a0);
            __builtin_memcpy(&b0, xi, sizeof b0);
            __builtin_memcpy(&c0, hr, sizeof c0);
            __builtin_memcpy(&d0, hi, sizeof d0);
            __builtin_memcpy(&a1, xr + 8, sizeof a1);
            __builtin_memcpy(&b1, xi + 8, sizeof b1);
            __builtin_memcpy(&c1, hr + 8, sizeof c1);
            __builtin_memcpy(&d1, hi + 8, sizeof d1);
            rr0 += a0 * c0;
            ii0 += b0 * d0;
            ri0 += a0 * d0;
            ir0 += b0 * c0;
            rr1 += a1 * c1;
            ii1 += b1 * d1;
            ri1 += a1 * d1;
            ir1 += b1 * c1;
        }
        const EightFloats re0 = rr0 - ii0, im0 = ri0 + ir0, re1 = rr1 - ii1, im1 = ri1 + ir1;
        __builtin_memcpy(tailRe + i, &re0, sizeof re0);
        __builtin_memcpy(tailIm + i, &im0, sizeof im0);
        __builtin_memcpy(tailRe + i + 8, &re1, sizeof re1);
        __builtin_memcpy(tailIm + i + 8, &im1, sizeof im1);
    }
    // Bin 0 carries the two real bins, DC in re and Nyquist in im.
    float dc = 0.0f, nyquist = 0.0f;
    const float* h = h0;
    for (int p = 0; p < count; ++p, h += stride)
    {
        dc += x[p][0] * h[0];
        nyquist += x[p][P] * h[P];
    }
    tailRe[0] = dc;
    tailIm[0] = nyquist;
}
} // namespace

extern const Kernels set;
#if defined(__AVX__)
const Kernels set = {&runWavefront, &sumProducts};
#else
const Kernels set = {nullptr, &sumProducts};
#endif
} // namespace mire::chain::TARNVEIL_KERNEL_SET
