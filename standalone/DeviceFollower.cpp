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
    openDefault();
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

bool DeviceFollower::deviceUsable()
{
    return deviceRunning() && !onTrial && state != State::lost;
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
        const auto generation = player.generation.load();
        const auto samples = player.samplesDelivered.load();
        if (generation != watchedGeneration)
        {
            watch.restart(device->getCurrentSampleRate(), samples, now());
            watchedGeneration = generation;
        }
        // A device running while the choice is lost is the choice on trial, whoever reopened it
        // (the framework may, when the type's list changes); one the user picked is theirs.
        if (state == State::lost)
        {
            const auto setup = manager.getAudioDeviceSetup();
            onTrial = device->getTypeName() == choiceType && setup.outputDeviceName == choice.outputDeviceName
                      && setup.inputDeviceName == choice.inputDeviceName;
        }

        const auto verdict = watch.check(samples, now());
        if (player.deviceFailed.exchange(false))
            return misbehaved(Fault::failed);
        if (verdict == PaceWatch::Verdict::tooFast)
            return misbehaved(Fault::tooFast);
        if (verdict == PaceWatch::Verdict::silent)
            return misbehaved(Fault::silent);

        if (onTrial)
        {
            if (watch.steadyMs() < probationMs)
                return Event::none;
            onTrial = false;
            state = State::running;
            fault = Fault::none;
            openedGeneration = generation;
            opening = Event::back;
            report("Reconnected to " + describeChoice() + "; press Monitor to listen.");
            return Event::back;
        }

        state = State::running;
        fault = Fault::none;
        choiceType = device->getTypeName();
        // A device whose ports were all disconnected under it (a JACK server going away does that
        // before it stops) keeps running without channels; the choice to come back to is the one
        // that had them.
        if (const auto setup = manager.getAudioDeviceSetup();
            !setup.inputChannels.isZero() || !setup.outputChannels.isZero())
            choice = setup;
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
            return lose(Fault::stopped);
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
        return lose(Fault::stopped);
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
        if (deviceRunning() && probationMs > 0)
        {
            // Watched from its start; back once it has kept its pace (see the running case above).
            onTrial = true;
            return Event::none;
        }
        if (deviceRunning())
        {
            state = State::running;
            fault = Fault::none;
            openedGeneration = player.generation.load();
            opening = Event::back;
            report("Reconnected to " + describeChoice() + "; press Monitor to listen.");
            return Event::back;
        }
        return Event::none;
    }

    if (state == State::waitingForFirst && anyDeviceListed())
    {
        openDefault();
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

DeviceFollower::Event DeviceFollower::misbehaved(Fault why)
{
    player.live.store(false);
    player.ready.store(false);
    // Closing is what stops a runaway: the framework's device thread ends, and with it the queue.
    manager.closeAudioDevice();
    manager.sendChangeMessage();
    lastScan = now();
    if (onTrial)
    {
        onTrial = false;
        return Event::none;
    }
    if (choiceType.isEmpty())
        return Event::none;
    return lose(why);
}

DeviceFollower::Event DeviceFollower::lose(Fault why)
{
    state = State::lost;
    fault = why;
    stoppedAt = now();
    openedGeneration = -1;
    // Silent at once: the player mutes itself on a device stop, but a device that fails without
    // stopping (an interface that stops answering) leaves the flags as they were.
    player.live.store(false);
    player.ready.store(false);
    const bool jack = choiceType == "JACK";
    const juce::String what = jack ? jackServerName : "The audio device " + describeChoice();
    const juce::String after = jack ? "; it reconnects when the server is back." : "; it reconnects when the device is back.";
    switch (why)
    {
    case Fault::tooFast:
        report(what + " ran far faster than real time (its sound server may have stopped), so TARNVEIL closed it and "
               "is muted" + after);
        break;
    case Fault::silent:
        report(what + (jack ? " stopped (it no longer calls TARNVEIL), so TARNVEIL is muted"
                            : " stopped delivering audio, so TARNVEIL closed it and is muted")
               + after);
        break;
    case Fault::failed:
        report(what + " reported an error, so TARNVEIL closed it and is muted" + after);
        break;
    case Fault::none:
    case Fault::stopped:
        report(what + " stopped, so TARNVEIL is muted" + after);
        break;
    }
    return Event::stopped;
}

void DeviceFollower::openDefault()
{
    // One opening, of the preferred type with the player's defaults: a device opened first with the
    // framework's (on JACK its first input, often a monitor) would be connected for a moment.
    auto type = preferredType ? preferredType() : juce::String();
    // Else the framework's own pick: the first type that lists a device.
    for (auto* t : manager.getAvailableDeviceTypes())
        if (type.isEmpty() && (!t->getDeviceNames(false).isEmpty() || !t->getDeviceNames(true).isEmpty()))
            type = t->getTypeName();
    const auto ports = type == "JACK" && jackPorts ? jackPorts() : std::vector<juce::String>{};
    const auto setup = playerSetup(manager, type, ports, defaults);
    manager.initialise(inputsNeeded, outputsNeeded, setup.get(), true, {}, nullptr);
    refineBufferSize(manager);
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
