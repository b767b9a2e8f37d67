#pragma once

// The plug-in's port layout and the one conversion between a parameter's value and its control
// port's value. The module, its UI and the bundle description all read these, so the indices in
// the TTL are the indices the code serves.

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lv2port
{
inline constexpr uint32_t audioIn = 0, audioOutLeft = 1, audioOutRight = 2, midiIn = 3, latency = 4,
                          firstControl = 5;
inline constexpr uint32_t controlsEnd = firstControl + (uint32_t) mire::numParameters;
// The host's word that it runs faster than real time (an export): after the controls, so that
// the controls keep the indices earlier versions had.
inline constexpr uint32_t freeWheeling = controlsEnd;
// What the plug-in shows the host, after every port earlier versions had, so their indices,
// symbols and saved sessions stay as they were: the tuner's nearest note (a MIDI note number, 0
// while it hears no pitch) and how far off it is in cents, and the peak levels of the input and
// the output in dBFS, as the rack's meters show them.
inline constexpr uint32_t tunerNote = freeWheeling + 1, tunerCents = tunerNote + 1, inputMeter = tunerCents + 1,
                          outputMeter = inputMeter + 1;
inline constexpr uint32_t count = outputMeter + 1;

// The meters' floor: silence and anything quieter read this.
inline constexpr float meterFloorDb = -80.0f;
inline float meterDb(float peak) noexcept
{
    return peak > 0.0f ? std::max(meterFloorDb, 20.0f * std::log10(peak)) : meterFloorDb;
}

inline constexpr uint32_t forRow(int row) noexcept { return firstControl + (uint32_t) row; }
inline constexpr int rowOf(uint32_t port) noexcept
{
    return port >= firstControl && port < controlsEnd ? (int) (port - firstControl) : -1;
}

// Fractions (0 to 1 inside the engine) are shown as percent everywhere else, the editor included,
// so their ports run 0 to 100: a host then prints the same number the rack does.
inline bool isPercent(int row) noexcept { return mire::specs[(size_t) row].kind == mire::fraction; }

// Division by 100 of a percent with one decimal gives the nearest float to the fraction, which is
// the value the preset table holds, so presets read back exactly.
inline float toParameter(int row, float portValue) noexcept
{
    return isPercent(row) ? portValue / 100.0f : portValue;
}

// Fractions step by 0.001, a tenth of a percent: the percent is rounded to that step, so a
// fraction a hair off its step (as floats are) still reads as the percent it means.
inline float toPort(int row, float parameterValue) noexcept
{
    return isPercent(row) ? (float) (std::round((double) parameterValue * 1000.0) / 10.0) : parameterValue;
}
} // namespace lv2port
