// Power off: the dry signal, late by exactly the latency the host compensates, so a bypassed track
// stays where the processed one was; switching crossfades between the two paths.

#include "engine/PluginProcessor.h"

// Runs after setLatencySamples in prepareToPlay, because passDry and delayDry read the latency
// back with getLatencySamples and expect the line to have that length.
void MirelithProcessor::prepareDry(int latency)
{
    // The ring is exactly as long as the latency: reading a slot just before overwriting it
    // returns the sample written one full lap earlier. The minimum of 1 keeps the buffer non-empty
    // at zero latency.
    dryLine.setSize(2, std::max(1, latency), false, false, true);
    dryLine.clear();
    dryChunk.setSize(2, blockSize, false, false, true);
    dryChunk.clear();
    dryWrite = 0;
    // A freshly cleared line counts as fully silent, so passDry can leave a cleared buffer alone
    // from the first block.
    drySilence = dryLine.getNumSamples();
    bypassMix.reset((int) std::floor(0.005 * sampleRate.load()));
    // 0 is fully processed and 1 fully dry; starting at the target avoids a fade on start-up.
    bypassMix.setCurrentAndTargetValue(parameterValue(mire::row::power) > 0.5f ? 0.0f : 1.0f);
}

// Delays the buffer in place. It advances the same dryLine and dryWrite as delayDry, so a given
// stretch of input must go through only one of the two.
void MirelithProcessor::passDry(juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int numIn = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    const int latency = getLatencySamples();
    // Read before any getWritePointer call, since that call drops the buffer's cleared flag.
    const bool silentIn = buffer.hasBeenCleared();

    // A cleared buffer stays untouched while the line holds nothing but silence; otherwise it
    // carries the line's tail out.
    if (latency > 0 && !(silentIn && drySilence >= latency))
    {
        const int length = dryLine.getNumSamples();
        int w = dryWrite;
        for (int ch = 0; ch < std::min(numIn, dryLine.getNumChannels()); ++ch)
        {
            float* const line = dryLine.getWritePointer(ch);
            float* const x = buffer.getWritePointer(ch);
            // Every channel restarts from the same position; dryWrite moves on once, after the
            // loop, which keeps the channels aligned.
            w = dryWrite;
            for (int i = 0; i < numSamples; ++i)
            {
                const float y = line[w];
                line[w] = silentIn ? 0.0f : x[i];
                x[i] = y;
                if (++w == length)
                    w = 0;
            }
        }
        dryWrite = w;
    }
    // Counts consecutive silent samples, capped at the latency. With latency 100 and cleared
    // blocks of 64 after sound, it goes 64, then 100, and the third block is skipped.
    if (latency > 0)
        drySilence = silentIn ? std::min(latency, drySilence + numSamples) : 0;

    if (numOut >= 2 && numIn == 1 && !buffer.hasBeenCleared())
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
}

// Writes the delayed input to dryChunk from index 0 and leaves the buffer untouched for the
// processed path. n must fit in blockSize, the length of dryChunk, and blendDry then takes the
// same offset and n.
void MirelithProcessor::delayDry(const juce::AudioBuffer<float>& buffer, int offset, int n)
{
    const int numIn = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int latency = getLatencySamples();
    const bool silentIn = buffer.hasBeenCleared();
    for (int ch = 0; ch < 2; ++ch)
    {
        float* const out = dryChunk.getWritePointer(ch);
        // Mono input feeds both dry channels; with no input channels source is -1 and the chunk is
        // filled with silence.
        const int source = std::min(ch, numIn - 1);
        if (source < 0 || (silentIn && latency == 0))
            std::fill(out, out + n, 0.0f);
        else if (latency == 0)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample(source, offset + i);
                out[i] = std::isfinite(x) ? x : 0.0f;
            }
    }
    if (latency == 0)
        return;

    const int length = dryLine.getNumSamples();
    int w = dryWrite;
    for (int ch = 0; ch < std::min(numIn, dryLine.getNumChannels()); ++ch)
    {
        float* const line = dryLine.getWritePointer(ch);
        const float* const x = buffer.getReadPointer(ch, offset);
        float* const out = dryChunk.getWritePointer(ch);
        w = dryWrite;
        for (int i = 0; i < n; ++i)
        {
            // What the processed path refuses (non-finite samples) must not come back through
            // the crossfade either.
            out[i] = line[w];
            line[w] = silentIn || !std::isfinite(x[i]) ? 0.0f : x[i];
            if (++w == length)
                w = 0;
        }
    }
    dryWrite = w;
    drySilence = silentIn ? std::min(latency, drySilence + n) : 0;
    if (numIn == 1)
        dryChunk.copyFrom(1, 0, dryChunk, 0, 0, n);
}

// Moves each output towards the dry sample by g: processed 0.2, dry 0.6 and g 0.25 give 0.3. The
// ramp advances once per frame, outside the channel loop, so all channels share one gain.
void MirelithProcessor::blendDry(juce::AudioBuffer<float>& buffer, int offset, int n)
{
    const int numOut = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int i = 0; i < n; ++i)
    {
        const float g = bypassMix.getNextValue();
        for (int ch = 0; ch < numOut; ++ch)
        {
            float* const y = buffer.getWritePointer(ch, offset);
            y[i] += g * (dryChunk.getSample(std::min(ch, 1), i) - y[i]);
        }
    }
}
