// The VST3 side of the processor on its own: what it answers a host, and that noting a host's
// write costs the audio thread neither a lock nor an allocation.

#include "editor/Panel.h"
#include "plugin/Vst3Processor.h"
#include "stress/RealtimeWatch.h"

#include <memory>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
struct Heard final : juce::AudioProcessorParameter::Listener
{
    std::vector<std::pair<int, float>> values;
    void parameterValueChanged(int index, float v) override { values.emplace_back(index, v); }
    void parameterGestureChanged(int, bool) override {}
};

TEST(Vst3Processor, NotingAHostWriteOnTheAudioThreadTakesNoLockAndNoAllocation)
{
    Vst3Processor p;
    stress::RealtimeCost cost{};
    // A thread of its own, as the host's audio thread is (this one is the message thread).
    std::thread audio([&] {
        stress::RealtimeWatch watch;
        p.parameterValueChanged(mire::row::gateon, 0.3f);
        p.parameterValueChanged(mire::row::channel, 0.6f);
        p.parameterValueChanged(mire::row::cab, 0.5f);
        p.parameterValueChanged(mire::row::gain, 0.123f);
        cost = watch.stop();
    });
    audio.join();
    EXPECT_EQ(cost.allocations, 0);
    if (stress::LockWatch::available())
    {
        EXPECT_EQ(cost.locks, 0);
    }
}

// What the VST3 side adds to a block (counting it, for the program's announcement) costs the
// audio thread neither a lock nor an allocation, nor does a prepare it skips.
TEST(Vst3Processor, ABlockAndARepeatedPrepareOnTheAudioThreadTakeNoLockAndNoAllocation)
{
    Vst3Processor p;
    p.setPlayConfigDetails(1, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> b(2, 256);
    b.clear();
    juce::MidiBuffer midi;
    stress::RealtimeCost cost{};
    std::thread audio([&] {
        stress::RealtimeWatch watch;
        p.prepareToPlay(48000.0, 256);
        for (int block = 0; block < 8; ++block)
        {
            p.processBlock(b, midi);
            p.processBlockBypassed(b, midi);
        }
        cost = watch.stop();
    });
    audio.join();
    EXPECT_EQ(cost.allocations, 0);
    if (stress::LockWatch::available())
    {
        EXPECT_EQ(cost.locks, 0);
    }
}

TEST(Vst3Processor, AnswersInBetweenSwitchAndChoiceWritesWithTheirExactValues)
{
    Vst3Processor p;
    auto* gate = p.parameterObjects[mire::row::gateon];
    auto* cab = p.parameterObjects[mire::row::cab];
    auto* gain = p.parameterObjects[mire::row::gain];
    gate->setValueNotifyingHost(0.3f);
    cab->setValueNotifyingHost(0.5f);
    gain->setValueNotifyingHost(0.123f);
    Heard heard;
    for (auto* q : p.parameterObjects)
        q->addListener(&heard);
    p.answerHostWrites();
    for (auto* q : p.parameterObjects)
        q->removeListener(&heard);
    EXPECT_EQ(gate->getValue(), 0.0f);
    // 0.5 of four choices is the third, "Oversize 4x12".
    const std::vector<std::pair<int, float>> expected{{mire::row::gateon, 0.0f}, {mire::row::cab, 2.0f / 3.0f}};
    EXPECT_EQ(heard.values, expected) << "a continuous control holds what it was written";
}

// A program chosen by the host on a thread of its own: the client passes its values on with the
// next block, so the plug-in sends them itself only to a host that plays none.
TEST(Vst3Processor, AProgramIsAnnouncedValueByValueToAHostThatPlaysNoBlock)
{
    Vst3Processor p;
    std::thread([&] { p.setCurrentProgram(4); }).join();
    Heard heard;
    for (auto* q : p.parameterObjects)
        q->addListener(&heard);
    for (int frame = 1; frame < Vst3Processor::framesToWaitForABlock; ++frame)
        p.frame();
    EXPECT_TRUE(heard.values.empty()) << "not before a block could have carried them";
    p.frame();
    for (auto* q : p.parameterObjects)
        q->removeListener(&heard);
    ASSERT_EQ(heard.values.size(), (size_t) mire::numPresetRows);
    for (int row = 0; row < mire::numPresetRows; ++row)
    {
        EXPECT_EQ(heard.values[(size_t) row].first, row);
        EXPECT_EQ(heard.values[(size_t) row].second,
                  p.parameterObjects[(size_t) row]->convertTo0to1(mire::bank[4].values[(size_t) row]));
    }
    // An index outside the bank changes nothing and announces nothing.
    std::thread([&] { p.setCurrentProgram(9); }).join();
    heard.values.clear();
    for (auto* q : p.parameterObjects)
        q->addListener(&heard);
    for (int frame = 0; frame < 2 * Vst3Processor::framesToWaitForABlock; ++frame)
        p.frame();
    for (auto* q : p.parameterObjects)
        q->removeListener(&heard);
    EXPECT_TRUE(heard.values.empty());
}

// Ardour marks its preset modified for every value a plug-in sends it as an edit: a factory
// preset chosen from its menu while it plays must read as unmodified.
TEST(Vst3Processor, AProgramThePlayingHostChoseIsNotSentBackAsEdits)
{
    Vst3Processor p;
    p.setPlayConfigDetails(1, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> b(2, 256);
    b.clear();
    juce::MidiBuffer midi;
    std::thread([&] { p.setCurrentProgram(2); }).join();
    p.processBlock(b, midi);
    Heard heard;
    for (auto* q : p.parameterObjects)
        q->addListener(&heard);
    for (int frame = 0; frame < 2 * Vst3Processor::framesToWaitForABlock; ++frame)
        p.frame();
    for (auto* q : p.parameterObjects)
        q->removeListener(&heard);
    EXPECT_TRUE(heard.values.empty());
    EXPECT_EQ(p.getCurrentProgram(), 2);
    EXPECT_FALSE(p.edited());
}

TEST(Vst3Processor, TheMetersAreReadOnlyParametersOutsideTheState)
{
    Vst3Processor p;
    p.setPlayConfigDetails(1, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    auto* in = p.inputMeterParameter();
    auto* out = p.outputMeterParameter();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(p.getParameters().size(), mire::numParameters + 2);
    EXPECT_FALSE(in->isAutomatable());
    EXPECT_EQ(in->getCategory(), juce::AudioProcessorParameter::inputMeter);
    EXPECT_EQ(out->getCategory(), juce::AudioProcessorParameter::outputMeter);

    juce::MemoryBlock before;
    p.getStateInformation(before);
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 256; ++i)
            b.setSample(0, i, 0.5f * std::sin(0.05f * (float) (block * 256 + i)));
        b.clear(1, 0, 256);
        p.processBlock(b, midi);
    }
    p.updateMeters();
    // The input meter shows the input stage's peak (the mono sum of a mono input is the input).
    EXPECT_NEAR(in->get(), 20.0f * std::log10(p.inputLevel.load()), 0.1f);
    EXPECT_GT(in->get(), -10.0f);
    EXPECT_GT(out->get(), Vst3Processor::meterFloor);
    juce::MemoryBlock after;
    p.getStateInformation(after);
    EXPECT_EQ(before, after) << "the meters are not part of the saved state";
}
// Hosts close the editor with its window and make a new one when it opens again (Ardour).
TEST(Vst3Processor, AnEditorMadeAgainOpensOnThePageTheLastOneWasLeftOn)
{
    Vst3Processor p;
    for (const int page : {0, 3, 1})
    {
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
            static_cast<MirelithEditor&>(*editor).setRack(page);
            p.editorBeingDeleted(editor.get());
        }
        std::unique_ptr<juce::AudioProcessorEditor> again(p.createEditor());
        EXPECT_EQ(static_cast<MirelithEditor&>(*again).panel->page, page);
        p.editorBeingDeleted(again.get());
    }
}
} // namespace
