/*
 * Plays the host for one processor: it sets layouts, moves parameters, builds audio and MIDI
 * input, and judges the result of each processBlock call. The functions that move parameters
 * record the resulting values in expected, and processChecked compares against that record after a
 * call, so a value that moved by itself counts as a fault. Both hostBlock and
 * processingLeavesStateAlone feed processChecked, which gathers cost and faults in sum. A
 * successful prepare has to come before the first block, because channel counts and rate are taken
 * from it. Random choices come from one seeded generator, so the order of draws decides what a
 * seed produces.
 */
#include "stress/StressRig.h"

#include "stress/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace stress
{
int inputChannels(Layout layout) { return layout == Layout::stereoToStereo ? 2 : 1; }
int outputChannels(Layout layout) { return layout == Layout::monoToMono ? 1 : 2; }

const char* name(Layout layout)
{
    switch (layout)
    {
    case Layout::monoToMono: return "mono to mono";
    case Layout::monoToStereo: return "mono to stereo";
    case Layout::stereoToStereo: return "stereo to stereo";
    }
    return "?";
}

namespace
{
constexpr int subBlock = 32;
// Both buffers are allocated once at this length, and fillInput writes through raw pointers, so a
// longer block would run past their end.
constexpr int longestBlock = 10000;
constexpr double twoPi = 6.283185307179586;
// A run stops reporting after this many faults; the count keeps going.
constexpr long reportedFailures = 12;

juce::AudioChannelSet channelSet(int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

Rig::Rig(MirelithProcessor& processor, std::uint32_t seed)
    : p(processor), rng(seed), io(2, longestBlock), input(2, longestBlock)
{
    midiBuffer.ensureSize(256);
    // Parameters that no setter has touched yet are compared too, so the record starts from the
    // processor's own initial values.
    for (int r = 0; r < mire::numParameters; ++r)
        expected[(size_t) r] = p.parameterObjects[(size_t) r]->getValue();
}

// On a refused layout the old channel counts, rate and context stay, but the resources are already
// released. The record in expected is left alone on purpose: a parameter moved by preparing shows
// up as a fault after the next block.
bool Rig::prepare(Layout newLayout, double newRate, int blockSize)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(channelSet(inputChannels(newLayout)));
    buses.outputBuses.add(channelSet(outputChannels(newLayout)));
    p.releaseResources();
    if (!p.setBusesLayout(buses))
        return false;
    layout = newLayout;
    numIn = inputChannels(layout);
    numOut = outputChannels(layout);
    rate = newRate;
    p.prepareToPlay(rate, blockSize);
    context = std::string(name(layout)) + " at " + std::to_string((int) rate) + " Hz, prepared for " +
              std::to_string(blockSize);
    return true;
}

// One draw in ten gives exactly 0, another one exactly 1, and the other eight are spread evenly
// between them.
float Rig::normalisedPick()
{
    // Ends of travel are where designs misbehave, so they come up often.
    const int kind = (int) (rng() % 10);
    if (kind == 0)
        return 0.0f;
    if (kind == 1)
        return 1.0f;
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

void Rig::automateAll()
{
    namespace row = mire::row;
    for (int r = 0; r < mire::numParameters; ++r)
    {
        float u = normalisedPick();
        // Mostly powered and not tuning, so most blocks go the whole way through the chain.
        if (r == row::power)
            u = rng() % 8 != 0 ? 1.0f : 0.0f;
        else if (r == row::tuner)
            u = rng() % 10 == 0 ? 1.0f : 0.0f;
        auto* param = p.parameterObjects[(size_t) r];
        param->setValueNotifyingHost(u);
        // The comparison after processing is exact, so the value is read back instead of storing
        // u, which a stepped parameter may have snapped elsewhere.
        expected[(size_t) r] = param->getValue();
    }
}

// count is an upper bound: a skipped power or tuner pick uses up its turn, and the same parameter
// can be drawn twice.
void Rig::automateSome(int count)
{
    for (int i = 0; i < count; ++i)
    {
        const int r = (int) (rng() % (unsigned) mire::numParameters);
        // Power and tuner flip inside a host block only now and then: each flip is a mode change.
        if ((r == mire::row::power || r == mire::row::tuner) && rng() % 4 != 0)
            continue;
        auto* param = p.parameterObjects[(size_t) r];
        param->setValueNotifyingHost(normalisedPick());
        expected[(size_t) r] = param->getValue();
    }
}

void Rig::loadPreset(int index)
{
    // A preset may move many parameters at once, so the whole record is read again afterwards.
    p.setCurrentProgram(index);
    for (int r = 0; r < mire::numParameters; ++r)
        expected[(size_t) r] = p.parameterObjects[(size_t) r]->getValue();
}

// value is in the parameter's own units, while expected holds the normalised 0 to 1 form.
void Rig::set(int r, float value)
{
    p.change(r, value, false);
    expected[(size_t) r] = p.parameterObjects[(size_t) r]->getValue();
}

void Rig::fail(const std::string& what)
{
    if (++sum.failures <= reportedFailures)
        ADD_FAILURE() << context << ", input kind " << lastInput << ": " << what;
}

void Rig::fillInput(juce::AudioBuffer<float>& buffer, int channels, int length, bool hostile)
{
    // Kinds 8 and 9 carry non-finite or huge samples and can be drawn only when hostile is set.
    const int kind = (int) (rng() % (hostile ? 10u : 8u));
    lastInput = kind;
    // The upper end stays below half the rate, for example 21600 Hz at 48000, so the sine never
    // aliases.
    const double frequency = std::uniform_real_distribution<double>(40.0, 0.45 * rate)(rng);
    // The exponent is drawn evenly, so quiet levels are as likely as loud ones: from 0.00001 up to
    // about 3.98, well over full scale.
    const float amplitude = std::pow(10.0f, std::uniform_real_distribution<float>(-5.0f, 0.6f)(rng));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = buffer.getWritePointer(ch);
        for (int i = 0; i < length; ++i)
        {
            // Counting from clock keeps the phase of the periodic signals running across host
            // blocks instead of restarting at each one.
            const long n = clock + i;
            float v = 0.0f;
            switch (kind)
            {
            case 0: v = 0.0f; break;
            case 1: v = amplitude * (float) std::sin(twoPi * frequency * (double) n / rate); break;
            case 2: v = amplitude * noise(rng); break;
            // A pluck decaying through the denormal range: the chain must flush, not crawl.
            case 3:
                // The envelope restarts every 40000 samples. Just before that it is about e^-80,
                // or 1.8e-35, so an amplitude of 1e-5 brings the product down to about 1e-40,
                // below the smallest normal float.
                v = amplitude * std::exp(-0.002f * (float) (n % 40000)) *
                    (float) std::sin(twoPi * 110.0 * (double) n / rate);
                break;
            case 4: v = (n / 97) % 2 == 0 ? 1.0f : -1.0f; break;
            // With two channels the sum is zero while each one holds a constant offset.
            case 5: v = ch == 0 ? 0.7f : -0.7f; break;
            case 6: v = 4.0f * noise(rng); break;
            case 7: v = std::numeric_limits<float>::denorm_min() * (float) (1 + (n % 5)); break;
            // A faulty interface: non-finite samples in the stream, or absurd magnitudes.
            case 8:
                // Sample 0 is NaN, sample 3 minus infinity, sample 10 plus infinity; the sign
                // follows whether i is even.
                v = i % 7 == 0   ? std::numeric_limits<float>::quiet_NaN()
                    : i % 7 == 3 ? (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                                 : noise(rng);
                break;
            // These values are finite, but squaring one near 1e30 overflows a float.
            default: v = (i % 2 == 0 ? 1.0e30f : -1.0e30f) * noise(rng); break;
            }
            x[i] = v;
        }
    }
}

void Rig::expectParametersAsSet(int expectedChannel)
{
    for (int r = 0; r < mire::numParameters; ++r)
    {
        const float now = p.parameterObjects[(size_t) r]->getValue();
        // A non-negative expectedChannel is the channel MIDI should have selected, converted to
        // the normalised form; -1 means no MIDI switch is due.
        const float want = r == mire::row::channel && expectedChannel >= 0
                               ? p.parameterObjects[(size_t) r]->convertTo0to1((float) expectedChannel)
                               : expected[(size_t) r];
        if (now != want)
            fail(std::string("processing moved parameter ") + mire::specs[(size_t) r].id);
        // Taking over the current value reports an unwanted move once instead of after every later
        // call, and records a channel switched by MIDI.
        expected[(size_t) r] = now;
    }
}

void Rig::processChecked(float* const* channels, int length, juce::MidiBuffer& midi, int expectedChannel)
{
    namespace row = mire::row;
    const bool power = p.parameterValue(row::power) > 0.5f;
    const bool tuner = p.parameterValue(row::tuner) > 0.5f;
    // Processing is in place, so the view needs room for the wider of input and output.
    const int numChannels = std::max(numIn, numOut);
    juce::AudioBuffer<float> view(channels, numChannels, 0, length);

    // While power switches, the dry input is crossfaded in: it may be as loud as it came.
    const bool dryMixed = p.bypassMix.isSmoothing() || p.bypassMix.getCurrentValue() != 0.0f;
    // The watch covers processBlock alone. The failure texts below allocate, so it has to be
    // stopped before they are built.
    RealtimeWatch watch;
    p.processBlock(view, midi);
    const auto cost = watch.stop();

    ++sum.calls;
    sum.samples += length;
    sum.allocations += cost.allocations;
    sum.locks += cost.locks;
    if (cost.allocations != 0)
        fail("processBlock of " + std::to_string(length) + " samples allocated " + std::to_string(cost.allocations) +
             " times");
    if (cost.locks != 0)
        fail("processBlock of " + std::to_string(length) + " samples took " + std::to_string(cost.locks) + " locks");
    if (!midi.isEmpty())
        fail("MIDI was passed on");

    // The first bad sample leaves the function, so a ruined block adds one fault here, not
    // thousands. With tuner and power both off nothing is checked here; hostBlock compares the dry
    // signal instead.
    for (int ch = 0; ch < numOut; ++ch)
    {
        const float* y = view.getReadPointer(ch);
        for (int i = 0; i < length; ++i)
        {
            const float v = y[i];
            if (tuner)
            {
                if (v != 0.0f)
                    return fail("tuner on, yet the output is not silent");
            }
            else if (power)
            {
                if (!std::isfinite(v))
                    return fail("non-finite output");
                if (!dryMixed && std::abs(v) > 0.99f)
                    return fail("output beyond the clipper's ceiling: " + std::to_string(v));
                if (std::fpclassify(v) == FP_SUBNORMAL)
                    return fail("denormal output");
            }
        }
    }
    if (!std::isfinite(p.inputLevel.load()) || !std::isfinite(p.outputLevel.load()))
        fail("non-finite meter level");
    expectParametersAsSet(expectedChannel);
}

void Rig::hostBlock(int length, bool split, bool withMidi)
{
    namespace row = mire::row;
    jassert(length <= longestBlock);
    const bool bypass = p.parameterValue(row::power) <= 0.5f && p.parameterValue(row::tuner) <= 0.5f;
    // Untouched means: no switch crossfade running and no latency to delay the dry signal by.
    const bool untouched = bypass && !p.bypassMix.isSmoothing() && p.bypassMix.getCurrentValue() == 1.0f &&
                           p.getLatencySamples() == 0;
    // A bypassed block passes anything through untouched, so it only gets finite input; the
    // pass-through itself is checked sample for sample below.
    fillInput(io, numIn, length, !bypass && !split);
    // The second channel still holds output from an earlier block.
    if (numOut > numIn)
        io.clear(1, 0, length);
    for (int ch = 0; ch < numIn; ++ch)
        input.copyFrom(ch, 0, io, ch, 0, length);

    int expectedChannel = -1;
    midiBuffer.clear();
    if (withMidi)
    {
        // Controller 80 and program changes 0 and 1 switch the channel; the rest must be ignored.
        const int events = 1 + (int) (rng() % 4);
        for (int e = 0; e < events; ++e)
        {
            const int kind = (int) (rng() % 4);
            const int position = (int) (rng() % (unsigned) std::max(1, length));
            const int value = (int) (rng() % 128);
            const int midiChannel = 1 + (int) (rng() % 16);
            if (kind == 0)
                midiBuffer.addEvent(juce::MidiMessage::controllerEvent(midiChannel, 80, value), position);
            else if (kind == 1)
                midiBuffer.addEvent(juce::MidiMessage::programChange(midiChannel, value % 3), position);
            else if (kind == 2)
                midiBuffer.addEvent(juce::MidiMessage::noteOn(midiChannel, value, (juce::uint8) 100), position);
            else
                midiBuffer.addEvent(juce::MidiMessage::controllerEvent(midiChannel, 7, value), position);
        }
    }

    // The last matching event wins: program change 1 at sample 10 followed by controller 80 with
    // value 20 at sample 50 gives channel 0. This has to be worked out before processing, which is
    // expected to empty the buffer.
    if (withMidi && p.parameterValue(row::midi) > 0.5f)
        for (const auto event : midiBuffer)
        {
            const auto m = event.getMessage();
            if (m.isController() && m.getControllerNumber() == 80)
                expectedChannel = m.getControllerValue() >= 64 ? 1 : 0;
            else if (m.isProgramChange() && m.getProgramChangeNumber() <= 1)
                expectedChannel = m.getProgramChangeNumber();
        }

    float* channels[2] = {io.getWritePointer(0), io.getWritePointer(1)};
    if (!split)
    {
        processChecked(channels, length, midiBuffer, expectedChannel);
    }
    else
    {
        juce::MidiBuffer none;
        for (int offset = 0; offset < length; offset += subBlock)
        {
            // Nothing moves before the first piece, because expectedChannel was derived from the
            // parameters as they stand now.
            if (offset > 0)
                automateSome(1 + (int) (rng() % 3));
            float* at[2] = {channels[0] + offset, channels[1] + offset};
            // All MIDI goes with the first piece, even events placed beyond its 32 samples, so the
            // switch is expected there. Later pieces pass -1, as automateSome may have moved the
            // channel since.
            processChecked(at, std::min(subBlock, length - offset), offset == 0 ? midiBuffer : none,
                           offset == 0 ? expectedChannel : -1);
        }
    }

    if (untouched && !split)
    {
        // A mono input is expected in both outputs, hence the clamp to the last input channel.
        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < length; ++i)
                if (io.getSample(ch, i) != input.getSample(std::min(ch, numIn - 1), i))
                    return fail("bypass changed the signal");
    }
    clock += length;
}

// Parameters are not moved between the two snapshots, so any differing byte in the saved state
// comes from processing itself.
void Rig::processingLeavesStateAlone(int length)
{
    juce::MemoryBlock before, after;
    p.getStateInformation(before);
    for (int done = 0; done < length;)
    {
        const int n = std::min(length - done, 1 + (int) (rng() % 4096));
        // Bypassed, the block passes through as it came, garbage included; so finite input then.
        const bool bypass = p.parameterValue(mire::row::power) <= 0.5f && p.parameterValue(mire::row::tuner) <= 0.5f;
        fillInput(io, numIn, n, !bypass);
        float* channels[2] = {io.getWritePointer(0), io.getWritePointer(1)};
        juce::MidiBuffer none;
        processChecked(channels, n, none, -1);
        done += n;
    }
    p.getStateInformation(after);
    if (before != after)
        fail("processing changed the saved state");
}
} // namespace stress
