#pragma once

// WAV files for tarnveil-nam, read and written without the application framework so that the tool
// builds wherever the model engine does (64-bit ARM included). Reads PCM (8, 16, 24, 32 bit) and
// IEEE float (32, 64 bit), plain or in the extensible format; writes mono 32-bit float.

#include <stdexcept>
#include <string>
#include <vector>

namespace namcli
{
// Why a file could not be read or written, in words for the user (without the path).
struct WavError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The first channel of a WAV file, as samples in [-1, 1] for PCM.
struct WavSignal
{
    unsigned sampleRate = 0;
    unsigned channels = 0;
    std::vector<double> firstChannel;
};

// Throws WavError when the bytes are not a WAV file or use an encoding it does not read.
WavSignal parseWav(const std::vector<unsigned char>& bytes);

// Mono 32-bit float at `sampleRate`; throws WavError when the signal is too long for the format.
std::vector<unsigned char> monoFloatWav(const std::vector<double>& samples, unsigned sampleRate);
} // namespace namcli
