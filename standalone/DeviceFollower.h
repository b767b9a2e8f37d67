#pragma once

#include "standalone/Player.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>

namespace standalone
{
// Keeps the device manager on the user's audio device through the device's own comings and goings.
//
// A device can stop without anyone asking (an audio server that quits closes its clients from the
// server's side) or vanish from its type's list (an interface pulled out). The follower notices,
// keeps the choice that last ran, and opens it again once its type lists it again; until some
// device has run at all it opens the first one that appears, as "Set up audio" would have. The
// lists are scanned again only while no device runs, about once a second, which is how a JACK
// server started after the application is found without a relaunch.
//
// Whatever it opens starts muted: the player mutes on every device start. Each event is reported
// once, as one sentence, through `report` (the terminal by default). Message thread only.
class DeviceFollower final
{
public:
    enum class State
    {
        idle,            // nothing to follow: audio not opened, or the user closed the device
        running,         // the current device runs
        waitingForFirst, // audio opened but no device could be found yet
        lost             // the device that ran has stopped or gone; waiting for it to come back
    };
    enum class Event
    {
        none,
        stopped, // the device that ran stopped or went away
        back,    // the lost device is open again
        found    // a first device has appeared and is open
    };

    DeviceFollower(juce::AudioDeviceManager& manager, Player& player, int inputsNeeded, int outputsNeeded);

    // Opens the system's default device; with none to be had, waits for one.
    void open();
    // One refresh: notices a stopped or vanished device and reopens a returned one.
    Event follow();

    // The current device has started and not stopped since, by its own account and the player's.
    bool deviceRunning();
    // The lost device was the JACK server's: the server is what has to come back.
    bool lostServer() const;
    // `back` or `found` while the device the follower opened by itself still runs and nothing has
    // restarted it since; `none` otherwise, and once the user has acted (forgetNews).
    Event news() const;
    void forgetNews() { openedGeneration = -1; }

    State state = State::idle;
    // The choice that last ran: its type and its setup (device names, channels, rate, block size).
    juce::String choiceType;
    juce::AudioDeviceManager::AudioDeviceSetup choice;

    // How often the device lists are scanned while no device runs, and how long a device that stopped
    // on its own is left alone before it is closed: the thread that stopped it may still be on its
    // way out of it.
    std::uint32_t scanPeriodMs = 1000;
    std::uint32_t settleMs = 250;
    std::function<void(const juce::String&)> report;

private:
    Event lose();
    bool scanDue();
    // Scans every type's lists again; true when any list changed.
    bool rescan();
    bool choiceListed();
    bool anyDeviceListed();
    juce::String describeChoice() const;

    juce::AudioDeviceManager& manager;
    Player& player;
    const int inputsNeeded, outputsNeeded;
    std::uint32_t lastScan = 0, stoppedAt = 0;
    // The player's generation just after the follower opened a device; -1 when it opened none.
    std::int64_t openedGeneration = -1;
    Event opening = Event::none;
};
} // namespace standalone
