// The 42 parameters and the six presets as published, written out here rather than read from the
// engine's own tables: identifier, name, class, range, step, default, skew centre, choices, and
// every preset value.

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace
{
// Decides which JUCE parameter class a row must have and, for the four float kinds, its step.
enum class Type
{
    level,     // float, step 0.1
    frequency, // float, step 1
    time,      // float, step 1
    fraction,  // float, step 0.001
    toggle,
    channel,
    cabinet,
};

// A row's position in the table is the parameter index it is checked against, so the order is part
// of what is tested.
struct Row
{
    const char* id;
    const char* name;
    Type type;
    // For a choice the value is the index of the entry, so the cabinet's initial 2 is the third
    // name. The limits are compared only for the float kinds.
    float min, max, initial;
    // Because 0 means linear, a skewed row whose midpoint is exactly 0 cannot be written in this
    // table.
    float centre; // value at the middle of the travel; 0 for a linear row
};

// clang-format off
const Row rows[] = {
    {"channel", "Channel", Type::channel, 0, 1, 0, 0},
    {"ch1vol", "High Gain Level", Type::level, -24, 12, -1, 0},
    {"ch2vol", "Modern Metal Level", Type::level, -24, 12, 0, 0},
    {"gain", "Gain", Type::level, -12, 12, 1, 0},
    {"bass", "Bass", Type::level, -12, 12, 0, 0},
    {"mid", "Mid", Type::level, -12, 12, 1, 0},
    {"treble", "Treble", Type::level, -12, 12, 1, 0},
    {"presence", "Presence", Type::level, -12, 12, 1, 0},
    {"resonance", "Depth", Type::level, -12, 12, 1, 0},
    {"gateon", "Gate", Type::toggle, 0, 1, 1, 0},
    {"gateth", "Threshold", Type::level, -90, -20, -58, 0},
    {"release", "Release", Type::time, 10, 240, 65, 70},
    {"boost", "Boost", Type::toggle, 0, 1, 1, 0},
    {"pregain", "Drive", Type::level, 0, 18, 2, 0},
    {"prebass", "Low Shelf", Type::level, -15, 3, -4, 0},
    {"premid", "Focus", Type::level, -6, 9, 1, 0},
    {"bright", "Bite", Type::level, -6, 9, 1, 0},
    {"cab", "Cabinet", Type::cabinet, 0, 3, 2, 0},
    {"irlevel", "Cab Blend", Type::fraction, 0, 1, 0.52f, 0},
    {"lowcut", "Low Cut", Type::frequency, 20, 220, 70, 0},
    {"highcut", "High Cut", Type::frequency, 3500, 20000, 10500, 9000},
    {"eq", "Graphic EQ", Type::toggle, 0, 1, 1, 0},
    {"geq0", "60 Hz", Type::level, -12, 12, -2, 0},
    {"geq1", "120 Hz", Type::level, -12, 12, 0, 0},
    {"geq2", "250 Hz", Type::level, -12, 12, -1, 0},
    {"geq3", "500 Hz", Type::level, -12, 12, 0, 0},
    {"geq4", "1 kHz", Type::level, -12, 12, 0, 0},
    {"geq5", "2 kHz", Type::level, -12, 12, 1, 0},
    {"geq6", "4 kHz", Type::level, -12, 12, -1, 0},
    {"geq7", "8 kHz", Type::level, -12, 12, -1, 0},
    {"delay", "Delay", Type::toggle, 0, 1, 0, 0},
    {"delayms", "Time", Type::time, 40, 850, 310, 0},
    {"feedback", "Feedback", Type::fraction, 0, 0.75f, 0.25f, 0},
    {"echo", "Delay Mix", Type::fraction, 0, 1, 0.13f, 0},
    {"reverb", "Reverb", Type::toggle, 0, 1, 0, 0},
    {"size", "Room Size", Type::fraction, 0, 1, 0.42f, 0},
    {"space", "Reverb Mix", Type::fraction, 0, 1, 0.08f, 0},
    {"input", "Input", Type::level, -24, 24, 0, 0},
    {"master", "Output", Type::level, -60, 12, -3, -6},
    {"power", "Power", Type::toggle, 0, 1, 1, 0},
    {"midi", "MIDI", Type::toggle, 0, 1, 0, 0},
    {"tuner", "Tuner", Type::toggle, 0, 1, 0, 0},
};

struct PresetRow
{
    const char* name;
    const char* description;
    // One value for each of rows 0 to 36, channel to space, in table order. A list that is too
    // short still compiles and ends in zeros, so new entries need counting.
    float values[37];
};

// The position is the program index. The first preset repeats the initial column of the rows
// above, so a change to a default usually concerns both tables.
const PresetRow presets[] = {
    {"Black Mass", "Heavy rhythm",
     {0, -1, 0, 1, 0, 1, 1, 1, 1, 1, -58, 65, 1, 2, -4, 1, 1, 2, 0.52f, 70, 10500, 1,
      -2, 0, -1, 0, 0, 1, -1, -1, 0, 310, 0.25f, 0.13f, 0, 0.42f, 0.08f}},
    {"Grave Bloom", "Slow breakdown",
     {0, -2, -1, 3, 1, -1, 0, 0, 2, 1, -54, 82, 1, 1, -2, 0, 1, 3, 0.72f, 57, 8800, 1,
      -1, 0, -2, 0, 1, 0, 0, -2, 0, 420, 0.28f, 0.12f, 0, 0.55f, 0.09f}},
    {"Ashen Halo", "Sustained lead",
     {0, -2, -1, 2, -1, 2, 1, 0, 0, 1, -66, 142, 1, 3, -3, 2, 0, 1, 0.42f, 86, 9200, 1,
      -3, -1, 0, 0, 1, 1, -1, -2, 1, 365, 0.31f, 0.16f, 1, 0.59f, 0.12f}},
    {"Deadweight", "Tight chugs",
     {1, -1, 0, -2, 1, 0, 1, 0, 1, 1, -50, 34, 1, 4, -7, 2, 1, 2, 0.68f, 71, 10400, 1,
      -2, 0, -2, 0, 1, 1, 0, -1, 0, 270, 0.25f, 0.12f, 0, 0.37f, 0.07f}},
    {"Razor Wire", "Fast picking",
     {1, -2, 0, -3, 0, 1, 1, 1, 0, 1, -52, 41, 1, 3, -6, 2, 1, 1, 0.57f, 84, 9800, 1,
      -3, 0, -1, 0, 1, 1, -1, -2, 0, 210, 0.23f, 0.12f, 0, 0.31f, 0.06f}},
    {"Fault Line", "Low-tuned riff",
     {1, -1, 0, 0, 0, 1, 0, 1, 1, 1, -55, 50, 1, 2, -5, 1, 2, 3, 0.62f, 61, 11100, 1,
      -1, 0, -2, -1, 0, 1, 1, 0, 0, 380, 0.28f, 0.15f, 0, 0.52f, 0.08f}},
};
// clang-format on

TEST(ParameterTable, EveryRowAsPublished)
{
    MirelithProcessor processor;
    const auto& params = processor.getParameters();
    // Asserted, because the loop runs over the processor's parameters while indexing the table,
    // and extra parameters would read past its end.
    ASSERT_EQ(params.size(), (int) std::size(rows));
    for (int r = 0; r < params.size(); ++r)
    {
        const auto& row = rows[r];
        SCOPED_TRACE(row.id);
        // The identifier and the conversion to real units are reached through this class rather
        // than the general parameter base.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[r]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), juce::String(row.id));
        // The argument is the longest length allowed, ample for these names, so none is cut short.
        EXPECT_EQ(p->getName(100), juce::String(row.name));
        EXPECT_EQ(p->getLabel(), juce::String());
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // The value in force in a fresh instance and the declared default are separate things; a
        // host resets to the second, so both have to agree with the table.
        EXPECT_NEAR(processor.parameterValue(r), row.initial, 1e-5f);
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), row.initial, 1e-5f);

        switch (row.type)
        {
        case Type::toggle:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr);
            break;
        case Type::channel:
        case Type::cabinet:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
            ASSERT_NE(choice, nullptr);
            const juce::StringArray expected = row.type == Type::channel
                                                   ? juce::StringArray{"High Gain", "Modern Metal"}
                                                   : juce::StringArray{"Original", "V30 2x12", "Oversize 4x12", "V30 4x12"};
            // The order matters as much as the names: saved values and presets refer to a choice
            // by its index, so swapping two entries would change what they select.
            EXPECT_EQ(choice->choices, expected);
            break;
        }
        case Type::level:
        case Type::frequency:
        case Type::time:
        case Type::fraction:
        {
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(p), nullptr);
            const auto& range = p->getNormalisableRange();
            EXPECT_FLOAT_EQ(range.start, row.min);
            EXPECT_FLOAT_EQ(range.end, row.max);
            // Frequency and time rows share the step of 1.
            const float step = row.type == Type::level      ? 0.1f
                               : row.type == Type::fraction ? 0.001f
                                                            : 1.0f;
            EXPECT_FLOAT_EQ(range.interval, step);
            // A symmetric skew would bend the travel around its middle, which is a different law
            // from the one the centre value describes.
            EXPECT_FALSE(range.symmetricSkew);
            // A skewed row is judged by the value at half travel, not by the exponent. The
            // tolerance is a thousandth of the range: for highcut, 16.5 Hz around 9000.
            if (row.centre == 0.0f)
                EXPECT_FLOAT_EQ(range.skew, 1.0f);
            else
                EXPECT_NEAR(range.convertFrom0to1(0.5f), row.centre, 1e-3f * (row.max - row.min));
        }
        }
    }
}

TEST(PresetBank, EveryPresetAsPublished)
{
    MirelithProcessor processor;
    ASSERT_EQ(processor.getNumPrograms(), (int) std::size(presets));
    // Moves a rig control off its default of -3, so a preset load that touches or resets it is
    // noticed below.
    processor.change(mire::row::master, -20.0f, false);
    for (int index = 0; index < (int) std::size(presets); ++index)
    {
        const auto& preset = presets[index];
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(processor.getProgramName(index), juce::String(preset.name));
        // The description is read straight from the engine's bank, and the text is compared rather
        // than the pointers.
        EXPECT_STREQ(mire::bank[(size_t) index].description, preset.description);
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), index);
        // Loading must leave the preset unedited, even though the output level was changed by hand
        // beforehand.
        EXPECT_FALSE(processor.edited());
        // Stops before the last five rows (input, master, power, midi, tuner), which presets do
        // not hold. At the high cut's size neighbouring floats lie about 0.001 apart, so a
        // tolerance of 1e-4 demands the exact value there.
        for (int r = 0; r < 37; ++r)
            EXPECT_NEAR(processor.parameterValue(r), preset.values[r], 1e-4f) << rows[r].id;
        // The rig rows are never a preset's.
        EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::master), -20.0f);
        // Power was never changed here, so it must still be at its default of on.
        EXPECT_EQ(processor.parameterValue(mire::row::power), 1.0f);
    }
}
} // namespace
