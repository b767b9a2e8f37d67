#include "standalone/SetupPage.h"

namespace standalone
{
namespace
{
void hideTestButtons(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == "Test")
        {
            button->setVisible(false);
            button->setEnabled(false);
        }
        hideTestButtons(*child);
    }
}
} // namespace

SetupPage::SetupPage(juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent(manager, 1, 1, 1, 2, true, false, false, false)
{
    hideTestButtons(*this);
}

void SetupPage::resized()
{
    juce::AudioDeviceSelectorComponent::resized();
    hideTestButtons(*this);
}
} // namespace standalone
