#pragma once

// The built LV2 bundle loaded through JUCE's LV2 hosting, next to the same engine run in-process,
// and the few tools both sides of a comparison need: block plans, test signals and a reader for
// the processor's own state inside the host's saved LV2 state.

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lv2check
{
// The folder holding TARNVEIL.lv2 in the build tree, and the plug-in URI.
juce::File bundleFolder();
juce::String pluginUri();

// Lets go of the host's lilv world; call before JUCE shuts down.
void closeHost();

// A new hosted instance, prepared for `rate` and blocks of up to `maxBlock` and played faster than
// real time, or nullptr with the host's reason in `error`.
std::unique_ptr<juce::AudioPluginInstance> loadHosted(double rate, int maxBlock, juce::String& error);

// The engine in this process, prepared the way the plug-in client prepares it, and played faster
// than real time too.
std::unique_ptr<MirelithProcessor> makeReference(double rate, int maxBlock);

// The host's parameter object for a row, found by the parameter's id; nullptr when missing.
juce::AudioProcessorParameter* hostedParameter(juce::AudioPluginInstance& plugin, int row);

// The normalised value the host sends for `value` (in the row's own units), and the value the
// plug-in receives for it: the host maps its normalised travel linearly onto the TTL range.
float hostNormalised(int row, float value);
float hostDenormalised(int row, float normalised);

// Sets a row to `value` (its own units) as a host's automation does on either side.
void setHosted(juce::AudioPluginInstance& plugin, int row, float value);
void setReference(MirelithProcessor& processor, int row, float value);

// What the processor itself saved: parameter values in their units and the program index.
struct SavedState
{
    std::array<float, mire::numParameters> values{};
    int program = -1;
};

// The processor's state as the plug-in stored it in the host's LV2 state (a chunk under the
// plug-in's "#state" property, which the host writes as base64); nullopt when it cannot be found.
std::optional<juce::MemoryBlock> processorStateInHostState(const juce::MemoryBlock& hostState);
std::optional<SavedState> readProcessorState(const juce::MemoryBlock& processorState);
std::optional<SavedState> savedStateOf(juce::AudioPluginInstance& plugin);

// Runs `input` through a processor in blocks of the given sizes. Before each block,
// `beforeBlock(index, midi)` may change parameters or add MIDI for that block.
using BeforeBlock = std::function<void(int block, juce::MidiBuffer& midi)>;
juce::AudioBuffer<float> play(juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                              const std::vector<int>& blocks, const BeforeBlock& beforeBlock = {});

// Block sizes from 1 to maxBlock that add up to total; the same seed gives the same plan.
std::vector<int> randomBlocks(int total, int maxBlock, unsigned seed);
std::vector<int> fixedBlocks(int total, int block);

// A plucked low E string every half second, mono, about -10 dBFS at each attack.
juce::AudioBuffer<float> plucks(double rate, int samples);

float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
double rmsDb(const juce::AudioBuffer<float>& buffer, int from = 0);

// Opens the X display and creates the atoms a window manager would have, for a bare Xvfb; false
// when there is no display to open.
bool prepareDisplay();

// The plug-in's editor window inside a host window: the deepest mapped window of at least the
// given size. `unclipped` says no window between the two cuts it smaller; only then are its
// colours counted (how many different ones it shows). `window`: the X window found.
struct EmbeddedView
{
    bool found = false;
    unsigned long window = 0;
    int width = 0, height = 0;
    bool unclipped = false;
    int colours = 0;
};
EmbeddedView embeddedView(void* hostWindow, int minWidth, int minHeight);

// Runs the host's message loop (and with it the hosted editor's idle calls) for a while.
void pumpMessages(int milliseconds);
} // namespace lv2check
