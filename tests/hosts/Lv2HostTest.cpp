// TARNVEIL as a host sees it: the built LV2 bundle loaded through JUCE's LV2 hosting, checked
// against the same engine run in this process on the same input, with the same blocks, parameter
// changes and MIDI. Both sides run the same compiled engine, so they must agree to the last bit
// or near it; any gap means the plug-in layer lost or altered something on the way.

#include "tests/hosts/HostedPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace lv2check
{
namespace
{
// Largest gap allowed between two samples, about -120 dBFS. maxDifference returns infinity when
// the shapes differ or a NaN turns up, so those cases fail this limit as well.
constexpr float sameSound = 1.0e-6f;
// About -60 dBFS: the least peak difference that counts as proof that a change did something.
constexpr float audiblyDifferent = 1.0e-3f;

// Index of a preset in the factory bank by its name, -1 when it is not one of them.
int bankIndex(const juce::String& name)
{
    for (int p = 0; p < mire::numPresets; ++p)
        if (name == mire::bank[(size_t) p].name)
            return p;
    return -1;
}

// ---------------------------------------------------------------------------------------------

class HostedAudio : public ::testing::TestWithParam<double>
{
};

TEST_P(HostedAudio, MatchesTheEngineInProcessWithRandomBlocksAndReportsItsLatency)
{
    const double rate = GetParam();
    // Larger than the engine's 1024-sample chunk, so long host blocks are split inside the engine.
    constexpr int maxBlock = 1536;
    juce::String error;
    auto hosted = loadHosted(rate, maxBlock, error);
    ASSERT_NE(hosted, nullptr) << error;
    EXPECT_EQ(hosted->getTotalNumInputChannels(), 1);
    EXPECT_EQ(hosted->getTotalNumOutputChannels(), 2);
    auto reference = makeReference(rate, maxBlock);

    const auto input = plucks(rate, (int) (rate * 3.0));
    // The seed is fixed, so both sides get the same plan and a failure can be repeated.
    const auto blocks = randomBlocks(input.getNumSamples(), maxBlock, 20261220u);
    const auto fromHost = play(*hosted, input, blocks);
    const auto inProcess = play(*reference, input, blocks);

    EXPECT_LE(maxDifference(fromHost, inProcess), sameSound);
    // Measured from the sample at index rate, which leaves out the first second. Two silent
    // outputs would match perfectly, so agreement alone proves little.
    EXPECT_GT(rmsDb(inProcess, (int) rate), -40.0) << "the engine should sound, not just agree";

    EXPECT_EQ(hosted->getLatencySamples(), reference->getLatencySamples());
    // The exact comparison of doubles works because the rates are literals passed through
    // unchanged. At the model's own rate no delay may be reported; at another rate there has to be
    // some.
    if (rate == MirelithProcessor::modelRate)
        EXPECT_EQ(hosted->getLatencySamples(), 0);
    else
        EXPECT_GT(hosted->getLatencySamples(), 0);
    std::printf("[   INFO   ] %.0f Hz: %d blocks, max difference %.3g, level %.1f dBFS, latency %d samples\n", rate,
                (int) blocks.size(), (double) maxDifference(fromHost, inProcess), rmsDb(inProcess, (int) rate),
                hosted->getLatencySamples());
}

INSTANTIATE_TEST_SUITE_P(Rates, HostedAudio, ::testing::Values(48000.0, 44100.0),
                         [](const auto& p) { return std::to_string((int) p.param) + "Hz"; });

// ---------------------------------------------------------------------------------------------

TEST(HostedParameters, AllFortyTwoWithTheirNamesRangesAndDefaults)
{
    juce::String error;
    auto hosted = loadHosted(48000.0, 512, error);
    ASSERT_NE(hosted, nullptr) << error;

    // Collects the objects already claimed, so that two rows resolving to the same host parameter
    // are noticed.
    juce::Array<juce::AudioProcessorParameter*> matched;
    for (int row = 0; row < mire::numParameters; ++row)
    {
        const auto& spec = mire::specs[(size_t) row];
        SCOPED_TRACE(spec.id);
        auto* p = hostedParameter(*hosted, row);
        // A missing parameter ends the test here, since the checks below dereference the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(matched.contains(p));
        matched.add(p);

        if (row == mire::row::power)
        {
            // The power switch is the port designated lv2:enabled: the host makes it its own
            // bypass switch, named so and inverted (on by default means not bypassed).
            EXPECT_EQ(p, hosted->getBypassParameter());
            EXPECT_EQ(p->getDefaultValue(), 0.0f);
            EXPECT_TRUE(p->isBoolean());
            // The host's own name and inverted default take the place of the spec's, so the
            // general checks below would not hold for this row.
            continue;
        }
        EXPECT_EQ(p->getName(100), juce::String(spec.name));
        // The default is compared in the row's own units, with a tolerance scaled to its range: a
        // range 40 wide allows a gap of 0.0004.
        EXPECT_NEAR(hostDenormalised(row, p->getDefaultValue()), mire::defaultValue(row),
                    1.0e-5f * (spec.max - spec.min));

        if (spec.kind == mire::toggle)
        {
            EXPECT_TRUE(p->isBoolean());
            EXPECT_EQ(p->getNumSteps(), 2);
        }
        else if (spec.kind == mire::ampChannel || spec.kind == mire::cabinet)
        {
            // The order matters as much as the words, because an entry's position is the value the
            // engine receives.
            const auto expected = spec.kind == mire::ampChannel
                                      ? juce::StringArray{"High Gain", "Modern Metal"}
                                      : juce::StringArray{mire::cabNames[0], mire::cabNames[1], mire::cabNames[2],
                                                          mire::cabNames[3]};
            EXPECT_EQ(p->getAllValueStrings().joinIntoString("|"), expected.joinIntoString("|"));
            // The ends of the normalised travel have to land on the first and last entries.
            EXPECT_EQ(p->getText(0.0f, 100), expected[0]);
            EXPECT_EQ(p->getText(1.0f, 100), expected[expected.size() - 1]);
        }
        else
        {
            // The host shows the ends of its travel in the parameter's own units; fractions as
            // the percent the rack shows.
            const float unit = spec.kind == mire::fraction ? 100.0f : 1.0f;
            // getFloatValue reads the leading number and ignores a unit after it. A fraction with
            // a minimum of 0.25 should therefore read as 25.
            EXPECT_FLOAT_EQ(p->getText(0.0f, 100).getFloatValue(), spec.min * unit);
            EXPECT_FLOAT_EQ(p->getText(1.0f, 100).getFloatValue(), spec.max * unit);
        }
    }
    // The power row counts too, as it was added before its early continue.
    EXPECT_EQ(matched.size(), mire::numParameters);
}

// Follows a choice all the way round: the host's label becomes a normalised value, the plug-in
// receives it, and the entry is read back from the processor's own saved state. A label tied to
// the wrong entry shows up as a wrong index.
TEST(HostedParameters, EachChoiceNamedByTheHostSelectsThatEntry)
{
    juce::String error;
    auto hosted = loadHosted(48000.0, 256, error);
    ASSERT_NE(hosted, nullptr) << error;
    juce::AudioBuffer<float> silence(1, 256);
    silence.clear();
    for (const int row : {mire::row::channel, mire::row::cab})
    {
        auto* p = hostedParameter(*hosted, row);
        ASSERT_NE(p, nullptr);
        const auto labels = p->getAllValueStrings();
        for (int entry = 0; entry < labels.size(); ++entry)
        {
            SCOPED_TRACE((labels[entry] + " of " + mire::specs[(size_t) row].id).toStdString());
            p->setValueNotifyingHost(p->getValueForText(labels[entry]));
            // An LV2 plug-in takes up control changes when it is run, so one block has to pass
            // before the state is read.
            play(*hosted, silence, {256});
            const auto saved = savedStateOf(*hosted);
            ASSERT_TRUE(saved.has_value());
            // Choices are saved as their index, so the third label must read back as exactly 2.
            EXPECT_EQ(saved->values[(size_t) row], (float) entry);
        }
    }
}

// ---------------------------------------------------------------------------------------------

struct Change
{
    // Index into mire::specs.
    int row;
    // In the row's own units, not normalised.
    float value;
};

// GoogleTest finds this by argument-dependent lookup and prints the case as id=value instead of
// raw bytes.
void PrintTo(const Change& c, std::ostream* os) { *os << mire::specs[(size_t) c.row].id << "=" << c.value; }

class HostedParameterChange : public ::testing::TestWithParam<Change>
{
};

// Three runs over one input: the hosted plug-in and a reference that both get the change, and a
// reference that does not. The first two must agree, and the third shows that the change can be
// heard at all.
TEST_P(HostedParameterChange, ReachesTheEngineAtTheSameBlockAndChangesTheSound)
{
    const auto [row, value] = GetParam();
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    // The change falls before sample 40 * 256 = 10240, about 0.21 s in, so the comparison covers
    // sound both before and after it.
    constexpr int changeAt = 40;
    juce::String error;
    auto hosted = loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    auto changed = makeReference(rate, block);
    auto untouched = makeReference(rate, block);

    const auto input = plucks(rate, (int) (rate * 1.5));
    const auto blocks = fixedBlocks(input.getNumSamples(), block);
    // play calls this ahead of the block with that index, so both sides have the new value pending
    // when the same block starts.
    const auto fromHost = play(*hosted, input, blocks, [&](int index, juce::MidiBuffer&) {
        if (index == changeAt)
            setHosted(*hosted, row, value);
    });
    const auto inProcess = play(*changed, input, blocks, [&](int index, juce::MidiBuffer&) {
        if (index == changeAt)
            setReference(*changed, row, value);
    });
    const auto before = play(*untouched, input, blocks);

    EXPECT_LE(maxDifference(fromHost, inProcess), sameSound);
    // Without this, a change that both sides ignored would pass the comparison above.
    EXPECT_GT(maxDifference(inProcess, before), audiblyDifferent);

    const auto saved = savedStateOf(*hosted);
    ASSERT_TRUE(saved.has_value());
    // Exact equality is fair because setReference sends the value through the same normalising and
    // back as the host does, rounding included.
    EXPECT_EQ(saved->values[(size_t) row], changed->parameterValue(row));
    EXPECT_NE(saved->values[(size_t) row], mire::defaultValue(row));
}

// Each id becomes the test's suffix, and GoogleTest demands unique names, so a second case for the
// same row would need a different naming scheme.
INSTANTIATE_TEST_SUITE_P(Rows, HostedParameterChange,
                         ::testing::Values(Change{mire::row::channel, 1.0f}, Change{mire::row::gain, 12.0f},
                                           Change{mire::row::cab, 3.0f}, Change{mire::row::highcut, 4200.0f},
                                           Change{mire::row::delay, 1.0f}, Change{mire::row::master, -20.0f},
                                           Change{mire::row::geq0 + 4, -12.0f}),
                         [](const auto& p) { return std::string(mire::specs[(size_t) p.param.row].id); });

// ---------------------------------------------------------------------------------------------

TEST(HostedState, SavedByTheHostAndRestoredIntoAFreshInstance)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto first = loadHosted(rate, block, error);
    ASSERT_NE(first, nullptr) << error;

    // Searched by name because the host's program order may differ from the bank's.
    int deadweight = -1;
    for (int i = 0; i < first->getNumPrograms(); ++i)
        if (first->getProgramName(i) == "Deadweight")
            deadweight = i;
    ASSERT_GE(deadweight, 0);
    first->setCurrentProgram(deadweight);

    const auto input = plucks(rate, (int) rate);
    // The preset plays one block untouched; the three edits then arrive before the second, so the
    // saved state has to hold the preset with the edits on top.
    play(*first, input, fixedBlocks(4 * block, block), [&](int index, juce::MidiBuffer&) {
        if (index != 1)
            return;
        setHosted(*first, mire::row::master, -12.0f);
        setHosted(*first, mire::row::gain, 6.0f);
        setHosted(*first, mire::row::midi, 1.0f);
    });
    const auto savedFirst = savedStateOf(*first);
    ASSERT_TRUE(savedFirst.has_value());
    // This is the preset's index in the factory bank, as the processor saves it, not the host's
    // index held in deadweight.
    EXPECT_EQ(savedFirst->program, 3);
    // Values the host sets pass through two range conversions: equal to a rounding error.
    EXPECT_NEAR(savedFirst->values[(size_t) mire::row::master], -12.0f, 1.0e-4f);
    EXPECT_NEAR(savedFirst->values[(size_t) mire::row::gain], 6.0f, 1.0e-4f);
    // Exact, unlike the two above: the top of a switch's range comes through the conversions
    // without rounding.
    EXPECT_EQ(savedFirst->values[(size_t) mire::row::midi], 1.0f);
    EXPECT_EQ(savedFirst->values[(size_t) mire::row::channel], 1.0f) << "Deadweight plays channel II";

    juce::MemoryBlock hostState;
    first->getStateInformation(hostState);
    // The first instance is gone before the second is created, so the saved bytes are what carries
    // the settings over.
    first.reset();

    auto second = loadHosted(rate, block, error);
    ASSERT_NE(second, nullptr) << error;
    second->setStateInformation(hostState.getData(), (int) hostState.getSize());
    const auto savedSecond = savedStateOf(*second);
    ASSERT_TRUE(savedSecond.has_value());
    // Compared with the first instance's readings rather than the requested values, so the
    // rounding from setting them does not count against the restore.
    EXPECT_EQ(savedSecond->program, savedFirst->program);
    for (int row = 0; row < mire::numParameters; ++row)
        EXPECT_EQ(savedSecond->values[(size_t) row], savedFirst->values[(size_t) row]) << mire::specs[(size_t) row].id;

    // The restored instance sounds like the engine given the same saved state.
    auto reference = makeReference(rate, block);
    const auto inner = processorStateInHostState(hostState);
    ASSERT_TRUE(inner.has_value());
    // The inner bytes go straight into the processor, past the LV2 layer, which gives the restored
    // instance something independent to match.
    reference->setStateInformation(inner->getData(), (int) inner->getSize());
    const auto blocks = fixedBlocks(input.getNumSamples(), block);
    EXPECT_LE(maxDifference(play(*second, input, blocks), play(*reference, input, blocks)), sameSound);
}

// What JUCE 7.0.5's LV2 host saves and restores for a value it was given but has not processed yet:
// it writes its own copy into the port only when it runs a block, saves the port, and after a
// restore reads its copy back from the port. pluginval's state check expects the unprocessed copy
// back, so it fails after a test that sets parameters without processing whenever the first
// parameter's last processed value is more than 0.1 away; no plug-in can help it, as the value
// never reaches the plug-in before the save. pluginval-check passes that failure only when Ardour's
// a-comp fails it in the same order: this holds the reason for that rule to the host it names (on
// a host that saved its own copy, both would read 0.9 here, and the rule would have to go).
TEST(HostedState, TheHostRestoresTheValueItLastProcessedNotOneItHeldUnprocessed)
{
    const auto restoredAfterUnprocessedChange = [](juce::AudioPluginInstance& plugin)
    {
        constexpr int block = 64;
        plugin.prepareToPlay(48000.0, block);
        juce::AudioBuffer<float> audio(std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                       block);
        juce::MidiBuffer midi;
        auto* first = plugin.getParameters()[0];
        first->setValue(0.2f);
        audio.clear();
        plugin.processBlock(audio, midi);
        first->setValue(0.9f);
        juce::MemoryBlock saved;
        plugin.getStateInformation(saved);
        first->setValue(0.5f);
        plugin.setStateInformation(saved.getData(), (int) saved.getSize());
        return first->getValue();
    };

    juce::String error;
    auto ours = loadHosted(48000.0, 64, error);
    ASSERT_NE(ours, nullptr) << error;
    ASSERT_EQ(ours->getParameters()[0]->getName(64), "Channel");
    EXPECT_FLOAT_EQ(restoredAfterUnprocessedChange(*ours), 0.2f);

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, "urn:ardour:a-comp");
    // Not a skip: that would hide the check of TARNVEIL above, and of the other state checks run
    // beside it. (Under an emulator the machine's own a-comp is found but cannot be loaded.)
    auto acomp = found.isEmpty() ? nullptr
                                 : format.createInstanceFromDescription(*found.getFirst(), 48000.0, 64, error);
    if (acomp == nullptr)
    {
        std::cout << "NOTE: Ardour's a-comp cannot be loaded here (/usr/lib/lv2/a-comp.lv2): TARNVEIL's half only\n";
        return;
    }
    EXPECT_FLOAT_EQ(restoredAfterUnprocessedChange(*acomp), 0.2f) << "a-comp's first parameter, "
                                                                   << acomp->getParameters()[0]->getName(64);
}

// ---------------------------------------------------------------------------------------------

struct MidiCase
{
    const char* name;
    // Whether the MIDI row is set to 1 before the first block; otherwise it keeps its default.
    bool midiOn;
    // Sent in order, each in a block of its own.
    std::vector<juce::MidiMessage> messages;
    // The channel row's value expected in the saved state at the end: 0 is the first entry, 1 the
    // second.
    int channelAfter;
};

void PrintTo(const MidiCase& c, std::ostream* os) { *os << c.name; }

class HostedMidi : public ::testing::TestWithParam<MidiCase>
{
};

// The same script drives the hosted plug-in and the reference, so a message that arrives late, at
// another sample or not at all shows up as a difference in sound. The saved channel then tells
// whether the switch was obeyed.
TEST_P(HostedMidi, SwitchesTheChannelOnlyWhenAllowed)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    auto reference = makeReference(rate, block);
    auto untouched = makeReference(rate, block);

    // The switch is on from the first block; each message arrives ten blocks after the previous.
    const auto script = [&c](auto&& setMidiSwitch) {
        // Takes the switch setter as a parameter because the two sides set the row differently. It
        // is captured by value, since the returned function outlives the call that made it.
        return [&c, setMidiSwitch](int index, juce::MidiBuffer& midi) {
            if (index == 0 && c.midiOn)
                setMidiSwitch();
            for (size_t m = 0; m < c.messages.size(); ++m)
                if (index == 20 + 10 * (int) m)
                    midi.addEvent(c.messages[m], 17);
        };
    };
    const auto input = plucks(rate, (int) (rate * 1.5));
    const auto blocks = fixedBlocks(input.getNumSamples(), block);
    const auto fromHost =
        play(*hosted, input, blocks, script([&] { setHosted(*hosted, mire::row::midi, 1.0f); }));
    const auto inProcess =
        play(*reference, input, blocks, script([&] { setReference(*reference, mire::row::midi, 1.0f); }));

    EXPECT_LE(maxDifference(fromHost, inProcess), sameSound);
    const auto saved = savedStateOf(*hosted);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->values[(size_t) mire::row::channel], (float) c.channelAfter);
    // A case that ends on channel 0 is either ignored or switched back, so it has no lasting
    // change to compare with the untouched engine.
    if (c.channelAfter != 0)
    {
        EXPECT_GT(maxDifference(inProcess, play(*untouched, input, blocks)), audiblyDifferent);
    }
}

// Controller 80 is sent at 127 and 100 to switch up and at 10 to switch back. The program change
// comes on MIDI channel 5 and the controllers on channel 1. The last two cases must leave the
// channel alone: one has the MIDI row off, the other uses controller 81.
INSTANTIATE_TEST_SUITE_P(
    Messages, HostedMidi,
    ::testing::Values(
        MidiCase{"cc80_high", true, {juce::MidiMessage::controllerEvent(1, 80, 127)}, 1},
        MidiCase{"cc80_high_then_low",
                 true,
                 {juce::MidiMessage::controllerEvent(1, 80, 100), juce::MidiMessage::controllerEvent(1, 80, 10)},
                 0},
        MidiCase{"program_change_1", true, {juce::MidiMessage::programChange(5, 1)}, 1},
        MidiCase{"cc80_with_midi_off", false, {juce::MidiMessage::controllerEvent(1, 80, 127)}, 0},
        MidiCase{"other_controller", true, {juce::MidiMessage::controllerEvent(1, 81, 127)}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(HostedPrograms, TheSixPresetsAreListedByNameAndEachIsSelectable)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    // With the count equal, every name found in the bank and none seen twice, the loop below
    // covers each preset exactly once.
    ASSERT_EQ(hosted->getNumPrograms(), mire::numPresets);

    // Both engines live through the whole loop. What one preset leaves ringing carries into the
    // next on both sides alike, so they must be given the same presets and blocks in the same
    // order.
    auto reference = makeReference(rate, block);
    const auto input = plucks(rate, (int) (rate * 0.4));
    const auto blocks = fixedBlocks(input.getNumSamples(), block);
    juce::Array<int> seen;
    // Selected in the host's order, which need not be the bank's: lilv lists presets as it likes.
    for (int program = 0; program < hosted->getNumPrograms(); ++program)
    {
        const auto name = hosted->getProgramName(program);
        SCOPED_TRACE(name.toStdString());
        const int preset = bankIndex(name);
        ASSERT_GE(preset, 0);
        EXPECT_FALSE(seen.contains(preset));
        seen.add(preset);

        // The two calls take different indices for one preset: the host's position here, the
        // bank's position for the reference.
        hosted->setCurrentProgram(program);
        reference->setCurrentProgram(preset);
        // Read before any block is played, so selecting a program has to update the saved state at
        // once.
        const auto saved = savedStateOf(*hosted);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->program, preset);
        for (int row = 0; row < mire::numParameters; ++row)
            EXPECT_EQ(saved->values[(size_t) row], reference->parameterValue(row)) << mire::specs[(size_t) row].id;
        EXPECT_LE(maxDifference(play(*hosted, input, blocks), play(*reference, input, blocks)), sameSound);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(HostedEditor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    if (!prepareDisplay())
        GTEST_SKIP() << "no X display: run this test under tests/hosts/with-display (Xvfb)";

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto hosted = loadHosted(rate, block, error);
    ASSERT_NE(hosted, nullptr) << error;
    ASSERT_TRUE(hosted->hasEditor());

    // A stand-in for the host's audio thread, at about the pace of a real device. It stops and
    // joins on every way out of the test, failed assertions included.
    struct AudioThread
    {
        std::atomic<bool> running{true};
        std::atomic<int> processed{0};
        std::atomic<bool> finite{true};
        std::atomic<float> loudest{0.0f};
        std::thread thread;

        explicit AudioThread(juce::AudioPluginInstance& plugin)
            : thread([this, &plugin] {
                  const auto input = plucks(rate, (int) rate);
                  juce::AudioBuffer<float> buffer(2, block);
                  juce::MidiBuffer midi;
                  for (int at = 0; running.load(); at = (at + block) % (input.getNumSamples() - block))
                  {
                      buffer.copyFrom(0, 0, input, 0, at, block);
                      plugin.processBlock(buffer, midi);
                      const auto range = buffer.findMinMax(0, 0, block);
                      finite = finite && std::isfinite(range.getStart()) && std::isfinite(range.getEnd());
                      loudest = std::max(loudest.load(), std::max(-range.getStart(), range.getEnd()));
                      ++processed;
                      std::this_thread::sleep_for(std::chrono::microseconds(5000));
                  }
              })
        {
        }
        ~AudioThread() { stop(); }
        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }
    } audio(*hosted);

    // JUCE's LV2 host embeds the plug-in's window through two XEmbed windows of its own and, on a
    // loaded machine, now and then misses the plug-in's size and leaves the inner one at 1 x 1. The
    // plug-in's window is then there, mapped and at its size, but clipped away. So its presence
    // and size are checked every time, and its pixels whenever the host did not clip it.
    constexpr int rounds = 3;
    int painted = 0;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const int blocksBefore = audio.processed.load();
        std::unique_ptr<juce::AudioProcessorEditor> editor(hosted->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        ASSERT_NE(editor->getPeer(), nullptr);

        // The smallest size the rack editor allows; the host's window takes the size it asks for.
        constexpr int minWidth = 840, minHeight = 508;
        const auto shownAt = juce::Time::getMillisecondCounter();
        EmbeddedView view;
        while (juce::Time::getMillisecondCounter() - shownAt < 5000 && !(view.unclipped && view.colours > 500))
        {
            pumpMessages(100);
            view = embeddedView(editor->getPeer()->getNativeHandle(), minWidth, minHeight);
        }
        EXPECT_TRUE(view.found) << "no plug-in editor window inside the host's window";
        EXPECT_EQ(view.width, editor->getWidth());
        EXPECT_EQ(view.height, editor->getHeight());
        EXPECT_GE(editor->getWidth(), minWidth);
        EXPECT_GE(editor->getHeight(), minHeight);
        if (view.unclipped)
        {
            // The rack: photographs and text, not a blank.
            EXPECT_GT(view.colours, 500);
            ++painted;
        }
        std::printf("[   INFO   ] editor %d x %d, plug-in window %d x %d, %s after %u ms\n", editor->getWidth(),
                    editor->getHeight(), view.width, view.height,
                    view.unclipped ? (std::to_string(view.colours) + " colours").c_str() : "clipped by the host",
                    juce::Time::getMillisecondCounter() - shownAt);

        // Audio keeps running under the open editor for a while before it closes: at least a
        // second's worth of blocks at the thread's pace, however long a slow or emulated machine
        // takes to process them.
        pumpMessages(1000);
        const auto keptRunningFrom = juce::Time::getMillisecondCounter();
        while (audio.processed.load() - blocksBefore <= 50
               && juce::Time::getMillisecondCounter() - keptRunningFrom < 30000)
            pumpMessages(100);
        EXPECT_GT(audio.processed.load() - blocksBefore, 50);
        editor.reset();
        EXPECT_EQ(hosted->getActiveEditor(), nullptr);
        pumpMessages(300);
    }
    std::printf("[   INFO   ] the plug-in's editor was seen painted in %d of %d rounds\n", painted, rounds);

    audio.stop();
    EXPECT_TRUE(audio.finite.load());
    EXPECT_GT(audio.loudest.load(), 0.01f);
}
} // namespace
} // namespace lv2check
