#pragma once

// Sequential: this engine's own small container, not part of the public format. Its config is
// {"models": [model, model, ...]}, each a complete model object (version, architecture, config,
// weights, ...), and it runs them in series, each one's outputs feeding the next one's inputs
// (channel counts must chain). Reset resets every stage; the chain prewarms as a whole (for the
// sum of the stages' prewarm lengths) when its own prewarm-on-reset flag is set, the stages never
// on their own. Example: a Linear pre-filter in front of a WaveNet.

#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam::sequential
{
class Sequential final : public DSP
{
public:
    Sequential(std::vector<std::unique_ptr<DSP>> stages, double expectedRate);

    int GetPrewarmSamples() override;
    int GetReceptiveField() const override;
    ModelInfo GetInfo() const override;

protected:
    void prepare(int maxBlockSize) override;
    void processBlock(const double* const* input, double* const* output, int n) override;

private:
    std::vector<std::unique_ptr<DSP>> stages;
    std::vector<std::vector<double>> between;    // outputs of every stage but the last
    std::vector<std::vector<double*>> pointers;  // channel pointers into `between`, per stage
    std::vector<double*> inputs;                 // the first stage's inputs (non-const for DSP::process)
};

// create_config, the registered factory, is declared in registry.h.
} // namespace nam::sequential
