#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
// One message manager for the whole run: components, timers and images need it, and JUCE wants
// it created once per process rather than per test.
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace
