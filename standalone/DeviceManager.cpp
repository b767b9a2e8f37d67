#include "standalone/DeviceManager.h"

#include "standalone/JackLibrary.h"

#if !JUCE_WINDOWS
#include "standalone/AlsaDevices.h"
#endif

namespace standalone
{
void DeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
#if JUCE_WINDOWS
    // Windows' own types as the framework makes them: WASAPI (shared, exclusive, low latency) and
    // DirectSound.
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
#else
    // Before the framework's JACK type opens libjack by name.
    jackLibrary();
    if (auto alsa = AlsaDeviceType::create())
        types.add(alsa.release());
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add(jack);
#endif
}

juce::String DeviceManager::preferredType()
{
    const auto& jack = jackLibrary();
    if (jack.pipewire && !jack.askedFor)
        return {};
    for (auto* type : getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK" && !type->getDeviceNames(false).isEmpty())
            return type->getTypeName();
    return {};
}
} // namespace standalone
