#pragma once

// One WaveNet layer: dilated causal convolution of the residual stream plus the mix-in of the
// conditioning signal, activation, contribution to the head accumulator, and the 1x1 back to the
// residual stream. The arithmetic is float, vectorised along time, in the kernels of the set in use
// (kernels.h); the common shapes (bottleneck = channels, 1x1 active, no head 1x1) run a kernel
// specialised on the channel count so that a tile of outputs stays in registers for the whole
// convolution.

#include <vector>

#include "nam/activations.h"
#include "nam/history.h"
#include "nam/kernels.h"

namespace nam::wavenet
{
struct Layer
{
    int channels = 0;    // C, rows of the residual stream
    int bottleneck = 0;  // B, rows produced by the dilated convolution
    int kernel = 1;
    int dilation = 1;
    bool layer1x1 = true;
    bool head1x1 = false;
    int head1x1Out = 0;
    Activation activation;
    std::vector<float> leak; // per-bottleneck-row slope when the activation is (P/Leaky)ReLU

    // Weight layouts chosen for the kernels: the B (or C, O) weights that multiply one input row
    // at one tap are contiguous.
    std::vector<float> conv;     // [(j * C + i) * B + o]: tap, input row, output row
    std::vector<float> convBias; // [o]
    std::vector<float> mix;      // [o] (one conditioning row)
    std::vector<float> out1x1;   // [b * C + c]
    std::vector<float> out1x1Bias;
    std::vector<float> head1x1W; // [b * O + o]
    std::vector<float> head1x1Bias;

    // The conv and 1x1 weights again, each repeated across a vector, for kernel sets where
    // broadcasting from memory is not free (see simd.h); same order as conv followed by out1x1.
    std::vector<float> wide;

    detail::History input; // C rows, history dilation * (kernel - 1)

    kernels::LayerFn kernelFn = nullptr;
    kernels::LayerView view; // the kernel's pointers into the vectors above, set by bind()

    // Picks the kernel from `set` once the weights are in place.
    void chooseKernel(const kernels::Set& set);
    // Points the view at this object's buffers; again after the layer has moved.
    void bind();

    void run(const float* cond, float* head, int headStride, float* out, int outStride, int padded, float* scratch)
    {
        kernelFn(view, input.row(0), input.rowStride(), cond, head, headStride, out, outStride, padded, scratch);
    }
};
} // namespace nam::wavenet
