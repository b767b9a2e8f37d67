/*
 * Tests the standalone application's main view from the outside: its buttons, hints, pages, layout
 * and handling of devices that vanish, misbehave or come back. The fixture gives the view a
 * scripted device type and sets the follower's timings so that nothing waits on a real clock
 * unless a test asks for it. Tests press buttons through their handlers, call the timer callback
 * themselves to stand for a refresh, and push audio blocks through the fake device. They then
 * compare button texts, hints, terminal lines, player flags and output samples. Most start by
 * opening audio, which leaves monitoring muted until a second press.
 */
#include "standalone/App.h"
#include "standalone/View.h"

#include "editor/Panel.h"

#include "FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace juce
{
// Readable failures for the layout tables.
inline std::ostream& operator<<(std::ostream& os, const Rectangle<int>& r)
{
    // GoogleTest finds these operators by argument-dependent lookup, which is why they sit in
    // namespace juce beside the types they print.
    return os << r.toString();
}
inline std::ostream& operator<<(std::ostream& os, const Point<int>& p)
{
    return os << p.toString();
}
} // namespace juce

namespace
{
using standalone_test::FakeDevice;
using standalone_test::FakeDeviceType;

// The hints are compared with the label's text in full, so a change of wording in the view has to
// be made here too.
const juce::String headphonesHint = "Use headphones and a guitar input.";
const juce::String routeHint = "Choose your guitar interface and output in Audio setup.";
const juce::String noDeviceHint = "No audio device is open: choose one in Audio setup (for JACK, start its server first).";
const juce::String mutedHint = "Monitoring is muted.";
const juce::String deviceLostHint = "The audio device stopped, so TARNVEIL is muted. It reconnects when the device is "
                                    "back, or choose another in Audio setup.";
const juce::String serverLostHint =
    "The JACK server stopped, so TARNVEIL is muted. Start the server again and TARNVEIL reconnects by itself.";

// One block of a 220 Hz tone at 48 kHz. A period is about 218 samples, so the 256 samples hold a
// full swing both ways. The phase starts at zero on each call, so equal amplitudes give identical
// blocks.
std::vector<float> sine(float amplitude)
{
    std::vector<float> x(256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / 48000.0f);
    return x;
}

// Muted output has to be exactly zero, not just quiet. An empty list also counts as silent.
bool silent(const std::vector<std::vector<float>>& outputs)
{
    for (const auto& o : outputs)
        for (float s : o)
            if (s != 0.0f)
                return false;
    return true;
}

// Lists the indices of the set bits, so a mask with only bit 2 gives {2}. With no bits set
// getHighestBit() is -1 and the loop never runs; a null device also gives an empty list.
std::vector<int> activeInputs(FakeDevice* d)
{
    std::vector<int> bits;
    for (int i = 0; d != nullptr && i <= d->getActiveInputChannels().getHighestBit(); ++i)
        if (d->getActiveInputChannels()[i])
            bits.push_back(i);
    return bits;
}

// A view whose device manager knows only the scripted device type; the device opens when the
// test presses a button, exactly as a user would.
class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override { makeView(1, 2); }

    void makeView(int inputs, int outputs, const juce::String& typeName = "Fake")
    {
        // The old view goes before the new one is built. Assigning over it would construct the
        // second view, with its own device manager, while the first still held its device.
        view.reset();
        view = std::make_unique<standalone::View>();
        auto fake = std::make_unique<FakeDeviceType>(inputs, outputs, &events, typeName);
        // Taken before the move, because the device manager owns the type from then on. The
        // pointer is good only as long as this view lives.
        type = fake.get();
        view->deviceManager.addAudioDeviceType(std::move(fake));
        // Every refresh may scan and close at once: the test is the clock.
        view->follower.scanPeriodMs = 0;
        view->follower.settleMs = 0;
        // Capturing `this` is fine here because the fixture outlives the view that holds the
        // callback.
        view->follower.report = [this](const juce::String& line) { said.push_back(line); };
        // A reopened device is back at once, and a device is never silent for too long: the
        // tests that watch the pace set their own clock.
        view->follower.probationMs = 0;
        // An hour, far longer than a test runs, so silence is never the reason a device is dropped
        // unless a test lowers this.
        view->follower.watch.silentMs = 3600 * 1000;
        // The scripted JACK server's capture ports: one per listed device.
        view->follower.jackPorts = [this] {
            // Built from the type's list at the time of the call, so a test that adds or removes a
            // device changes the ports with it, for example "Fake interface:capture_1".
            std::vector<juce::String> ports;
            for (const auto& name : type->devices)
                ports.push_back(name + ":capture_1");
            return ports;
        };
    }

    // The first press opens the devices; the same button then switches monitoring on and off.
    // Calling the handler directly needs no message loop.
    void openAudio() { view->monitorButton.onClick(); }
    void refresh(int times)
    {
        for (int i = 0; i < times; ++i)
            view->timerCallback();
    }

    // Looked up afresh on each call, since a reopened device is a different object. The result is
    // null when no device is open.
    FakeDevice* device() { return dynamic_cast<FakeDevice*>(view->deviceManager.getCurrentAudioDevice()); }

    // Declared before the view and so destroyed after it: closing the device during teardown still
    // writes to this list.
    std::vector<std::string> events;
    // What the application wrote to the terminal, one entry a line.
    std::vector<juce::String> said;
    std::unique_ptr<standalone::View> view;
    FakeDeviceType* type = nullptr;
};

TEST_F(ViewTest, StartsClosedAndQuiet)
{
    EXPECT_EQ(view->monitorButton.getButtonText(), "Set up audio");
    EXPECT_TRUE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->setupButton.getButtonText(), "Audio setup");
    EXPECT_EQ(view->hint.getText(), headphonesHint);
    EXPECT_FALSE(view->devicesOpen);
    EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(view->options, nullptr);
    EXPECT_TRUE(view->editor->isVisible());
    EXPECT_FLOAT_EQ(view->processor.parameterValue(38), -15.0f);
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(0, 0, 1100, 744));
    EXPECT_TRUE(view->isOpaque());
    // An empty event list shows that building the view did nothing to the scripted device.
    EXPECT_TRUE(events.empty());
}

TEST_F(ViewTest, PressesWhilePermissionIsPendingDoNothing)
{
    // Set by hand to imitate a permission request that has not been answered yet.
    view->opening = true;
    view->timerCallback();
    EXPECT_EQ(view->monitorButton.getButtonText(), "Set up audio");
    EXPECT_FALSE(view->monitorButton.isEnabled());

    // The handlers are called directly, past the disabled button, so they have to refuse by
    // themselves.
    view->monitorButton.onClick();
    view->setupButton.onClick();
    EXPECT_FALSE(view->devicesOpen);
    EXPECT_TRUE(events.empty());
}

class OpeningButton : public ViewTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(OpeningButton, GrantedPermissionLandsOnTheSetupPageMuted)
{
    // True picks the setup button and false the main one. Until devices are open, both must lead
    // to the same place.
    auto& button = GetParam() ? view->setupButton : view->monitorButton;
    button.onClick();

    // A fatal check: the lines after it use the device and the options page, which exist only once
    // opening has worked.
    ASSERT_TRUE(view->devicesOpen);
    EXPECT_FALSE(view->opening);
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 1);
    EXPECT_EQ(device()->getActiveOutputChannels().countNumberOfSetBits(), 2);
    ASSERT_NE(view->options, nullptr);
    EXPECT_TRUE(view->showingOptions);
    EXPECT_TRUE(view->options->isVisible());
    EXPECT_FALSE(view->editor->isVisible());
    EXPECT_EQ(view->setupButton.getButtonText(), "Back to amp");
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
    EXPECT_TRUE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), mutedHint);
    EXPECT_TRUE(view->player.ready.load());
    EXPECT_FALSE(view->player.live.load());

    // Nothing is heard and the engine does not run until "Monitor".
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
    // The block above carried a 0.5 tone, so a level still at zero shows that the engine never saw
    // it.
    EXPECT_EQ(view->processor.inputLevel.load(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(SetupOrMain, OpeningButton, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "AudioSetup" : "SetUpAudio"; });

TEST_F(ViewTest, MonitorFromTheSetupPageShowsTheAmpAndPlays)
{
    openAudio();
    view->monitorButton.onClick();

    EXPECT_TRUE(view->player.live.load());
    EXPECT_FALSE(view->showingOptions);
    EXPECT_FALSE(view->options->isVisible());
    EXPECT_TRUE(view->editor->isVisible());
    EXPECT_EQ(view->setupButton.getButtonText(), "Audio setup");
    EXPECT_EQ(view->monitorButton.getButtonText(), "Mute");
    EXPECT_EQ(view->hint.getText(), "Monitoring: Fake interface, 48000 Hz, 256 samples");

    // Forty blocks of 256 samples are about 213 ms at 48 kHz, which leaves room for a start that
    // is not heard at once. The device call comes first in the `||` so that every block is run,
    // even after sound has been found.
    bool sound = false;
    for (int i = 0; i < 40; ++i)
        sound = !silent(device()->run(sine(0.5f))) || sound;
    EXPECT_TRUE(sound);
    EXPECT_GT(view->processor.inputLevel.load(), 0.0f);
}

TEST_F(ViewTest, MuteSilencesAndFreezesTheEngine)
{
    openAudio();
    view->monitorButton.onClick();
    device()->run(sine(0.5f));

    view->monitorButton.onClick(); // "Mute"
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
    EXPECT_EQ(view->hint.getText(), mutedHint);
    // Read after muting and compared after one more loud block: an unchanged level means the
    // engine was skipped, not just that its output was silenced.
    const float level = view->processor.inputLevel.load();
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
    EXPECT_EQ(view->processor.inputLevel.load(), level);
}

TEST_F(ViewTest, SwitchingPagesAlwaysMutesAndNeverResumes)
{
    openAudio();
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());

    // Going to the setup page mutes, and coming back does not undo it, so the user has to press
    // Monitor again.
    view->setupButton.onClick(); // "Audio setup"
    EXPECT_TRUE(view->showingOptions);
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->setupButton.getButtonText(), "Back to amp");
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");

    view->setupButton.onClick(); // "Back to amp"
    EXPECT_FALSE(view->showingOptions);
    EXPECT_TRUE(view->editor->isVisible());
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
}

// A change made on the setup page: sample rate, buffer size
using Change = std::tuple<double, int>;
class DeviceChange : public ViewTest, public ::testing::WithParamInterface<Change>
{
};

TEST_P(DeviceChange, RestartsTheDeviceWithMonitoringOff)
{
    openAudio();
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());

    auto setup = view->deviceManager.getAudioDeviceSetup();
    // Unpacks the tuple straight into the two fields and leaves the device names and channels as
    // they were.
    std::tie(setup.sampleRate, setup.bufferSize) = GetParam();
    // The manager returns an error text, so an empty string means that the change was accepted.
    EXPECT_TRUE(view->deviceManager.setAudioDeviceSetup(setup, true).isEmpty());

    // Checked before any refresh: the restart itself has to mute, without waiting for the timer.
    // The refresh below only brings the button and hint up to date.
    EXPECT_FALSE(view->player.live.load());
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
    view->timerCallback();
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
    EXPECT_TRUE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), mutedHint);

    view->monitorButton.onClick();
    EXPECT_TRUE(view->player.live.load());
    // The rate is the one the restarted device reported to the player, so it must follow the
    // change, for example to 96000.
    EXPECT_EQ(view->player.rate, std::get<0>(GetParam()));
    EXPECT_EQ(view->hint.getText(), "Monitoring: Fake interface, " + juce::String((int) std::get<0>(GetParam()))
                                        + " Hz, " + juce::String(std::get<1>(GetParam())) + " samples");
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceChange, ::testing::Values(Change{96000.0, 256}, Change{48000.0, 512}));

TEST_F(ViewTest, RemovedDeviceDisablesMonitorAtTheNextRefresh)
{
    openAudio();
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());

    // The manager lets go of the device at once, but the button and hint follow only at the next
    // refresh.
    type->unplug("Fake interface");
    EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr);
    view->timerCallback();
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
    EXPECT_FALSE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), deviceLostHint);

    // Called directly, past the disabled button, to show that monitoring cannot be switched on
    // without a device.
    view->clicked();
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->hint.getText(), deviceLostHint);
}

// A device lost while monitoring: it stops by itself (the JACK server quits and takes its devices
// with it) or leaves its type's list (the interface is pulled out), then comes back.
struct Loss
{
    // Used as the name of the scripted device type. The name "JACK" changes both the hint and the
    // terminal line to speak of the server.
    const char* type;
    bool unplugged;
    const char* hint;
    const char* stopped; // the one terminal line
};

// Gives GoogleTest a readable label; without it the parameter would be printed as raw bytes.
void PrintTo(const Loss& c, std::ostream* os) { *os << c.type << (c.unplugged ? " unplugged" : " stopped"); }

class LostDevice : public ViewTest, public ::testing::WithParamInterface<Loss>
{
};

TEST_P(LostDevice, MutesSaysSoAndReconnectsMutedWhenItIsBack)
{
    const auto& c = GetParam();
    makeView(4, 2, c.type);
    openAudio();
    // The user's choice: the third input, so that a reconnection to the default would show.
    auto setup = view->deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // Bit 2 is neither the first input nor the default choice, so it must be found again after the
    // reconnection.
    setup.inputChannels.setBit(2);
    ASSERT_TRUE(view->deviceManager.setAudioDeviceSetup(setup, true).isEmpty());
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());
    // Dropped so that the comparisons below see only what is said from the loss onwards.
    said.clear();

    if (c.unplugged)
    {
        type->unplug("Fake interface");
    }
    else
    {
        device()->die();
        // With the list emptied as well, the scans during the loop below find nothing to reopen.
        type->devices.clear();
    }
    // The loss mutes by itself, before the view has had a refresh.
    EXPECT_FALSE(view->player.live.load());

    // However long it is gone: muted, Monitor refused, one line said.
    for (int i = 0; i < 5; ++i)
    {
        view->timerCallback();
        EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
        EXPECT_FALSE(view->monitorButton.isEnabled());
        EXPECT_EQ(view->hint.getText(), c.hint);
        view->clicked();
        EXPECT_FALSE(view->player.live.load());
        EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
        EXPECT_EQ(view->hint.getText(), c.hint);
    }
    EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr);
    // Five refreshes with the device gone must still give a single line, so the loss is reported
    // once and not at each scan.
    EXPECT_EQ(said, std::vector<juce::String>{c.stopped});

    type->devices.add("Fake interface");
    // The refreshes after the device is listed again stand for the scans that find and reopen it.
    // Monitoring stays off even though it was on when the device went.
    refresh(3);
    ASSERT_NE(device(), nullptr);
    EXPECT_TRUE(device()->isPlaying());
    EXPECT_EQ(activeInputs(device()), std::vector<int>{2});
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->monitorButton.getButtonText(), "Monitor");
    EXPECT_TRUE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), "Reconnected to Fake interface. Monitoring is muted.");
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
    const std::vector<juce::String> lines{c.stopped, juce::String("Reconnected to \"Fake interface\" (") + c.type
                                                         + "); press Monitor to listen."};
    // The whole list is compared: one line for the loss and one for the return, in that order.
    EXPECT_EQ(said, lines);

    view->monitorButton.onClick();
    EXPECT_TRUE(view->player.live.load());
    bool sound = false;
    for (int i = 0; i < 40; ++i)
        sound = !silent(device()->run(sine(0.5f))) || sound;
    EXPECT_TRUE(sound);
    view->monitorButton.onClick(); // "Mute": the reconnection is old news
    EXPECT_EQ(view->hint.getText(), mutedHint);
}

// The raw pointers stay valid because the hint strings are constants that live as long as the
// program. The type and the kind of loss together make the test names, such as FakeUnplugged,
// which have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostDevice,
    ::testing::Values(
        Loss{"JACK", false, serverLostHint.toRawUTF8(),
             "The JACK server stopped, so TARNVEIL is muted; it reconnects when the server is back."},
        Loss{"Fake", false, deviceLostHint.toRawUTF8(),
             "The audio device \"Fake interface\" (Fake) stopped, so TARNVEIL is muted; it reconnects when the "
             "device is back."},
        Loss{"Fake", true, deviceLostHint.toRawUTF8(),
             "The audio device \"Fake interface\" (Fake) stopped, so TARNVEIL is muted; it reconnects when the "
             "device is back."}),
    [](const auto& p) { return std::string(p.param.type) + (p.param.unplugged ? "Unplugged" : "Stopped"); });

// A device that keeps running but misbehaves, as a sound server's client library does when its
// server goes away: it takes blocks far faster than real time, stops calling back, or reports an
// error. It is lost: muted, one line, closed, then reopened on trial and back once it keeps its pace.
enum class Misbehaviour
{
    runaway,
    silent,
    error
};
// One misbehaviour with the two texts it must produce: `line` goes to the terminal and `hint` to
// the window. `name` also becomes the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct Fault
{
    Misbehaviour what;
    const char* name;
    const char* line;
    const char* hint;
};

void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class MisbehavingDevice : public ViewTest, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(MisbehavingDevice, IsClosedMutedAndReopenedOnTrial)
{
    const auto& c = GetParam();
    // The test's clock: short windows, no slack, a short silence, a short trial.
    auto& watch = view->follower.watch;
    watch.windowMs = 20;
    watch.slackSamples = 0;
    // Only the silent case gets a short limit. In the others an hour keeps a slow machine from
    // being reported as silent before the expected cause is seen.
    watch.silentMs = c.what == Misbehaviour::silent ? 60 : 3600 * 1000;
    openAudio();
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());
    refresh(1); // the watch starts on the running device
    said.clear();

    switch (c.what)
    {
    case Misbehaviour::runaway:
        // 10.7 s of blocks at once. Still monitoring, but with the route's flag down the blocks
        // skip the engine, so a slow machine delivers them as fast as a runaway does.
        view->player.ready.store(false);
        for (int i = 0; i < 2000; ++i)
            device()->run(sine(0.5f));
        // Longer than the 20 ms window, so the next refresh has a complete window to judge: over
        // 10 s of audio in a few tens of milliseconds.
        juce::Thread::sleep(30);
        break;
    // Longer than the 60 ms limit, with no block delivered in between.
    case Misbehaviour::silent: juce::Thread::sleep(90); break;
    // Calls the player as a device does when it reports an error; the view picks it up at the
    // refresh below.
    case Misbehaviour::error: view->player.audioDeviceError("device gone"); break;
    }
    refresh(1);
    EXPECT_EQ(said, std::vector<juce::String>{c.line});
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->hint.getText(), c.hint);
    EXPECT_FALSE(view->monitorButton.isEnabled());

    // Closed at once, and reopened at the next scan, on trial: still lost, Monitor still refused.
    EXPECT_NE(std::find(events.begin(), events.end(), "close"), events.end());
    // Raised from the fixture's zero only now, so that the reopened device has to prove itself for
    // 60 ms instead of being accepted at once.
    view->follower.probationMs = 60;
    refresh(1);
    ASSERT_NE(device(), nullptr);
    EXPECT_TRUE(device()->isPlaying());
    // Reopening on trial is not announced; the terminal hears only of the loss and of the final
    // return.
    EXPECT_EQ(said.size(), 1u);
    EXPECT_FALSE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), c.hint);

    // At its pace for the trial: back, muted, one more line.
    watch.silentMs = 3600 * 1000;
    // Each pass delivers 256 samples, 5.3 ms of audio, and sleeps for at least 5 ms, so the device
    // runs close to real time. The limit of 400 passes ends the loop if the second line never
    // comes.
    for (int i = 0; i < 400 && said.size() < 2; ++i)
    {
        // The device may be closed again during its trial, and then there is nothing to run until
        // a later refresh reopens it.
        if (device() != nullptr)
            device()->run(sine(0.5f));
        juce::Thread::sleep(5);
        refresh(1);
    }
    // Fatal, because the next line reads the second entry.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "Reconnected to \"Fake interface\" (Fake); press Monitor to listen.");
    EXPECT_FALSE(view->player.live.load());
    EXPECT_TRUE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), "Reconnected to Fake interface. Monitoring is muted.");
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MisbehavingDevice,
    ::testing::Values(
        Fault{Misbehaviour::runaway, "runaway",
              "The audio device \"Fake interface\" (Fake) ran far faster than real time (its sound server may have "
              "stopped), so TARNVEIL closed it and is muted; it reconnects when the device is back.",
              "The audio device ran far faster than real time (its sound server may have stopped), so TARNVEIL closed "
              "it and is muted. It reconnects when the device is back, or choose another in Audio setup."},
        Fault{Misbehaviour::silent, "silent",
              "The audio device \"Fake interface\" (Fake) stopped delivering audio, so TARNVEIL closed it and is "
              "muted; it reconnects when the device is back.",
              "The audio device stopped delivering audio, so TARNVEIL closed it and is muted. It reconnects when the "
              "device is back, or choose another in Audio setup."},
        Fault{Misbehaviour::error, "error",
              "The audio device \"Fake interface\" (Fake) reported an error, so TARNVEIL closed it and is muted; it "
              "reconnects when the device is back.",
              "The audio device reported an error, so TARNVEIL closed it and is muted. It reconnects when the device "
              "is back, or choose another in Audio setup."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewTest, ReopenedDeviceThatFailsItsTrialIsClosedAgainWithoutAWord)
{
    auto& watch = view->follower.watch;
    watch.windowMs = 20;
    watch.slackSamples = 0;
    openAudio();
    refresh(1);
    said.clear();
    view->player.audioDeviceError("server gone");
    refresh(1);
    ASSERT_EQ(said.size(), 1u);

    // The server is not quite back: each reopened device runs away again and is closed again.
    view->follower.probationMs = 1000;
    // A second of trial against attempts that each run away within a few tens of milliseconds.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // This refresh has to reopen the device, as the check below it demands; the one after it
        // comes before the blocks, so the watch sees the device in place before it runs away.
        refresh(1);
        ASSERT_NE(device(), nullptr) << attempt;
        refresh(1);
        // 2000 blocks are 10.7 s of audio, delivered in far less time than that, so each attempt
        // breaks the pace.
        for (int i = 0; i < 2000; ++i)
            device()->run(sine(0.5f));
        juce::Thread::sleep(30);
        refresh(1);
        EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr) << attempt;
        EXPECT_FALSE(view->monitorButton.isEnabled());
    }
    // Still only the line from the first loss: three failed trials add nothing.
    EXPECT_EQ(said.size(), 1u);
}

// Opened by itself, a device runs at 48 kHz (the amp's own rate, and PipeWire's) with 256
// samples where it offers them, not at the framework's 44.1 kHz; the hint gives the latency.
TEST_F(ViewTest, OpensAtTheAmpsRateWithASmallBlockAndShowsTheLatency)
{
    type->latency = 512;
    openAudio();
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(device()->getCurrentBufferSizeSamples(), 256);
    view->monitorButton.onClick();
    // 21.3 ms is 1024 samples at 48 kHz (1024 / 48000 = 0.02133 s), twice the 512 set above. Where
    // a test sets no latency, the hint ends after the block size.
    EXPECT_EQ(view->hint.getText(), "Monitoring: Fake interface, 48000 Hz, 256 samples, latency 21.3 ms");
}

// On JACK the guitar input is a capture port, never a sink's monitor (PipeWire lists the speakers'
// monitors first); with only monitors there is no input, and the hint asks for one.
struct JackServer
{
    const char* name;
    std::vector<juce::String> ports;
    const char* input;
    // The expected active input, counted among the device's own ports, or -1 when none may be
    // opened.
    int channel;
};

void PrintTo(const JackServer& c, std::ostream* os) { *os << c.name; }

class JackGuitarInput : public ViewTest, public ::testing::WithParamInterface<JackServer>
{
};

TEST_P(JackGuitarInput, IsNeverAMonitor)
{
    const auto& c = GetParam();
    makeView(2, 2, "JACK");
    type->separate = true;
    // The speakers come first, so simply taking the first listed device would choose the wrong
    // one.
    type->devices = {"Speakers", "Guitar-Interface"};
    // Replaces the fixture's port list, which would give each device a capture port. The case is
    // captured by value, so the callback holds its own copy.
    view->follower.jackPorts = [c] { return c.ports; };
    openAudio();
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->inputName, juce::String(c.input));
    if (c.channel >= 0)
    {
        EXPECT_EQ(activeInputs(device()), std::vector<int>{c.channel});
        EXPECT_TRUE(view->monitorButton.isEnabled());
        return;
    }
    EXPECT_TRUE(activeInputs(device()).empty());
    EXPECT_FALSE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), "No guitar input found, only the outputs' monitors (which would feed the amp its own "
                                    "sound): choose your input in Audio setup.");
}

// In the second case the guitar device's port 0 is a monitor and its port 1 the capture port, so
// channel 1 is expected. In the last no device qualifies, so the input name stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, JackGuitarInput,
    ::testing::Values(JackServer{"pipewire",
                                 {"Speakers:monitor_FL", "Speakers:monitor_FR", "Guitar-Interface:capture_MONO",
                                  "Guitar-Interface:capture_AUX1"},
                                 "Guitar-Interface", 0},
                      JackServer{"second port", {"Speakers:monitor_FL", "Guitar-Interface:monitor_MONO",
                                                 "Guitar-Interface:capture_MONO"}, "Guitar-Interface", 1},
                      JackServer{"only monitors", {"Speakers:monitor_FL", "Speakers:monitor_FR"}, "", -1}),
    [](const auto& p) {
        // GoogleTest allows no spaces in parameter names, so "second port" becomes "second_port".
        auto name = std::string(p.param.name);
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(ViewTest, FirstDeviceToAppearIsOpenedMuted)
{
    // Emptied before audio is opened, so this view has never had a device when the first one
    // appears.
    type->devices.clear();
    openAudio();
    EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(view->hint.getText(), noDeviceHint);
    refresh(3);
    EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE(view->monitorButton.isEnabled());
    const juce::String none = "No audio device found; TARNVEIL opens one as soon as it appears (for JACK, start its "
                              "server).";
    // Said once, although opening and three refreshes all found nothing.
    EXPECT_EQ(said, std::vector<juce::String>{none});

    type->devices.add("Fake interface");
    refresh(2);
    ASSERT_NE(device(), nullptr);
    EXPECT_TRUE(device()->isPlaying());
    EXPECT_EQ(activeInputs(device()), std::vector<int>{0});
    EXPECT_FALSE(view->player.live.load());
    EXPECT_TRUE(view->monitorButton.isEnabled());
    // The text says "Found" and not "Reconnected", since no earlier device was lost.
    EXPECT_EQ(view->hint.getText(), "Found Fake interface. Monitoring is muted.");
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
    const std::vector<juce::String> lines{none, "Found \"Fake interface\" (Fake); press Monitor to listen."};
    EXPECT_EQ(said, lines);
}

TEST_F(ViewTest, DeviceClosedOnTheSetupPageStaysClosed)
{
    openAudio();
    said.clear();
    auto setup = view->deviceManager.getAudioDeviceSetup();
    // Clearing both names is how the user picks no device. That is a choice and not a loss, so the
    // refreshes must not reopen the device, although the type still lists it.
    setup.inputDeviceName.clear();
    setup.outputDeviceName.clear();
    ASSERT_TRUE(view->deviceManager.setAudioDeviceSetup(setup, true).isEmpty());
    refresh(4);
    EXPECT_EQ(view->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(view->hint.getText(), noDeviceHint);
    EXPECT_TRUE(said.empty());
}

// Scans look for servers and open devices to see what they offer: never under a running device.
TEST_F(ViewTest, DeviceListsAreScannedOnlyWhileNoDeviceRuns)
{
    openAudio();
    // Opening may scan, so the count is taken afterwards. With a scan period of zero each refresh
    // would be free to scan, and the count must hold both while muted and while monitoring.
    const int scans = type->scans;
    refresh(5);
    EXPECT_EQ(type->scans, scans);
    view->monitorButton.onClick();
    refresh(5);
    EXPECT_EQ(type->scans, scans);
}

// A device whose inputs or outputs are all inactive is not a route.
using Channels = std::tuple<int, int>;
class IncompleteDevice : public ViewTest, public ::testing::WithParamInterface<Channels>
{
};

TEST_P(IncompleteDevice, IsNotARoute)
{
    makeView(std::get<0>(GetParam()), std::get<1>(GetParam()));
    openAudio();
    ASSERT_TRUE(view->devicesOpen);
    ASSERT_NE(device(), nullptr);

    // The device is open in both cases, so it is the channel check that refuses it and not the
    // lack of a device.
    EXPECT_FALSE(view->validateRoute());
    EXPECT_FALSE(view->player.ready.load());
    EXPECT_FALSE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), routeHint);

    view->clicked();
    EXPECT_FALSE(view->player.live.load());
    EXPECT_EQ(view->hint.getText(), routeHint);
}

// Two outputs without an input, then one input without an output.
INSTANTIATE_TEST_SUITE_P(Cases, IncompleteDevice, ::testing::Values(Channels{0, 2}, Channels{1, 0}));

TEST_F(ViewTest, RouteCheckRacingADeviceRestartIsDiscarded)
{
    openAudio();
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());

    // The device restarts while its channels are being read.
    device()->onQuery = [this] { view->player.generation.fetch_add(1); };
    EXPECT_FALSE(view->validateRoute());
    EXPECT_FALSE(view->player.ready.load());
    EXPECT_FALSE(view->player.live.load());

    // With the hook gone the same check succeeds, but it only restores the route: monitoring stays
    // off until the user asks for it.
    device()->onQuery = nullptr;
    EXPECT_TRUE(view->validateRoute());
    EXPECT_FALSE(view->player.live.load());
}

TEST_F(ViewTest, RefusedPermissionShowsTheHintUntilTheNextRefreshAndAllowsRetry)
{
    view->opening = true;
    // Delivers the answer directly, without a system dialog. A refusal must clear `opening`, or
    // the buttons would stay blocked.
    view->permissionAnswered(false);
    EXPECT_FALSE(view->opening);
    EXPECT_FALSE(view->devicesOpen);
    EXPECT_EQ(view->hint.getText(), "Allow microphone access for TARNVEIL in System Settings.");
    EXPECT_TRUE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->monitorButton.getButtonText(), "Set up audio");
    EXPECT_TRUE(events.empty());

    // The message lasts only until the next refresh, which puts back the hint for a view with no
    // devices open.
    view->timerCallback();
    EXPECT_EQ(view->hint.getText(), headphonesHint);

    openAudio();
    EXPECT_TRUE(view->devicesOpen);
}

TEST_F(ViewTest, EmptyModelSlotNeverStartsMonitoring)
{
    openAudio();
    // Emptied after audio is open and the route is good, so the model is the only reason left to
    // refuse.
    view->processor.models[1].reset();

    view->monitorButton.onClick();
    EXPECT_FALSE(view->player.live.load());
    // The failed press leaves the setup page in place; only a successful start moves to the amp.
    EXPECT_TRUE(view->showingOptions);
    EXPECT_EQ(view->hint.getText(), "The amp could not load. Please download a fresh copy.");
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));

    view->timerCallback();
    EXPECT_EQ(view->hint.getText(), mutedHint);
}

TEST_F(ViewTest, TeardownStopsAndClosesTheDeviceFirst)
{
    openAudio();
    view->monitorButton.onClick();
    // Cleared so that the list holds only what the teardown does.
    events.clear();

    // The view, its device manager and the device go here, so neither `type` nor `device()` may be
    // used afterwards. The order matters: callbacks stop before the device is closed and
    // destroyed.
    view.reset();
    const std::vector<std::string> expected{"stop", "close", "destroyed"};
    EXPECT_EQ(events, expected);
}

TEST_F(ViewTest, SetupPageSitsInTheContentAreaLessItsMargin)
{
    openAudio();
    // The selector fits its own height to its rows, so only the top, the sides and the limit at the
    // bottom are the view's.
    for (const auto& [w, h] : {std::pair{1100, 744}, std::pair{785, 570}})
    {
        view->setSize(w, h);
        const auto page = view->options->getBounds();
        // The margin is 18 on each side and the content starts at 78, below the bar, which gives
        // 78 + 18 = 96. At 1100 by 744 the page is 1064 wide and may reach down to 726.
        EXPECT_EQ(page.getPosition(), juce::Point<int>(18, 96));
        EXPECT_EQ(page.getWidth(), w - 36);
        EXPECT_LE(page.getBottom(), h - 18);
    }
}

// The setup page's controls, found as the user finds them: by their labels and texts.
juce::ListBoxModel* inputChannelList(juce::Component& page)
{
    for (auto* child : page.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getText() == "Active input channels:")
            if (auto* list = dynamic_cast<juce::ListBox*>(label->getAttachedComponent()))
                return list->getModel();
        if (auto* found = inputChannelList(*child))
            return found;
    }
    return nullptr;
}

// Collects every button with this text at any depth, hidden ones included, so the caller can tell
// a hidden button from one that was not found.
void findTestButtons(juce::Component& parent, std::vector<juce::Button*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == "Test")
            found.push_back(button);
        findTestButtons(*child, found);
    }
}

TEST_F(ViewTest, SetupPageChoosesExactlyOneInputOfFour)
{
    makeView(4, 2);
    openAudio();
    ASSERT_EQ(activeInputs(device()), std::vector<int>{0});
    auto* list = inputChannelList(*view->options);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getNumRows(), 4); // every input on its own row, no pairs

    // Row clicked -> the one input in force. A click on the ticked input leaves it ticked.
    const std::pair<int, int> clicks[] = {{2, 2}, {2, 2}, {0, 0}, {3, 3}, {1, 1}, {1, 1}};
    for (const auto& [row, input] : clicks)
    {
        // Return on a row stands for a click on it and needs no mouse event.
        list->returnKeyPressed(row);
        // Delivers the manager's change message now, since no message loop is running; the page
        // may rebuild its controls in answer, hence the new lookup below.
        view->deviceManager.dispatchPendingMessages();
        list = inputChannelList(*view->options);
        ASSERT_NE(list, nullptr);
        // The repeated clicks on rows 2 and 1 are the telling ones: a plain toggle would leave no
        // input at all.
        EXPECT_EQ(activeInputs(device()), std::vector<int>{input}) << "after a click on row " << row;
        EXPECT_EQ(device()->getActiveOutputChannels().countNumberOfSetBits(), 2);
        EXPECT_TRUE(view->validateRoute());
    }

    // Input 3 alone, bypassed: the guitar leaves unchanged on both outputs, not halved nor on one side.
    list->returnKeyPressed(2);
    view->deviceManager.dispatchPendingMessages();
    ASSERT_EQ(activeInputs(device()), std::vector<int>{2});
    view->processor.change(mire::row::power, 0.0f, false);
    view->monitorButton.onClick();
    ASSERT_TRUE(view->player.live.load());
    const auto input = sine(0.5f);
    device()->run(input); // the power switch fades to the dry signal over its first milliseconds
    const auto outputs = device()->run(input);
    ASSERT_EQ(outputs.size(), 2u);
    // Compared sample for sample: mixing with a silent second input, or any gain, would already
    // make the blocks differ.
    EXPECT_EQ(outputs[0], input);
    EXPECT_EQ(outputs[1], input);
    // Taken from the samples and not assumed to be 0.5, because the sampled tone may not land
    // exactly on its peak.
    float peak = 0.0f;
    for (float x : input)
        peak = std::max(peak, std::abs(x));
    EXPECT_FLOAT_EQ(view->processor.inputLevel.load(), peak);
}

TEST_F(ViewTest, TwoActiveInputsAreNotARoute)
{
    makeView(4, 2);
    openAudio();
    auto setup = view->deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // Sets bits 0 and 1, the pair that a stereo setting would open.
    setup.inputChannels.setRange(0, 2, true);
    ASSERT_TRUE(view->deviceManager.setAudioDeviceSetup(setup, true).isEmpty());
    // Confirms that both inputs really opened, so the refusal below comes from the view's rule of
    // exactly one input.
    ASSERT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 2);

    view->timerCallback();
    EXPECT_FALSE(view->player.ready.load());
    EXPECT_FALSE(view->monitorButton.isEnabled());
    EXPECT_EQ(view->hint.getText(), routeHint);
    view->clicked();
    EXPECT_TRUE(silent(device()->run(sine(0.5f))));
}

// The framework's page has a "Test" button whose 440 Hz tone bypasses the amp's level and muting.
TEST_F(ViewTest, SetupPageOffersNoTestTone)
{
    makeView(2, 2);
    openAudio();
    const auto noneUsable = [this] {
        std::vector<juce::Button*> buttons;
        findTestButtons(*view->options, buttons);
        for (auto* b : buttons)
            if (b->isVisible())
                return false;
        return true;
    };
    // Without this check the test would pass for the wrong reason if the button's text changed and
    // the search found nothing.
    std::vector<juce::Button*> buttons;
    findTestButtons(*view->options, buttons);
    EXPECT_FALSE(buttons.empty()); // the search sees the framework's button
    EXPECT_TRUE(noneUsable());

    // The page rebuilds its controls after device changes.
    auto setup = view->deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 512;
    ASSERT_TRUE(view->deviceManager.setAudioDeviceSetup(setup, true).isEmpty());
    // Delivers the change message that makes the page rebuild; a new button must be hidden as
    // well.
    view->deviceManager.dispatchPendingMessages();
    EXPECT_TRUE(noneUsable());
    // A resize lays the page out again, which must not bring the button back.
    view->setSize(900, 700);
    EXPECT_TRUE(noneUsable());
}

// Double-click or Alt-click on OUTPUT: back to the launch level, never up to the parameter default.
TEST_F(ViewTest, OutputResetReturnsToTheLaunchLevel)
{
    auto* rack = dynamic_cast<MirelithEditor*>(view->editor.get());
    ASSERT_NE(rack, nullptr);
    // Found by its parameter and not by its position, so the order of the dials on the panel does
    // not matter.
    rackui::Dial* output = nullptr;
    for (auto& d : rack->panel->dials)
        if (d->parameter == mire::row::master)
            output = d.get();
    ASSERT_NE(output, nullptr);

    for (const bool altClick : {false, true})
    {
        // Moves the level away from -15 before each gesture, so the second pass cannot succeed on
        // the result of the first.
        view->processor.change(mire::row::master, 0.0f, false);
        const juce::Point<float> p{30, 30};
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods(juce::ModifierKeys::leftButtonModifier
                                      | (altClick ? juce::ModifierKeys::altModifier : 0));
        // The event is built by hand, with one click for Alt-click and two for the double-click,
        // and passed straight to the matching handler.
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, output, output, now,
                                 p, now, altClick ? 1 : 2, false);
        if (altClick)
            output->mouseDown(e);
        else
            output->mouseDoubleClick(e);
        EXPECT_NEAR(view->processor.parameterValue(mire::row::master), -15.0f, 1e-4f)
            << (altClick ? "Alt-click" : "double-click");
    }
}

// Layout: view size -> editor, main button, setup button, hint
struct Layout
{
    // `w` and `h` are the view's size; the rectangles are the expected bounds inside it.
    int w, h;
    juce::Rectangle<int> editor, monitor, setup, hint;
};

void PrintTo(const Layout& c, std::ostream* os) { *os << c.w << "x" << c.h << " window: editor at " << c.editor; }

class ViewLayout : public ::testing::TestWithParam<Layout>
{
protected:
    // One view serves all the sizes, since each case sets its own size and opens no audio. It is
    // deleted after the last case.
    static void SetUpTestSuite() { view = new standalone::View(); }
    static void TearDownTestSuite()
    {
        delete view;
        view = nullptr;
    }
    static standalone::View* view;
};
standalone::View* ViewLayout::view = nullptr;

TEST_P(ViewLayout, LetterboxesTheEditorBelowTheBar)
{
    const auto& c = GetParam();
    view->setSize(c.w, c.h);
    // The panel keeps its shape and is centred in what is left below the 78-pixel bar. At 1850 by
    // 570 the height limits it to 492 (570 - 78), so it is 813 wide and starts at x = 518. At 785
    // by 1240 the width limits it, and the spare height is split above and below.
    EXPECT_EQ(view->editor->getBounds(), c.editor);
    EXPECT_EQ(view->monitorButton.getBounds(), c.monitor);
    EXPECT_EQ(view->setupButton.getBounds(), c.setup);
    EXPECT_EQ(view->hint.getBounds(), c.hint);
}

using R = juce::Rectangle<int>;
// The main button ends 14 from the right edge, so at width 1100 it starts at 1100 - 14 - 155 =
// 931, and the setup button 8 further left at 931 - 8 - 125 = 798. At width 200 only the 9 pixels
// from 14 to 23 are left for the setup button. At height 30 the buttons shrink to 20, keeping 5
// above and below.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewLayout,
    ::testing::Values(Layout{1100, 744, R(0, 78, 1100, 666), R(931, 5, 155, 36), R(798, 5, 125, 36), R(14, 46, 1072, 32)},
                      Layout{1850, 1240, R(0, 99, 1850, 1119), R(1681, 5, 155, 36), R(1548, 5, 125, 36),
                             R(14, 46, 1822, 32)},
                      Layout{785, 1240, R(0, 421, 785, 475), R(616, 5, 155, 36), R(483, 5, 125, 36), R(14, 46, 757, 32)},
                      Layout{1850, 570, R(518, 78, 813, 492), R(1681, 5, 155, 36), R(1548, 5, 125, 36),
                             R(14, 46, 1822, 32)},
                      // A bar too narrow for both buttons cuts the setup button down first.
                      Layout{200, 100, R(82, 78, 36, 22), R(31, 5, 155, 36), R(14, 5, 9, 36), R(14, 46, 172, 32)},
                      // Too short for a hint row or a panel.
                      Layout{300, 30, R(150, 30, 0, 0), R(131, 5, 155, 20), R(14, 5, 109, 20), R(14, 30, 272, 0)}),
    [](const ::testing::TestParamInfo<Layout>& p) {
        return "Window" + std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
    });

// User area -> window size
using Area = std::tuple<int, int, int, int>;
class WindowSize : public ::testing::TestWithParam<Area>
{
};

TEST_P(WindowSize, FitsThePreferredSizeOrLeavesAMargin)
{
    const auto [uw, uh, w, h] = GetParam();
    // The area starts at the origin, so only its width and height affect the result.
    EXPECT_EQ(standalone::windowSize({0, 0, uw, uh}), juce::Point<int>(w, h));
}

// The size is 1100 by 744 unless the area less 30 in width and 48 in height is smaller. So 1024 by
// 740 gives 994 by 692, and 1130 by 792 is the smallest area that still fits the full size; one
// pixel less each way gives 1099 by 743.
INSTANTIATE_TEST_SUITE_P(Areas, WindowSize,
                         ::testing::Values(Area{1280, 800, 1100, 744}, Area{1024, 740, 994, 692},
                                           Area{1130, 792, 1100, 744}, Area{1129, 791, 1099, 743},
                                           Area{3840, 2160, 1100, 744}));
} // namespace
