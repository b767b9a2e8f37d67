#include "standalone/JackInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Ports
{
    const char* name;
    std::vector<juce::String> outputs;
    const char* client;
    int channel;
    bool onlyMonitors;
};

void PrintTo(const Ports& c, std::ostream* os) { *os << c.name; }

class JackInputChoice : public ::testing::TestWithParam<Ports>
{
};

TEST_P(JackInputChoice, PicksTheFirstCapturePortThatMonitorsNoSink)
{
    const auto& c = GetParam();
    const auto choice = standalone::chooseJackInput(c.outputs, "TARNVEIL");
    EXPECT_EQ(choice.client, juce::String(c.client));
    EXPECT_EQ(choice.channel, c.channel);
    EXPECT_EQ(choice.onlyMonitors, c.onlyMonitors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackInputChoice,
    ::testing::Values(
        // What PipeWire offers on a desktop with a headset and an interface: the sinks' monitors first.
        Ports{"pipewire",
              {"Speakers:monitor_FL", "Speakers:monitor_FR", "Guitar-Interface:capture_MONO"},
              "Guitar-Interface", 0, false},
        // The framework counts every output port of a client, MIDI too: the index is among all of them.
        Ports{"monitor within a card",
              {"Card:monitor_FL", "Card:monitor_FR", "Card:capture_FL", "Card:capture_FR"}, "Card", 2, false},
        // jackd with a sound card.
        Ports{"jackd", {"system:capture_1", "system:capture_2"}, "system", 0, false},
        // The app's own ports, and a second client of it the server is still tearing down, are never its input.
        Ports{"own ports", {"TARNVEIL:out_1", "TARNVEIL-01:out_1", "TARNVEIL-scan:x", "Mic:capture_1"}, "Mic", 0, false},
        Ports{"only monitors", {"Speakers:monitor_FL", "Speakers:monitor_FR"}, "", -1, true},
        Ports{"nothing", {}, "", -1, false}));

TEST(JackInput, MonitorPortsAreKnownByTheirPortName)
{
    EXPECT_TRUE(standalone::isMonitorPort("Speakers:monitor_FL"));
    EXPECT_TRUE(standalone::isMonitorPort("Built-in Audio Analog Stereo:monitor_FR"));
    EXPECT_FALSE(standalone::isMonitorPort("monitor:capture_1")); // a client named so is not a monitor
    EXPECT_FALSE(standalone::isMonitorPort("system:capture_1"));
}
} // namespace
