/*
 * Gates the device's blocks: one goes on to the base player only while both flags, the channel
 * counts and the rate allow it, and otherwise the outputs are cleared. Start and stop shut the
 * gate and bump the generation before the base class acts, so a route check begun earlier can tell
 * its answer is stale. An error clears only `live` and leaves a flag to be collected.
 */
#include "standalone/Player.h"

namespace standalone
{
Player::Player() : juce::AudioProcessorPlayer(false) {}

void Player::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                              int numOutputs, int numSamples,
                                              const juce::AudioIODeviceCallbackContext& context)
{
    // A negative count, cast to unsigned, would add a huge number to the running total.
    samplesDelivered.fetch_add(static_cast<std::uint64_t>(juce::jmax(0, numSamples)), std::memory_order_relaxed);
    if (live.load() && numOutputs > 0 && numInputs > 0 && ready.load() && rate > 0.0)
    {
        juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs,
                                                                     numSamples, context);
        // Falling through would wipe what the processor has just written.
        return;
    }

    // Some devices hand over null pointers for channels they do not drive.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (float* out = outputs[channel])
            juce::FloatVectorOperations::clear(out, numSamples);
}

void Player::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    // A started or restarted device is a new route: it stays silent until "Monitor" is pressed again.
    ready.store(false);
    live.store(false);
    generation.fetch_add(1);
    running.store(true);
    rate = device->getCurrentSampleRate();
    juce::AudioProcessorPlayer::audioDeviceAboutToStart(device);
}

void Player::audioDeviceError(const juce::String&)
{
    live.store(false);
    deviceFailed.store(true);
}

void Player::audioDeviceStopped()
{
    live.store(false);
    ready.store(false);
    running.store(false);
    generation.fetch_add(1);
    juce::AudioProcessorPlayer::audioDeviceStopped();
}
} // namespace standalone
