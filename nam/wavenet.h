#pragma once

// WaveNet: layer arrays of dilated causal convolutions with a head accumulator, in both spellings
// of the file format (the classic one with head_size/head_bias and one kernel size, and the newer
// one with per-layer kernel sizes and activation objects, bottleneck, layer1x1/head1x1 and a head
// convolution). Supported: gating "none", groups 1, no FiLM, no condition model, no post-stack head,
// one input channel; anything else is refused when loading.

#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "nam/kernels.h"
#include "nam/registry.h"
#include "nam/wavenet_layer.h"

namespace nam::wavenet
{
struct LayerArrayShape
{
    int inputSize = 1;
    int channels = 1;
    int bottleneck = 1;
    std::vector<int> kernelSizes;
    std::vector<int> dilations;
    std::vector<Activation> activations;
    bool layer1x1 = true;
    bool head1x1 = false;
    int head1x1Out = 0;
    int headSize = 1;
    int headKernel = 1;
    int headDilation = 1;
    bool headBias = false;

    int headInputs() const { return head1x1 ? head1x1Out : bottleneck; }
    long long weightCount() const;
    long long receptiveSpan() const; // sum of d (k - 1) over layers and the head
};

class WaveNet final : public DSP
{
public:
    WaveNet(const std::vector<LayerArrayShape>& shapes, const std::vector<float>& weights, double expectedRate);

    int GetPrewarmSamples() override { return receptiveField; }
    int GetReceptiveField() const override { return receptiveField; }
    ModelInfo GetInfo() const override;

protected:
    void prepare(int maxBlockSize) override;
    void processBlock(const double* const* input, double* const* output, int n) override;

private:
    struct Array
    {
        LayerArrayShape shape;
        std::vector<float> rechannel; // [s * C + c]
        std::vector<Layer> layers;
        std::vector<float> headWeights; // [(b * k + j) * H + h]
        std::vector<float> headBias;    // H values (zeros without bias)
        detail::History lastOut;        // residual stream leaving the last layer, no history
        detail::History headAcc;        // head accumulator, history of the head convolution
        detail::History headOut;        // head output, no history
    };

    void processChunk(const double* const* input, double* const* output, int n, int offset);

    std::vector<Array> arrays;
    const kernels::Set* kernelSet = nullptr; // chosen at construction
    int vectorWidth = 1;                     // the set's
    float headScale = 1.0f;
    int receptiveField = 1;
    long long weightTotal = 0;
    std::vector<float> cond;    // the model input as float, padded to whole vectors
    std::vector<float> scratch; // bottleneck rows of one chunk
};

// create_config, the registered factory, is declared in registry.h.
} // namespace nam::wavenet
