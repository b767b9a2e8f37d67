#pragma once

// SlimmableContainer: several complete models of increasing size, of which one runs. The default
// is the last (largest) one; SetSlimmableSize(v) selects the first whose max_value exceeds v.
// Reset, process and prewarm go to the active submodel only; loudness and levels are the
// container's own metadata, never the submodels'.

#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam::container
{
class SlimmableContainer final : public DSP
{
public:
    struct Entry
    {
        double maxValue = 1.0;
        std::unique_ptr<DSP> model;
    };

    SlimmableContainer(std::vector<Entry> submodels, double expectedRate);

    void process(double** input, double** output, int numFrames) override;
    void Reset(double sampleRate, int maxBlockSize) override;
    void prewarm() override;
    int GetPrewarmSamples() override;
    int GetReceptiveField() const override;
    void SetPrewarmOnReset(bool on) override;
    ModelInfo GetInfo() const override;

    // Not for the audio thread: switching resets the newly selected submodel (which allocates).
    void SetSlimmableSize(double value);
    int ActiveSubmodel() const { return active; }
    int NumSubmodels() const { return static_cast<int>(entries.size()); }
    DSP& Submodel(int index) { return *entries.at(static_cast<size_t>(index)).model; }

protected:
    void prepare(int) override {}
    void processBlock(const double* const* input, double* const* output, int n) override;

private:
    std::vector<Entry> entries;
    int active = 0;
};

// create_config, the registered factory, is declared in registry.h.
} // namespace nam::container
