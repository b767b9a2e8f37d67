#pragma once

#include <juce_core/juce_core.h>

namespace standalone
{
// The one libjack of the process, chosen before the framework's JACK code opens it.
//
// The framework opens "libjack.so.0" by name the first time it scans for JACK devices, and the
// dynamic loader hands back whichever library of that name is already loaded. So loading one by
// its full path first decides which JACK the framework talks to: where a PipeWire server answers
// and no JACK server of the user's runs, that is PipeWire's own libjack (what `pw-jack` arranges
// through the loader's search path), so the JACK type works on a PipeWire desktop from a plain
// launch; otherwise it is the system's.
struct JackLibrary
{
    void* handle = nullptr; // null: no libjack at all
    // The library is PipeWire's, so "JACK" is the PipeWire server.
    bool pipewire = false;
    // PipeWire's library is the one the loader finds by name (the app was started through
    // `pw-jack`, or the system's libjack is PipeWire's): the user asked for JACK.
    bool askedFor = false;
    // A PipeWire server answers, whether or not its JACK library is installed.
    bool pipewireRunning = false;
};

// Loads the library on the first call and keeps it for good.
const JackLibrary& jackLibrary();

// Where PipeWire's libjack lives on this system, or an empty string when pipewire-jack is not installed.
juce::String pipewireJackPath();
} // namespace standalone
