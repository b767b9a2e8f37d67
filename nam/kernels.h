#pragma once

// The model engine's inner loops, built once per instruction set the program carries, and the
// choice among them.
//
// A portable x86-64 build carries three sets: baseline (x86-64-v2, 4-float vectors), avx2 (AVX2
// with FMA, 8 floats) and avx512 (16 floats). The same source (wavenet_kernels.cpp) is compiled
// once per set, inside a namespace of its own, and shares no inline code with the rest of the
// program: what crosses the boundary is the plain structs below. A native build (or any other
// processor) carries one set, made with the build's own flags.
//
// One set serves the whole process. It is chosen on the first call of active(), when the program
// or plug-in loads if it links the chain's kernels (engine/ChainKernels.h), else when the first model
// is built, never while processing: the set named by the environment variable TARNVEIL_ISA
// (baseline, avx2, avx512), or else the widest one this CPU and its operating system can run.

#include <stdexcept>
#include <string>
#include <vector>

namespace nam::kernels
{
enum class Path
{
    baseline,
    avx2,
    avx512
};

// What a WaveNet layer kernel reads (see wavenet_layer.h for the layouts).
struct LayerView
{
    int channels = 0;   // C
    int bottleneck = 0; // B
    int kernel = 1;
    int dilation = 1;
    bool layer1x1 = true;
    bool head1x1 = false;
    int head1x1Out = 0;

    // Activations the kernels compute in registers; any other goes through `activate`.
    enum class Fused
    {
        leakySlope, // LeakyReLU and PReLU: one slope per row in `leak`
        relu,
        tanh,
        none
    };
    Fused fused = Fused::none;

    const float* conv = nullptr;
    const float* convBias = nullptr;
    const float* mix = nullptr;
    const float* out1x1 = nullptr;
    const float* out1x1Bias = nullptr;
    const float* head1x1W = nullptr;
    const float* head1x1Bias = nullptr;
    const float* leak = nullptr;
    const float* wide = nullptr; // the conv then the 1x1 weights in the set's layout, unless Weights::asIs

    // The layer's activation in place on `n` samples of bottleneck row `row`.
    void (*activate)(const void* activation, float* data, int n, int row) = nullptr;
    const void* activation = nullptr;
};

// Computes `padded` samples (a multiple of the set's width) of one layer. in: the layer's input
// rows at the current position (stride inStride, history in front); cond: the conditioning row;
// head: accumulator rows (B, or O with a head 1x1); out: the next residual rows. scratch holds at
// least B * padded floats.
using LayerFn = void (*)(const LayerView& layer, const float* in, int inStride, const float* cond, float* head,
                         int headStride, float* out, int outStride, int padded, float* scratch);

// dst[h][t] += sum over b < srcRows and j < k of w[(b * k + j) * dstRows + h] * src[b][t - d * (k - 1 - j)],
// for t < n (a multiple of the set's width): a causal convolution across rows (k = 1: a matrix
// product), which the WaveNet uses to rechannel its arrays and for its heads. src rows have history
// in front of t = 0 when k > 1.
using AccumulateFn = void (*)(float* dst, int dstStride, int dstRows, const float* src, int srcStride, int srcRows,
                              const float* w, int k, int d, int n);

// How a set's layer kernels read the conv and 1x1 weights of the fixed-shape layers.
enum class Weights
{
    asIs,         // from LayerView::conv and out1x1, broadcast as they are read
    preBroadcast, // from LayerView::wide, each weight repeated `width` times
    padded        // from LayerView::wide, as they are, with `width` floats after the last one so that a
                  // vector load at any weight stays inside
};

struct Set
{
    Path path;
    const char* name;  // as TARNVEIL_ISA spells it, or "native"
    int width;         // floats per vector
    Weights weights;
    // The kernel for a layer shape: a specialised one where bottleneck = channels with the 1x1
    // and no head 1x1 (fixedShape) for the channel counts that have one, the general one otherwise.
    LayerFn (*layerKernel)(int channels, bool fixedShape);
    AccumulateFn accumulate;
    // `iterations` rounds of independent multiply-adds at this set's width over 12 vectors of
    // state: what the benchmarks measure the machine's peak with. Returns the multiply-adds done.
    double (*peakMultiplyAdds)(long long iterations, float* state);
};

// The widest vector any set uses: buffers padded for it suit every set.
constexpr int maxWidth = 16;
constexpr int peakStateFloats = 12 * maxWidth;

const char* pathName(Path path);

// The sets this program carries that this machine can run, narrowest first.
std::vector<Path> runnable();
bool canRun(Path path);

// The set in use; chosen on the first call. Throws std::runtime_error naming the fault when
// TARNVEIL_ISA is set to something unknown or to a set this program or CPU cannot run.
const Set& active();

// The set for `path` (throws like active() when it cannot run here).
const Set& get(Path path);

// Makes `path` the set for models built from now on (benchmarks compare sets in one process).
void use(Path path);

// One line for tools and benchmarks: the set in use and what else could run, e.g.
// "avx512 (runnable: baseline avx2 avx512; TARNVEIL_ISA chooses)".
std::string describe();
} // namespace nam::kernels
