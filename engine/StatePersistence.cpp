// Saved state: the parameter tree as XML with the program index and a format version, inside the
// framework's binary XML wrapper. Version 2 is current; anything else is read by the legacy path.

#include "engine/PluginProcessor.h"

void MirelithProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = tree.copyState();
    state.setProperty("factory", currentProgram.load(), nullptr);
    state.setProperty("schema", 2, nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void MirelithProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName("MIRELITH"))
        return;

    auto restored = juce::ValueTree::fromXml(*xml);
    if (!restored.isValid())
        return;

    if ((int) restored.getProperty("schema", 0) == 2)
    {
        // The parameter tree resets a parameter that has no child to its default; a state that
        // does not mention a parameter must leave it as it is, so it gets a child with its value.
        for (int r = 0; r < mire::numParameters; ++r)
        {
            const auto* id = mire::specs[(size_t) r].id;
            if (restored.getChildWithProperty("id", id).isValid())
                continue;
            juce::ValueTree param("PARAM");
            param.setProperty("id", id, nullptr);
            param.setProperty("value", parameterValue(r), nullptr);
            restored.appendChild(param, nullptr);
        }
        tree.replaceState(restored);
        const int factory = juce::jlimit(0, mire::numPresets - 1, (int) restored.getProperty("factory", 0));
        currentProgram.exchange(factory);
        return;
    }

    // States written before the format carried a version: match children by exact id, take only
    // those with a value, and fall back to the capture's own cabinet, which those states assumed.
    for (const auto& child : restored)
    {
        if (!child.hasProperty("value"))
            continue;
        const auto id = child.getProperty("id").toString();
        for (int r = 0; r < mire::numParameters; ++r)
        {
            if (id != mire::specs[(size_t) r].id)
                continue;
            auto* p = parameterObjects[(size_t) r];
            p->setValueNotifyingHost(p->convertTo0to1((float) child.getProperty("value")));
        }
    }
    auto* cab = parameterObjects[(size_t) mire::row::cab];
    cab->setValueNotifyingHost(cab->convertTo0to1(0.0f));
}

