// The panel polls the processor instead of listening to it: 24 times a second it updates the tuner
// reading and the head's glow and repaints only what can have changed.

#include "editor/Panel.h"
#include "engine/PluginProcessor.h"
#include "engine/TunerNote.h"

#include <cmath>

namespace rackui
{
juce::String tunerNote(float frequency)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const auto [n, cents] = mire::nearestNote(frequency);
    const long octave = n / 12 - 1;
    return juce::String(names[((n % 12) + 12) % 12]) + juce::String((juce::int64) octave) + "    " +
           (cents > 0 ? "+" : "") + juce::String((juce::int64) cents) + " ct";
}
} // namespace rackui

int MirelithEditor::Panel::switchWord() const
{
    namespace row = mire::row;
    return (int) processor.parameterValue(row::cab) * 32 + (on(row::gateon) ? 16 : 0) + (on(row::boost) ? 8 : 0) +
           (on(row::eq) ? 4 : 0) + (on(row::delay) ? 2 : 0) + (on(row::reverb) ? 1 : 0);
}

void MirelithEditor::Panel::timerCallback()
{
    namespace row = mire::row;

    if (on(row::tuner))
    {
        const float f = processor.analyseTuner();
        if (f > 0.0f)
        {
            // Close to the shown note: settle gently. A real jump shows at once.
            shownFrequency = std::abs(f - shownFrequency) < 0.025f * f ? shownFrequency * 0.7f + f * 0.3f : f;
            tunerHold = 7;
        }
        else if (tunerHold > 0)
            --tunerHold;
        else
            shownFrequency = 0.0f;
    }
    else
        shownFrequency = 0.0f;

    const bool powered = on(row::power);
    const float target = powered ? std::min(0.75f * processor.outputLevel.load(), 0.36f) : 0.0f;
    const float next = glowLevel + (target - glowLevel) * 0.39f;
    if (std::abs(next - glowLevel) > 0.001f)
    {
        glowLevel = next;
        invalidate(rackui::headArea);
    }

    const int channel = (int) processor.parameterValue(row::channel);
    if (powered != seenPower || channel != seenChannel)
    {
        seenPower = powered;
        seenChannel = channel;
        invalidate(getLocalBounds());
    }

    invalidate(rackui::displayStrip);

    const int word = switchWord();
    if (word != seenSwitches)
    {
        seenSwitches = word;
        invalidate(rackui::lowerRack);
    }
}
