#pragma once

// One processor as a host drives it: mono guitar in, stereo out, a preset, a device rate and
// block, fed a decaying 110 Hz note; and a clock for single blocks.

#include "engine/PluginProcessor.h"
#include "support/CycleTimes.h"

#include <cmath>
#include <ctime>

namespace benchrig
{
struct ChainRig
{
    ChainRig(double deviceRate, int deviceBlock, int preset) : buffer(2, deviceBlock), rate(deviceRate), block(deviceBlock)
    {
        processor.setCurrentProgram(preset - 1);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::mono());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        processor.setBusesLayout(layout);
        processor.prepareToPlay(rate, block);
    }

    void fill()
    {
        auto* x = buffer.getWritePointer(0);
        for (int i = 0; i < block; ++i)
        {
            x[i] = (float) (0.3 * std::sin(phase) * std::exp(-std::fmod(phase, 6283.0) * 1e-4));
            phase += 2.0 * 3.141592653589793 * 110.0 / rate;
        }
    }

    // Processor seconds one processBlock took on this thread: on a shared machine wall time
    // would add whatever other programs ran while the block was preempted.
    double timedBlock()
    {
        fill();
        const double start = threadSeconds();
        processor.processBlock(buffer, midi);
        return threadSeconds() - start;
    }

    static double threadSeconds() { return 1.0e-3 * cycles::threadMilliseconds(); }

    double blockSeconds() const { return block / rate; }

    MirelithProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double rate;
    int block;
    double phase = 0.0;
};
} // namespace benchrig
