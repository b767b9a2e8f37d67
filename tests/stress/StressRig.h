#pragma once

// Drives a MirelithProcessor the way a demanding host does (any rate, any block length, automation
// between and inside blocks, presets, MIDI, layout changes, repeated preparation) and checks every
// processBlock call from outside: what came out, what it cost the audio thread, what it left behind.

#include "engine/PluginProcessor.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace stress
{
enum class Layout
{
    monoToMono,
    monoToStereo,
    stereoToStereo,
};

int inputChannels(Layout layout);
int outputChannels(Layout layout);
const char* name(Layout layout);
inline void PrintTo(const Layout& layout, std::ostream* os) { *os << name(layout); }

// The host block lengths every run goes through: the odd, the tiny and the far too large.
inline constexpr std::array<int, 10> hostBlocks{1, 2, 31, 32, 64, 480, 1024, 1025, 4096, 8192};
inline constexpr std::array<double, 8> hostRates{8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};

struct Totals
{
    long calls = 0;
    long samples = 0;
    long long allocations = 0;
    long locks = 0;
    long failures = 0;
};

class Rig
{
public:
    Rig(MirelithProcessor& processor, std::uint32_t seed);

    // Sets the bus layout and prepares; returns false when the processor refused the layout.
    bool prepare(Layout layout, double rate, int blockSize);

    // Every parameter to a new random value, through the host's notifying path.
    void automateAll();
    // A few parameters, as a host's automation lane would between two sub-blocks.
    void automateSome(int count);
    void loadPreset(int index);
    // One parameter in its own units.
    void set(int row, float value);

    // One host block of `length` samples; with `split` it goes to the processor in sub-blocks of
    // 32 with automation between them, as sample-accurate hosts do. `midi` adds channel switches.
    void hostBlock(int length, bool split, bool midi);

    // Processes `length` samples with no automation and fails when the saved state moved.
    void processingLeavesStateAlone(int length);

    const Totals& totals() const noexcept { return sum; }
    std::mt19937& random() noexcept { return rng; }

private:
    void fillInput(juce::AudioBuffer<float>& buffer, int channels, int length, bool hostile);
    void processChecked(float* const* channels, int length, juce::MidiBuffer& midi, int expectedChannel);
    void expectParametersAsSet(int expectedChannel);
    void fail(const std::string& what);
    float normalisedPick();

    MirelithProcessor& p;
    std::mt19937 rng;
    Layout layout = Layout::stereoToStereo;
    int numIn = 2, numOut = 2;
    double rate = 48000.0;
    int lastInput = -1;
    long clock = 0; // samples produced so far, keeps the test signals continuous
    juce::AudioBuffer<float> io, input;
    juce::MidiBuffer midiBuffer;
    std::array<float, mire::numParameters> expected{};
    Totals sum;
    std::string context;
};
} // namespace stress
