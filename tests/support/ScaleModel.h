#pragma once

// A stand-in capture for amplifier-stage tests: y = k·x, recording the frame counts it is called
// with, so timing, crossfades and levels can be checked without a real model's sound.

#include "nam/dsp.h"

#include <vector>

namespace testmodels
{
class ScaleModel final : public nam::DSP
{
public:
    explicit ScaleModel(double k) : nam::DSP(1, 1, 48000.0), scale(k) {}
    void process(double** input, double** output, int n) override
    {
        calls.push_back(n);
        for (int i = 0; i < n; ++i)
            output[0][i] = scale * input[0][i];
    }
    nam::ModelInfo GetInfo() const override { return {}; }
    std::vector<int> calls;

protected:
    void prepare(int) override {}
    void processBlock(const double* const*, double* const*, int) override {}

private:
    double scale;
};
} // namespace testmodels
