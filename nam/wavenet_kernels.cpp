// The WaveNet kernels (layers, rechannelling and heads) and the peak multiply-add loop, compiled once per instruction set the
// program carries (see kernels.h). NAM_KERNEL_SET names this copy's namespace. Everything here
// stays in that namespace or an unnamed one and uses no inline function from outside it but
// those of simd.h, whose own namespace follows the compile flags: no copy of any function made
// for one instruction set can stand in for another's.

#include <utility>

#include "nam/kernels.h"
#include "nam/simd.h"

#ifndef NAM_KERNEL_SET
#error "NAM_KERNEL_SET names the instruction set this copy is built for"
#endif

namespace nam::kernels::NAM_KERNEL_SET
{
namespace
{
using simd::vfloat;
using simd::load;
using simd::store;
using simd::splat;
constexpr int W = simd::width;

constexpr int imin(int a, int b) { return a < b ? a : b; }
constexpr int imax(int a, int b) { return a > b ? a : b; }

// Accumulators a kernel may keep live (of 32 vector registers with AVX-512, 16 otherwise), leaving
// room for the loaded inputs and the broadcast weight.
#if defined(__AVX512F__) && !defined(NAM_SIMD_256)
constexpr int accumulatorBudget = 24;
#else
constexpr int accumulatorBudget = 12;
#endif

// How far the loop over input rows is unrolled (see fixedTile).
#if defined(__AVX512F__) && !defined(NAM_SIMD_256)
#define NAM_UNROLL_INPUTS _Pragma("GCC unroll 32")
#else
#define NAM_UNROLL_INPUTS _Pragma("GCC unroll 2")
#endif

constexpr int tileVectors(int c) { return imax(1, imin(4, accumulatorBudget / c)); }
constexpr int groupSize(int c, int nv)
{
    const int groups = (c * nv + accumulatorBudget - 1) / accumulatorBudget;
    return (c + groups - 1) / groups;
}

// A weight as a vector: broadcast from the float, or the pre-broadcast copy (see simd.h), which
// holds the conv weights and then the 1x1 weights, so the 1x1's copy starts at wideOffset. `wide`
// is null where broadcasting is free, so it is only read otherwise.
inline vfloat weight(const float* w, const float* wide, int index, int wideOffset = 0)
{
    if constexpr (simd::broadcastIsFree)
    {
        (void)wide;
        (void)wideOffset;
        return splat(w[index]);
    }
    else
        return load(wide + (wideOffset + index) * W);
}

// One tile of NV vectors (NV * W samples) starting at t0, for C = B channels.
template <int C, int NV>
inline void fixedTile(const LayerView& layer, const float* in0, int stride, const float* cond, float* head, int headStride,
                      float* out, int outStride, int t0, float* scratch)
{
    constexpr int G = groupSize(C, NV);
    const int k = layer.kernel;
    const int d = layer.dilation;
    const float* in = in0 + t0;

    // Array bounds as size_t constants (the template parameters are int).
    constexpr std::size_t nc = C, nv = NV;
    vfloat acc[nc][nv];
    vfloat c0[nv];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v)
        c0[v] = load(cond + t0 + v * W);

#pragma GCC unroll 32
    for (int og = 0; og < C; og += G)
    {
#pragma GCC unroll 32
        for (int oi = 0; oi < G; ++oi)
        {
            const int o = og + oi;
            if (o < C)
#pragma GCC unroll 4
                for (int v = 0; v < NV; ++v)
                    acc[o][v] = layer.convBias[o] + layer.mix[o] * c0[v];
        }

        const float* w = layer.conv;
        const float* wv = layer.wide;
        const float* x0 = in - d * (k - 1);
        for (int j = 0, tap = 0; j < k; ++j, x0 += d, tap += C * C)
        {
            // Unrolling over the input rows lets the compiler hoist all their loads, which only the
            // 32-register file has room for; with 16 registers it would spill an accumulator.
            NAM_UNROLL_INPUTS
            for (int i = 0; i < C; ++i)
            {
                const float* x = x0 + i * stride;
                vfloat xv[nv];
#pragma GCC unroll 4
                for (int v = 0; v < NV; ++v)
                    xv[v] = load(x + v * W);
#pragma GCC unroll 32
                for (int oi = 0; oi < G; ++oi)
                {
                    const int o = og + oi;
                    if (o >= C)
                        break;
                    const vfloat wo = weight(w, wv, tap + i * C + o);
#pragma GCC unroll 4
                    for (int v = 0; v < NV; ++v)
                        acc[o][v] += wo * xv[v];
                }
            }
        }
    }

    switch (layer.fused)
    {
    case LayerView::Fused::leakySlope:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
        {
            const float s = layer.leak[o];
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[o][v] = acc[o][v] > 0.0f ? acc[o][v] : acc[o][v] * s;
        }
        break;
    case LayerView::Fused::relu:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[o][v] = simd::vmax(acc[o][v], splat(0.0f));
        break;
    case LayerView::Fused::tanh:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[o][v] = simd::vtanh(acc[o][v]);
        break;
    case LayerView::Fused::none:
        // Rare in captures: through memory, one row at a time.
        for (int o = 0; o < C; ++o)
        {
            for (int v = 0; v < NV; ++v)
                store(scratch + v * W, acc[o][v]);
            layer.activate(layer.activation, scratch, NV * W, o);
            for (int v = 0; v < NV; ++v)
                acc[o][v] = load(scratch + v * W);
        }
        break;
    }

#pragma GCC unroll 32
    for (int o = 0; o < C; ++o)
    {
        float* h = head + o * headStride + t0;
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
            store(h + v * W, load(h + v * W) + acc[o][v]);
    }

    const float* l1 = layer.out1x1;
    const float* l1v = layer.wide;
    const int l1Offset = C * C * k;
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v)
    {
#pragma GCC unroll 32
        for (int cg = 0; cg < C; cg += G)
        {
            vfloat r[nc];
#pragma GCC unroll 32
            for (int ci = 0; ci < G; ++ci)
            {
                const int c = cg + ci;
                if (c < C)
                    r[c] = layer.out1x1Bias[c] + acc[0][v] * weight(l1, l1v, c, l1Offset);
            }
#pragma GCC unroll 32
            for (int b = 1; b < C; ++b)
#pragma GCC unroll 32
                for (int ci = 0; ci < G; ++ci)
                {
                    const int c = cg + ci;
                    if (c < C)
                        r[c] += acc[b][v] * weight(l1, l1v, b * C + c, l1Offset);
                }
#pragma GCC unroll 32
            for (int ci = 0; ci < G; ++ci)
            {
                const int c = cg + ci;
                if (c < C)
                    store(out + c * outStride + t0 + v * W, load(in + c * stride + v * W) + r[c]);
            }
        }
    }
}

template <int C>
void fixedLayer(const LayerView& layer, const float* in, int inStride, const float* cond, float* head,
                int headStride, float* out, int outStride, int padded, float* scratch)
{
    constexpr int NV = tileVectors(C);
    int t0 = 0;
    for (; t0 + NV * W <= padded; t0 += NV * W)
        fixedTile<C, NV>(layer, in, inStride, cond, head, headStride, out, outStride, t0, scratch);
    for (; t0 < padded; t0 += W)
        fixedTile<C, 1>(layer, in, inStride, cond, head, headStride, out, outStride, t0, scratch);
}

// The activation of one bottleneck row of `n` samples (a multiple of W), in place.
void activateRow(const LayerView& layer, float* row, int n, int o)
{
    switch (layer.fused)
    {
    case LayerView::Fused::leakySlope:
    {
        const float s = layer.leak[o];
        for (int t = 0; t < n; t += W)
        {
            const vfloat x = load(row + t);
            store(row + t, x > 0.0f ? x : x * s);
        }
        break;
    }
    case LayerView::Fused::relu:
        for (int t = 0; t < n; t += W)
            store(row + t, simd::vmax(load(row + t), splat(0.0f)));
        break;
    case LayerView::Fused::tanh:
        for (int t = 0; t < n; t += W)
            store(row + t, simd::vtanh(load(row + t)));
        break;
    case LayerView::Fused::none: layer.activate(layer.activation, row, n, o); break;
    }
}

// Any shape: bottleneck different from the channels, head 1x1, layer 1x1 off. Whole rows at a
// time through a scratch block; slower than the fixed kernels but simple.
void dynamicLayer(const LayerView& layer, const float* in, int stride, const float* cond, float* head,
                  int headStride, float* out, int outStride, int padded, float* z)
{
    const int C = layer.channels;
    const int B = layer.bottleneck;
    const int k = layer.kernel;
    const int d = layer.dilation;
    const int n = padded;

    for (int o = 0; o < B; ++o)
    {
        float* zr = z + o * n;
        const float bias = layer.convBias[o];
        const float m = layer.mix[o];
        for (int t = 0; t < n; ++t)
            zr[t] = bias + m * cond[t];
    }
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < C; ++i)
        {
            const float* x = in + i * stride - d * (k - 1 - j);
            const float* w = layer.conv + (j * C + i) * B;
            for (int o = 0; o < B; ++o)
            {
                float* zr = z + o * n;
                const float wo = w[o];
                for (int t = 0; t < n; ++t)
                    zr[t] += wo * x[t];
            }
        }
    for (int o = 0; o < B; ++o)
        activateRow(layer, z + o * n, n, o);

    if (layer.head1x1)
    {
        const int O = layer.head1x1Out;
        for (int h = 0; h < O; ++h)
        {
            float* hr = head + h * headStride;
            const float bias = layer.head1x1Bias[h];
            for (int t = 0; t < n; ++t)
                hr[t] += bias;
            for (int b = 0; b < B; ++b)
            {
                const float w = layer.head1x1W[b * O + h];
                const float* zr = z + b * n;
                for (int t = 0; t < n; ++t)
                    hr[t] += w * zr[t];
            }
        }
    }
    else
        for (int b = 0; b < B; ++b)
        {
            float* hr = head + b * headStride;
            const float* zr = z + b * n;
            for (int t = 0; t < n; ++t)
                hr[t] += zr[t];
        }

    for (int c = 0; c < C; ++c)
    {
        float* orow = out + c * outStride;
        const float* irow = in + c * stride;
        if (!layer.layer1x1)
        {
            for (int t = 0; t < n; ++t)
                orow[t] = irow[t];
            continue;
        }
        const float bias = layer.out1x1Bias[c];
        for (int t = 0; t < n; ++t)
            orow[t] = bias;
        for (int b = 0; b < B; ++b)
        {
            const float w = layer.out1x1[b * C + c];
            const float* zr = z + b * n;
            for (int t = 0; t < n; ++t)
                orow[t] += w * zr[t];
        }
        for (int t = 0; t < n; ++t)
            orow[t] += irow[t];
    }
}

// Four vectors of one output row at a time, summed in registers over every input row and tap.
void accumulate(float* dst, int dstStride, int dstRows, const float* src, int srcStride, int srcRows, const float* w,
                int k, int d, int n)
{
    for (int h = 0; h < dstRows; ++h)
    {
        float* y = dst + h * dstStride;
        int t = 0;
        for (; t + 4 * W <= n; t += 4 * W)
        {
            vfloat a0 = load(y + t), a1 = load(y + t + W), a2 = load(y + t + 2 * W), a3 = load(y + t + 3 * W);
            for (int b = 0; b < srcRows; ++b)
                for (int j = 0; j < k; ++j)
                {
                    const float* x = src + b * srcStride + t - d * (k - 1 - j);
                    const vfloat wv = splat(w[(b * k + j) * dstRows + h]);
                    a0 += wv * load(x);
                    a1 += wv * load(x + W);
                    a2 += wv * load(x + 2 * W);
                    a3 += wv * load(x + 3 * W);
                }
            store(y + t, a0);
            store(y + t + W, a1);
            store(y + t + 2 * W, a2);
            store(y + t + 3 * W, a3);
        }
        for (; t < n; t += W)
        {
            vfloat a = load(y + t);
            for (int b = 0; b < srcRows; ++b)
                for (int j = 0; j < k; ++j)
                    a += splat(w[(b * k + j) * dstRows + h]) * load(src + b * srcStride + t - d * (k - 1 - j));
            store(y + t, a);
        }
    }
}

template <int... Cs>
LayerFn pickFixed(int c, std::integer_sequence<int, Cs...>)
{
    LayerFn k = nullptr;
    ((c == Cs ? (k = &fixedLayer<Cs>, 0) : 0), ...);
    return k;
}

LayerFn layerKernel(int channels, bool fixedShape)
{
    if (fixedShape)
        if (LayerFn k = pickFixed(channels, std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16>{}))
            return k;
    return &dynamicLayer;
}

// Twelve independent chains cover the multiply-add latency of every current x86 core.
double peakMultiplyAdds(long long iterations, float* state)
{
    constexpr int chains = 12;
    static_assert(chains * W <= peakStateFloats, "the state holds 12 vectors of the widest set");
    const vfloat a = splat(0.999999f), b = splat(1e-7f);
    vfloat acc[chains];
    for (int c = 0; c < chains; ++c)
        acc[c] = load(state + c * W);
    for (long long i = 0; i < iterations; ++i)
        for (int c = 0; c < chains; ++c)
            acc[c] = acc[c] * a + b;
    for (int c = 0; c < chains; ++c)
        store(state + c * W, acc[c]);
    return static_cast<double>(iterations) * chains * W;
}

#define NAM_STRINGIFY2(x) #x
#define NAM_STRINGIFY(x) NAM_STRINGIFY2(x)

constexpr Path compiledPath()
{
#if defined(__AVX512F__)
    return Path::avx512;
#elif defined(__AVX2__) && defined(__FMA__)
    return Path::avx2;
#else
    return Path::baseline;
#endif
}
} // namespace

extern const Set set;
const Set set = {compiledPath(), NAM_STRINGIFY(NAM_KERNEL_SET), W, !simd::broadcastIsFree, &layerKernel,
                 &accumulate, &peakMultiplyAdds};
} // namespace nam::kernels::NAM_KERNEL_SET
