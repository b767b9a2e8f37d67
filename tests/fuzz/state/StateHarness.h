#pragma once

// The promises of setStateInformation, checked from outside for one arbitrary input. Shared by the
// libFuzzer target and by the unit tests that replay its regression inputs.
//
// - An input the processor must refuse (not the framework's XML wrapper, XML that does not parse,
//   a root element other than MIRELITH in any letter case) changes nothing at all.
// - After any accepted input every parameter is finite and inside its range, the program index
//   is one of the bank's, the saved state restores to itself byte for byte (in the same processor
//   and in another one), and the chain keeps producing finite, clipped audio.

#include "engine/PluginProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace statecheck
{
inline juce::MemoryBlock save(MirelithProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

inline void restore(MirelithProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// Whether the processor has to take this input: decoded here from the wrapper's layout (magic
// 0x21324356, then the text length, both little-endian, then UTF-8 text) rather than by asking the
// framework's own unwrapping, so a change there shows up as a disagreement.
inline bool acceptable(const void* data, size_t size)
{
    if (data == nullptr || size <= 8)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    const auto word = [b](size_t at) {
        return (std::uint32_t) b[at] | (std::uint32_t) b[at + 1] << 8 | (std::uint32_t) b[at + 2] << 16 |
               (std::uint32_t) b[at + 3] << 24;
    };
    if (word(0) != 0x21324356u)
        return false;
    const auto length = (std::int32_t) word(4);
    if (length <= 0)
        return false;
    const size_t textBytes = std::min(size - 8, (size_t) length);
    const auto xml = juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(b + 8), (int) textBytes));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase("MIRELITH");
}

class Harness
{
public:
    Harness()
    {
        for (auto* p : {&subject, &witness})
            p->prepareToPlay(48000.0, block);
        baseline = save(subject);
    }

    // Puts the subject back to a new processor's settings, so every input starts from the same place.
    void reset() { restore(subject, baseline); }

    // Restores `data` and checks everything above; returns what broke, or an empty string.
    std::string check(const void* data, size_t size)
    {
        const auto before = save(subject);
        const int programBefore = subject.getCurrentProgram();
        const auto valuesBefore = values(subject);
        const bool accept = acceptable(data, size);

        subject.setStateInformation(data, (int) size);
        const auto after = save(subject);

        if (!accept)
        {
            if (after != before || subject.getCurrentProgram() != programBefore || values(subject) != valuesBefore)
                return "a refused state changed the processor";
            return {};
        }

        for (int r = 0; r < mire::numParameters; ++r)
        {
            const auto& spec = mire::specs[(size_t) r];
            const float v = subject.parameterValue(r);
            const float normalised = subject.parameterObjects[(size_t) r]->getValue();
            if (!std::isfinite(v) || !(normalised >= 0.0f && normalised <= 1.0f))
                return std::string("parameter ") + spec.id + " is not a finite value in range: " + std::to_string(v);
            const float slack = 1.0e-4f * (spec.max - spec.min);
            if (v < spec.min - slack || v > spec.max + slack)
                return std::string("parameter ") + spec.id + " outside its range: " + std::to_string(v);
        }
        const int program = subject.getCurrentProgram();
        if (program < 0 || program >= mire::numPresets)
            return "program index outside the bank: " + std::to_string(program);

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary(after.getData(), (int) after.getSize()))
        {
            for (const auto& spec : mire::specs)
            {
                const auto* child = xml->getChildByAttribute("id", spec.id);
                if (child == nullptr || !child->hasAttribute("value"))
                    return std::string("the saved state holds no value for ") + spec.id;
            }
        }
        else
            return "the processor saved a state it cannot read";

        restore(witness, after);
        if (save(witness) != after)
            return "save, restore into another processor, save is not byte-identical";
        restore(subject, after);
        if (save(subject) != after)
            return "save, restore, save is not byte-identical";

        return play();
    }

private:
    static std::array<float, mire::numParameters> values(const MirelithProcessor& p)
    {
        std::array<float, mire::numParameters> v{};
        for (int r = 0; r < mire::numParameters; ++r)
            v[(size_t) r] = p.parameterValue(r);
        return v;
    }

    // One block through the restored settings: the audio thread is where a bad value would bite.
    std::string play()
    {
        const bool processing = subject.parameterValue(mire::row::power) > 0.5f ||
                                subject.parameterValue(mire::row::tuner) > 0.5f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                audio.setSample(ch, i, 0.5f * (float) std::sin(0.07 * (double) (clock + i)));
        clock += block;
        juce::MidiBuffer midi;
        subject.processBlock(audio, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float y = audio.getSample(ch, i);
                if (!std::isfinite(y) || (processing && std::abs(y) > 0.99f))
                    return "the restored settings produce bad audio: " + std::to_string(y);
            }
        return {};
    }

    static constexpr int block = 64;
    MirelithProcessor subject, witness;
    juce::MemoryBlock baseline;
    juce::AudioBuffer<float> audio{2, block};
    long clock = 0;
};
} // namespace statecheck
