#include "standalone/DeviceManager.h"

#include "standalone/AlsaDevices.h"
#include "standalone/JackLibrary.h"

namespace standalone
{
void DeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // Before the framework's JACK type opens libjack by name.
    jackLibrary();
    if (auto alsa = AlsaDeviceType::create())
        types.add(alsa.release());
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add(jack);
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
