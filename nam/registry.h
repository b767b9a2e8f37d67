#pragma once

// Architecture registry: each architecture's unit registers its configuration factory under the
// name used in the files' "architecture" key, from a static initialiser. The factories share one
// function type so that a program can keep every unit linked by taking their addresses
// (mire_nam_architectures in the processor does exactly that).

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam
{
class DSP;

// A parsed, validated configuration. create() checks the weight count against what the
// configuration needs (before reading any weight) and builds the model.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create(const std::vector<float>& weights, double sampleRate) = 0;
};

using ConfigFactory = std::unique_ptr<ModelConfig> (*)(const nlohmann::json& config, double sampleRate);

// Returns true so that it can initialise a namespace-scope constant; a second registration of a
// name replaces the first.
bool registerArchitecture(const std::string& name, ConfigFactory factory);
ConfigFactory findArchitecture(const std::string& name); // nullptr when unknown
std::vector<std::string> registeredArchitectures();

// The six factories of this library, in the order convnet, container, linear, lstm, sequential,
// wavenet (defined next to get_dsp, which therefore links every architecture).
extern const ConfigFactory builtInArchitectures[6];

namespace convnet { std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate); }
namespace container { std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate); }
namespace linear { std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate); }
namespace lstm { std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate); }
namespace sequential { std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate); }
namespace wavenet { std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate); }
} // namespace nam
