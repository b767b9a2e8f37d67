#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>
#include <vector>

namespace standalone
{
// ALSA's device lists as a player reads them.
//
// The framework lists every PCM that ALSA's configuration describes, and with the plug-ins of
// libasound2-plugins installed that is a list of rate converters, Speex filters, up- and
// down-mixers, OSS emulation and a bridge into JACK among the interfaces: none of them is an
// audio interface, some never deliver a block, and the framework may open one by default. It also
// gives an input the description ALSA wrote for the output ("Default ALSA Output (...)"). This type
// wraps the framework's own ALSA type and shows its lists without the converters and with inputs
// named as inputs; the devices it opens are the framework's.
class AlsaDeviceType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    // `ids` maps the framework's device names to ALSA's PCM names (what `aplay -L` lists).
    AlsaDeviceType(std::unique_ptr<juce::AudioIODeviceType> framework, std::map<juce::String, juce::String> ids);
    // The framework's ALSA type and the PCM names of this machine's configuration.
    static std::unique_ptr<AlsaDeviceType> create();
    ~AlsaDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }
    // The framework's name of a shown one, or an empty string.
    juce::String frameworkName(const juce::String& shown, bool input) const;

    struct Entry
    {
        juce::String shown, framework;
    };
    std::unique_ptr<juce::AudioIODeviceType> framework;
    std::map<juce::String, juce::String> ids;
    std::vector<Entry> inputs, outputs;
};

// True for an ALSA PCM that is an ALSA plug-in converting or redirecting audio rather than an
// interface or a sound server: rate converters, Speex, up- and down-mix, AC-3 encoding, OSS
// emulation, the JACK bridge, the USB stream helper and the null device.
bool isAlsaConverter(const juce::String& pcm);
// How an input list names a PCM that ALSA described as an output.
juce::String asInputName(const juce::String& name);
} // namespace standalone
