/*
 * Runs one dilated convolution layer over a block of samples, adding its activated rows to a
 * shared head accumulator and writing the next residual rows. Layer::chooseKernel picks between
 * templates with a compile-time channel count, which walk along time in small tiles, and a general
 * routine that works on whole rows. Both have the same signature, so a caller goes through
 * kernelFn without knowing which was picked. Shape and weights must be in place before
 * chooseKernel runs, and the input must hold dilation * (kernel - 1) samples before its current
 * position.
 */
#include "nam/wavenet_layer.h"

#include <algorithm>
#include <utility>

#include "nam/simd.h"

namespace nam::wavenet
{
namespace
{
using simd::vfloat;
using simd::load;
using simd::store;
using simd::splat;
constexpr int W = simd::width;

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

// Widest tile, up to 4 vectors, whose c rows of accumulators fit the budget. With a budget of 12,
// c = 3 gives 4 and c = 5 gives 2; c = 16 divides to 0, which is raised to 1 and leaves the
// splitting to groupSize.
constexpr int tileVectors(int c) { return std::max(1, std::min(4, accumulatorBudget / c)); }
constexpr int groupSize(int c, int nv)
{
    // Both divisions round up. With a budget of 12, c = 16 and nv = 1 need 2 groups of 8 rows; c =
    // 12 still fits in one group.
    const int groups = (c * nv + accumulatorBudget - 1) / accumulatorBudget;
    return (c + groups - 1) / groups;
}

// A weight as a vector: broadcast from the float, or the pre-broadcast copy (see simd.h), which
// holds the conv weights and then the 1x1 weights, so the 1x1's copy starts at wideOffset. `wide`
// is empty (and its pointer possibly null) where broadcasting is free, so it is only indexed then.
inline vfloat weight(const float* w, const vfloat* wide, int index, int wideOffset = 0)
{
    if constexpr (simd::broadcastIsFree)
    {
        (void)wide;
        (void)wideOffset;
        return splat(w[index]);
    }
    else
        return wide[wideOffset + index];
}

// One tile of NV vectors (NV * W samples) starting at t0, for C = B channels.
template <int C, int NV>
inline void fixedTile(Layer& layer, const float* cond, float* head, int headStride, float* out, int outStride,
                      int t0, float* scratch)
{
    constexpr int G = groupSize(C, NV);
    const int k = layer.kernel;
    const int d = layer.dilation;
    const int stride = layer.input.rowStride();
    const float* in = layer.input.row(0) + t0;

    // Array bounds as size_t constants (the template parameters are int).
    constexpr std::size_t nc = C, nv = NV;
    // Holds all C rows even when the convolution updates G at a time, because the 1x1 below mixes
    // every activated row into each output row.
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
            // G is rounded up, so the last group could reach past C when C does not divide evenly;
            // the same guard recurs in the loops below.
            if (o < C)
#pragma GCC unroll 4
                for (int v = 0; v < NV; ++v)
                    acc[o][v] = layer.convBias[static_cast<size_t>(o)] + layer.mix[static_cast<size_t>(o)] * c0[v];
        }

        const float* w = layer.conv.data();
        const vfloat* wv = layer.wide.data();
        // Tap 0 is the oldest sample: with k = 3 and d = 4 the taps read 8, 4 and 0 samples back.
        // Tiles near the start of the block therefore read into the history before row(0).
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
                    // Matches the conv layout with B = C: for C = 3, tap 1, input row 2 and output
                    // row 1 the index is 9 + 6 + 1 = 16.
                    const vfloat wo = weight(w, wv, tap + i * C + o);
#pragma GCC unroll 4
                    for (int v = 0; v < NV; ++v)
                        acc[o][v] += wo * xv[v];
                }
            }
        }
    }

    // There is no default, so an activation kind added without a case here would leave the rows
    // unchanged.
    switch (layer.activation.kind)
    {
    case Activation::Kind::LeakyReLU:
    case Activation::Kind::PReLU:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
        {
            // Both kinds share this path because the slope is looked up per row; leak needs C
            // entries here.
            const float s = layer.leak[static_cast<size_t>(o)];
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[o][v] = acc[o][v] > 0.0f ? acc[o][v] : acc[o][v] * s;
        }
        break;
    case Activation::Kind::ReLU:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[o][v] = simd::vmax(acc[o][v], splat(0.0f));
        break;
    case Activation::Kind::Tanh:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[o][v] = simd::vtanh(acc[o][v]);
        break;
    case Activation::Kind::Hardtanh:
    case Activation::Kind::Fasttanh:
    case Activation::Kind::Sigmoid:
    case Activation::Kind::SiLU:
    case Activation::Kind::Hardswish:
    case Activation::Kind::LeakyHardtanh:
    case Activation::Kind::Softsign:
        // Rare in captures: through memory, one row at a time.
        for (int o = 0; o < C; ++o)
        {
            for (int v = 0; v < NV; ++v)
                store(scratch + v * W, acc[o][v]);
            layer.activation.apply(scratch, NV * W, o);
            for (int v = 0; v < NV; ++v)
                acc[o][v] = load(scratch + v * W);
        }
        break;
    }

#pragma GCC unroll 32
    for (int o = 0; o < C; ++o)
    {
        // Adds to what earlier layers left in the accumulator, so its rows must hold valid values
        // before the first layer runs.
        float* h = head + o * headStride + t0;
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
            store(h + v * W, load(h + v * W) + acc[o][v]);
    }

    const float* l1 = layer.out1x1.data();
    const vfloat* l1v = layer.wide.data();
    // Size of the conv weights, which come first in wide: C = 4 and k = 3 put the 1x1 weights at
    // 48.
    const int l1Offset = C * C * k;
#pragma GCC unroll 4
    // Taking one vector of time at a time keeps just G sums live, instead of G * NV.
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
                    r[c] = layer.out1x1Bias[static_cast<size_t>(c)] + acc[0][v] * weight(l1, l1v, c, l1Offset);
            }
#pragma GCC unroll 32
            // Starts at 1 because row 0 went in together with the bias.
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
                // The pointer in already includes t0, out does not. The output must not overlap
                // the input rows, since later tiles still read these samples as history.
                const int c = cg + ci;
                if (c < C)
                    store(out + c * outStride + t0 + v * W, load(in + c * stride + v * W) + r[c]);
            }
        }
    }
}

template <int C>
void fixedLayer(Layer& layer, const float* cond, float* head, int headStride, float* out, int outStride,
                int padded, float* scratch)
{
    constexpr int NV = tileVectors(C);
    int t0 = 0;
    // Full tiles first, then single vectors for the rest. With W = 8 and NV = 4, padded = 72 gives
    // two tiles of 32 samples and one of 8. A padded that is not a multiple of W would make the
    // last tile run past it.
    for (; t0 + NV * W <= padded; t0 += NV * W)
        fixedTile<C, NV>(layer, cond, head, headStride, out, outStride, t0, scratch);
    for (; t0 < padded; t0 += W)
        fixedTile<C, 1>(layer, cond, head, headStride, out, outStride, t0, scratch);
}

// Any shape: bottleneck different from the channels, head 1x1, layer 1x1 off. Whole rows at a
// time through a scratch block; slower than the fixed kernels but simple.
void dynamicLayer(Layer& layer, const float* cond, float* head, int headStride, float* out, int outStride,
                  int padded, float* z)
{
    const int C = layer.channels;
    const int B = layer.bottleneck;
    const int k = layer.kernel;
    const int d = layer.dilation;
    const int stride = layer.input.rowStride();
    const float* in = layer.input.row(0);
    const int n = padded;

    for (int o = 0; o < B; ++o)
    {
        // Rows are packed n apart in the scratch block, hence its minimum size of B * padded
        // floats. Assigning bias and mix-in here also clears what the previous call left.
        float* zr = z + o * n;
        const float bias = layer.convBias[static_cast<size_t>(o)];
        const float m = layer.mix[static_cast<size_t>(o)];
        for (int t = 0; t < n; ++t)
            zr[t] = bias + m * cond[t];
    }
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < C; ++i)
        {
            // Same tap order as the fixed kernels: j = 0 reads d * (k - 1) samples back, j = k - 1
            // the current one.
            const float* x = in + i * stride - d * (k - 1 - j);
            const float* w = layer.conv.data() + static_cast<size_t>((j * C + i) * B);
            for (int o = 0; o < B; ++o)
            {
                float* zr = z + o * n;
                const float wo = w[o];
                for (int t = 0; t < n; ++t)
                    zr[t] += wo * x[t];
            }
        }
    // The slopes of the leaky kinds come from the activation object here, not from leak, so the
    // two must agree for both kernels to give the same result.
    for (int o = 0; o < B; ++o)
        layer.activation.apply(z + o * n, n, o);

    if (layer.head1x1)
    {
        // Mixes the B activated rows into O head rows, so head needs O rows here and B rows
        // otherwise.
        const int O = layer.head1x1Out;
        for (int h = 0; h < O; ++h)
        {
            float* hr = head + h * headStride;
            const float bias = layer.head1x1Bias[static_cast<size_t>(h)];
            for (int t = 0; t < n; ++t)
                hr[t] += bias;
            for (int b = 0; b < B; ++b)
            {
                const float w = layer.head1x1W[static_cast<size_t>(b * O + h)];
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
        // Without the 1x1 the residual stream passes through unchanged, and the activated rows
        // reach the head alone.
        if (!layer.layer1x1)
        {
            std::copy(irow, irow + n, orow);
            continue;
        }
        const float bias = layer.out1x1Bias[static_cast<size_t>(c)];
        for (int t = 0; t < n; ++t)
            orow[t] = bias;
        for (int b = 0; b < B; ++b)
        {
            const float w = layer.out1x1[static_cast<size_t>(b * C + c)];
            const float* zr = z + b * n;
            for (int t = 0; t < n; ++t)
                orow[t] += w * zr[t];
        }
        for (int t = 0; t < n; ++t)
            orow[t] += irow[t];
    }
}

template <int... Cs>
Layer::Kernel pickFixed(int c, std::integer_sequence<int, Cs...>)
{
    // The fold compares c with each listed count in turn. A count outside the list, such as 9,
    // leaves the pointer null and the caller keeps dynamicLayer.
    Layer::Kernel k = nullptr;
    ((c == Cs ? (k = &fixedLayer<Cs>, 0) : 0), ...);
    return k;
}
} // namespace

void Layer::chooseKernel()
{
    kernelFn = &dynamicLayer;
    // Emptied first so that a repeated call does not append to old copies. The vectors are copies,
    // so changing conv or out1x1 later requires calling this again.
    wide.clear();
    if (bottleneck == channels && layer1x1 && !head1x1)
        if (Kernel k = pickFixed(channels, std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16>{}))
        {
            kernelFn = k;
            if (!simd::broadcastIsFree)
            {
                // Conv must come first and hold exactly C * C * kernel weights, or the offset
                // fixedTile computes for the 1x1 would point at the wrong entries.
                for (float w : conv)
                    wide.push_back(splat(w));
                for (float w : out1x1)
                    wide.push_back(splat(w));
            }
        }
}
} // namespace nam::wavenet
