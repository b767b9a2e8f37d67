#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace standalone
{
// The setup a player wants from a device the application opens by itself.
//
// The framework opens a device at its lowest rate from 44.1 kHz and the device's default block
// (512 samples on ALSA): on a sound server running at 48 kHz (PipeWire's default) that is
// resampled both ways and costs four times the latency. The amp's own rate is 48 kHz too, so that
// rate is taken where the device offers it, with a block of 256 samples (or the smallest offered
// from 128 up). A JACK device runs at its server's rate and period; there the guitar input is
// chosen instead, never a sink's monitor (see JackInput).
struct PlayerDefaults
{
    // Where the only inputs the server offers are monitors: no input was picked.
    bool onlyMonitorInputs = false;
};

// 256 where offered, else the smallest offered from 128 up, else `current`.
int preferredBufferSize(const juce::Array<int>& sizes, int current);

// The setup to open a device of `typeName` with, as the device manager reads a saved setup: the
// type's default devices at 48 kHz and 256 samples, on JACK with the guitar input chosen from
// `jackPorts` (the server's output ports, see jackOutputPorts). Null when the type lists nothing.
std::unique_ptr<juce::XmlElement> playerSetup(juce::AudioDeviceManager& manager, const juce::String& typeName,
                                              const std::vector<juce::String>& jackPorts, PlayerDefaults& found);

// Where the device the manager opened does not offer 256 samples, the framework fell back to its
// default block (512 on ALSA): re-opens it at the nearest a player wants.
void refineBufferSize(juce::AudioDeviceManager& manager);
} // namespace standalone
