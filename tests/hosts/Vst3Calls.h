#pragma once

// A hosted VST3 driven through its own interfaces, in the order and from the threads a given host
// uses, below what JUCE's hosting does for a host of its own: bus arrangements, setup, activation
// and processing, with as many channels handed over as that host hands over.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace lv2check
{
enum class CallOrder
{
    // Arrangement, setup, activation, processing, all from one thread: the order the SDK documents.
    arrangeFirst,
    // Ardour 7.3: set up and activated for the buses as announced, on its GUI thread; then on its
    // audio thread, in the first cycle, processing stopped, deactivated, the arrangement set,
    // activated and started again, and processed, every channel counted at load handed over.
    ardour,
};

struct CallPlan
{
    int arrangedIn = 1, arrangedOut = 2; // channels of the arrangement the host asks for
    int passedIn = 1, passedOut = 2;     // channels it hands over in each cycle
    CallOrder order = CallOrder::arrangeFirst;
    double rate = 48000.0;
    int block = 256;
    bool realtime = false;
};

struct CallResult
{
    bool arranged = false;                // setBusArrangements said yes
    int inputArrangement = 0;             // channels of the arrangement the plug-in then reports
    int outputArrangement = 0;
    juce::AudioBuffer<float> output;      // every channel handed over, the whole input long
    std::vector<double> cycleMilliseconds; // each cycle's CPU time on the audio thread
    // What the cycles after the first eight cost the audio thread, inside the plug-in's calls and
    // between them (the host's own part here allocates and locks nothing).
    long long steadyAllocations = 0;
    long steadyLocks = 0;
};

// Runs `input` (its first channel, on every input channel handed over) through `plugin`, whose
// framework instance is released first and left inactive after. False when the plug-in does not
// carry the interfaces.
bool runThroughCalls(juce::AudioPluginInstance& plugin, const CallPlan& plan, const juce::AudioBuffer<float>& input,
                     CallResult& result);
} // namespace lv2check
