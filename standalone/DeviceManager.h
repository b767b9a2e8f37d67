#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace standalone
{
// The application's device manager: the framework's, with ALSA's lists as a player reads them
// (AlsaDeviceType) and JACK through the libjack chosen for this desktop (JackLibrary). On Windows
// the framework's own types, WASAPI and DirectSound.
class DeviceManager final : public juce::AudioDeviceManager
{
public:
    // The type to open by itself: JACK where a JACK server answers and the user runs it as such
    // (jackd, or PipeWire's JACK when started through pw-jack), else the first type with devices.
    // Empty: the framework's own choice.
    juce::String preferredType();

protected:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
} // namespace standalone
