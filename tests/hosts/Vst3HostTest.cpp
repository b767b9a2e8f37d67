// TARNVEIL as a VST3 host sees it: the built TARNVEIL.vst3 loaded through JUCE's VST3 hosting,
// checked against the same engine run in this process, and the things a VST3 host relies on: the
// values it reads after a restore or a program change, stepped switches and choices, the skewed
// controls, its own bypass switch and the editor.

#include "editor/Panel.h"
#include "editor/PluginEditor.h"
#include "tests/hosts/BareDisplay.h"
#include "tests/hosts/HostedPlugin.h"
#include "tests/hosts/XInput.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>

namespace lv2check
{
namespace
{
constexpr float sameSound = 1.0e-6f;

// The layout the LV2 plug-in has and the reference engine runs: one input, two outputs.
std::unique_ptr<juce::AudioPluginInstance> loadMonoIn(double rate, int block, juce::String& error)
{
    auto hosted = loadHosted(rate, block, error);
    if (hosted == nullptr)
        return nullptr;
    hosted->releaseResources();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!hosted->setBusesLayout(layout))
    {
        error = "the plug-in refused mono in, stereo out";
        return nullptr;
    }
    hosted->prepareToPlay(rate, block);
    return hosted;
}

// Lets the host's parameter dispatch and the plug-in's answers run.
void settle() { pumpMessages(200); }

// The host's program parameter, as a host's preset list writes it.
juce::AudioProcessorParameter* programParameter(juce::AudioPluginInstance& hosted)
{
    for (auto* p : hosted.getParameters())
        if (p->isDiscrete() && p->getNumSteps() == mire::numPresets && p->getName(100) == "Program")
            return p;
    return nullptr;
}

class Vst3Audio : public ::testing::TestWithParam<double>
{
};

TEST_P(Vst3Audio, MatchesTheEngineInProcessWithRandomBlocksAndReportsItsLatency)
{
    const double rate = GetParam();
    constexpr int maxBlock = 1536;
    juce::String error;
    auto hosted = loadMonoIn(rate, maxBlock, error);
    ASSERT_NE(hosted, nullptr) << error;
    auto reference = makeReference(rate, maxBlock);

    const auto input = plucks(rate, (int) (rate * 3.0));
    const auto blocks = randomBlocks(input.getNumSamples(), maxBlock, 20270103u);
    const auto fromHost = play(*hosted, input, blocks);
    const auto inProcess = play(*reference, input, blocks);
    EXPECT_LE(maxDifference(fromHost, inProcess), sameSound);
    EXPECT_GT(rmsDb(inProcess, (int) rate), -40.0);
    EXPECT_EQ(hosted->getLatencySamples(), reference->getLatencySamples());

    // The meters are there for the host, read-only. (JUCE's VST3 host passes the output values a
    // plug-in sends on to the plug-in's controller without keeping them itself, so their values
    // are checked in Ardour, which shows them, and in the processor's own test.)
    int meters = 0;
    for (auto* p : hosted->getParameters())
        if (p->getName(100) == "Input Meter" || p->getName(100) == "Output Meter")
        {
            EXPECT_FALSE(p->isAutomatable());
            ++meters;
        }
    EXPECT_EQ(meters, 2);
    std::printf("[   INFO   ] %.0f Hz: max difference %.3g, latency %d samples\n", rate,
                (double) maxDifference(fromHost, inProcess), hosted->getLatencySamples());
}

INSTANTIATE_TEST_SUITE_P(Rates, Vst3Audio, ::testing::Values(48000.0, 44100.0),
                         [](const auto& p) { return std::to_string((int) p.param) + "Hz"; });

// A mono track's one channel, the way a host that counts the plug-in's ports once, from what it
// announces at load (Ardour 7.3), plays it: the buses as loaded, no layout set. The same with the
// layout set by the host. Either way the amp hears the guitar and plays it on both sides.
class Vst3MonoInput : public ::testing::TestWithParam<bool>
{
};

TEST_P(Vst3MonoInput, IsTheGuitarOnBothOutputsAsTheEngineHearsIt)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = GetParam() ? loadMonoIn(rate, block, error) : loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    ASSERT_EQ(hosted->getTotalNumInputChannels(), 1);
    ASSERT_EQ(hosted->getTotalNumOutputChannels(), 2);
    auto reference = makeReference(rate, block);

    const auto input = plucks(rate, (int) (rate * 2.0));
    const auto blocks = randomBlocks(input.getNumSamples(), block, 20270103u);
    const auto fromHost = play(*hosted, input, blocks);
    const auto inProcess = play(*reference, input, blocks);
    EXPECT_LE(maxDifference(fromHost, inProcess), sameSound);
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> side(1, fromHost.getNumSamples());
        side.copyFrom(0, 0, fromHost, ch, 0, fromHost.getNumSamples());
        EXPECT_GT(rmsDb(side, (int) rate), -40.0) << "output " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Vst3MonoInput, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "SetByTheHost" : "AsLoaded"); });

TEST(Vst3Parameters, FortyTwoWithStepsSkewsAndAHostBypassOfItsOwn)
{
    juce::String error;
    auto hosted = loadHosted(48000.0, 512, error);
    ASSERT_NE(hosted, nullptr) << error;
    for (int row = 0; row < mire::numParameters; ++row)
    {
        const auto& spec = mire::specs[(size_t) row];
        SCOPED_TRACE(spec.id);
        auto* p = hostedParameter(*hosted, row);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(100), juce::String(spec.name));
        EXPECT_TRUE(p->isAutomatable());
        // The host moves switches and choices in steps (the client's stepCount is steps - 1).
        const int steps = spec.kind == mire::toggle || spec.kind == mire::ampChannel ? 2
                          : spec.kind == mire::cabinet                             ? 4
                                                                                   : 0;
        if (steps > 0)
        {
            EXPECT_TRUE(p->isDiscrete());
            EXPECT_EQ(p->getNumSteps(), steps);
        }
    }
    // The middle of the travel of the skewed controls.
    EXPECT_EQ(hostedParameter(*hosted, mire::row::release)->getText(0.5f, 100), "70 ms");
    EXPECT_EQ(hostedParameter(*hosted, mire::row::highcut)->getText(0.5f, 100), "9.0 kHz");
    EXPECT_EQ(hostedParameter(*hosted, mire::row::master)->getText(0.5f, 100), "-6.0 dB");

    auto* bypass = hosted->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_NE(bypass, hostedParameter(*hosted, mire::row::power));
    EXPECT_EQ(bypass->getValue(), 0.0f);
}

TEST(Vst3State, TheHostReadsTheRestoredValuesAndNotTheOnesItWroteInBetween)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto first = loadHosted(rate, block, error);
    ASSERT_NE(first, nullptr) << error;
    first->setCurrentProgram(3); // Deadweight: channel II
    settle();
    setHosted(*first, mire::row::master, -12.0f);
    setHosted(*first, mire::row::gain, 6.0f);
    settle();
    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    const auto savedValues = savedStateOf(*first);
    ASSERT_TRUE(savedValues.has_value());
    EXPECT_EQ(savedValues->program, 3);
    EXPECT_NEAR(savedValues->values[(size_t) mire::row::master], -12.0f, 1.0e-4f);
    EXPECT_EQ(savedValues->values[(size_t) mire::row::channel], 1.0f);

    // In-between values on a switch and a choice, as a host's fuzzing or a careless lane writes.
    auto* gate = hostedParameter(*first, mire::row::gateon);
    auto* channel = hostedParameter(*first, mire::row::channel);
    auto* cab = hostedParameter(*first, mire::row::cab);
    gate->setValueNotifyingHost(0.3f);
    channel->setValueNotifyingHost(0.3f);
    cab->setValueNotifyingHost(0.3f);
    settle();
    // The plug-in answers with what each now means.
    EXPECT_EQ(gate->getValue(), 0.0f);
    EXPECT_EQ(channel->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(cab->getValue(), 1.0f / 3.0f);

    first->setStateInformation(saved.getData(), (int) saved.getSize());
    settle();
    EXPECT_EQ(gate->getValue(), 1.0f);
    EXPECT_EQ(channel->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(cab->getValue(), hostNormalised(mire::row::cab, savedValues->values[(size_t) mire::row::cab]));
    for (int row = 0; row < mire::numParameters; ++row)
        EXPECT_NEAR(hostedParameter(*first, row)->getValue(), hostNormalised(row, savedValues->values[(size_t) row]),
                    1.0e-6f)
            << mire::specs[(size_t) row].id;

    // Into a fresh instance: the same state, the same sound as the engine given it.
    auto second = loadMonoIn(rate, block, error);
    ASSERT_NE(second, nullptr) << error;
    second->setStateInformation(saved.getData(), (int) saved.getSize());
    settle();
    const auto again = savedStateOf(*second);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->program, 3);
    for (int row = 0; row < mire::numParameters; ++row)
        EXPECT_EQ(again->values[(size_t) row], savedValues->values[(size_t) row]) << mire::specs[(size_t) row].id;
    auto reference = makeReference(rate, block);
    const auto inner = processorStateInHostState(saved);
    ASSERT_TRUE(inner.has_value());
    reference->setStateInformation(inner->getData(), (int) inner->getSize());
    const auto input = plucks(rate, (int) rate);
    const auto blocks = fixedBlocks(input.getNumSamples(), block);
    EXPECT_LE(maxDifference(play(*second, input, blocks), play(*reference, input, blocks)), sameSound);
}

// pluginval's order at seed 0xd295561c: the host's write to the channel is still waiting for the
// next block when a program that sets the other channel is chosen off the plug-in's message thread
// (its values wait for that block too). The block brings the host's write in and hands the
// program's channel out; JUCE's host writes what comes out into the plug-in but keeps its own copy,
// so the two disagreed from then on, and the state check (the copy before a restore against the
// copy after) found "Channel not restored".
TEST(Vst3State, AHostWriteAndAQueuedProgramInOneBlockLeaveTheHostReadingTheValueInForce)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    auto* channel = hostedParameter(*hosted, mire::row::channel);
    ASSERT_NE(channel, nullptr);
    channel->setValue(0.0f);
    hosted->setCurrentProgram(3); // Deadweight: channel II
    const auto input = plucks(rate, block);
    play(*hosted, input, {block});
    settle();
    const auto inForce = savedStateOf(*hosted);
    ASSERT_TRUE(inForce.has_value());
    const float original = channel->getValue();
    EXPECT_EQ(original, hostNormalised(mire::row::channel, inForce->values[(size_t) mire::row::channel]));

    // The state check itself: a value written, the state restored, the host's copy read back.
    juce::MemoryBlock saved;
    hosted->getStateInformation(saved);
    channel->setValue(original > 0.5f ? 0.2f : 0.8f);
    hosted->setStateInformation(saved.getData(), (int) saved.getSize());
    EXPECT_EQ(channel->getValue(), original);
    settle();
    EXPECT_EQ(channel->getValue(), original);
    const auto after = savedStateOf(*hosted);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->values[(size_t) mire::row::channel], inForce->values[(size_t) mire::row::channel]);
}

// pluginval's order at seed 12: while the plug-in plays, one block brings a host's write to the
// channel and a program that sets the other channel, and nothing runs on the message thread before
// the host asks for the state. The program reaches the plug-in through the controller only then,
// inside the host's call for the state, and the plug-in plays, so the controller kept the host's
// write; the host's copy kept it too, and the state check compared the restored channel against it.
TEST(Vst3State, AProgramChosenWhilePlayingLeavesTheHostReadingTheValuesTheStateHolds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    auto* channel = hostedParameter(*hosted, mire::row::channel);
    ASSERT_NE(channel, nullptr);
    auto* program = programParameter(*hosted);
    ASSERT_NE(program, nullptr);
    const auto input = plucks(rate, block);
    play(*hosted, input, {block});
    settle();
    // A program on channel I, written with the channel at a value that means II.
    int chosen = -1;
    for (int preset = 0; preset < mire::numPresets; ++preset)
        if (preset != hosted->getCurrentProgram() && mire::bank[(size_t) preset].values[(size_t) mire::row::channel] == 0.0f)
            chosen = preset;
    ASSERT_GE(chosen, 0);
    channel->setValue(0.523f);
    program->setValue((float) chosen / (float) (mire::numPresets - 1));
    play(*hosted, input, {block});

    juce::MemoryBlock saved;
    hosted->getStateInformation(saved);
    const auto held = savedStateOf(*hosted);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->program, chosen);
    const float original = channel->getValue();
    EXPECT_EQ(original, hostNormalised(mire::row::channel, held->values[(size_t) mire::row::channel]));
    for (int row = 0; row < mire::numPresetRows; ++row)
        EXPECT_NEAR(hostedParameter(*hosted, row)->getValue(), hostNormalised(row, held->values[(size_t) row]), 1.0e-6f)
            << mire::specs[(size_t) row].id;

    channel->setValue(0.8f);
    hosted->setStateInformation(saved.getData(), (int) saved.getSize());
    EXPECT_EQ(channel->getValue(), original);
    play(*hosted, input, {block});
    settle();
    EXPECT_EQ(channel->getValue(), original);

    // A switch written an in-between value in the last block before the state is asked for: the
    // host reads the step the state holds, not the value it wrote.
    auto* gate = hostedParameter(*hosted, mire::row::gateon);
    gate->setValue(0.3f);
    play(*hosted, input, {block});
    juce::MemoryBlock withSwitch;
    hosted->getStateInformation(withSwitch);
    EXPECT_EQ(gate->getValue(), 0.0f);
    gate->setValue(0.9f);
    hosted->setStateInformation(withSwitch.getData(), (int) withSwitch.getSize());
    EXPECT_EQ(gate->getValue(), 0.0f);
}

TEST(Vst3Programs, AProgramChosenByTheHostTellsTheHostEveryValue)
{
    juce::String error;
    auto hosted = loadHosted(48000.0, 256, error);
    ASSERT_NE(hosted, nullptr) << error;
    ASSERT_EQ(hosted->getNumPrograms(), mire::numPresets);
    auto* program = programParameter(*hosted);
    ASSERT_NE(program, nullptr);
    for (int preset : {3, 0, 5, 2})
    {
        SCOPED_TRACE(preset);
        EXPECT_EQ(hosted->getProgramName(preset), juce::String(mire::bank[(size_t) preset].name));
        program->setValueNotifyingHost((float) preset / (float) (mire::numPresets - 1));
        settle();
        EXPECT_EQ(hosted->getCurrentProgram(), preset);
        for (int row = 0; row < mire::numPresetRows; ++row)
            EXPECT_NEAR(hostedParameter(*hosted, row)->getValue(),
                        hostNormalised(row, mire::bank[(size_t) preset].values[(size_t) row]), 1.0e-6f)
                << mire::specs[(size_t) row].id;
        const auto saved = savedStateOf(*hosted);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->program, preset);
    }
}

TEST(Vst3Bypass, TheDryInputOnBothChannelsLateByTheReportedLatencyAt44k1)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = loadMonoIn(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    const int latency = hosted->getLatencySamples();
    EXPECT_GT(latency, 0);
    auto* bypass = hosted->getBypassParameter();
    ASSERT_NE(bypass, nullptr);

    // Bypassed from the start, then clicks every 1000 samples.
    bypass->setValueNotifyingHost(1.0f);
    const int total = 40 * block;
    juce::AudioBuffer<float> input(1, total);
    input.clear();
    for (int at = 2000; at < total; at += 1000)
        input.setSample(0, at, 0.5f);
    const auto output = play(*hosted, input, fixedBlocks(total, block));
    int checked = 0;
    for (int at = 2000; at + latency < total; at += 1000)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ(output.getSample(ch, at + latency), 0.5f) << "channel " << ch << " at " << at;
            EXPECT_EQ(output.getSample(ch, at + latency - 1), 0.0f);
            EXPECT_EQ(output.getSample(ch, at + latency + 1), 0.0f);
        }
        ++checked;
    }
    EXPECT_GT(checked, 5);

    // Switching it off and on fades, as the power switch does: no jump larger than the signal's.
    juce::AudioBuffer<float> tone(1, total);
    for (int i = 0; i < total; ++i)
        tone.setSample(0, i, 0.2f * std::sin(2.0f * juce::MathConstants<float>::pi * 110.0f * (float) i / (float) rate));
    const auto switched = play(*hosted, tone, fixedBlocks(total, block), [&](int index, juce::MidiBuffer&) {
        if (index == 10)
            bypass->setValueNotifyingHost(0.0f);
        if (index == 25)
            bypass->setValueNotifyingHost(1.0f);
    });
    float largestStep = 0.0f;
    for (int i = 1; i < total; ++i)
        largestStep = std::max(largestStep, std::abs(switched.getSample(0, i) - switched.getSample(0, i - 1)));
    std::printf("[   INFO   ] latency %d samples; largest sample step across the switches %.4f\n", latency,
                (double) largestStep);
    EXPECT_LT(largestStep, 0.2f);
}

TEST(Vst3Editor, Opens)
{
    if (!prepareDisplay())
        GTEST_SKIP() << "no X display: run this test under tests/hosts/with-display (Xvfb)";
    juce::String error;
    auto hosted = loadHosted(48000.0, 256, error);
    ASSERT_NE(hosted, nullptr) << error;
    ASSERT_TRUE(hosted->hasEditor());
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(hosted->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        ASSERT_NE(editor->getPeer(), nullptr);
        EmbeddedView view;
        const auto shownAt = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - shownAt < 5000 && !(view.unclipped && view.colours > 500))
        {
            pumpMessages(100);
            view = embeddedView(editor->getPeer()->getNativeHandle(), 840, 508);
        }
        EXPECT_TRUE(view.found);
        EXPECT_GE(editor->getWidth(), 840);
        EXPECT_GE(editor->getHeight(), 508);
        if (view.unclipped)
        {
            EXPECT_GT(view.colours, 500);
        }
        std::printf("[   INFO   ] editor %d x %d, plug-in window %d x %d, %d colours\n", editor->getWidth(),
                    editor->getHeight(), view.width, view.height, view.colours);
        editor.reset();
        pumpMessages(200);
    }
}
// A click on the editor leaves the keyboard with the host, so the host's own keys (Space for its
// transport, Ctrl+S) keep working: the host keeps the X focus on a small window of its own (GTK's
// focus window), and the framework's grab of the focus at the press is undone; keys that reach
// the editor all the same go on to the host's window the editor is embedded in.
TEST(Vst3Editor, AClickLeavesTheKeyboardWithTheHostAndItsKeysGoOnToIt)
{
    if (!prepareDisplay())
        GTEST_SKIP() << "no X display: run this test under tests/hosts/with-display (Xvfb)";
    Display* d = testdisplay::bareDisplay();
    const auto eventually = [](const std::function<bool()>& condition) {
        const auto start = juce::Time::getMillisecondCounter();
        while (!condition())
        {
            if (juce::Time::getMillisecondCounter() - start > 5000)
                return false;
            pumpMessages(20);
        }
        return true;
    };
    const auto viewable = [d](::Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
    };
    const ::Window hostFocus = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(d, hostFocus);
    XSync(d, False);
    ASSERT_TRUE(eventually([&] { return viewable(hostFocus); }));
    XSetInputFocus(d, hostFocus, RevertToParent, CurrentTime);
    XSync(d, False);

    juce::String error;
    auto hosted = loadHosted(48000.0, 256, error);
    ASSERT_NE(hosted, nullptr) << error;
    auto* channel = hostedParameter(*hosted, mire::row::channel);
    ASSERT_EQ(channel->getValue(), 0.0f);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(hosted->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_NE(editor->getPeer(), nullptr);
        EmbeddedView view;
        ASSERT_TRUE(eventually([&] {
            view = embeddedView(editor->getPeer()->getNativeHandle(), 840, 508);
            return view.unclipped && view.colours > 500; // the rack drawn, not the host's empty socket
        }));
        const auto pluginWindow = (::Window) view.window;
        ::Window rootWindow = 0, hostWindow = 0, *children = nullptr;
        unsigned int count = 0;
        ASSERT_NE(XQueryTree(d, pluginWindow, &rootWindow, &hostWindow, &children, &count), 0);
        if (children != nullptr)
            XFree(children);

        // Where the channel key is: the same rack laid out at the same size in this process.
        juce::Point<int> at;
        {
            MirelithProcessor local;
            MirelithEditor same(local);
            same.setSize(view.width, view.height);
            for (auto& hit : same.panel->hits)
                if (hit->getName() == "Channel II   /   Modern Metal")
                    at = same.getLocalPoint(hit.get(), hit->getLocalBounds().getCentre());
        }
        ASSERT_NE(at, juce::Point<int>());
        testdisplay::click(d, pluginWindow, at.x, at.y, [] { pumpMessages(50); });
        // The editor took the click...
        EXPECT_TRUE(eventually([&] { return channel->getValue() == 1.0f; }));
        pumpMessages(300);
        // ...and the keyboard stayed with the host.
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        EXPECT_EQ(focus, hostFocus) << "the focus went to window " << focus << " (the editor's is " << pluginWindow
                                    << ")";

        // With the pointer over the editor, X gives it the keys typed into the host's window around
        // it; the editor uses none of them and hands them on to that window.
        testdisplay::expectHostKeysHandedOn(d, pluginWindow, hostWindow, eventually);
        EXPECT_EQ(channel->getValue(), 1.0f);
    }
    pumpMessages(200);
    XDestroyWindow(d, hostFocus);
    XSync(d, False);
}
} // namespace
} // namespace lv2check
