/*
 * Finds a guitar input among a JACK server's ports. jackOutputPorts reads the output port names
 * through a short-lived client of its own, and chooseJackInput walks such a list in order and
 * returns the first port that is neither the application's own nor a monitor. Both answer with an
 * empty result when there is nothing to find.
 */
#include "standalone/JackInput.h"

#include "standalone/JackLibrary.h"

#include <dlfcn.h>

namespace standalone
{
bool isMonitorPort(const juce::String& port)
{
    // Only the part after the first colon counts, so a client named "Monitor" does not match by
    // its name; without a colon that part is empty and the answer is false.
    return port.fromFirstOccurrenceOf(":", false, false).startsWithIgnoreCase("monitor");
}

JackInput chooseJackInput(const std::vector<juce::String>& outputPorts, const juce::String& self)
{
    JackInput choice;
    std::vector<std::pair<juce::String, int>> counts; // ports seen so far per client
    bool anyMonitor = false;
    for (const auto& port : outputPorts)
    {
        const auto client = port.upToFirstOccurrenceOf(":", false, false);
        auto seen = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == client; });
        if (seen == counts.end())
            seen = counts.insert(counts.end(), {client, 0});
        // Counted before any port is skipped, so monitors take up indices too: after
        // Card:monitor_FL and Card:monitor_FR, Card:capture_1 gets channel 2.
        const int index = seen->second++;
        // The application's own clients: the device itself, a second one the server is still
        // tearing down ("TARNVEIL-2"), the scanning one.
        if (client == self || client.startsWith(self + "-"))
            continue;
        if (isMonitorPort(port))
        {
            anyMonitor = true;
            continue;
        }
        choice.client = client;
        choice.channel = index;
        return choice;
    }
    // An empty list, or one holding only the application's own ports, leaves this false.
    choice.onlyMonitors = anyMonitor;
    return choice;
}

std::vector<juce::String> jackOutputPorts()
{
    std::vector<juce::String> ports;
    void* library = jackLibrary().handle;
    if (library == nullptr)
        return ports;
    using Open = void* (*) (const char*, int, int*, ...);
    using Close = int (*)(void*);
    using GetPorts = const char** (*) (void*, const char*, const char*, unsigned long);
    using Free = void (*)(void*);
    const auto open = reinterpret_cast<Open>(dlsym(library, "jack_client_open"));
    const auto close = reinterpret_cast<Close>(dlsym(library, "jack_client_close"));
    const auto getPorts = reinterpret_cast<GetPorts>(dlsym(library, "jack_get_ports"));
    const auto release = reinterpret_cast<Free>(dlsym(library, "jack_free"));
    if (open == nullptr || close == nullptr || getPorts == nullptr || release == nullptr)
        return ports;
    constexpr int noStartServer = 0x01;         // JackNoStartServer
    constexpr unsigned long isOutput = 0x2;     // JackPortIsOutput
    int status = 0;
    void* client = open("TARNVEIL-scan", noStartServer, &status);
    if (client == nullptr)
        return ports;
    if (const char** names = getPorts(client, nullptr, nullptr, isOutput))
    {
        for (const char** name = names; *name != nullptr; ++name)
            ports.push_back(juce::String::fromUTF8(*name));
        // The loop has copied the names, so the array can go back to libjack's allocator.
        release(names);
    }
    close(client);
    return ports;
}
} // namespace standalone
