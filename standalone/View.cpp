#include "standalone/View.h"

#include "editor/Panel.h"
#include "standalone/JackInput.h"
#include "standalone/JackLibrary.h"
#include "standalone/SetupPage.h"

namespace standalone
{
namespace
{
const juce::Colour background{0xff0d0e0f};
const juce::String routeHint{"Choose your guitar interface and output in Audio setup."};
// Without any device the setup page offers only empty lists; on Linux that is nearly always a
// JACK server that is not running, which the page itself never says.
const juce::String noDeviceHint{"No audio device is open: choose one in Audio setup (for JACK, start its server first)."};
const juce::String serverLostHint{
    "The JACK server stopped, so TARNVEIL is muted. Start the server again and TARNVEIL reconnects by itself."};
const juce::String deviceLostHint{"The audio device stopped, so TARNVEIL is muted. It reconnects when the device "
                                  "is back, or choose another in Audio setup."};
const juce::String afterClosing{" It reconnects when the device is back, or choose another in Audio setup."};
const juce::String runawayHint{"The audio device ran far faster than real time (its sound server may have stopped), "
                               "so TARNVEIL closed it and is muted." + afterClosing};
const juce::String silentHint{"The audio device stopped delivering audio, so TARNVEIL closed it and is muted."
                              + afterClosing};
const juce::String failedHint{"The audio device reported an error, so TARNVEIL closed it and is muted." + afterClosing};
const juce::String monitorsOnlyHint{"No guitar input found, only the outputs' monitors (which would feed the amp "
                                    "its own sound): choose your input in Audio setup."};
const juce::String pipewireWithoutJackHint{"PipeWire runs here but its JACK library is not installed: install pipewire-jack "
                                           "for JACK, or choose ALSA in Audio setup."};
constexpr float launchOutput = -15.0f; // dB
} // namespace

View::View() : editor(processor.createEditor())
{
    setOpaque(true);
    // The view alone decides the editor's bounds; the editor scales its panel to whatever it gets.
    editor->setResizable(false, false);

    addAndMakeVisible(*editor);
    setupButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff27292d));
    addAndMakeVisible(setupButton);
    monitorButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xfff1e5d8));
    monitorButton.setColour(juce::TextButton::textColourOffId, juce::Colour(0xff000000));
    addAndMakeVisible(monitorButton);
    hint.setColour(juce::Label::textColourId, juce::Colour(0xffdedede));
    hint.setFont(juce::Font(14.0f, juce::Font::plain));
    addAndMakeVisible(hint);

    setupButton.onClick = [this] {
        if (devicesOpen)
            setOptions(!showingOptions);
        else
            openDevices();
    };
    monitorButton.onClick = [this] { clicked(); };

    follower.preferredType = [this] { return deviceManager.preferredType(); };
    follower.jackPorts = jackOutputPorts;
    if (jackLibrary().pipewire)
        follower.jackServerName = "PipeWire (as the JACK server)";

    // Headphones on a high-gain amp: every launch starts well below the panel's default Output,
    // and resetting the OUTPUT knob returns there rather than 12 dB up at the parameter's default.
    processor.change(mire::row::master, launchOutput, true);
    if (auto* rack = dynamic_cast<MirelithEditor*>(editor.get()); rack != nullptr && rack->panel != nullptr)
        for (auto& dial : rack->panel->dials)
            if (dial->parameter == mire::row::master)
                dial->setDoubleClickReturnValue(true, launchOutput);

    setSize(1100, 744);
    startTimer(300);
    timerCallback();
}

View::~View()
{
    stopTimer();
    player.live.store(false);
    options.reset();
    deviceManager.removeMidiInputDeviceCallback({}, &player);
    deviceManager.removeAudioCallback(&player);
    deviceManager.closeAudioDevice();
    player.setProcessor(nullptr);
    processor.editorBeingDeleted(editor.get());
    editor.reset();
}

void View::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void View::resized()
{
    auto area = getLocalBounds();

    auto bar = area.removeFromTop(juce::jmin(area.getHeight(), 46)).reduced(14, 5);
    monitorButton.setBounds(bar.removeFromRight(155));
    bar.removeFromRight(8);
    setupButton.setBounds(bar.removeFromRight(125));

    hint.setBounds(area.removeFromTop(juce::jmin(area.getHeight(), 32)).reduced(14, 0));

    // The panel keeps its 1200 x 726 design ratio and is letterboxed in what is left.
    const auto content = area;
    const int width = juce::jmin(juce::roundToInt(content.getHeight() * 1200.0 / 726.0), content.getWidth());
    const int height = juce::roundToInt(width * 726.0 / 1200.0);
    editor->setBounds(content.getX() + (content.getWidth() - width) / 2,
                      content.getY() + (content.getHeight() - height) / 2, width, height);

    if (options != nullptr)
        options->setBounds(content.reduced(18));
}

void View::timerCallback()
{
    if (devicesOpen)
        follower.follow();
    const bool ok = validateRoute();
    const bool live = player.live.load();

    monitorButton.setButtonText(live ? "Mute" : devicesOpen ? "Monitor" : "Set up audio");
    monitorButton.setEnabled(!opening && (ok || !devicesOpen));

    if (!devicesOpen)
        hint.setText("Use headphones and a guitar input.", juce::dontSendNotification);
    else if (!ok)
        hint.setText(routeProblem(), juce::dontSendNotification);
    else if (live)
        hint.setText(monitoringText(), juce::dontSendNotification);
    else if (const auto news = follower.news(); news != DeviceFollower::Event::none)
        hint.setText((news == DeviceFollower::Event::back ? "Reconnected to " : "Found ")
                         + follower.choice.outputDeviceName + ". Monitoring is muted.",
                     juce::dontSendNotification);
    else
        hint.setText("Monitoring is muted.", juce::dontSendNotification);
}

juce::String View::routeProblem()
{
    if (follower.state == DeviceFollower::State::lost)
    {
        if (follower.lostServer())
            return follower.jackServerName + serverLostHint.fromFirstOccurrenceOf("The JACK server", false, false);
        switch (follower.fault)
        {
        case DeviceFollower::Fault::tooFast: return runawayHint;
        case DeviceFollower::Fault::silent: return silentHint;
        case DeviceFollower::Fault::failed: return failedHint;
        case DeviceFollower::Fault::none:
        case DeviceFollower::Fault::stopped: break;
        }
        return deviceLostHint;
    }
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        const auto& jack = jackLibrary();
        if (deviceManager.getCurrentAudioDeviceType() == "JACK" && jack.pipewireRunning && !jack.pipewire
            && pipewireJackPath().isEmpty())
            return pipewireWithoutJackHint;
        return noDeviceHint;
    }
    if (follower.defaults.onlyMonitorInputs && device->getActiveInputChannels().isZero())
        return monitorsOnlyHint;
    return routeHint;
}

juce::String View::monitoringText()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};
    const double rate = device->getCurrentSampleRate();
    auto text = "Monitoring: " + device->getName() + ", " + juce::String(juce::roundToInt(rate)) + " Hz, "
                + juce::String(device->getCurrentBufferSizeSamples()) + " samples";
    // What the device reports of its own buffering both ways, and the amp's resampler: what the
    // player hears on top of the sound server's own.
    const int buffering = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    const int latency = buffering + processor.getLatencySamples();
    if (rate > 0.0 && buffering > 0)
        text << ", latency " << juce::String(1000.0 * latency / rate, 1) << " ms";
    return text;
}

void View::openDevices()
{
    if (devicesOpen || opening)
        return;

    opening = true;
    timerCallback();

    // Some platforms answer later, possibly after the window has gone.
    juce::RuntimePermissions::request(juce::RuntimePermissions::recordAudio,
                                      [view = juce::Component::SafePointer<View>(this)](bool granted) {
                                          if (view != nullptr)
                                              view->permissionAnswered(granted);
                                      });
}

void View::permissionAnswered(bool granted)
{
    opening = false;

    if (!granted)
    {
        timerCallback();
        hint.setText("Allow microphone access for TARNVEIL in System Settings.", juce::dontSendNotification);
        return;
    }

    // The player is in place before any device starts, so it sees every start and stop.
    player.setProcessor(&processor);
    deviceManager.addAudioCallback(&player);
    deviceManager.addMidiInputDeviceCallback({}, &player);
    follower.open();
    devicesOpen = true;

    options = std::make_unique<SetupPage>(deviceManager);
    addChildComponent(*options);
    setOptions(true);
}

void View::clicked()
{
    // The user has seen the device back by now: the hint no longer needs to say so.
    follower.forgetNews();

    if (player.live.load())
    {
        player.live.store(false);
        timerCallback();
        return;
    }

    if (!devicesOpen)
    {
        openDevices();
        return;
    }

    if (!validateRoute())
    {
        hint.setText(routeProblem(), juce::dontSendNotification);
        return;
    }

    if (!processor.modelsLoaded())
    {
        hint.setText("The amp could not load. Please download a fresh copy.", juce::dontSendNotification);
        return;
    }

    if (showingOptions)
        setOptions(false);

    player.live.store(player.ready.load());
    timerCallback();
}

void View::setOptions(bool show)
{
    if (options == nullptr)
        return;

    player.live.store(false);
    follower.forgetNews();
    showingOptions = show;
    options->setVisible(show);
    editor->setVisible(!show);
    setupButton.setButtonText(show ? "Back to amp" : "Audio setup");
    resized();
    timerCallback();
}

bool View::validateRoute()
{
    if (!devicesOpen)
        return false;

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;

    const auto before = player.generation.load();
    // A device that has stopped keeps its channels, but nothing would be heard through it. One
    // guitar input exactly: the engine averages two inputs, which costs the guitar 6 dB and mixes
    // in whatever the other one carries.
    const bool usable = follower.deviceUsable() && device->getActiveInputChannels().countNumberOfSetBits() == 1
                        && !device->getActiveOutputChannels().isZero();
    player.ready.store(usable);

    // A device start or stop between the two readings makes the answer stale.
    if (player.generation.load() != before)
        player.ready.store(false);

    if (!player.ready.load())
        player.live.store(false);

    return player.ready.load();
}
} // namespace standalone
