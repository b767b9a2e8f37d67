/*
 * Builds the container from JSON and forwards the audio calls to whichever submodel is active.
 * create_config loads every submodel while it reads the config and collects them in a Config,
 * whose create hands them to the SlimmableContainer. The forwarding methods all index `entries`
 * with `active`, which only SetSlimmableSize changes after construction. Reset reaches the active
 * submodel alone, so a later switch resets the new one with the rate and block size stored here.
 */
#include "nam/container.h"

#include "nam/config_reader.h"
#include "nam/get_dsp.h"

namespace nam::container
{
namespace
{
using detail::fail;
namespace limits = detail::limits;

class Config final : public ModelConfig
{
public:
    std::vector<SlimmableContainer::Entry> entries;
    // The weight list is ignored because the submodels are already built. The entries are moved
    // out, so one Config can build one container.
    std::unique_ptr<DSP> create(const std::vector<float>&, double sampleRate) override
    {
        return std::make_unique<SlimmableContainer>(std::move(entries), sampleRate);
    }
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate)
{
    const std::string where = "SlimmableContainer";
    const nlohmann::json& submodels = detail::arrayMember(config, "submodels", where);
    if (submodels.empty() || submodels.size() > static_cast<size_t>(limits::submodels))
        fail(where, "'submodels' must hold 1 to " + std::to_string(limits::submodels) + " entries, got "
                        + std::to_string(submodels.size()));
    auto parsed = std::make_unique<Config>();
    for (size_t i = 0; i < submodels.size(); ++i)
    {
        const std::string at = where + " submodels[" + std::to_string(i) + "]";
        const nlohmann::json& entry = submodels[i];
        SlimmableContainer::Entry e;
        e.maxValue = detail::numberMember(entry, "max_value", at);
        // With limits 0.5, 0.5, 1.0 the second entry could never be selected, hence the strict
        // order. The negated comparison refuses NaN as well.
        if (!parsed->entries.empty() && !(e.maxValue > parsed->entries.back().maxValue))
            fail(at, "'max_value' values must be strictly increasing");
        e.model = detail::loadNested(detail::objectMember(entry, "model", at), at);
        if (e.model->NumInputChannels() != 1 || e.model->NumOutputChannels() != 1)
            fail(at, "a submodel must have one input and one output channel");
        const double rate = e.model->GetExpectedSampleRate();
        // A rate of zero or less on either side skips this test; otherwise the two must be exactly
        // equal.
        if (rate > 0.0 && sampleRate > 0.0 && rate != sampleRate)
            fail(at, "sample rate " + std::to_string(rate) + " differs from the container's "
                         + std::to_string(sampleRate));
        parsed->entries.push_back(std::move(e));
    }
    // back() is valid here because an empty list was refused above.
    if (!(parsed->entries.back().maxValue >= 1.0))
        fail(where, "the last 'max_value' must be at least 1.0");
    return parsed;
}

// `active` is computed from the member, since the parameter has been moved from by then. This
// relies on `entries` being declared before `active` in the class.
SlimmableContainer::SlimmableContainer(std::vector<Entry> submodels, double expectedRate)
    : DSP(1, 1, expectedRate), entries(std::move(submodels)), active(static_cast<int>(entries.size()) - 1)
{
}

void SlimmableContainer::process(double** input, double** output, int numFrames)
{
    entries[static_cast<size_t>(active)].model->process(input, output, numFrames);
}

void SlimmableContainer::processBlock(const double* const* input, double* const* output, int n)
{
    entries[static_cast<size_t>(active)].model->process(const_cast<double**>(input), const_cast<double**>(output), n);
}

void SlimmableContainer::Reset(double sampleRate, int maxBlockSize)
{
    currentRate = sampleRate;
    maxBlock = maxBlockSize > 0 ? maxBlockSize : 1;
    entries[static_cast<size_t>(active)].model->Reset(sampleRate, maxBlock);
}

void SlimmableContainer::prewarm() { entries[static_cast<size_t>(active)].model->prewarm(); }

int SlimmableContainer::GetPrewarmSamples() { return entries[static_cast<size_t>(active)].model->GetPrewarmSamples(); }

int SlimmableContainer::GetReceptiveField() const { return entries[static_cast<size_t>(active)].model->GetReceptiveField(); }

// Inactive submodels need the flag too, because a later switch resets them.
void SlimmableContainer::SetPrewarmOnReset(bool on)
{
    DSP::SetPrewarmOnReset(on);
    for (Entry& e : entries)
        e.model->SetPrewarmOnReset(on);
}

void SlimmableContainer::SetSlimmableSize(double value)
{
    // The last entry stands when no limit exceeds the value. With limits 0.3, 0.6 and 1.0, a value
    // of 0.3 gives index 1 (0.3 is not above 0.3), while 1.0, 5.0 or NaN gives index 2.
    int chosen = static_cast<int>(entries.size()) - 1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].maxValue > value)
        {
            chosen = static_cast<int>(i);
            break;
        }
    // Choosing the running submodel again returns before the Reset, so its state is kept.
    if (chosen == active)
        return;
    active = chosen;
    entries[static_cast<size_t>(active)].model->Reset(currentRate, maxBlock > 0 ? maxBlock : 4096);
}

ModelInfo SlimmableContainer::GetInfo() const
{
    ModelInfo info;
    info.architecture = "SlimmableContainer";
    info.inChannels = 1;
    info.outChannels = 1;
    info.activeSubmodel = active;
    for (const Entry& e : entries)
    {
        ModelInfo sub = e.model->GetInfo();
        sub.maxValue = e.maxValue;
        // Weights are summed over all submodels, while the receptive field and multiply-adds below
        // describe only the active one.
        info.weightCount += sub.weightCount;
        info.submodels.push_back(std::move(sub));
    }
    const ModelInfo& current = info.submodels[static_cast<size_t>(active)];
    info.receptiveField = current.receptiveField;
    info.multiplyAdds = current.multiplyAdds;
    info.shape = std::to_string(entries.size()) + " submodels, active " + std::to_string(active);
    return info;
}

namespace
{
[[maybe_unused]] const bool registered = registerArchitecture("SlimmableContainer", &create_config);
} // namespace
} // namespace nam::container
