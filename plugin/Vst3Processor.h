#pragma once

// The processor as the VST3 client hosts it. A VST3 host keeps the normalised value it last wrote
// for every parameter, and the client does not answer a host's write; a switch or choice written
// an in-between value (0.3, which reads as off) would go on showing that value in the host, and
// come back that way after the host saves and restores. This answers such a write with the exact
// value of what the parameter now holds, and tells the host the values of a program it chose.

#include "engine/PluginProcessor.h"

#include <atomic>
#include <cstdint>

class Vst3Processor final : public MirelithProcessor,
                            private juce::AudioProcessorParameter::Listener,
                            private juce::AsyncUpdater,
                            private juce::Timer,
                            private juce::HighResolutionTimer
{
public:
    Vst3Processor();
    ~Vst3Processor() override;

    // A program the host chose through its program parameter, on a thread of its own: the client
    // passes the preset's values on with the next block, as the host's own doing, so a host's
    // preset stays unmodified (Ardour marks its preset modified for every value the plug-in sends
    // as an edit). A host that plays no block (its engine stopped) gets them as edits instead, once
    // a few frames have passed without one. A program chosen in the editor goes out as edits anyway.
    void setCurrentProgram(int index) override;

    using MirelithProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MirelithProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Ardour 7.3 configures a track's plug-in on its audio thread, in the cycle that first plays
    // it: processing stopped, deactivated, the buses rearranged, activated (which prepares) and
    // started again, just after it had done all that for the buses as announced. Preparing once
    // more for the same rate and block size, with nothing played since, would rebuild what is
    // already there at rest (the captures settled, the cabinets planned, the buffers touched):
    // milliseconds on the audio thread, against a few hundredths for a steady cycle.
    void prepareToPlay(double rate, int maximumBlockSize) override;

    // The rack editor, opened on the lower-rack page the last one of this instance was left on:
    // hosts close and make the editor again whenever its window closes (Ardour), and the LV2
    // and the app keep the page as long as the instance lives.
    juce::AudioProcessorEditor* createEditor() override;

    // Sends the host the exact value of every switch or choice it wrote an in-between value to.
    // Message thread; runs by itself soon after such a write.
    void answerHostWrites();

    // Any thread, the audio thread included (the client delivers a host's automation there): only
    // notes the row.
    void parameterValueChanged(int index, float normalised) override;

private:
    void parameterGestureChanged(int, bool) override {}
    void handleAsyncUpdate() override { answerHostWrites(); }
    void timerCallback() override;

    // The two meters as read-only parameters a host can show (VST3 has no output controls):
    // peaks in dBFS, written from a thread of their own, which the client sends to the host as
    // output values with the next block. Not in the saved state, not automatable.
    void hiResTimerCallback() override;

    std::atomic<std::uint64_t> offStep{0};
    std::atomic<std::uint64_t> blocksPlayed{0};
    std::atomic<std::uint64_t> blocksAtProgram{0};
    std::atomic<bool> programUnheard{false};
    int framesSinceProgram = 0; // message thread
    int rackPage = -1; // message thread: the page the last editor closed on, -1 before any
    double preparedRate = 0.0;
    int preparedBlock = 0;
    juce::AudioParameterFloat* inputMeter = nullptr;
    juce::AudioParameterFloat* outputMeter = nullptr;

public:
    static constexpr float meterFloor = -60.0f;
    // The meters' parameters, for tests.
    juce::AudioParameterFloat* inputMeterParameter() const noexcept { return inputMeter; }
    juce::AudioParameterFloat* outputMeterParameter() const noexcept { return outputMeter; }
    // One frame of the message thread's timer, as it runs by itself.
    void frame() { timerCallback(); }
    static constexpr int framesToWaitForABlock = 6;
    // One update of the meters, as the meter thread makes it.
    void updateMeters() { hiResTimerCallback(); }
};
