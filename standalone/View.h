#pragma once

#include "engine/PluginProcessor.h"
#include "standalone/DeviceFollower.h"
#include "standalone/DeviceManager.h"
#include "standalone/Player.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace standalone
{
// The main window's content and the host of everything that makes sound: the processor, its
// editor, the audio devices and the gated player, under a slim bar with the two buttons and a
// one-line hint.
//
// Nothing is opened at start-up. "Set up audio" asks for microphone access; only once it is
// granted are the devices opened and the setup page shown, and audio reaches the processor only
// after "Monitor". A 300 ms refresh keeps the button and the hint in step with the device, and
// every device start or stop mutes (see Player). A device that stops or goes away on its own is
// followed by the DeviceFollower, which opens it again once it is back; the hint says what happened.
//
// Members are public so the application's tests can drive the view as the user and the device
// would. Everything here runs on the message thread; the player's atomics are the only state the
// audio thread sees.
class View final : public juce::Component, private juce::Timer
{
public:
    View();
    ~View() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The refresh: button text and state, and the hint, from the route check.
    void timerCallback() override;
    // Asks for microphone access; the answer opens the devices (see permissionAnswered).
    void openDevices();
    // The main button: "Mute", "Set up audio" or "Monitor", whichever it currently reads.
    void clicked();
    // Shows the audio setup page instead of the amp, or the amp again. Either way monitoring stops.
    void setOptions(bool show);
    // True when an audio device is open and running with exactly one active input and at least one
    // active output; keeps the player's `ready` (and `live`, when the route is gone) in step.
    bool validateRoute();
    // The answer to the microphone permission request.
    void permissionAnswered(bool granted);

    // Held in this order: the editor goes before the processor it refers to, and the player is
    // detached from the device manager before either goes.
    MirelithProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    DeviceManager deviceManager;
    Player player;
    DeviceFollower follower{deviceManager, player, 1, 2};
    std::unique_ptr<juce::AudioDeviceSelectorComponent> options;
    juce::TextButton monitorButton;
    juce::TextButton setupButton{"Audio setup"};
    juce::Label hint;
    bool devicesOpen = false;
    bool opening = false;
    bool showingOptions = false;

private:
    juce::String monitoringText();
    // Why there is no route: a device that stopped or went away, no device at all, or one without a
    // usable input and output.
    juce::String routeProblem();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(View)
};
} // namespace standalone
