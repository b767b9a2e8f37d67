#pragma once

// The parameter table and the factory preset bank. One table each, read everywhere: the row number
// of a parameter is its index in the processor's arrays, in presets, in the saved state and in the
// editor.

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace mire
{
// Kinds select the parameter class, its step and its text form.
enum Kind : int
{
    levelDb = 0,
    frequencyHz = 1,
    timeMs = 2,
    fraction = 3,
    toggle = 4,
    ampChannel = 5,
    cabinet = 6,
};

struct Spec
{
    const char* id;
    const char* name;
    int kind;
    float min;
    float max;
};

inline constexpr int numParameters = 42;
inline constexpr int numPresetRows = 37; // rows 0..36 belong to presets, 37..41 to the rig
inline constexpr int numPresets = 6;

extern const std::array<Spec, numParameters> specs;

struct Preset
{
    const char* name;
    const char* description;
    std::array<float, numPresetRows> values;
};

extern const std::array<Preset, numPresets> bank;

extern const std::array<const char*, 4> cabNames;
extern const std::array<const char*, 4> micNames;

// Row numbers by name, so the chain and the editor read as what they mean.
namespace row
{
inline constexpr int channel = 0, ch1vol = 1, ch2vol = 2, gain = 3, bass = 4, mid = 5, treble = 6,
                     presence = 7, resonance = 8, gateon = 9, gateth = 10, release = 11, boost = 12,
                     pregain = 13, prebass = 14, premid = 15, bright = 16, cab = 17, irlevel = 18,
                     lowcut = 19, highcut = 20, eq = 21, geq0 = 22, geq7 = 29, delay = 30, delayms = 31,
                     feedback = 32, echo = 33, reverb = 34, size = 35, space = 36, input = 37,
                     master = 38, power = 39, midi = 40, tuner = 41;
}

// The value a parameter takes in a new processor: preset 1 for the preset rows, fixed rig values
// for the rest.
float defaultValue(int row);

// The centre of travel of the three skewed rows, or 0 for a linear row.
float skewCentre(int row);

// Skew factor placing skewCentre(row) at the middle of the normalised travel (1 when linear).
float skewFor(int row);

// The name of each value of a switch or choice row, in value order (off/on, the two channels, the
// four cabinets); empty for the continuous rows.
juce::StringArray valueNames(int row);

// Text forms of the float kinds; the row alone decides the form.
juce::String valueToText(int row, float value);
// A value as the rack shows it or a player types it: a number, then optionally the row's unit in
// any case, spaces or not ("-3.5 dB", "9 kHz" or "9k", "310 ms", "30%"; a fraction's number is in
// percent, with the sign or without). Nothing when the text is anything else.
std::optional<float> valueFromText(int row, const juce::String& text);
// The same for a host's text box, which must give some value: otherwise its leading number, if any.
float textToValue(int row, const juce::String& text);

// Look a row up by its parameter id; -1 when there is none.
int findRow(const juce::String& id);
} // namespace mire
