#include "editor/RackStyle.h"

namespace rackui
{
RackStyle::~RackStyle() = default;

juce::Slider::SliderLayout RackStyle::getSliderLayout(juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout(slider);
    // y 28 (maximum) to 116 (minimum): the painted scale's outer marks, so a click lands the thumb
    // where the pointer is.
    if (slider.getSliderStyle() == juce::Slider::LinearVertical)
        layout.sliderBounds = {0, 28, slider.getWidth(), 88};
    return layout;
}
} // namespace rackui
