#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace standalone
{
// The audio setup page: the framework's device selector, limited to what the amp can use.
//
// Channels are listed one by one, so the input list offers every input of the interface and always
// holds exactly one (a click on another input moves the choice there; the chosen one cannot be
// unticked); the amp takes a single guitar and would otherwise average two inputs. One or two
// outputs may be chosen.
//
// The framework's "Test" button is kept hidden: its tone is played by the device manager past the
// amp's output level and past muting, far louder than the amp at its launch level.
class SetupPage final : public juce::AudioDeviceSelectorComponent
{
public:
    explicit SetupPage(juce::AudioDeviceManager& manager);

    // The selector rebuilds its controls on every device change and lays them out afterwards.
    void resized() override;
};
} // namespace standalone
