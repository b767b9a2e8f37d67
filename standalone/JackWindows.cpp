// The JACK side of the standalone app on Windows, where it has none: the build offers WASAPI and
// DirectSound only (no JACK device type, no libjack, no PipeWire), so every question the common
// code asks about JACK gets the answer "not here", and the JACK branches it guards never run.
#include "standalone/JackInput.h"
#include "standalone/JackLibrary.h"
#include "standalone/JackMessages.h"

namespace standalone
{
const JackLibrary& jackLibrary()
{
    static const JackLibrary none;
    return none;
}

juce::String pipewireJackPath()
{
    return {};
}

std::vector<juce::String> jackOutputPorts()
{
    return {};
}

JackInput chooseJackInput(const std::vector<juce::String>&, const juce::String&)
{
    return {};
}

void silenceJackMessages() {}
} // namespace standalone
