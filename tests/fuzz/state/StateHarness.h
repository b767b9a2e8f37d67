#pragma once

// The promises of setStateInformation, checked from outside for one arbitrary input. Shared by the
// libFuzzer target and by the unit tests that replay its regression inputs.
//
// - An input the processor must refuse (see mustRefuse) changes nothing at all.
// - After any other input every parameter is finite and inside its range, the program index
//   is one of the bank's, the saved state holds every parameter's value as it plays and restores
//   to itself byte for byte (in the same processor and in another one), and the chain keeps
//   producing finite, clipped audio.

#include "engine/PluginProcessor.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// Inputs the processor has to refuse, told apart without the framework's XML reader (which some of
// them crash or hang) and without its unwrapping: not the framework's XML wrapper (the magic
// 0x21324356, then a positive text length, both little-endian), malformed UTF-8, a document type
// declaration, or a document whose first element is plainly not MIRELITH in any letter case.
// Anything this cannot decide counts as acceptable; the checks below then hold either way.
inline bool mustRefuse(const void* data, size_t size)
{
    if (data == nullptr || size <= 8)
        return true;
    const auto* b = static_cast<const unsigned char*>(data);
    const auto word = [b](size_t at) {
        return (std::uint32_t) b[at] | (std::uint32_t) b[at + 1] << 8 | (std::uint32_t) b[at + 2] << 16 |
               (std::uint32_t) b[at + 3] << 24;
    };
    if (word(0) != 0x21324356u)
        return true;
    const auto length = (std::int32_t) word(4);
    if (length <= 0)
        return true;
    // The framework's text ends at the declared length or the first zero byte.
    const char* text = reinterpret_cast<const char*>(b + 8);
    size_t n = std::min(size - 8, (size_t) length);
    if (const void* zero = std::memchr(text, 0, n))
        n = (size_t) (static_cast<const char*>(zero) - text);
    if (!juce::CharPointer_UTF8::isValidString(text, (int) n))
        return true;
    const std::string_view doc(text, n);
    if (doc.find("<!DOCTYPE") != std::string_view::npos)
        return true;

    // The framework's white space is the blank and the codes 9 to 13, form feed among them.
    constexpr const char* blank = " \t\n\v\f\r";
    size_t at = doc.find_first_not_of(blank);
    if (at != std::string_view::npos && doc.compare(at, 5, "<?xml") == 0)
    {
        const size_t close = doc.find("?>", at);
        if (close == std::string_view::npos)
            return false;
        at = doc.find_first_not_of(blank, close + 2);
    }
    if (at == std::string_view::npos || doc[at] != '<' || at + 1 >= n ||
        !std::isalpha((unsigned char) doc[at + 1]))
        return false;
    // The name ends where the framework's does, or sooner: at the first byte that is no ASCII
    // letter, digit or one of _-:. (a longer name could only be refused wrongly).
    size_t nameEnd = at + 1;
    while (nameEnd < n && (std::isalnum((unsigned char) doc[nameEnd]) || std::strchr("_-:.", doc[nameEnd]) != nullptr))
        ++nameEnd;
    if (nameEnd == n)
        return false;
    const juce::String name(doc.data() + at + 1, nameEnd - at - 1);
    // A prefixed name is compared without its namespace by the framework; left undecided here.
    return !name.containsChar(':') && !name.equalsIgnoreCase("MIRELITH");
}

class Harness
{
public:
    Harness()
    {
        for (auto* p : {&subject, &witness})
            p->prepareToPlay(48000.0, block);
        baseline = save(subject);
        // The witness starts somewhere else, so that restoring into it moves every parameter.
        witness.setCurrentProgram(3);
        for (int r = 0; r < mire::numParameters; ++r)
        {
            auto* param = witness.parameterObjects[(size_t) r];
            param->setValueNotifyingHost(param->getValue() < 0.5f ? 0.8f : 0.2f);
        }
        witnessBaseline = save(witness);
        baselineValues = values(subject);
    }

    // Puts the subject back to a new processor's settings, so every input meets the same one.
    void reset()
    {
        restore(subject, baseline);
        atBaseline = true;
    }

    // Restores `data` and checks everything above; returns what broke, or an empty string.
    std::string check(const void* data, size_t size)
    {
        // Right after reset() the subject's state is known; saving it again would only cost time.
        const auto before = atBaseline ? baseline : save(subject);
        const int programBefore = atBaseline ? 0 : subject.getCurrentProgram();
        const auto valuesBefore = atBaseline ? baselineValues : values(subject);
        atBaseline = false;
        const bool refuse = mustRefuse(data, size);

        subject.setStateInformation(data, (int) size);
        const auto after = save(subject);
        const bool unchanged =
            after == before && subject.getCurrentProgram() == programBefore && values(subject) == valuesBefore;

        if (refuse && !unchanged)
            return "a refused state changed the processor";
        // Nothing moved: there is nothing new to check (the unchanged state was checked already).
        if (unchanged)
            return {};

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
            for (int r = 0; r < mire::numParameters; ++r)
            {
                const auto* id = mire::specs[(size_t) r].id;
                const auto* child = xml->getChildByAttribute("id", id);
                if (child == nullptr || !child->hasAttribute("value"))
                    return std::string("the saved state holds no value for ") + id;
                // What was saved must be what plays, once the parameter has snapped it.
                const auto* param = subject.parameterObjects[(size_t) r];
                const float saved = param->convertFrom0to1(param->convertTo0to1((float) child->getDoubleAttribute("value")));
                if (saved != subject.parameterValue(r))
                    return std::string("the saved state's ") + id + " (" + std::to_string(saved) +
                           ") is not the value in use (" + std::to_string(subject.parameterValue(r)) + ")";
            }
        }
        else
            return "the processor saved a state it cannot read";

        restore(witness, witnessBaseline);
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
    juce::MemoryBlock baseline, witnessBaseline;
    std::array<float, mire::numParameters> baselineValues{};
    bool atBaseline = false;
    juce::AudioBuffer<float> audio{2, block};
    long clock = 0;
};
} // namespace statecheck
