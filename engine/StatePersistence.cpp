// Saved state: the parameter tree as XML with the program index and a format version, inside the
// framework's binary XML wrapper. Version 2 is current; anything else is read by the legacy path.

#include "engine/PluginProcessor.h"
#include "engine/StateGuard.h"

#include <algorithm>
#include <vector>

void MirelithProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = tree.copyState();
    // The tree misses values set behind its adapter's back (the channel a MIDI controller
    // switched on the audio thread); the state holds what the parameters hold.
    for (int r = 0; r < mire::numParameters; ++r)
    {
        auto child = state.getChildWithProperty("id", mire::specs[(size_t) r].id);
        if (child.isValid())
            child.setProperty("value", parameterValue(r), nullptr);
    }
    state.setProperty("factory", currentProgram.load(), nullptr);
    state.setProperty("schema", 2, nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

namespace
{
// "nan" parses as NaN, which no range clamp can bound; like any text that is no number it counts
// as 0, and the conversion never goes through the framework's overflowing one.
juce::var numberOrZero(const juce::var& value)
{
    return mire::leadingNumber(value.toString());
}

// The value a parameter ends up holding for `value`, as a double. The tree keeps a double that
// differs from a new one by less than the double epsilon, so the text a state was restored from
// would otherwise outlive the write-back below; and a value the parameter would move once more on
// the next restore would not restore to the same bytes. A fixed point of the parameter's own
// conversion settles both.
double settled(const juce::RangedAudioParameter& param, double value)
{
    auto v = (float) value;
    for (int i = 0; i < 4; ++i)
    {
        const float next = param.convertFrom0to1(param.convertTo0to1(v));
        if (next == v)
            break;
        v = next;
    }
    return (double) v;
}

// An element can reach the tree with two properties of one name: the XML reader keeps a repeated
// attribute twice (also one written without a blank after the previous value), and the tree reads
// "base64:x" as x. The tree would answer with one of them and the XML it writes would carry both;
// no state this processor writes has such an element. Checked here, on what the reader made of
// the text, rather than by a second reading of the text.
bool repeatsAPropertyName(const juce::ValueTree& tree)
{
    // Identifiers are pooled: one name, one address.
    std::vector<const void*> names;
    names.reserve((size_t) tree.getNumProperties());
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back(tree.getPropertyName(i).getCharPointer().getAddress());
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        return true;
    for (const auto& child : tree)
        if (repeatsAPropertyName(child))
            return true;
    return false;
}

int smallInteger(const juce::var& value)
{
    return (int) juce::jlimit(-1.0e6, 1.0e6, mire::leadingNumber(value.toString()));
}
} // namespace

void MirelithProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool MirelithProcessor::restoreState(const void* data, int sizeInBytes)
{
    if (!mire::isReadableState(data, sizeInBytes))
        return false;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName("MIRELITH"))
        return false;

    auto restored = juce::ValueTree::fromXml(*xml);
    if (!restored.isValid() || repeatsAPropertyName(restored))
        return false;

    if (smallInteger(restored.getProperty("schema", 0)) == 2)
    {
        // The parameter tree resets a parameter that has no child to its default; a state that
        // does not mention a parameter must leave it as it is, so it gets a child with its value.
        // A child without a value means the default, and is given it, so that the state written
        // next carries every value.
        for (int r = 0; r < mire::numParameters; ++r)
        {
            const auto* id = mire::specs[(size_t) r].id;
            // The framework takes a repeated parameter's last child; the earlier ones would only
            // be written out again with stale values.
            for (auto first = restored.getChildWithProperty("id", id);; first = restored.getChildWithProperty("id", id))
            {
                bool later = false;
                for (int c = restored.indexOf(first) + 1; c < restored.getNumChildren() && !later; ++c)
                    later = restored.getChild(c).getProperty("id").toString() == id;
                if (!later)
                    break;
                restored.removeChild(first, nullptr);
            }
            const auto& param = *parameterObjects[(size_t) r];
            auto child = restored.getChildWithProperty("id", id);
            if (!child.isValid())
            {
                juce::ValueTree fresh("PARAM");
                fresh.setProperty("id", id, nullptr);
                fresh.setProperty("value", settled(param, parameterValue(r)), nullptr);
                restored.appendChild(fresh, nullptr);
            }
            else if (!child.hasProperty("value"))
                child.setProperty("value", settled(param, mire::defaultValue(r)), nullptr);
            else
                child.setProperty("value", settled(param, (double) numberOrZero(child.getProperty("value"))), nullptr);
        }
        tree.replaceState(restored);
        // Write back what the parameters hold (snapped, clamped, in float), so that a state
        // restored and saved again is the same bytes however its values were spelled.
        for (int r = 0; r < mire::numParameters; ++r)
        {
            auto child = tree.state.getChildWithProperty("id", mire::specs[(size_t) r].id);
            if (child.isValid())
                child.setProperty("value", parameterValue(r), nullptr);
        }
        settleDiscreteValues();
        const int factory = juce::jlimit(0, mire::numPresets - 1, smallInteger(restored.getProperty("factory", 0)));
        currentProgram.exchange(factory);
        return true;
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
            p->setValueNotifyingHost(p->convertTo0to1((float) numberOrZero(child.getProperty("value"))));
        }
    }
    auto* cab = parameterObjects[(size_t) mire::row::cab];
    cab->setValueNotifyingHost(cab->convertTo0to1(0.0f));
    settleDiscreteValues();
    return true;
}

