/*
 * Builds the setup XML for a device type, then corrects the block size once a device is open. The
 * XML asks for fixed values without checking what the device offers, so the second step compares
 * the running block with the offered sizes and reopens the device only if they differ.
 */
#include "standalone/PlayerDefaults.h"

#include "standalone/JackInput.h"

#include <memory>

namespace standalone
{
int preferredBufferSize(const juce::Array<int>& sizes, int current)
{
    if (sizes.contains(256))
        return 256;
    // Zero means nothing found yet. Sizes 64, 128 and 512 give 128; 32 and 64 alone leave zero, so
    // `current` is returned.
    int best = 0;
    for (int size : sizes)
        if (size >= 128 && (best == 0 || size < best))
            best = size;
    return best > 0 ? best : current;
}

std::unique_ptr<juce::XmlElement> playerSetup(juce::AudioDeviceManager& manager, const juce::String& typeName,
                                              const std::vector<juce::String>& jackPorts, PlayerDefaults& found)
{
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : manager.getAvailableDeviceTypes())
        if (t->getTypeName() == typeName)
            type = t;
    if (type == nullptr)
        return nullptr;
    const auto outputs = type->getDeviceNames(false), inputs = type->getDeviceNames(true);
    if (outputs.isEmpty() && inputs.isEmpty())
        return nullptr;

    auto xml = std::make_unique<juce::XmlElement>("DEVICESETUP");
    xml->setAttribute("deviceType", typeName);
    // A default index of -1 becomes 0, the first name. If just one of the lists is empty, its name
    // comes out empty.
    xml->setAttribute("audioOutputDeviceName", outputs[juce::jmax(0, type->getDefaultDeviceIndex(false))]);
    xml->setAttribute("audioInputDeviceName", inputs[juce::jmax(0, type->getDefaultDeviceIndex(true))]);
    // The framework keeps the device's own where it does not offer these.
    xml->setAttribute("audioDeviceRate", 48000.0);
    xml->setAttribute("audioDeviceBufferSize", 256);

    // Reset only after the early returns, so a null result leaves the caller's value untouched.
    found = {};
    if (typeName == "JACK")
    {
        const auto input = chooseJackInput(jackPorts, JUCE_JACK_CLIENT_NAME);
        found.onlyMonitorInputs = input.onlyMonitors;
        // Replaces the default input set above. In the mask below, channel 2 gives "100", while a
        // negative channel gives "0", selecting no input.
        xml->setAttribute("audioInputDeviceName", input.client);
        // One bit per channel, highest first, as the framework writes them.
        xml->setAttribute("audioDeviceInChans", input.channel >= 0 ? "1" + juce::String::repeatedString("0", input.channel)
                                                                   : juce::String("0"));
    }
    return xml;
}

void refineBufferSize(juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() == "JACK")
        return;
    auto setup = manager.getAudioDeviceSetup();
    const auto wanted = preferredBufferSize(device->getAvailableBufferSizes(), device->getCurrentBufferSizeSamples());
    if (wanted == device->getCurrentBufferSizeSamples())
        return;
    const auto before = setup;
    setup.bufferSize = wanted;
    // The call returns an error text, empty on success.
    if (manager.setAudioDeviceSetup(setup, true).isNotEmpty())
        manager.setAudioDeviceSetup(before, true); // the device refused: back to what ran
}
} // namespace standalone
