#include "standalone/DeviceFollower.h"

#include "standalone/JackMessages.h"

#include <iostream>

namespace standalone
{
namespace
{
juce::StringArray listedNames(juce::AudioIODeviceType& type)
{
    auto names = type.getDeviceNames(true);
    names.addArray(type.getDeviceNames(false));
    return names;
}

std::uint32_t now()
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

DeviceFollower::DeviceFollower(juce::AudioDeviceManager& m, Player& p, int inputs, int outputs)
    : report([](const juce::String& line) { std::cerr << "TARNVEIL: " << line << std::endl; }), manager(m),
      player(p), inputsNeeded(inputs), outputsNeeded(outputs)
{
}

void DeviceFollower::open()
{
    // Every scan looks for a JACK server; the follower reports what it finds in its own words.
    silenceJackMessages();
    // A failure here is not reported as such: no device runs, and the follower waits for one.
    manager.initialise(inputsNeeded, outputsNeeded, nullptr, true, {}, nullptr);
    lastScan = now();
    if (manager.getCurrentAudioDevice() != nullptr && deviceRunning())
    {
        follow();
        return;
    }
    state = State::waitingForFirst;
    report("No audio device found; TARNVEIL opens one as soon as it appears (for JACK, start its server).");
}

bool DeviceFollower::deviceRunning()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && player.running.load() && device->isPlaying();
}

bool DeviceFollower::lostServer() const
{
    return state == State::lost && choiceType == "JACK";
}

DeviceFollower::Event DeviceFollower::news() const
{
    return state == State::running && openedGeneration == player.generation.load() ? opening : Event::none;
}

DeviceFollower::Event DeviceFollower::follow()
{
    auto* device = manager.getCurrentAudioDevice();

    if (device != nullptr && deviceRunning())
    {
        state = State::running;
        choiceType = device->getTypeName();
        choice = manager.getAudioDeviceSetup();
        return Event::none;
    }

    if (device != nullptr)
    {
        // A device with no channel asked of it is not meant to run: the route check tells the user.
        const auto setup = manager.getAudioDeviceSetup();
        if (setup.inputChannels.isZero() && setup.outputChannels.isZero())
            return Event::none;

        if (state != State::lost)
        {
            if (choiceType.isEmpty())
            {
                choiceType = device->getTypeName();
                choice = setup;
            }
            return lose();
        }
        if (now() - stoppedAt < settleMs)
            return Event::none;

        // Closed, the page shows no device rather than the lists of a dead one, and the choice is
        // opened afresh when it returns.
        manager.closeAudioDevice();
        manager.sendChangeMessage();
        lastScan = now() - scanPeriodMs;
    }
    else if (state == State::running)
    {
        // Gone between two refreshes: closed on the setup page, or dropped from its type's list.
        rescan();
        lastScan = now();
        if (choiceListed())
        {
            state = State::idle;
            return Event::none;
        }
        return lose();
    }

    if (!scanDue())
        return Event::none;

    const bool changed = rescan();
    lastScan = now();

    // Only while the manager is still on the choice's type: a user who picked another type on the
    // setup page has moved on.
    if (state == State::lost && manager.getCurrentAudioDeviceType() == choiceType && choiceListed())
    {
        auto setup = choice;
        manager.setAudioDeviceSetup(setup, true);
        manager.sendChangeMessage();
        if (deviceRunning())
        {
            state = State::running;
            openedGeneration = player.generation.load();
            opening = Event::back;
            report("Reconnected to " + describeChoice() + "; press Monitor to listen.");
            return Event::back;
        }
        return Event::none;
    }

    if (state == State::waitingForFirst && anyDeviceListed())
    {
        manager.initialise(inputsNeeded, outputsNeeded, nullptr, true, {}, nullptr);
        manager.sendChangeMessage();
        if (auto* opened = manager.getCurrentAudioDevice(); opened != nullptr && deviceRunning())
        {
            state = State::running;
            choiceType = opened->getTypeName();
            choice = manager.getAudioDeviceSetup();
            openedGeneration = player.generation.load();
            opening = Event::found;
            report("Found " + describeChoice() + "; press Monitor to listen.");
            return Event::found;
        }
        return Event::none;
    }

    if (changed)
        manager.sendChangeMessage();
    return Event::none;
}

DeviceFollower::Event DeviceFollower::lose()
{
    state = State::lost;
    stoppedAt = now();
    openedGeneration = -1;
    // Silent at once: the player mutes itself on a device stop, but a device that fails without
    // stopping (an interface that stops answering) leaves the flags as they were.
    player.live.store(false);
    player.ready.store(false);
    if (choiceType == "JACK")
        report("The JACK server stopped, so TARNVEIL is muted; it reconnects when the server is back.");
    else
        report("The audio device " + describeChoice() + " stopped, so TARNVEIL is muted; it reconnects when the "
               "device is back.");
    return Event::stopped;
}

bool DeviceFollower::scanDue()
{
    return now() - lastScan >= scanPeriodMs;
}

bool DeviceFollower::rescan()
{
    bool changed = false;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        const auto before = listedNames(*type);
        type->scanForDevices();
        changed = changed || listedNames(*type) != before;
    }
    return changed;
}

bool DeviceFollower::choiceListed()
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == choiceType)
            return (choice.inputDeviceName.isEmpty() || type->getDeviceNames(true).contains(choice.inputDeviceName))
                   && (choice.outputDeviceName.isEmpty()
                       || type->getDeviceNames(false).contains(choice.outputDeviceName));
    return false;
}

bool DeviceFollower::anyDeviceListed()
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (!listedNames(*type).isEmpty())
            return true;
    return false;
}

juce::String DeviceFollower::describeChoice() const
{
    const auto& name = choice.outputDeviceName.isNotEmpty() ? choice.outputDeviceName : choice.inputDeviceName;
    return "\"" + name + "\" (" + choiceType + ")";
}
} // namespace standalone
