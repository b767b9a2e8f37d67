#pragma once

// Fundamental-frequency estimate of one window of input for the tuner: a
// difference function with cumulative-mean normalisation, an absolute
// threshold, a walk to the local minimum and parabolic refinement.
//
// Message thread only: it allocates its work arrays per call.

#include <vector>

namespace mire
{
// Frequency in Hz, or 0 when the window is too short, too quiet (mean square
// below 1e-7) or holds no pitch between 40 Hz and 1000 Hz.
float detectPitch(const std::vector<float>& samples, double sampleRate);
} // namespace mire
