#pragma once

// Command line of tarnveil-render. Parsing is separate from rendering so every argument error can
// be tested without touching files.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace render
{
struct Options
{
    juce::String input, output;
    std::optional<int> preset;                       // 1..6
    std::vector<std::pair<int, float>> settings;     // parameter row, value in its own units
    // Changes during the render, as a host's automation makes them: at this many seconds into
    // the input, this row takes this value (in its own units). In time order.
    struct Change
    {
        double seconds;
        int row;
        float value;
    };
    std::vector<Change> changes;
    int block = 512;                                 // 0 means random sizes
    std::optional<int> channels;                     // output channels, 1 or 2
    double tailSeconds = 0.0;
    juce::String loadState, saveState;
    bool listParams = false, listPresets = false, quiet = false, help = false;
};

// The options, or the one-line message explaining what is wrong.
struct ParseResult
{
    std::optional<Options> options;
    juce::String error;
};

ParseResult parse(const juce::StringArray& args);

juce::String usage();
} // namespace render
