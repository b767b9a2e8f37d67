/*
 * Filters and renames the framework's ALSA device lists, then translates between the two sets of
 * names. create() reads ALSA's hints once into a map from framework name to PCM name, and each
 * scan uses it to drop converters while rebuilding two lists of shown and framework name pairs.
 * The name, index and opening calls work from those lists, so they find nothing until
 * scanForDevices() has run. Positions here can differ from the framework's, so indices are matched
 * through names, not passed on.
 */
#include "standalone/AlsaDevices.h"

#include <alsa/asoundlib.h>

namespace standalone
{
namespace
{
juce::String hint(void* entry, const char* field)
{
    // ALSA allocates this text with malloc and leaves it to the caller, hence the free below; the
    // String holds its own copy. A field the hint lacks comes back as null and ends as an empty
    // string.
    char* text = snd_device_name_get_hint(entry, field);
    auto result = juce::String::fromUTF8(text);
    ::free(text);
    return result;
}

// The names the framework gives ALSA's hints: the description with its line breaks as "; ", or
// the PCM name where there is none.
std::map<juce::String, juce::String> hintedIds()
{
    std::map<juce::String, juce::String> ids;
    void** hints = nullptr;
    // With no hints the map stays empty, and a scan then filters nothing.
    if (snd_device_name_hint(-1, "pcm", &hints) != 0 || hints == nullptr)
        return ids;
    for (void** entry = hints; *entry != nullptr; ++entry)
    {
        const auto id = hint(*entry, "NAME");
        auto name = hint(*entry, "DESC").replace("\n", "; ");
        if (name.isEmpty())
            name = id;
        // emplace keeps the first PCM when two share a description.
        if (id.isNotEmpty())
            ids.emplace(name, id);
    }
    snd_device_name_free_hint(hints);
    return ids;
}
} // namespace

bool isAlsaConverter(const juce::String& pcm)
{
    // Arguments after the colon don't count: "samplerate:x" and "samplerate_best" both match by
    // prefix.
    const auto base = pcm.upToFirstOccurrenceOf(":", false, false);
    for (const auto* prefix : {"lavrate", "samplerate", "speexrate", "usbstream"})
        if (base.startsWith(prefix))
            return true;
    // Whole names here, so a PCM called "jackbox" would stay listed.
    for (const auto* name : {"speex", "upmix", "vdownmix", "a52", "oss", "jack", "null"})
        if (base == name)
            return true;
    return false;
}

juce::String asInputName(const juce::String& name)
{
    // A name that already mentions an input is left whole, even if it also says "Output".
    if (name.containsIgnoreCase("input") || name.containsIgnoreCase("capture"))
        return name;
    return name.replace("Output", "Input").replace("output", "input").replace("Playback", "Capture")
        .replace("playback", "capture");
}

AlsaDeviceType::AlsaDeviceType(std::unique_ptr<juce::AudioIODeviceType> f, std::map<juce::String, juce::String> i)
    : juce::AudioIODeviceType(f->getTypeName()), framework(std::move(f)), ids(std::move(i))
{
    // The framework's list changes reach this type's own listeners through
    // audioDeviceListChanged().
    framework->addListener(this);
}

std::unique_ptr<AlsaDeviceType> AlsaDeviceType::create()
{
    std::unique_ptr<juce::AudioIODeviceType> framework(juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    if (framework == nullptr)
        return nullptr;
    return std::make_unique<AlsaDeviceType>(std::move(framework), hintedIds());
}

AlsaDeviceType::~AlsaDeviceType()
{
    // Runs before the members go, while the framework type still exists.
    framework->removeListener(this);
}

void AlsaDeviceType::scanForDevices()
{
    framework->scanForDevices();
    for (const bool input : {true, false})
    {
        auto& list = input ? inputs : outputs;
        list.clear();
        for (const auto& name : framework->getDeviceNames(input))
        {
            // A name without a known PCM is kept, as nothing marks it as a converter.
            const auto id = ids.find(name);
            if (id != ids.end() && isAlsaConverter(id->second))
                continue;
            list.push_back({input ? asInputName(name) : name, name});
        }
    }
}

juce::StringArray AlsaDeviceType::getDeviceNames(bool wantInputNames) const
{
    juce::StringArray names;
    for (const auto& entry : wantInputNames ? inputs : outputs)
        names.add(entry.shown);
    return names;
}

int AlsaDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    const auto& list = forInput ? inputs : outputs;
    const auto names = framework->getDeviceNames(forInput);
    // This index counts the unfiltered list: with one converter ahead of it, the framework's 1 is
    // 0 here.
    const int index = framework->getDefaultDeviceIndex(forInput);
    // The framework's default is ALSA's "default" where it is listed; a converter it would have
    // fallen back to is not listed here, so the first interface stands in.
    for (size_t i = 0; i < list.size(); ++i)
        if (juce::isPositiveAndBelow(index, names.size()) && list[i].framework == names[index])
            return static_cast<int>(i);
    return list.empty() ? -1 : 0;
}

int AlsaDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    const int index = framework->getIndexOfDevice(device, asInput);
    const auto names = framework->getDeviceNames(asInput);
    if (!juce::isPositiveAndBelow(index, names.size()))
        return -1;
    const auto& list = asInput ? inputs : outputs;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].framework == names[index])
            return static_cast<int>(i);
    return -1;
}

bool AlsaDeviceType::hasSeparateInputsAndOutputs() const
{
    return framework->hasSeparateInputsAndOutputs();
}

juce::String AlsaDeviceType::frameworkName(const juce::String& shown, bool input) const
{
    for (const auto& entry : input ? inputs : outputs)
        if (entry.shown == shown)
            return entry.framework;
    return {};
}

juce::AudioIODevice* AlsaDeviceType::createDevice(const juce::String& outputDeviceName,
                                                  const juce::String& inputDeviceName)
{
    const auto output = frameworkName(outputDeviceName, false), input = frameworkName(inputDeviceName, true);
    // One empty side is fine and opens the other alone; only two unknown or empty names give no
    // device.
    if (output.isEmpty() && input.isEmpty())
        return nullptr;
    return framework->createDevice(output, input);
}
} // namespace standalone
