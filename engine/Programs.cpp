// The parameter layout, the factory programs and the two ways the rig sets parameters.

#include "engine/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout MirelithProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (int r = 0; r < mire::numParameters; ++r)
    {
        const auto& spec = mire::specs[(size_t) r];
        const float defaultValue = mire::defaultValue(r);
        const juce::ParameterID id{spec.id, 1};

        if (spec.kind == mire::ampChannel || spec.kind == mire::cabinet)
        {
            // A choice parameter stores a position in its name list, so the default is cast to an
            // index.
            result.add(std::make_unique<juce::AudioParameterChoice>(id, spec.name, mire::valueNames(r),
                                                                    (int) defaultValue));
        }
        else if (spec.kind == mire::toggle)
        {
            result.add(std::make_unique<juce::AudioParameterBool>(id, spec.name, defaultValue > 0.5f));
        }
        else
        {
            // The kind is the index into this table, so the kinds that reach this branch must
            // number 0 to 3.
            static constexpr float steps[] = {0.1f, 1.0f, 1.0f, 0.001f};
            juce::NormalisableRange<float> range(spec.min, spec.max, steps[spec.kind], 1.0f, false);
            range.skew = mire::skewFor(r);
            // Both lambdas capture the row by value because they outlive the loop that creates
            // them.
            const auto attributes =
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction([r](float v, int) { return mire::valueToText(r, v); })
                    .withValueFromStringFunction([r](const juce::String& t) { return mire::textToValue(r, t); });
            result.add(std::make_unique<juce::AudioParameterFloat>(id, spec.name, range, defaultValue, attributes));
        }
    }
    return result;
}

int MirelithProcessor::getNumPrograms() { return mire::numPresets; }

int MirelithProcessor::getCurrentProgram() { return currentProgram.load(); }

void MirelithProcessor::setCurrentProgram(int index)
{
    // As unsigned, -1 becomes a huge number, so one comparison rejects negative and too large
    // indices and leaves every setting alone.
    if ((unsigned) index >= (unsigned) mire::numPresets)
        return;
    const auto& preset = mire::bank[(size_t) index];
    // Rows from numPresetRows on keep their values across a program change. Listeners are notified
    // inside each call, so one that runs mid-loop sees new and old settings mixed.
    for (int r = 0; r < mire::numPresetRows; ++r)
    {
        auto* p = parameterObjects[(size_t) r];
        p->setValueNotifyingHost(p->convertTo0to1(preset.values[(size_t) r]));
    }
    // After the values, so a reader that sees the new program also sees its settings.
    currentProgram.exchange(index);
}

const juce::String MirelithProcessor::getProgramName(int index)
{
    if ((unsigned) index >= (unsigned) mire::numPresets)
        return {};
    return mire::bank[(size_t) index].name;
}

// Names come from the fixed bank, so a rename is ignored.
void MirelithProcessor::changeProgramName(int, const juce::String&) {}

void MirelithProcessor::change(int r, float value, bool gesture)
{
    if ((unsigned) r >= (unsigned) mire::numParameters)
        return;
    auto* p = parameterObjects[(size_t) r];
    const float normalised = p->convertTo0to1(value);
    // The row check returns before this point, so each begin is matched by its end. Hosts use the
    // pair to group the change as one touch when recording automation.
    if (gesture)
        p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    if (gesture)
        p->endChangeGesture();
}

bool MirelithProcessor::edited() const
{
    const int program = juce::jlimit(0, mire::numPresets - 1, currentProgram.load());
    const auto& preset = mire::bank[(size_t) program];
    // The tolerance absorbs rounding from the trip through the normalised range yet stays below
    // the finest step of 0.001: against a preset value of 0.5, 0.5004 counts as unedited and 0.501
    // as edited.
    for (int r = 0; r < mire::numPresetRows; ++r)
        if (std::abs(parameterValue(r) - preset.values[(size_t) r]) > 0.0005f)
            return true;
    return false;
}

void MirelithProcessor::settleDiscreteValues()
{
    // A switch keeps the normalised value it was last written (a host's 0.3 reads as off), and a
    // restore that finds the plain value already in place writes nothing, so a host that asks
    // afterwards would read 0.3 where the state said off. The exact value for what the parameter
    // holds, with the host told; continuous parameters hold a plain value and are left alone.
    for (int r = 0; r < mire::numParameters; ++r)
    {
        auto* p = parameterObjects[(size_t) r];
        if (!p->isDiscrete())
            continue;
        const float exact = p->convertTo0to1(parameterValue(r));
        if (p->getValue() != exact)
            p->setValueNotifyingHost(exact);
    }
}
