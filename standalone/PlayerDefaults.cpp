#include "standalone/PlayerDefaults.h"

#include "standalone/JackInput.h"

namespace standalone
{
double preferredSampleRate(const juce::Array<double>& rates, double current)
{
    return rates.contains(48000.0) ? 48000.0 : current;
}

int preferredBufferSize(const juce::Array<int>& sizes, int current)
{
    if (sizes.contains(256))
        return 256;
    int best = 0;
    for (int size : sizes)
        if (size >= 128 && (best == 0 || size < best))
            best = size;
    return best > 0 ? best : current;
}

PlayerDefaults applyPlayerDefaults(juce::AudioDeviceManager& manager,
                                   const std::function<std::vector<juce::String>()>& jackPorts)
{
    PlayerDefaults result;
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return result;

    auto setup = manager.getAudioDeviceSetup();
    auto wanted = setup;
    if (device->getTypeName() == "JACK")
    {
        const auto input = chooseJackInput(jackPorts ? jackPorts() : std::vector<juce::String>{}, JUCE_JACK_CLIENT_NAME);
        result.onlyMonitorInputs = input.onlyMonitors;
        wanted.inputDeviceName = input.client;
        wanted.inputChannels.clear();
        if (input.channel >= 0)
            wanted.inputChannels.setBit(input.channel);
        wanted.useDefaultInputChannels = false;
    }
    else
    {
        wanted.sampleRate = preferredSampleRate(device->getAvailableSampleRates(), device->getCurrentSampleRate());
        wanted.bufferSize = preferredBufferSize(device->getAvailableBufferSizes(), device->getCurrentBufferSizeSamples());
    }
    if (wanted == setup)
        return result;
    if (const auto error = manager.setAudioDeviceSetup(wanted, true); error.isNotEmpty())
        manager.setAudioDeviceSetup(setup, true); // the device refused: back to what ran
    return result;
}
} // namespace standalone
