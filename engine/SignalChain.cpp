// The audio routine: MIDI channel switching, dry bypass, tuner mute and the mono chain from the
// input sum to the soft clipper, processed in chunks of at most the prepared block size.

#include "engine/PluginProcessor.h"

#include <utility>

namespace
{
// Interfaces deliver about +-1. A faulty one may deliver anything: non-finite samples enter as
// silence and absurd ones are bounded, so neither can overflow the filters into NaN for good.
float inputSample(float x) noexcept { return std::isfinite(x) ? std::clamp(x, -1.0e6f, 1.0e6f) : 0.0f; }
} // namespace

void MirelithProcessor::setChannelFromMidi(int channel)
{
    auto* p = parameterObjects[(size_t) mire::row::channel];
    const float target = p->convertTo0to1((float) channel);
    auto* live = values[(size_t) mire::row::channel];
    // A controller resending the value it already set changes nothing and tells nobody.
    if (p->getValue() == target && live->load(std::memory_order_relaxed) == (float) channel)
        return;
    // In force for this block without the framework's notification path, which locks: the
    // parameter and the value the chain reads are both atomics. The host and the editor hear
    // of it from the message thread (publishMidiChannel).
    p->setValue(target);
    live->store((float) channel, std::memory_order_relaxed);
    midiChannelPending.store(true);
}

void MirelithProcessor::publishMidiChannel()
{
    if (!midiChannelPending.exchange(false))
        return;
    // Notice only, no write: setting the value from here could undo a switch the audio thread made
    // a moment ago. The parameter tree's adapter finds its value already current and so neither
    // marks the tree nor tells its own listeners; the save reads the values in force instead.
    auto* p = parameterObjects[(size_t) mire::row::channel];
    p->sendValueChangedMessageToListeners(p->getValue());
}

void MirelithProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    play(buffer, midi, false);
}

// A host's own bypass switch (VST3 hosts have one) is the power switch's dry path: the input late
// by the reported latency on every output channel, crossfaded in and out the same way.
void MirelithProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    play(buffer, midi, true);
}

void MirelithProcessor::play(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    namespace row = mire::row;

    // Raw bytes only: building MidiMessage objects could allocate for long system-exclusive data.
    if (parameterValue(row::midi) > 0.5f)
    {
        for (const auto event : midi)
        {
            if (event.numBytes < 2)
                continue;
            const int status = event.data[0] & 0xf0;
            if (status == 0xb0 && event.numBytes >= 3 && event.data[1] == 80)
                setChannelFromMidi(event.data[2] >= 64 ? 1 : 0);
            else if (status == 0xc0 && event.data[1] <= 1)
                setChannelFromMidi(event.data[1]);
        }
    }
    midi.clear();

    const int numSamples = buffer.getNumSamples();
    const int numOut = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numSamples == 0 || numOut == 0 || blockSize == 0)
        return;

    const bool power = parameterValue(row::power) > 0.5f;
    const bool tuner = parameterValue(row::tuner) > 0.5f;
    const float fs = (float) sampleRate.load(std::memory_order_relaxed);

    // Power off passes the input through, late by the reported latency; a few milliseconds of
    // crossfade with the processed signal either way keep the switch from clicking.
    const bool dry = hostBypassed || (!power && !tuner);
    // The tuner mutes at once, but not what the host's bypass passes, nor its fade back.
    if (hostBypassed)
        hostBypassFading = true;
    // Whatever a host set between preparing and the first block (a restored session, its port
    // values, a channel from MIDI) is where the sound starts: nothing has been heard to glide
    // from, and a glide would open the take with tens of milliseconds of the prepared settings.
    const bool first = std::exchange(unplayed, false);
    if (first)
        bypassMix.setCurrentAndTargetValue(dry ? 1.0f : 0.0f);
    else
        bypassMix.setTargetValue(dry ? 1.0f : 0.0f);
    if (dry && !bypassMix.isSmoothing())
    {
        hostBypassFading = hostBypassed;
        passDry(buffer, numSamples);
        float peak = 0.0f;
        if (!buffer.hasBeenCleared())
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = std::max(peak, buffer.getMagnitude(ch, 0, numSamples));
        inputLevel.exchange(peak);
        outputLevel.exchange(peak);
        return;
    }

    targets(first);

    const bool delayOn = parameterValue(row::delay) > 0.5f;
    const bool reverbOn = parameterValue(row::reverb) > 0.5f;
    const float feedback = liveValue(row::feedback);
    const float damping = (float) std::exp(-26389.0 / (double) fs);

    const int numIn = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const float* in0 = numIn > 0 ? buffer.getReadPointer(0) : nullptr;
    const float* in1 = numIn > 1 ? buffer.getReadPointer(1) : in0;

    float inputPeak = 0.0f, outputPeak = 0.0f;
    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        const int n = std::min(blockSize, numSamples - offset);
        delayDry(buffer, offset, n);
        processChunk(buffer, offset, n, in0, in1, inputPeak, outputPeak, delayOn, reverbOn, feedback, damping);
        if ((!tuner || hostBypassFading) && (bypassMix.isSmoothing() || bypassMix.getCurrentValue() > 0.0f))
            blendDry(buffer, offset, n);
        else
            bypassMix.skip(n);
    }
    if (!hostBypassed && !bypassMix.isSmoothing())
        hostBypassFading = false;

    const float decay = std::exp(-10.0f * (float) numSamples / fs);
    inputLevel.exchange(std::max(inputLevel.load() * decay, inputPeak));
    outputLevel.exchange(std::max(outputLevel.load() * decay, outputPeak));
}

void MirelithProcessor::processChunk(juce::AudioBuffer<float>& buffer, int offset, int n, const float* in0,
                                     const float* in1, float& inputPeak, float& outputPeak, bool delayOn,
                                     bool reverbOn, float feedback, float damping)
{
    namespace row = mire::row;
    float* const mono = work.getWritePointer(0);
    float* const side = work.getWritePointer(1);
    float* const right = work.getWritePointer(2);

    // A single NaN or Inf from a faulty interface would otherwise poison every filter, model and
    // delay state for good; such samples enter the chain as silence. The peaks are kept in locals:
    // through the caller's references every sample would store and reload them.
    float inPeak = inputPeak;
    for (int i = 0; i < n; ++i)
    {
        const float a = in0 != nullptr ? inputSample(in0[offset + i]) : 0.0f;
        const float b = in1 != nullptr ? inputSample(in1[offset + i]) : 0.0f;
        const float x = (a + b) * 0.5f * inputGain.getNextValue();
        mono[i] = x;
        inPeak = std::max(inPeak, std::abs(x));
    }
    inputPeak = inPeak;

    if (parameterValue(row::tuner) > 0.5f)
    {
        const auto scope = tunerFifo.write(n);
        if (scope.blockSize1 > 0)
            std::copy(mono, mono + scope.blockSize1, tunerRing.begin() + scope.startIndex1);
        if (scope.blockSize2 > 0)
            std::copy(mono + scope.blockSize1, mono + scope.blockSize1 + scope.blockSize2,
                      tunerRing.begin() + scope.startIndex2);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, offset, n);
        return;
    }

    if (parameterValue(row::gateon) > 0.5f)
        gate.computeGains(mono, side, n, liveValue(row::gateth), liveValue(row::release));
    else
        std::fill(side, side + n, 1.0f);

    // Switched-off boost and EQ sections and flat bands are exact identities; leaving them out of
    // the filter cascades changes no output sample.
    std::array<mire::Biquad*, 20> active{};
    int numActive = 0;
    for (size_t f = 0; f < 4; ++f)
        if (!filters[f].isIdentity())
            active[(size_t) numActive++] = &filters[f];
    mire::processCascade(active.data(), numActive, mono, mono, n);

    double* const ampInput = ampIn.data();
    for (int i = 0; i < n; ++i)
        ampInput[i] = (double) (mono[i] * driveGain.getNextValue());

    if (resampler != nullptr)
    {
        double* inputs[1] = {ampIn.data()};
        double* outputs[1] = {ampOut.data()};
        resampler->ProcessBlock(inputs, outputs, n, ampCallback);
    }
    else
    {
        runAmp(ampIn.data(), ampOut.data(), n);
    }

    const double* const ampOutput = ampOut.data();
    for (int i = 0; i < n; ++i)
        mono[i] = (float) ampOutput[i];
    active[0] = &filters[4];
    numActive = 1;
    for (size_t f = 5; f < 20; ++f)
        if (!filters[f].isIdentity())
            active[(size_t) numActive++] = &filters[f];
    mire::processCascade(active.data(), numActive, mono, mono, n);

    float* const line = delayLine.getWritePointer(0);
    const int lineLength = delayLine.getNumSamples();
    // Switched off, with its mix faded out, its line holding nothing but the zeros written since
    // and its damping filter at +0, the delay returns +0 for every sample and stays as it is: only
    // its positions move on. The echo term is still added, so even a -0 input comes out as before.
    const bool delayResting = !delayOn && delaySilence >= lineLength && delayDamp == 0.0f && !std::signbit(delayDamp)
                              && !delayMix.isSmoothing();
    if (delayResting)
    {
        const float echo = delayDamp * delayMix.getTargetValue();
        for (int i = 0; i < n; ++i)
        {
            const float y = echo + mono[i] * side[i];
            mono[i] = y;
            const float send = reverbOn ? y : 0.0f;
            side[i] = send;
            right[i] = send;
        }
        delayTime.skip(n);
        delayWrite = (int) (((std::int64_t) delayWrite + n) % lineLength);
    }
    else
    {
        // The filter's state and the write position in locals: the line's stores could alias them.
        float damped = delayDamp;
        int write = delayWrite;
        for (int i = 0; i < n; ++i)
        {
            const float dry = mono[i] * side[i];

            const float t = delayTime.getNextValue();
            const int k = (int) t;
            const float fraction = t - (float) k;
            int r = write - k;
            if (r < 0)
                r += lineLength;
            const int older = r == 0 ? lineLength - 1 : r - 1;
            const float tap = line[r] + (line[older] - line[r]) * fraction;

            damped = damped + (tap - damped) * (1.0f - damping);
            line[write] = delayOn ? damped * feedback + dry : 0.0f;
            if (++write >= lineLength)
                write = 0;

            const float y = damped * delayMix.getNextValue() + dry;
            mono[i] = y;
            const float send = reverbOn ? y : 0.0f;
            side[i] = send;
            right[i] = send;
        }
        delayDamp = damped;
        delayWrite = write;
    }
    delaySilence = delayOn ? 0 : std::min(lineLength, delaySilence + n);

    // With the reverb off and its mix faded to nothing its return is multiplied by zero, so the
    // tank can rest. It is emptied once, as it would have emptied itself with silence flowing in,
    // so switching the reverb on again never brings back an old tail.
    const bool reverbSilent = !reverbOn && !reverbMix.isSmoothing() && reverbMix.getTargetValue() == 0.0f;
    if (reverbSilent)
    {
        if (!reverbResting)
            reverb.reset();
        reverbResting = true;
    }
    else
    {
        reverbResting = false;
        if (getTotalNumOutputChannels() == 2)
            reverb.processStereo(side, right, n);
        else
            reverb.processMono(side, n);
    }

    const int numOut = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    float* const out0 = buffer.getWritePointer(0, offset);
    float* const out1 = numOut > 1 ? buffer.getWritePointer(1, offset) : nullptr;
    float outPeak = outputPeak;
    for (int i = 0; i < n; ++i)
    {
        const float g = outputGain.getNextValue();
        const float m = reverbMix.getNextValue();
        const float left = mire::softClip((side[i] * m + mono[i]) * g);
        out0[i] = left;
        outPeak = std::max(outPeak, std::abs(left));
        if (out1 != nullptr)
        {
            const float other = mire::softClip((right[i] * m + mono[i]) * g);
            out1[i] = other;
            outPeak = std::max(outPeak, std::abs(other));
        }
    }
    outputPeak = outPeak;
    // Any further outputs carry the second one's signal.
    for (int ch = 2; ch < numOut; ++ch)
        std::copy(out1, out1 + n, buffer.getWritePointer(ch, offset));
}
