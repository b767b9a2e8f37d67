/*
 * Checks the factory programs and change(), the call that writes one parameter by row. Loading a
 * program overwrites the sound rows but leaves the player's rig, such as master and input, alone,
 * and edited() tells whether the sound rows still match the program. A listener standing in for
 * the host counts gestures, to show which writes are wrapped in a begin and end pair.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Counts change gestures as a host would see them.
struct GestureCounter final : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

TEST(Programs, PresetFourSetsItsValuesAndLeavesTheRig)
{
    MirelithProcessor processor;
    // Written before the load, so a program that touched these rows would show up in the checks
    // below.
    processor.change(mire::row::master, -20.0f, false);
    processor.change(mire::row::input, 6.0f, false);
    processor.change(mire::row::midi, 1.0f, false);
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 3);
    EXPECT_FALSE(processor.edited());
    EXPECT_EQ(processor.parameterValue(mire::row::channel), 1.0f);
    EXPECT_EQ(processor.parameterValue(mire::row::cab), 2.0f);
    EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::gateth), -50.0f);
    EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::release), 34.0f);
    EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::master), -20.0f);
    EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::input), 6.0f);
    EXPECT_EQ(processor.parameterValue(mire::row::midi), 1.0f);
    EXPECT_EQ(processor.parameterValue(mire::row::power), 1.0f);
}

TEST(Programs, OutOfRangeIndicesAreIgnored)
{
    MirelithProcessor processor;
    processor.setCurrentProgram(2);
    // Indices count from 0 and there are six programs, so 6 is the first one past the end.
    for (const int index : {6, -1, 1000, std::numeric_limits<int>::min()})
    {
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), 2);
        EXPECT_FALSE(processor.edited());
        EXPECT_TRUE(processor.getProgramName(index).isEmpty());
    }
    EXPECT_EQ(processor.getNumPrograms(), 6);
    // Factory names are fixed: the rename has no effect and the old name is still returned.
    processor.changeProgramName(0, "Mine");
    EXPECT_EQ(processor.getProgramName(0), "Black Mass");
}

TEST(Programs, EditedFollowsPresetRowsOnly)
{
    MirelithProcessor processor;
    processor.setCurrentProgram(1);
    const float gain = processor.parameterValue(mire::row::gain);
    processor.change(mire::row::gain, gain + 0.1f, false);
    EXPECT_TRUE(processor.edited());
    // Putting the old value back clears the flag, so edited() reflects the present values and not
    // the fact that something was moved.
    processor.change(mire::row::gain, gain, false);
    EXPECT_FALSE(processor.edited());
    for (const int r : {mire::row::master, mire::row::input, mire::row::power, mire::row::midi, mire::row::tuner})
    {
        // Two writes, so that both kinds of row really move: the first flips a switch, the second
        // shifts a level by 7. On a switch the second write is held at the bottom of its range.
        processor.change(r, processor.parameterValue(r) > 0.5f ? 0.0f : 1.0f, false);
        processor.change(r, processor.parameterValue(r) - 7.0f, false);
        EXPECT_FALSE(processor.edited()) << mire::specs[(size_t) r].id;
    }
}

TEST(Programs, ChangeWrapsExactlyOneGestureWhenAsked)
{
    MirelithProcessor processor;
    GestureCounter counter;
    processor.addListener(&counter);
    processor.change(mire::row::cab, 3.0f, true);
    EXPECT_EQ(processor.parameterValue(mire::row::cab), 3.0f);
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);

    // Without the gesture flag the value still arrives, but both counts stay at 1.
    processor.change(mire::row::channel, 1.0f, false);
    EXPECT_EQ(processor.parameterValue(mire::row::channel), 1.0f);
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);

    // Preset loads send values but no gestures.
    processor.setCurrentProgram(4);
    EXPECT_EQ(counter.begins, 1);
    // The counter is destroyed before the processor, being declared after it, so it has to be
    // unregistered first.
    processor.removeListener(&counter);
}

TEST(Programs, ChangeSnapsAndClamps)
{
    MirelithProcessor processor;
    // Snapping takes 3.04 to 3.0. The tolerance allows for float rounding.
    processor.change(mire::row::gain, 3.04f, false);
    EXPECT_NEAR(processor.parameterValue(mire::row::gain), 3.0f, 1e-5f);
    // 99 is above the range and ends at the top, 12.
    processor.change(mire::row::gain, 99.0f, false);
    EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::gain), 12.0f);
    // Rows outside the table must return without touching any parameter; the test passes if both
    // calls come back.
    processor.change(-1, 1.0f, true);   // ignored
    processor.change(42, 1.0f, true);   // ignored
}
} // namespace
