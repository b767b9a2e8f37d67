#pragma once

// Portable short-vector arithmetic (GCC/Clang vector extensions). The width follows the compile
// flags: 16 floats with AVX-512, 8 with AVX, 4 otherwise (SSE2 is part of every x86-64 target).
// The model kernels are written once against this type and vectorise along time.
//
// One program holds this header compiled for several instruction sets (the dispatched kernels,
// see kernels.h). Each set gets its own inline namespace, so that an out-of-line copy of one of
// these functions made for AVX-512 can never be the one the linker keeps for baseline code.

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#if defined(__AVX512F__) && !defined(NAM_SIMD_256)
#define NAM_SIMD_VARIANT v16
#elif defined(__AVX__) && defined(__FMA__)
#define NAM_SIMD_VARIANT v8fma
#elif defined(__AVX__)
#define NAM_SIMD_VARIANT v8
#else
#define NAM_SIMD_VARIANT v4
#endif

namespace nam::simd
{
inline namespace NAM_SIMD_VARIANT
{
#if defined(__AVX512F__) && !defined(NAM_SIMD_256)
constexpr int width = 16;
#elif defined(__AVX__)
constexpr int width = 8;
#else
constexpr int width = 4;
#endif

// AVX can broadcast a float from memory as a plain load; SSE needs a shuffle for it, which competes
// with the arithmetic, so SSE kernels keep weights pre-broadcast in memory instead. ARM multiplies
// by one lane of a vector in the multiply-add itself (fmla by element): one load brings the
// weights of four outputs.
#if defined(__AVX__)
constexpr bool broadcastIsFree = true;
#else
constexpr bool broadcastIsFree = false;
#endif
#if defined(__aarch64__)
constexpr bool multiplyByElement = true;
#else
constexpr bool multiplyByElement = false;
#endif
// a * b + c is one instruction (the build contracts it, see nam/CMakeLists.txt).
#if defined(__FMA__) || defined(__aarch64__)
constexpr bool fusedMultiplyAdd = true;
#else
constexpr bool fusedMultiplyAdd = false;
#endif

typedef float vfloat __attribute__((vector_size(width * sizeof(float))));
typedef std::int32_t vint __attribute__((vector_size(width * sizeof(float))));

inline vfloat load(const float* p)
{
    vfloat v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, vfloat v) { std::memcpy(p, &v, sizeof v); }

// Every lane x, as a vector constructor of identical elements, which the compiler makes one
// broadcast; `vfloat{} + x` would cost an add in front of it, since without fast-math x + 0 cannot be
// folded (-0 + 0 is +0).
template <std::size_t... Lane>
inline vfloat splatLanes(float x, std::index_sequence<Lane...>)
{
    return vfloat{((void) Lane, x)...};
}
inline vfloat splat(float x) { return splatLanes(x, std::make_index_sequence<width>{}); }

#if defined(__aarch64__)
// acc + x * w[lane], one fmla by element (lane a constant once the caller's loop is unrolled).
inline vfloat multiplyAddLane(vfloat acc, vfloat x, vfloat w, int lane)
{
    const float32x4_t a = reinterpret_cast<float32x4_t>(acc), b = reinterpret_cast<float32x4_t>(x),
                      c = reinterpret_cast<float32x4_t>(w);
    switch (lane)
    {
    case 0: return reinterpret_cast<vfloat>(vfmaq_laneq_f32(a, b, c, 0));
    case 1: return reinterpret_cast<vfloat>(vfmaq_laneq_f32(a, b, c, 1));
    case 2: return reinterpret_cast<vfloat>(vfmaq_laneq_f32(a, b, c, 2));
    default: return reinterpret_cast<vfloat>(vfmaq_laneq_f32(a, b, c, 3));
    }
}
#endif

inline vfloat vmin(vfloat a, vfloat b) { return a < b ? a : b; }
inline vfloat vmax(vfloat a, vfloat b) { return a > b ? a : b; }
inline vfloat vabs(vfloat a)
{
    return reinterpret_cast<vfloat>(reinterpret_cast<vint>(a) & 0x7fffffff);
}

// e^x for x in [-88, 88]: Cody-Waite reduction by ln 2 and a degree-7 Taylor polynomial on
// |r| <= ln2/2 (truncation below 6e-9 relative), then the power of two built in the exponent bits.
inline vfloat vexp(vfloat x)
{
    x = vmax(vmin(x, splat(88.0f)), splat(-87.0f));
    const vfloat shifter = splat(12582912.0f); // 1.5 * 2^23: adding it rounds to an integer
    const vfloat n = (x * 1.44269504088896341f + shifter) - shifter;
    const vfloat r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    vfloat p = splat(1.0f / 5040.0f);
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const vint bits = (__builtin_convertvector(n, vint) + 127) << 23;
    return p * reinterpret_cast<vfloat>(bits);
}

// tanh within two float ulps of the exact value: an odd polynomial below 0.5 (least-squares fit of
// relative error, 6e-8 there), 1 - 2/(e^2|x| + 1) above, saturated at |x| >= 9 where tanh rounds
// to 1.
inline vfloat vtanh(vfloat x)
{
    const vfloat ax = vmin(vabs(x), splat(9.0f));
    const vfloat z = ax * ax;
    vfloat p = splat(-0.00672111727224267f);
    p = p * z + 0.021339100766309592f;
    p = p * z + -0.053907000148323815f;
    p = p * z + 0.13333021666024986f;
    p = p * z + -0.3333332815644654f;
    const vfloat small = ax + ax * z * p;
    const vfloat large = 1.0f - 2.0f / (vexp(ax + ax) + 1.0f);
    const vfloat t = ax < 0.5f ? small : large;
    const vint sign = reinterpret_cast<vint>(x) & static_cast<std::int32_t>(0x80000000u);
    return reinterpret_cast<vfloat>(reinterpret_cast<vint>(t) | sign);
}

inline vfloat vsigmoid(vfloat x) { return 1.0f / (1.0f + vexp(-x)); }

// Scalar forms of the same functions, for the sequential architectures and remainders.
inline float tanhf1(float x)
{
    vfloat v = splat(x);
    return vtanh(v)[0];
}
} // namespace NAM_SIMD_VARIANT
} // namespace nam::simd
