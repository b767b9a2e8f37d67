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

TEST(Vst3Processor, AProgramIsAnnouncedValueByValue)
{
    Vst3Processor p;
    p.setCurrentProgram(4);
    Heard heard;
    for (auto* q : p.parameterObjects)
        q->addListener(&heard);
    p.answerHostWrites();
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
    p.setCurrentProgram(9);
    heard.values.clear();
    for (auto* q : p.parameterObjects)
        q->addListener(&heard);
    p.answerHostWrites();
    for (auto* q : p.parameterObjects)
        q->removeListener(&heard);
    EXPECT_TRUE(heard.values.empty());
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
