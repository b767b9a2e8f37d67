#pragma once

// LSTM: stacked LSTM layers run one sample at a time, then a linear head. The recurrent state
// starts from the h0/c0 stored in the file and is deliberately not cleared by Reset (it simply
// carries on, as in the reference behaviour); prewarming for half a second settles it.

#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam::lstm
{
struct Shape
{
    int inputSize = 1;
    int hiddenSize = 1;
    int numLayers = 1;
    int outChannels = 1;
    long long weightCount() const;
};

class LSTM final : public DSP
{
public:
    LSTM(const Shape& shape, const std::vector<float>& weights, double expectedRate);

    int GetPrewarmSamples() override;
    ModelInfo GetInfo() const override;

protected:
    void prepare(int) override {}
    void processBlock(const double* const* input, double* const* output, int n) override;

private:
    struct Layer
    {
        int inputs = 0;
        std::vector<float> w; // 4H x (inputs + H), row-major; rows i, f, g, o
        std::vector<float> b; // 4H
        std::vector<float> h; // state
        std::vector<float> c;
    };

    Shape shape;
    std::vector<Layer> layers;
    std::vector<float> head;     // out x H
    std::vector<float> headBias; // out
    std::vector<float> xh;       // [x ; h] of the layer being computed
    std::vector<float> gates;    // 4H rows, padded to whole vectors
    std::vector<float> sig, th;  // both nonlinearities of every gate row
    std::vector<float> cells;    // H, padded: tanh of the new cell state
};

// create_config, the registered factory, is declared in registry.h.
} // namespace nam::lstm
