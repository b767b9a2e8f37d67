#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>

namespace standalone
{
// The audio device callback of the application: the framework's processor player behind a gate.
// Audio reaches the processor only while the user monitors and the view has found the route
// usable; every other block is silence, and the processor is not called at all, so its meters and
// tails stand still while muted.
//
// The flags are the only state shared with the message thread, so they are atomics and nothing
// here takes a lock of its own.
class Player final : public juce::AudioProcessorPlayer
{
public:
    Player();

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

    // Set by the view's route check: a device is open with an active input and an active output.
    std::atomic<bool> ready{false};
    // Set by "Monitor", cleared by "Mute", by page switches and by any device start or stop.
    std::atomic<bool> live{false};
    // Bumped on every device start and stop so the view can discard a route check that raced one.
    std::atomic<std::int32_t> generation{0};
    // Between a device's start and its stop. A device can stop on its own (an audio server that
    // quits closes it from the server's thread) while the device manager still holds it.
    std::atomic<bool> running{false};
    // Written only before the base player delivers blocks for the started device.
    double rate = 48000.0;
    // Every sample the device has asked for, muted or not: the pace of a device is judged by it.
    std::atomic<std::uint64_t> samplesDelivered{0};
    // The device reported an error; the follower takes it.
    std::atomic<bool> deviceFailed{false};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Player)
};
} // namespace standalone
