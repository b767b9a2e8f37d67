// What every painted key of the rack does when pressed, how many gestures a host sees for it, the
// preset stepping and menu, and the click areas' hover outline.

#include "EditorTestSupport.h"

#include <functional>
#include <set>

namespace
{
using editortest::EditorTest;
using editortest::HostLog;
namespace row = mire::row;

// Presses the rack's keys by calling their onClick and compares what the processor and a listening
// host then see. A table row gives the starting state, the values to be left and the parameters
// that get a gesture; one parameterised test sets up, listens, clicks and checks. The other tests
// count controls per parameter, read the preset menu and call its callback, render a click area's
// outline, and offer host shortcuts to the controls.
struct ButtonCase
{
    const char* name;
    int hit; // index into Panel::hits
    // Empty for the page keys, which need no set-up. The test looks for that first, since calling
    // an empty std::function throws.
    std::function<void(MirelithProcessor&)> before;
    // Parameters not listed here are covered by the change counts instead, except when the key
    // loads a preset.
    std::vector<std::pair<int, float>> after;
    std::vector<int> gestures; // rows with exactly one begin/end pair; no other row gets one
    int program = -1;          // expected current program, -1: unchanged
    int page = -1;             // expected page, -1: unchanged
};

// The key and what pressing it must leave: "hit 0: channel=0", "hit 9: page 1".
void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << "hit " << c.hit << ":";
    for (auto [r, v] : c.after)
        *os << " " << mire::specs[(size_t) r].id << "=" << v;
    if (c.program >= 0)
        *os << " program " << c.program;
    if (c.page >= 0)
        *os << " page " << c.page;
}

// Returns a set-up step. The values are captured by copy because the step runs after this call has
// returned.
auto setting(std::vector<std::pair<int, float>> values)
{
    return [values](MirelithProcessor& p) {
        for (auto [r, v] : values)
            p.change(r, v, false);
    };
}

auto program(int n)
{
    return [n](MirelithProcessor& p) { p.setCurrentProgram(n); };
}

const std::vector<ButtonCase>& buttonCases()
{
    // Switch keys start from the opposite value, so the press itself must make the change.
    // CabinetAlreadySelected expects a gesture though 2 stays 2. FLAT gives a gesture to band 25
    // too, which is already 0, and leaves the equaliser switch on. Stepping wraps from 0 back to 5
    // and from 5 on to 0.
    static const std::vector<ButtonCase> cases{
        {"ChannelOne", 0, setting({{row::channel, 1}}), {{row::channel, 0}}, {row::channel}},
        {"ChannelTwo", 1, setting({{row::channel, 0}}), {{row::channel, 1}}, {row::channel}},
        {"PowerOff", 2, setting({{row::power, 1}}), {{row::power, 0}}, {row::power}},
        {"PowerOn", 2, setting({{row::power, 0}}), {{row::power, 1}}, {row::power}},
        {"MidiOn", 3, setting({{row::midi, 0}}), {{row::midi, 1}}, {row::midi}},
        {"TunerOn", 4, setting({{row::tuner, 0}}), {{row::tuner, 1}}, {row::tuner}},
        {"TunerOff", 4, setting({{row::tuner, 1}}), {{row::tuner, 0}}, {row::tuner}},
        {"PreviousWrapsToSix", 5, program(0), {{row::channel, 1}, {row::gain, 0}}, {}, 5},
        {"PreviousSteps", 5, program(3), {{row::channel, 0}, {row::gain, 2}}, {}, 2},
        {"NextWrapsToOne", 6, program(5), {{row::channel, 0}, {row::gain, 1}}, {}, 0},
        {"NextSteps", 6, program(0), {{row::gain, 3}}, {}, 1},
        {"PageGateBoost", 8, {}, {}, {}, -1, 0},
        {"PageCabinet", 9, {}, {}, {}, -1, 1},
        {"PageEqualiser", 10, {}, {}, {}, -1, 2},
        {"PageDelayReverb", 11, {}, {}, {}, -1, 3},
        {"GateOff", 12, setting({{row::gateon, 1}}), {{row::gateon, 0}}, {row::gateon}},
        {"BoostOff", 13, setting({{row::boost, 1}}), {{row::boost, 0}}, {row::boost}},
        {"CabinetOriginal", 14, setting({{row::cab, 3}}), {{row::cab, 0}}, {row::cab}},
        {"CabinetTwoByTwelve", 15, setting({{row::cab, 0}}), {{row::cab, 1}}, {row::cab}},
        {"CabinetOversize", 16, setting({{row::cab, 0}}), {{row::cab, 2}}, {row::cab}},
        {"CabinetFourByTwelve", 17, setting({{row::cab, 0}}), {{row::cab, 3}}, {row::cab}},
        {"CabinetAlreadySelected", 16, setting({{row::cab, 2}}), {{row::cab, 2}}, {row::cab}},
        {"EqualiserOff", 18, setting({{row::eq, 1}}), {{row::eq, 0}}, {row::eq}},
        {"FlatZeroesEveryBandAlone",
         19,
         setting({{22, 5}, {23, -4}, {24, 3}, {25, 0}, {26, 12}, {27, -12}, {28, 1}, {29, -1}, {row::eq, 1}}),
         {{22, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {row::eq, 1}},
         {22, 23, 24, 25, 26, 27, 28, 29}},
        {"DelayOn", 20, setting({{row::delay, 0}}), {{row::delay, 1}}, {row::delay}},
        {"ReverbOn", 21, setting({{row::reverb, 0}}), {{row::reverb, 1}}, {row::reverb}},
    };
    return cases;
}

class RackButton : public EditorTest, public ::testing::WithParamInterface<ButtonCase>
{
};

TEST_P(RackButton, DoesWhatItShowsInOneGesturePerChange)
{
    const auto& c = GetParam();
    if (c.before)
        c.before(processor);
    const int programBefore = processor.currentProgram.load();
    const int pageBefore = panel().page;

    HostLog log;
    std::vector<juce::Rectangle<int>> repaints;
    panel().repaintProbe = [&](juce::Rectangle<int> r) { repaints.push_back(r); };
    // Attached after the set-up and detached right after the click, so the counts belong to the
    // click alone.
    processor.addListener(&log);
    // Calls the handler itself, so keys of pages not on view can be pressed too.
    panel().hits[(size_t) c.hit]->onClick();
    processor.removeListener(&log);

    for (auto [r, v] : c.after)
        EXPECT_NEAR(processor.parameterValue(r), v, 1e-4) << mire::specs[(size_t) r].id;
    // A preset load may change many parameters without a gesture, so the check for unwanted
    // changes is dropped for it. The host must see one program change instead, and no begins or
    // ends.
    const bool stepsPreset = c.program >= 0;
    for (int r = 0; r < mire::numParameters; ++r)
    {
        const bool expected = std::find(c.gestures.begin(), c.gestures.end(), r) != c.gestures.end();
        EXPECT_EQ(log.begins[(size_t) r], expected ? 1 : 0) << mire::specs[(size_t) r].id;
        EXPECT_EQ(log.ends[(size_t) r], expected ? 1 : 0) << mire::specs[(size_t) r].id;
        if (!expected && !stepsPreset)
        {
            EXPECT_EQ(log.changes[(size_t) r], 0) << mire::specs[(size_t) r].id;
        }
    }
    EXPECT_EQ(processor.currentProgram.load(), stepsPreset ? c.program : programBefore);
    EXPECT_EQ(log.programChanges, stepsPreset ? 1 : 0);
    EXPECT_EQ(panel().page, c.page >= 0 ? c.page : pageBefore);
    ASSERT_FALSE(repaints.empty());
    // The last request must cover the whole panel; smaller ones may come before it.
    EXPECT_EQ(repaints.back(), panel().getLocalBounds());
}

INSTANTIATE_TEST_SUITE_P(Rack, RackButton, ::testing::ValuesIn(buttonCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(EditorTest, EveryParameterHasExactlyOneControl)
{
    std::array<int, mire::numParameters> dialsFor{}, hitsFor{};
    for (auto& d : panel().dials)
        ++dialsFor[(size_t) d->parameter];
    // Which rows each click area sets, as a host sees it; the preset keys, the menu and the page
    // keys set none, and the FLAT key is a shortcut over the band faders.
    for (size_t i = 0; i < panel().hits.size(); ++i)
    {
        // 7 is the preset menu, and 19 is FLAT, whose eight gestures would count the bands a
        // second time beside their faders.
        if (i == 7 || i == 19)
            continue;
        HostLog log;
        processor.addListener(&log);
        panel().hits[i]->onClick();
        processor.removeListener(&log);
        // Begins are counted rather than value changes, so pressing the cabinet that is already
        // selected still counts.
        for (int r = 0; r < mire::numParameters; ++r)
            hitsFor[(size_t) r] += log.begins[(size_t) r];
    }
    for (int r = 0; r < mire::numParameters; ++r)
    {
        const int expectedHits = r == row::channel ? 2 : (r == row::cab ? 4 : -1);
        if (expectedHits > 0)
        {
            EXPECT_EQ(dialsFor[(size_t) r], 0) << r;
            EXPECT_EQ(hitsFor[(size_t) r], expectedHits) << r;
        }
        else
            EXPECT_EQ(dialsFor[(size_t) r] + hitsFor[(size_t) r], 1) << mire::specs[(size_t) r].id;
    }
}

TEST_F(EditorTest, PresetMenuListsBothChannelsWithTheCurrentProgramTicked)
{
    // Programs count from 0 and menu ids from 1, so program 4 is the item with id 5, Razor Wire.
    processor.setCurrentProgram(4);
    set(row::gain, 9.0f); // edits do not show in the menu
    const auto menu = panel().presetMenu();

    struct Row
    {
        bool header;
        int id;
        const char* text;
    };
    const Row expected[] = {
        {true, 0, "I   HIGH GAIN"},
        {false, 1, "01    Black Mass     /     Heavy rhythm"},
        {false, 2, "02    Grave Bloom     /     Slow breakdown"},
        {false, 3, "03    Ashen Halo     /     Sustained lead"},
        {true, 0, "II   MODERN METAL"},
        {false, 4, "04    Deadweight     /     Tight chugs"},
        {false, 5, "05    Razor Wire     /     Fast picking"},
        {false, 6, "06    Fault Line     /     Low-tuned riff"},
    };
    juce::PopupMenu::MenuItemIterator items(menu);
    for (const auto& e : expected)
    {
        ASSERT_TRUE(items.next());
        const auto& item = items.getItem();
        EXPECT_EQ(item.isSectionHeader, e.header) << e.text;
        EXPECT_EQ(item.text, e.text);
        if (!e.header)
        {
            EXPECT_EQ(item.itemID, e.id);
            EXPECT_TRUE(item.isEnabled);
            EXPECT_EQ(item.isTicked, e.id == 5) << e.text;
        }
    }
    EXPECT_FALSE(items.next());
}

TEST_F(EditorTest, MenuColoursAreTheRacks)
{
    const auto& s = panel().style;
    EXPECT_EQ(s.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xFF181819));
    EXPECT_EQ(s.findColour(juce::PopupMenu::textColourId), rackui::paper);
    EXPECT_EQ(s.findColour(juce::PopupMenu::highlightedBackgroundColourId), juce::Colour(0xFF402513));
    EXPECT_EQ(s.findColour(juce::PopupMenu::highlightedTextColourId), rackui::lit);
    EXPECT_EQ(s.findColour(juce::PopupMenu::headerTextColourId), rackui::amber);
    EXPECT_EQ(&panel().getLookAndFeel(), &panel().style);
}

TEST_F(EditorTest, ChoosingFromTheMenuLoadsThePresetAndDismissingChangesNothing)
{
    const auto choose = panel().menuCallback();
    HostLog log;
    processor.addListener(&log);

    // A dismissed JUCE menu reports 0; -1 tries a number below the ids.
    choose(0);
    choose(-1);
    EXPECT_EQ(processor.currentProgram.load(), 0);
    EXPECT_EQ(log.programChanges, 0);

    // Id 4 is program 3, the first under MODERN METAL, hence channel 1 below.
    choose(4);
    EXPECT_EQ(processor.currentProgram.load(), 3);
    EXPECT_EQ(log.programChanges, 1);
    EXPECT_FLOAT_EQ(processor.parameterValue(row::channel), 1.0f);

    // The ticked item again: reloads it and so discards the edit.
    set(row::gain, 9.0f);
    // Without this, the later check for no edits could pass because the edit had not registered.
    ASSERT_TRUE(processor.edited());
    choose(4);
    EXPECT_FALSE(processor.edited());
    EXPECT_EQ(log.totalBegins(), 0);
    processor.removeListener(&log);
}

TEST_F(EditorTest, AMenuAnswerAfterTheEditorHasGoneChangesNothing)
{
    // Fetched while the panel exists and called after it is gone, as a menu's answer can arrive
    // late.
    const auto choose = panel().menuCallback();
    processor.editorBeingDeleted(editor.get());
    editor.reset();
    // Id 6 would load program 5, so a current program of 0 shows that the answer was dropped.
    choose(6);
    EXPECT_EQ(processor.currentProgram.load(), 0);
}

struct OutlineCase
{
    const char* name;
    bool highlighted, down;
    int alpha; // of the outline's pixels, 0: nothing drawn
};

void PrintTo(const OutlineCase& c, std::ostream* os)
{
    *os << (c.highlighted ? "hovered" : "not hovered") << (c.down ? ", down" : ", up") << ": alpha " << c.alpha;
}

class HoverOutline : public ::testing::TestWithParam<OutlineCase>
{
};

TEST_P(HoverOutline, ShowsAmberWhileHoveredAndBrighterWhilePressed)
{
    const auto& c = GetParam();
    // Stands alone, with no panel or processor; the hover and press flags go to paintButton
    // directly in place of a mouse.
    rackui::Hit hit("Next preset", -1);
    hit.setBounds(0, 0, 60, 40);
    juce::Image image(juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g(image);
        hit.paintButton(g, c.highlighted, c.down);
    }
    // The top row lies on the outline, while the centre must stay clear so that the key painted
    // beneath shows through.
    const auto edge = image.getPixelAt(30, 0), inside = image.getPixelAt(30, 20);
    // The tolerance still keeps the states apart: 143 takes 135 to 151, and 247 takes 239 to 255.
    EXPECT_NEAR(edge.getAlpha(), c.alpha, 8);
    EXPECT_EQ(inside.getAlpha(), 0);
    if (c.alpha > 0)
    {
        // Alpha is raised to 255 so the colour is judged apart from its strength. The tolerance
        // takes up rounding, as the image stores colours multiplied by their alpha.
        EXPECT_TRUE(editortest::near(edge.withAlpha((juce::uint8) 255), rackui::amber, 6))
            << edge.toDisplayString(true);
    }
}

// PressedOnly is down without hover and must look like Pressed, so the down flag decides the
// strength by itself.
INSTANTIATE_TEST_SUITE_P(Hit, HoverOutline,
                         ::testing::Values(OutlineCase{"AtRest", false, false, 0},
                                           OutlineCase{"Hovered", true, false, 143},
                                           OutlineCase{"Pressed", true, true, 247},
                                           OutlineCase{"PressedOnly", false, true, 247}),
                         [](const auto& p) { return std::string(p.param.name); });
} // namespace

namespace
{
// The host's own keys pass through the editor untouched: no control, the panel or the editor uses
// Space (a host's transport) or Ctrl+S (its save), whichever control last had the mouse, and
// nothing on the rack changes for them.
TEST_F(EditorTest, TheHostsKeysAreLeftToTheHost)
{
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    // The editor, the panel, 22 click areas and 32 dials make 56 components to try.
    std::vector<juce::Component*> everything{editor.get(), &panel()};
    for (auto& h : panel().hits)
        everything.push_back(h.get());
    for (auto& d : panel().dials)
        everything.push_back(d.get());
    // In JUCE a component that returns false from keyPressed leaves the key for others to handle.
    // Ctrl+S is tried with both key codes, small and capital.
    for (const auto& key : {juce::KeyPress(juce::KeyPress::spaceKey),
                            juce::KeyPress('s', juce::ModifierKeys::ctrlModifier, 's'),
                            juce::KeyPress('S', juce::ModifierKeys::ctrlModifier, 's')})
        for (auto* c : everything)
            EXPECT_FALSE(c->keyPressed(key)) << c->getName() << ": " << key.getTextDescription();
    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_TRUE(after == before);
}
} // namespace
