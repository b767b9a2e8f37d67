/*
 * Builds a restricted device selector and searches its whole child tree for test buttons to hide.
 */
#include "standalone/SetupPage.h"

namespace standalone
{
namespace
{
void hideTestButtons(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        // The framework names the button through its translation table.
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == juce::translate("Test"))
            button->setVisible(false);
        hideTestButtons(*child);
    }
}
} // namespace

// Exactly one input, one or two outputs, MIDI inputs listed, no MIDI output, channels unpaired.
SetupPage::SetupPage(juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent(manager, 1, 1, 1, 2, true, false, false, false)
{
    hideTestButtons(*this);
}

void SetupPage::resized()
{
    juce::AudioDeviceSelectorComponent::resized();
    // A rebuild creates a new, visible button, so the constructor's pass does not last.
    hideTestButtons(*this);
}
} // namespace standalone
