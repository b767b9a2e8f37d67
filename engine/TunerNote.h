#pragma once

// The equal-tempered note nearest a frequency, the one reading that the rack's tuner display and
// the plug-in's tuner ports both show.

#include <cmath>

namespace mire
{
struct TunerNote
{
    long note;  // MIDI note number: A4 (440 Hz) is 69
    long cents; // how far the frequency is from that note, -50 to 50
};

// For a positive frequency. lrint rounds halves to even in the default rounding mode.
inline TunerNote nearestNote(float frequency)
{
    const double m = 12.0 * std::log2((double) frequency / 440.0) + 69.0;
    const long n = std::lrint(m);
    return {n, std::lrint((m - (double) n) * 100.0)};
}
} // namespace mire
