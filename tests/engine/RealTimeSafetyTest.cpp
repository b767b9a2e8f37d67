/*
 * Counts heap allocations inside the audio callback while parameters, programs, MIDI, block size
 * and bypass keep changing around it. Each of the 160 rounds makes its changes first, then opens
 * an allocation scope around a single process call and adds up what it saw. The total must be zero
 * for every rate, block and layout in the table.
 */
#include "engine/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct RtCase
{
    double rate;
    // Block size promised to prepareToPlay; the blocks actually sent are often larger.
    int prepared;
    int layoutOut;
};

void PrintTo(const RtCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, block " << c.prepared << ", " << (c.layoutOut == 1 ? "mono" : "stereo") << " out";
}

class ProcessBlockAllocations : public ::testing::TestWithParam<RtCase>
{
};

// Everything a host or the editor does between blocks, while the audio callback itself is counted.
TEST_P(ProcessBlockAllocations, NoneWhileEverythingChanges)
{
    const auto& c = GetParam();
    MirelithProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(c.layoutOut == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(c.rate, c.prepared);

    // The fixed seed makes each run repeat the same sequence, so a failure can be reproduced.
    std::mt19937 random(11);
    juce::AudioBuffer<float> buffer(2, 4096);
    juce::MidiBuffer midi;
    long long allocations = 0;
    for (int block = 0; block < 160; ++block)
    {
        // From 1 to 3000 samples, which exceeds even the largest prepared size of 1024, so
        // oversized blocks are covered too.
        const int n = 1 + (int) (random() % 3000);
        // The last argument keeps the 4096 samples already allocated and only changes the visible
        // length.
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample(0, i, 0.3f * std::sin(0.02f * (float) (block * 4096 + i)));
        midi.clear();
        if (block % 7 == 3)
        {
            p.change(mire::row::midi, 1.0f, false);
            // Blocks 3, 10, 17 and so on are odd and even by turns, so the controller alternates
            // between 127 and 0.
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 80, block % 2 ? 127 : 0), 0);
        }
        switch (block % 9)
        {
            case 1: p.setCurrentProgram((int) (random() % 6)); break;
            case 2: p.change(mire::row::channel, (float) (random() % 2), true); break;
            case 4: p.change(mire::row::tuner, (float) (random() % 2), true); break;
            case 5: p.change(mire::row::cab, (float) (random() % 4), true); break;
            // Any of 42 rows with a value from -50 to 49, often outside the row's range.
            case 6: p.change((int) (random() % 42), (float) (random() % 100) - 50.0f, false); break;
            case 8: p.change(mire::row::power, (float) (random() % 2), true); break;
            default: break;
        }
        // Now and then a stretch under the host's own bypass, in and out of its crossfades.
        const bool hostBypassed = (block / 11) % 3 == 1;
        // Opened after the changes above, so whatever they allocate is not counted.
        const testsupport::AllocationScope scope;
        if (hostBypassed)
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        // Read before the tuner analysis, since the scope stays open until the end of the round.
        allocations += scope.allocations();
        if (block % 20 == 0)
            p.analyseTuner(); // the message thread's side of the tuner, outside the count
    }
    EXPECT_EQ(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ProcessBlockAllocations,
                         ::testing::Values(RtCase{48000, 512, 2}, RtCase{44100, 256, 2}, RtCase{96000, 1024, 1},
                                           RtCase{22050, 32, 2}, RtCase{192000, 64, 2}),
                         [](const ::testing::TestParamInfo<RtCase>& p) {
                             return "Hz" + testnames::number(p.param.rate) + "_Block" + std::to_string(p.param.prepared)
                                    + (p.param.layoutOut == 1 ? "_Mono" : "_Stereo");
                         });
} // namespace
