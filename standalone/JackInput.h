#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace standalone
{
// The guitar input the application picks by itself on JACK.
//
// The framework's JACK type lists each client with output ports as an input device and opens the
// first, channel one; through PipeWire the first is often the output's own monitor ("Speakers",
// port monitor_FL), and the amp then plays what it hears of itself: a howl that sustains itself.
// The pick is the first capture port that monitors no sink. Where only monitors exist, none is
// picked and the user is asked.
struct JackInput
{
    juce::String client; // the framework's input device name; empty: none picked
    int channel = -1;    // the port's index among the client's output ports, as the framework counts them
    bool onlyMonitors = false;
};

// `outputPorts`: every output port ("client:port") in the server's order, audio or not, as the
// framework walks them. `self` is the application's own client, never an input.
JackInput chooseJackInput(const std::vector<juce::String>& outputPorts, const juce::String& self);
// A port that carries what a sink plays (PipeWire names them monitor_FL, monitor_FR, ...).
bool isMonitorPort(const juce::String& port);
// The server's output ports, through the process's libjack; empty without a server.
std::vector<juce::String> jackOutputPorts();
} // namespace standalone
