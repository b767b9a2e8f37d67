#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"

namespace nam
{
struct DspLoadOptions
{
    // Unset: the model prewarms on every Reset. false: it never does (until SetPrewarmOnReset(true)).
    std::optional<bool> prewarm;
};

// Builds a model from a parsed model file. Throws std::runtime_error naming the fault for anything
// malformed, unsupported or out of range; never returns empty.
std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, DspLoadOptions options = {});

namespace detail
{
// The recursive entry used by containers for their nested models: the same checks as get_dsp,
// prewarm flag left at its default. `where` prefixes error messages.
std::unique_ptr<DSP> loadNested(const nlohmann::json& model, const std::string& where);
} // namespace detail
} // namespace nam
