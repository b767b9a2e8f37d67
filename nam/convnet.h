#pragma once

// ConvNet: a stack of dilated causal convolutions of kernel size 2, each followed by an optional
// batch normalisation (folded into a scale and offset at load time) and an activation, then a
// linear head. Histories are cleared by Reset.

#include <memory>
#include <vector>

#include "nam/activations.h"
#include "nam/dsp.h"
#include "nam/history.h"
#include "nam/registry.h"

namespace nam::convnet
{
struct Shape
{
    int channels = 1;
    std::vector<int> dilations;
    bool batchnorm = false;
    Activation activation;
    int inChannels = 1;
    int outChannels = 1;
    long long weightCount() const;
};

class ConvNet final : public DSP
{
public:
    ConvNet(const Shape& shape, const std::vector<float>& weights, double expectedRate);

    int GetPrewarmSamples() override;
    int GetReceptiveField() const override;
    ModelInfo GetInfo() const override;

protected:
    void prepare(int maxBlockSize) override;
    void processBlock(const double* const* input, double* const* output, int n) override;

private:
    struct Block
    {
        int inputs = 0;
        int dilation = 1;
        std::vector<float> w;     // [(i * 2 + tap) * C + o]
        std::vector<float> scale; // 1 without batch norm
        std::vector<float> offset; // conv bias, or the folded batch norm offset
        detail::History input;
    };

    Shape shape;
    std::vector<Block> blocks;
    detail::History last; // output of the last block
    std::vector<float> head;     // [c * out + o]
    std::vector<float> headBias;
};

// create_config, the registered factory, is declared in registry.h.
} // namespace nam::convnet
