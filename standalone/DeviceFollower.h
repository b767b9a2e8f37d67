#pragma once

#include "standalone/PaceWatch.h"
#include "standalone/Player.h"
#include "standalone/PlayerDefaults.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <vector>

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
// A device that keeps running but misbehaves is lost as well: one that takes blocks far faster
// than real time (a client library whose server went away, queueing for it), one that delivers
// none for a while, one that reports an error (see PaceWatch). It is closed at once, so that
// nothing spins or queues, and reopened like any lost device; a reopened device counts as back
// only once it has kept its pace for `probationMs`, and one that fails its trial is closed again
// without a word, so a server that is not quite back costs no lines and no CPU.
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

    // Why the device was lost.
    enum class Fault
    {
        none,
        stopped, // it stopped or went away by its own account
        tooFast, // it took blocks far faster than real time
        silent,  // it delivered no block for a while
        failed   // it reported an error
    };

    DeviceFollower(juce::AudioDeviceManager& manager, Player& player, int inputsNeeded, int outputsNeeded);

    // Opens the system's default device; with none to be had, waits for one.
    void open();
    // One refresh: notices a stopped or vanished device and reopens a returned one.
    Event follow();

    // The current device has started and not stopped since, by its own account and the player's.
    bool deviceRunning();
    // A running device that is not on trial after a loss: one that can be monitored.
    bool deviceUsable();
    // The lost device was the JACK server's: the server is what has to come back.
    bool lostServer() const;
    // `back` or `found` while the device the follower opened by itself still runs and nothing has
    // restarted it since; `none` otherwise, and once the user has acted (forgetNews).
    Event news() const;
    void forgetNews() { openedGeneration = -1; }

    State state = State::idle;
    Fault fault = Fault::none;
    // The choice that last ran: its type and its setup (device names, channels, rate, block size).
    juce::String choiceType;
    juce::AudioDeviceManager::AudioDeviceSetup choice;

    // How often the device lists are scanned while no device runs, and how long a device that stopped
    // on its own is left alone before it is closed: the thread that stopped it may still be on its
    // way out of it.
    std::uint32_t scanPeriodMs = 1000;
    std::uint32_t settleMs = 250;
    // How long a reopened device must keep its pace before it counts as back (0: at once).
    std::uint32_t probationMs = 1000;
    PaceWatch watch;
    // The device type to open by itself (empty: the framework's choice), and the JACK server's
    // output ports for choosing the guitar input (see playerSetup).
    std::function<juce::String()> preferredType;
    std::function<std::vector<juce::String>()> jackPorts;
    // What the defaults found on the device the follower last opened by itself.
    PlayerDefaults defaults;
    // What the terminal lines call a JACK server ("PipeWire" where JACK is PipeWire's).
    juce::String jackServerName{"The JACK server"};
    std::function<void(const juce::String&)> report;

private:
    Event lose(Fault why);
    // A running device failed the pace watch: closed at once, and lost unless it was on trial.
    Event misbehaved(Fault why);
    bool scanDue();
    // Scans every type's lists again; true when any list changed.
    bool rescan();
    bool choiceListed();
    bool anyDeviceListed();
    juce::String describeChoice() const;
    // Opens the system's default device of the preferred type with the defaults a player wants.
    void openDefault();

    juce::AudioDeviceManager& manager;
    Player& player;
    const int inputsNeeded, outputsNeeded;
    std::uint32_t lastScan = 0, stoppedAt = 0;
    // The player's generation just after the follower opened a device; -1 when it opened none.
    std::int64_t openedGeneration = -1;
    Event opening = Event::none;
    // The generation the pace watch follows.
    std::int64_t watchedGeneration = -1;
    // The device running is the lost choice, reopened, and has not yet kept its pace for long.
    bool onTrial = false;
};
} // namespace standalone
