#pragma once

// The files a render names on its command line: where each one really is, whether two names are
// one file, and reading a state file without trusting its size.

#include <juce_core/juce_core.h>

#include <optional>

namespace render
{
// The file a name on the command line will really be written to, or nothing with `why` set when
// the name is something other than a file.
std::optional<juce::File> writableFile(const juce::String& name, juce::String& why);

// True when the two paths are one file: the same file on disk through any links (hard or
// symbolic) when both exist, otherwise the same place once every link on the way is followed,
// so a file about to be written is caught before it exists.
bool sameFile(const juce::File& a, const juce::File& b);

// The bytes of a state file: at most mire::largestState of them. A regular file larger than that
// is refused by its size without being read; a device or a pipe is read no further than one byte
// past it. Nothing, with `why` set, when the file cannot be read or is too large.
std::optional<juce::MemoryBlock> readStateFile(const juce::File& file, const juce::String& name, juce::String& why);
} // namespace render
