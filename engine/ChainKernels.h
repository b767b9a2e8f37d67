#pragma once

// The signal chain's loops that have vector kernels per instruction set: the filter cascades'
// wavefront (Biquad.h) and the cabinet convolution's spectral products (CabinetConvolver.cpp).
// Like the model engine's kernels (nam/kernels.h) they are compiled once per kernel set the
// program carries (engine/kernels/ChainKernels.cpp), and the set the models use serves here too,
// chosen once when the program or plug-in is loaded.

namespace mire
{
struct Biquad;

namespace chain
{
struct Kernels
{
    // The cascade of `count` sections as a wavefront over AVX lanes, with the per-sample loop's
    // results; null where the set has no AVX.
    void (*cascade)(Biquad* const* sections, int count, const float* in, float* out, int n) noexcept;
    // tail = sum over p < count of x[p] * h[p] (complex, bins as P real then P imaginary parts; bin
    // 0 holds DC and Nyquist), h[p] = h0 + p * 2P, P a multiple of 16.
    void (*sumProducts)(float* tailRe, float* tailIm, const float* const* x, const float* h0, int count,
                        int P) noexcept;
};
} // namespace chain

// Never null: the x86-64-v2 set (or the build's only one) until the choice is made at load.
extern const chain::Kernels* chainKernels;
} // namespace mire
