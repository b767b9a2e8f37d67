// A channel switched by MIDI on the audio thread must reach the saved state and the host, however
// many switches came before it.

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// What a host sees: every parameter change it is told about, as (index, normalised value).
struct HostListener final : juce::AudioProcessorListener
{
    // Kept in order of arrival, so back() is the latest notice.
    std::vector<std::pair<int, float>> changes;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back(index, value);
    }
    // The base class declares this pure virtual, so it needs a body even though the test has no
    // use for it.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// What a host that listens on the parameter itself sees.
struct ParameterListener final : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged(int, float value) override { values.push_back(value); }
    void parameterGestureChanged(int, bool) override {}
};

// Runs one silent block with the controller event on its first sample. In these tests 127 selects
// channel 1, while 0 and 10 select channel 0.
void sendController80(MirelithProcessor& p, int value)
{
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 80, value), 0);
    p.processBlock(b, midi);
}

// Reads the channel out of the serialised state rather than from the processor. It returns -1 when
// the XML cannot be read or has no such entry, which no real channel value can equal.
float savedChannel(MirelithProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return -1.0f;
    for (const auto* child : xml->getChildIterator())
        if (child->getStringAttribute("id") == "channel")
            return (float) child->getDoubleAttribute("value", -1.0);
    return -1.0f;
}

struct MidiChannelMemory : ::testing::Test
{
    MirelithProcessor p;
    HostListener host;
    ParameterListener onParameter;
    void SetUp() override
    {
        p.prepareToPlay(48000, 64);
        // MIDI control is off by default, and controller 80 is meant to act only once it is on.
        p.change(mire::row::midi, 1.0f, false);
        // Listening starts after the set-up changes, so those never enter the counts.
        p.addListener(&host);
        p.parameterObjects[(size_t) mire::row::channel]->addListener(&onParameter);
    }
    void TearDown() override
    {
        // The listeners are declared after the processor and so are destroyed before it; removing
        // them here keeps it from holding dangling pointers.
        p.parameterObjects[(size_t) mire::row::channel]->removeListener(&onParameter);
        p.removeListener(&host);
    }
    int channelNotices() const
    {
        int n = 0;
        for (const auto& c : host.changes)
            n += c.first == mire::row::channel ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F(MidiChannelMemory, EverySwitchIsSavedAfterTheRelay)
{
    // The channel starts at 0, so each of the four entries is a real change, and the repeats show
    // that the relay works more than once.
    const struct
    {
        int controller;
        float channel;
    } switches[] = {{127, 1.0f}, {0, 0.0f}, {127, 1.0f}, {0, 0.0f}};
    for (const auto& s : switches)
    {
        sendController80(p, s.controller);
        EXPECT_EQ(p.parameterValue(mire::row::channel), s.channel); // in force at once
        // Stands for the step outside the audio thread that passes the switch on; the check above
        // shows that the sound does not wait for it.
        p.publishMidiChannel();
        EXPECT_EQ(savedChannel(p), s.channel) << "after controller value " << s.controller;
    }
}

TEST_F(MidiChannelMemory, SaveBeforeTheRelayHoldsTheChannelInForce)
{
    sendController80(p, 127);
    p.publishMidiChannel();
    // Channel 1 has been relayed and this return to 0 has not, so a save taken from the last
    // relayed value would give 1.
    sendController80(p, 0);
    EXPECT_EQ(savedChannel(p), 0.0f);
    MirelithProcessor other;
    juce::MemoryBlock block;
    p.getStateInformation(block);
    other.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_EQ(other.parameterValue(mire::row::channel), 0.0f);
}

TEST_F(MidiChannelMemory, HostHearsOncePerSwitch)
{
    sendController80(p, 127);
    p.publishMidiChannel();
    // Asserted, because back() on an empty list would be undefined.
    ASSERT_EQ(channelNotices(), 1);
    EXPECT_EQ(host.changes.back().second, 1.0f);

    sendController80(p, 0);
    p.publishMidiChannel();
    ASSERT_EQ(channelNotices(), 2);
    EXPECT_EQ(host.changes.back().second, 0.0f);

    // Nothing new: a relay, a save or a controller repeating the channel in force tells nobody.
    p.publishMidiChannel();
    // Called only for its possible side effects: saving must not send a notice.
    savedChannel(p);
    // Channel 0 is already in force, and 10 selects it again.
    sendController80(p, 10);
    p.publishMidiChannel();
    EXPECT_EQ(channelNotices(), 2);
    // Comparing the whole list also catches a notice sent twice or in the wrong order.
    EXPECT_EQ(onParameter.values, (std::vector<float>{1.0f, 0.0f}));
}
