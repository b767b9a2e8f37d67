#pragma once

// Puts a processor in one input and one output layout, as a host does before preparing it.

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace testsupport
{
inline void setLayout(MirelithProcessor& p, juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    ASSERT_TRUE(p.setBusesLayout(layout));
}
} // namespace testsupport
