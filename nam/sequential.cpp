/*
 * Builds a chain of nested models and runs them in series as one DSP. create_config loads every
 * stage and checks that neighbours agree on channels and rates, then Config::create hands the
 * finished stages to Sequential. prepare allocates one buffer per boundary between stages and
 * resets the stages, and processBlock passes each stage's output buffer to the next as its input.
 * prepare must therefore have run before the first block.
 */
#include "nam/sequential.h"

#include <algorithm>

#include "nam/config_reader.h"
#include "nam/get_dsp.h"

namespace nam::sequential
{
namespace
{
using detail::fail;
namespace limits = detail::limits;

class Config final : public ModelConfig
{
public:
    std::vector<std::unique_ptr<DSP>> stages;
    std::unique_ptr<DSP> create(const std::vector<float>&, double sampleRate) override
    {
        // The stages were already built during parsing, so the weights go unused here. They are
        // moved out, which means one Config yields one model.
        return std::make_unique<Sequential>(std::move(stages), sampleRate);
    }
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate)
{
    const std::string where = "Sequential";
    const nlohmann::json& models = detail::arrayMember(config, "models", where);
    if (models.empty() || models.size() > static_cast<size_t>(limits::submodels))
        fail(where, "'models' must hold 1 to " + std::to_string(limits::submodels) + " models, got "
                        + std::to_string(models.size()));
    auto parsed = std::make_unique<Config>();
    for (size_t i = 0; i < models.size(); ++i)
    {
        const std::string at = where + " models[" + std::to_string(i) + "]";
        std::unique_ptr<DSP> stage = detail::loadNested(models[i], at);
        if (!parsed->stages.empty() && parsed->stages.back()->NumOutputChannels() != stage->NumInputChannels())
            fail(at, "takes " + std::to_string(stage->NumInputChannels()) + " input channel(s) but the previous model gives "
                         + std::to_string(parsed->stages.back()->NumOutputChannels()));
        const double rate = stage->GetExpectedSampleRate();
        // Rates are compared only when both are known; a value of zero or less on either side
        // passes.
        if (rate > 0.0 && sampleRate > 0.0 && rate != sampleRate)
            fail(at, "sample rate " + std::to_string(rate) + " differs from the sequence's " + std::to_string(sampleRate));
        stage->SetPrewarmOnReset(false);
        parsed->stages.push_back(std::move(stage));
    }
    return parsed;
}

// The base class is initialised before the member, so front() and back() are read while s still
// owns the stages. s must not be empty, which create_config ensures.
Sequential::Sequential(std::vector<std::unique_ptr<DSP>> s, double expectedRate)
    : DSP(s.front()->NumInputChannels(), s.back()->NumOutputChannels(), expectedRate), stages(std::move(s))
{
}

int Sequential::GetPrewarmSamples()
{
    long long n = 0;
    for (auto& s : stages)
        n += s->GetPrewarmSamples();
    return static_cast<int>(std::min<long long>(n, limits::receptiveField));
}

int Sequential::GetReceptiveField() const
{
    // Each stage reaches back its own field less the sample it shares with the next; one stage
    // without a finite field leaves the chain without one.
    long long n = 1;
    for (const auto& s : stages)
    {
        const int field = s->GetReceptiveField();
        if (field <= 0)
            return 0;
        // Fields of 3 and 5 samples give 1 + 2 + 4 = 7.
        n += field - 1;
    }
    return static_cast<int>(std::min<long long>(n, limits::receptiveField));
}

void Sequential::prepare(int maxBlockSize)
{
    between.clear();
    pointers.clear();
    for (size_t i = 0; i + 1 < stages.size(); ++i)
    {
        const int channels = stages[i]->NumOutputChannels();
        between.emplace_back(static_cast<size_t>(channels) * static_cast<size_t>(maxBlockSize), 0.0);
        std::vector<double*> p;
        // Channels lie one after another, maxBlockSize apart: two channels of 64 samples start at
        // 0 and 64. The pointers outlive growth of between, because moving an inner vector keeps
        // its heap buffer.
        for (int c = 0; c < channels; ++c)
            p.push_back(between.back().data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlockSize));
        pointers.push_back(std::move(p));
    }
    inputs.assign(static_cast<size_t>(NumInputChannels()), nullptr);
    for (auto& s : stages)
        s->Reset(currentRate, maxBlockSize);
}

void Sequential::processBlock(const double* const* input, double* const* output, int n)
{
    for (size_t c = 0; c < inputs.size(); ++c)
        inputs[c] = const_cast<double*>(input[c]);
    double** in = inputs.data();
    for (size_t i = 0; i < stages.size(); ++i)
    {
        // The last stage writes straight to the caller's output, so a single stage needs no
        // intermediate buffer. n must not exceed the prepared block size, or one channel would run
        // into the next.
        double** out = i + 1 < stages.size() ? pointers[i].data() : const_cast<double**>(output);
        stages[i]->process(in, out, n);
        in = out;
    }
}

ModelInfo Sequential::GetInfo() const
{
    ModelInfo info;
    info.architecture = "Sequential";
    info.inChannels = NumInputChannels();
    info.outChannels = NumOutputChannels();
    for (const auto& s : stages)
    {
        ModelInfo sub = s->GetInfo();
        info.weightCount += sub.weightCount;
        info.multiplyAdds += sub.multiplyAdds;
        info.submodels.push_back(std::move(sub));
    }
    info.receptiveField = GetReceptiveField();
    info.shape = std::to_string(stages.size()) + " models in series";
    return info;
}

namespace
{
[[maybe_unused]] const bool registered = registerArchitecture("Sequential", &create_config);
} // namespace
} // namespace nam::sequential
