#pragma once

// The panel's look-and-feel: the framework's dark scheme, with the faders' travel fixed to the band
// their painted scale shows, and the preset menu's colours set by the panel.

#include <juce_gui_basics/juce_gui_basics.h>

namespace rackui
{
class RackStyle : public juce::LookAndFeel_V4
{
public:
    RackStyle() = default;
    ~RackStyle() override;

    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;
};
} // namespace rackui
