#pragma once

// Checks on saved-state bytes before the framework's XML reader sees them, and number reading that
// does not go through the framework's text-to-number conversion. The reader expands entities and
// recurses once per nesting level without bound, loops forever on some malformed tags, reads past
// the text for invalid character references and reads an unknown entity up to the next ';'
// wherever it is; the tree built from it allocates whatever size a base64 attribute names; its
// number conversion overflows on long exponents. None of those shapes can come from
// getStateInformation, so refusing them loses nothing a host saved.

#include <juce_core/juce_core.h>

namespace mire
{
// More bytes than any state getStateInformation writes (about 1.5 KB with every parameter) by a
// wide margin; a larger file or stream is not a saved state, and nothing reads past this to find out.
constexpr size_t largestState = (size_t) 1 << 20;

// True when the bytes are the framework's XML wrapper around valid UTF-8 text of plain elements
// and attributes, at most 16 levels deep, with no declarations, processing instructions (other
// than a leading XML declaration), comments, malformed character references, entities other than
// the five predefined ones, or the text "base64:".
bool isReadableState(const void* data, int size);

// The number at the start of a text, as the framework reads it (leading white space skipped,
// "12abc" is 12), but without its overflowing conversion: no number, NaN and values beyond the
// double range read as 0; infinity keeps its sign.
double leadingNumber(const juce::String& text);
} // namespace mire
