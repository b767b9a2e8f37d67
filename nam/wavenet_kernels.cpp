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

[[maybe_unused]] constexpr int imin(int a, int b) { return a < b ? a : b; }
[[maybe_unused]] constexpr int imax(int a, int b) { return a > b ? a : b; }
constexpr int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// How far the loop over input rows is unrolled: a little, so that the rows' offsets need no register
// each (a full unroll runs out of general registers and spills them in the innermost loop).
#define NAM_UNROLL_INPUTS _Pragma("GCC unroll 2")

// The vector register file the tiles are sized to.
#if (defined(__AVX512F__) && !defined(NAM_SIMD_256)) || defined(__aarch64__)
constexpr int vectorRegisters = 32;
#else
constexpr int vectorRegisters = 16;
#endif

// How the layer kernels get one weight as a vector (see Weights in kernels.h): a broadcast from
// memory (AVX: a plain load, and with AVX-512 folded into the multiply-add), a lane of a vector of
// consecutive weights (multiply-add by element, ARM), or a pre-broadcast copy (SSE, where a
// broadcast is a shuffle).
constexpr Weights weightLayout = simd::multiplyByElement ? Weights::padded
                                 : simd::broadcastIsFree ? Weights::asIs
                                                         : Weights::preBroadcast;

// Loads and registers the weights of `g` consecutive outputs take, for one input row at one tap.
constexpr int weightLoads(int g) { return weightLayout == Weights::padded ? ceilDiv(g, W) : g; }
constexpr int weightRegisters(int g)
{
    // Without fused multiply-add the product needs a register of its own.
    return (weightLayout == Weights::padded ? ceilDiv(g, W) : 1) + (simd::fusedMultiplyAdd ? 0 : 1);
}

// The tile of a layer kernel: `group` outputs by `vectors` vectors of samples, all accumulators,
// the inputs of one row and the weights in registers.
struct Tile
{
    int group;
    int vectors;
};

constexpr int maxTileVectors = 4;

// Registers a tile of g outputs by nv vectors keeps live.
constexpr int tileRegisters(int g, int nv) { return g * nv + nv + weightRegisters(g); }

// Loads per vector of samples, per input row and tap, with c outputs computed in groups of g: what
// the tile shape decides (the multiply-adds are c per vector whatever the shape).
constexpr double tileLoads(int c, int g, int nv) { return ceilDiv(c, g) * double(nv + weightLoads(g)) / nv; }

// Accumulators a tile keeps in sets without fused multiply-add (see bestTile).
constexpr int unfusedAccumulators = 12;

// The largest output group that fits `nv` vectors, split evenly over the groups.
constexpr int groupFor(int c, int nv)
{
    if constexpr (!simd::fusedMultiplyAdd)
        return ceilDiv(c, ceilDiv(c * nv, unfusedAccumulators));
    for (int groups = 1; groups <= c; ++groups)
    {
        const int g = ceilDiv(c, groups);
        if (tileRegisters(g, nv) <= vectorRegisters)
            return g;
    }
    return 1;
}

// The tile with the fewest loads per multiply-add for c channels; on a tie the one with more
// accumulators in flight.
constexpr Tile bestTile(int c)
{
    // A separate multiply and add per weight, each reading the pre-broadcast weight from memory, cost
    // more than the loads: the tile is sized by its accumulators, with room to spare for the products,
    // and the loads are left as they come.
    if constexpr (!simd::fusedMultiplyAdd)
    {
        const int nv = imax(1, imin(4, unfusedAccumulators / c));
        return Tile{groupFor(c, nv), nv};
    }
    Tile best{groupFor(c, 1), 1};
    for (int nv = 2; nv <= maxTileVectors; ++nv)
    {
        const int g = groupFor(c, nv);
        if (tileRegisters(g, nv) > vectorRegisters)
            continue;
        const double loads = tileLoads(c, g, nv), bestLoads = tileLoads(c, best.group, best.vectors);
        if (loads < bestLoads - 1e-9 || (loads < bestLoads + 1e-9 && g * nv > best.group * best.vectors))
            best = Tile{g, nv};
    }
    return best;
}

// The weights of consecutive outputs for one input row (or bottleneck row) at one tap, starting at
// `first` in the set's layout.
struct WeightGroup
{
    const float* w;

    inline WeightGroup(const float* weights, const float* wide, int first)
        : w(weightLayout == Weights::padded         ? wide + first
            : weightLayout == Weights::preBroadcast ? wide + first * W
                                                    : weights + first)
    {
    }

    // acc + weight i * x. With the padded layout the vector holding the weight is loaded whole (the
    // loads of one group's weights merge into one per W outputs) and the lane multiplies in the
    // multiply-add itself.
    inline vfloat multiplyAdd(vfloat acc, vfloat x, int i) const
    {
        if constexpr (weightLayout == Weights::padded)
        {
#if defined(__aarch64__)
            return simd::multiplyAddLane(acc, x, load(w + i / W * W), i % W);
#else
            return acc + x * load(w + i / W * W)[i % W];
#endif
        }
        else if constexpr (weightLayout == Weights::preBroadcast)
            return acc + load(w + i * W) * x;
        else
            return acc + splat(w[i]) * x;
    }
};

// One tile of NV vectors (NV * W samples) starting at t0, for C = B channels, in output groups of G.
// Every output's sums run in the same order whatever the tile (bias and mix-in, then tap by tap and
// row by row), so sets of different widths but the same arithmetic give the same bits.
template <int C, int G, int NV>
inline void fixedTile(const LayerView& layer, const float* in0, int stride, const float* cond, float* head, int headStride,
                      float* out, int outStride, int t0, float* scratch)
{
    const int k = layer.kernel;
    const int d = layer.dilation;
    const float* in = in0 + t0;

    // Array bounds as size_t constants (the template parameters are int).
    constexpr std::size_t nc = C, nv = NV;
    vfloat acc[nc][nv];
    vfloat c0[nv];
#pragma GCC unroll 8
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
#pragma GCC unroll 8
                for (int v = 0; v < NV; ++v)
                    acc[o][v] = layer.convBias[o] + layer.mix[o] * c0[v];
        }

        const float* x0 = in - d * (k - 1);
        for (int j = 0, tap = 0; j < k; ++j, x0 += d, tap += C * C)
        {
            NAM_UNROLL_INPUTS
            for (int i = 0; i < C; ++i)
            {
                const float* x = x0 + i * stride;
                vfloat xv[nv];
#pragma GCC unroll 8
                for (int v = 0; v < NV; ++v)
                    xv[v] = load(x + v * W);
                const WeightGroup wg(layer.conv, layer.wide, tap + i * C + og);
#pragma GCC unroll 32
                for (int oi = 0; oi < G; ++oi)
                {
                    const int o = og + oi;
                    if (o < C)
#pragma GCC unroll 8
                        for (int v = 0; v < NV; ++v)
                            acc[o][v] = wg.multiplyAdd(acc[o][v], xv[v], oi);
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
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                acc[o][v] = acc[o][v] > 0.0f ? acc[o][v] : acc[o][v] * s;
        }
        break;
    case LayerView::Fused::relu:
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                acc[o][v] = simd::vmax(acc[o][v], splat(0.0f));
        break;
    case LayerView::Fused::tanh:
    {
        // Through memory, one vector at a time: tanh needs a dozen constants and temporaries, which
        // next to a whole tile of accumulators would be spilled and reloaded for every vector.
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                store(scratch + (o * NV + v) * W, acc[o][v]);
#pragma GCC unroll 1
        for (int i = 0; i < C * NV; ++i)
            store(scratch + i * W, simd::vtanh(load(scratch + i * W)));
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                acc[o][v] = load(scratch + (o * NV + v) * W);
        break;
    }
    case LayerView::Fused::none:
        // Rare in captures: through memory, one row at a time. Unrolled all the same: an accumulator
        // indexed at run time anywhere would keep the whole tile in memory, stored on every step.
#pragma GCC unroll 32
        for (int o = 0; o < C; ++o)
        {
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                store(scratch + v * W, acc[o][v]);
            layer.activate(layer.activation, scratch, NV * W, o);
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                acc[o][v] = load(scratch + v * W);
        }
        break;
    }

#pragma GCC unroll 32
    for (int o = 0; o < C; ++o)
    {
        float* h = head + o * headStride + t0;
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v)
            store(h + v * W, load(h + v * W) + acc[o][v]);
    }

    // The 1x1 back to the residual stream: the same tile over the bottleneck rows.
    // Where the 1x1 starts in the set's copy of the weights.
    const float* l1 = layer.wide ? layer.wide + C * C * k * (weightLayout == Weights::preBroadcast ? W : 1) : nullptr;
#pragma GCC unroll 32
    for (int cg = 0; cg < C; cg += G)
    {
        vfloat r[nc][nv];
#pragma GCC unroll 32
        for (int ci = 0; ci < G; ++ci)
        {
            const int c = cg + ci;
            if (c < C)
#pragma GCC unroll 8
                for (int v = 0; v < NV; ++v)
                    r[c][v] = splat(layer.out1x1Bias[c]);
        }
#pragma GCC unroll 32
        for (int b = 0; b < C; ++b)
        {
            const WeightGroup wg(layer.out1x1, l1, b * C + cg);
#pragma GCC unroll 32
            for (int ci = 0; ci < G; ++ci)
            {
                const int c = cg + ci;
                if (c < C)
#pragma GCC unroll 8
                    for (int v = 0; v < NV; ++v)
                        r[c][v] = wg.multiplyAdd(r[c][v], acc[b][v], ci);
            }
        }
#pragma GCC unroll 32
        for (int ci = 0; ci < G; ++ci)
        {
            const int c = cg + ci;
            if (c >= C)
                break;
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                store(out + c * outStride + t0 + v * W, load(in + c * stride + v * W) + r[c][v]);
        }
    }
}

// One tile of `vectors` vectors, 1 <= vectors <= NV, each size with the output group that suits it.
template <int C, int NV>
inline void fixedTileOf(int vectors, const LayerView& layer, const float* in, int inStride, const float* cond, float* head,
                        int headStride, float* out, int outStride, int t0, float* scratch)
{
    if constexpr (NV > 1)
        if (vectors < NV)
            return fixedTileOf<C, NV - 1>(vectors, layer, in, inStride, cond, head, headStride, out, outStride, t0,
                                          scratch);
    fixedTile<C, groupFor(C, NV), NV>(layer, in, inStride, cond, head, headStride, out, outStride, t0, scratch);
}

template <int C>
void fixedLayer(const LayerView& layer, const float* in, int inStride, const float* cond, float* head,
                int headStride, float* out, int outStride, int padded, float* scratch)
{
    // The block in as few tiles as whole tiles would take, their sizes as even as can be: two tiles of
    // two vectors rather than one of three and one of one, whose single vector loads every weight for a
    // quarter of the work.
    constexpr Tile tile = bestTile(C);
    const int count = padded / W;
    const int tiles = ceilDiv(count, tile.vectors);
    int t0 = 0;
    for (int i = 0; i < tiles; ++i)
    {
        const int vectors = count / tiles + (i < count % tiles ? 1 : 0);
        fixedTileOf<C, tile.vectors>(vectors, layer, in, inStride, cond, head, headStride, out, outStride, t0, scratch);
        t0 += vectors * W;
    }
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
const Set set = {compiledPath(), NAM_STRINGIFY(NAM_KERNEL_SET), W, weightLayout, &layerKernel,
                 &accumulate, &peakMultiplyAdds};
} // namespace nam::kernels::NAM_KERNEL_SET
