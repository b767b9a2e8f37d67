#pragma once

// Linear: a plain FIR filter, y[t] = bias + sum_j w_j x[t - j] (w_0 on the current sample), per
// channel. Its input history is not cleared by Reset. Computed directly in float; the file's
// "implementation" hint (direct or partitioned FFT) only changes rounding, so it is validated and
// otherwise ignored.

#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "nam/history.h"
#include "nam/registry.h"

namespace nam::linear
{
class Linear final : public DSP
{
public:
    // weights: the taps (w_0 first), then the bias when `bias`.
    Linear(bool bias, int inChannels, int outChannels, const std::vector<float>& weights, double expectedRate);

    int GetReceptiveField() const override { return static_cast<int>(reversed.size()); }
    ModelInfo GetInfo() const override;

protected:
    void prepare(int maxBlockSize) override;
    void processBlock(const double* const* input, double* const* output, int n) override;

private:
    std::vector<float> reversed; // taps, oldest first, so the inner loop walks forwards
    float bias = 0.0f;
    bool hasBias = false;
    int filtered = 1; // channels that are filtered: min(in, out)
    detail::History history;
    bool ready = false;
    std::vector<float> out;
};

// create_config, the registered factory, is declared in registry.h.
} // namespace nam::linear
