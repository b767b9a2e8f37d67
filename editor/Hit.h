#pragma once

// A transparent click area over a key, switch or display that the panel paints itself. It adds
// nothing to the picture but an amber outline while hovered, pressed or focused.

#include <juce_gui_basics/juce_gui_basics.h>

namespace rackui
{
class Hit : public juce::Button
{
public:
    Hit(const juce::String& caption, int page);
    ~Hit() override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    int page;
};
} // namespace rackui
