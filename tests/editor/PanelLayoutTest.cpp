// The panel's controls against the rack's control table, the page rule, and the editor shell's
// sizing and scaling.

#include "EditorTestSupport.h"

#include <array>
#include <set>
#include <string>

namespace
{
using editortest::EditorTest;
using rackui::Dial;
using rackui::Hit;

// Lists the panel's controls in creation order as plain data and checks a real editor against
// them. Child i of the panel must match table[i] in place, texts and page, and the page tests use
// the same rows to predict which children are visible. The later tests leave the table: they
// compare transforms and rendered pixels at several window sizes, feed screen sizes to
// initialSize, and open and close editors while a listener watches the processor.
struct Control
{
    int row; // -1 for a click area
    juce::Rectangle<int> bounds;
    // -1 keeps the control on view whatever the page; 0 to 3 ties it to that one page.
    int page;
    const char* label;   // dials: caption
    const char* tooltip; // dials: display name, the suffix is added below
};

// Row order is part of the expectation, as it must be the order of the panel's children. Controls
// of different pages may share a place: Gate (page 0) and Delay (page 3) overlap around x 302, y
// 590.
const Control table[] = {
    {3, {265, 288, 88, 100}, -1, "GAIN", "Gain"},
    {4, {357, 288, 88, 100}, -1, "BASS", "Bass"},
    {5, {449, 288, 88, 100}, -1, "MID", "Mid"},
    {6, {541, 288, 88, 100}, -1, "TREBLE", "Treble"},
    {7, {633, 288, 88, 100}, -1, "PRESENCE", "Presence"},
    {8, {725, 288, 88, 100}, -1, "DEPTH", "Depth"},
    {1, {817, 288, 88, 100}, -1, "VOL I", "High Gain Level"},
    {2, {909, 288, 88, 100}, -1, "VOL II", "Modern Metal Level"},
    {-1, {109, 296, 151, 31}, -1, "", "Channel I   /   High Gain"},
    {-1, {109, 330, 151, 31}, -1, "", "Channel II   /   Modern Metal"},
    {-1, {1017, 286, 73, 86}, -1, "", "Amp on or dry bypass"},
    {37, {107, 465, 74, 72}, -1, "INPUT", "Input"},
    {38, {1019, 465, 74, 72}, -1, "OUTPUT", "Output"},
    {-1, {330, 484, 76, 34}, -1, "", "Switch channels with CC 80 or Program Change 0 and 1"},
    {-1, {794, 484, 76, 34}, -1, "", "Tuner   /   Mute the output"},
    {-1, {431, 475, 43, 52}, -1, "", "Previous preset"},
    {-1, {726, 475, 43, 52}, -1, "", "Next preset"},
    {-1, {475, 475, 250, 52}, -1, "", "Choose one of six presets"},
    {-1, {106, 550, 155, 30}, -1, "", "GATE  +  BOOST"},
    {-1, {106, 583, 155, 30}, -1, "", "CABINET"},
    {-1, {106, 616, 155, 30}, -1, "", "GRAPHIC EQ"},
    {-1, {106, 649, 155, 30}, -1, "", "DELAY  +  REVERB"},
    {-1, {292, 590, 90, 34}, 0, "", "Gate"},
    {10, {387, 565, 88, 100}, 0, "THRESHOLD", "Threshold"},
    {11, {478, 565, 88, 100}, 0, "RELEASE", "Release"},
    {-1, {595, 590, 92, 34}, 0, "", "Boost"},
    {13, {697, 565, 88, 100}, 0, "DRIVE", "Drive"},
    {14, {791, 565, 88, 100}, 0, "LOW SHELF", "Low Shelf"},
    {15, {885, 565, 88, 100}, 0, "FOCUS", "Focus"},
    {16, {979, 565, 88, 100}, 0, "BITE", "Bite"},
    {-1, {302, 559, 207, 49}, 1, "", "Original"},
    {-1, {518, 559, 207, 49}, 1, "", "V30 2x12"},
    {-1, {302, 616, 207, 49}, 1, "", "Oversize 4x12"},
    {-1, {518, 616, 207, 49}, 1, "", "V30 4x12"},
    {18, {752, 565, 88, 100}, 1, "BLEND", "Cab Blend"},
    {19, {868, 565, 88, 100}, 1, "LOW CUT", "Low Cut"},
    {20, {984, 565, 88, 100}, 1, "HIGH CUT", "High Cut"},
    {22, {296, 542, 74, 140}, 2, "60", "60 Hz"},
    {23, {380, 542, 74, 140}, 2, "120", "120 Hz"},
    {24, {464, 542, 74, 140}, 2, "250", "250 Hz"},
    {25, {548, 542, 74, 140}, 2, "500", "500 Hz"},
    {26, {632, 542, 74, 140}, 2, "1K", "1 kHz"},
    {27, {716, 542, 74, 140}, 2, "2K", "2 kHz"},
    {28, {800, 542, 74, 140}, 2, "4K", "4 kHz"},
    {29, {884, 542, 74, 140}, 2, "8K", "8 kHz"},
    {-1, {976, 568, 104, 35}, 2, "", "Graphic EQ"},
    {-1, {976, 620, 104, 35}, 2, "", "Reset EQ bands to zero"},
    {-1, {302, 590, 107, 34}, 3, "", "Delay"},
    {31, {422, 565, 88, 100}, 3, "TIME", "Time"},
    {32, {518, 565, 88, 100}, 3, "FEEDBACK", "Feedback"},
    {33, {614, 565, 88, 100}, 3, "MIX", "Delay Mix"},
    {-1, {744, 590, 109, 34}, 3, "", "Reverb"},
    {35, {881, 565, 88, 100}, 3, "SIZE", "Room Size"},
    {36, {983, 565, 88, 100}, 3, "MIX", "Reverb Mix"},
};

TEST_F(EditorTest, ControlsFollowTheTableInCreationOrder)
{
    // The loop indexes table and children by the same i, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(panel().getNumChildComponents(), 54);
    ASSERT_EQ(panel().dials.size(), 32u);
    ASSERT_EQ(panel().hits.size(), 22u);
    // Dials and click areas are mixed among the children but held in two vectors, so two counters
    // run along. Child 8 is the first click area, hits[0]; child 11, INPUT, is then dials[8].
    size_t nextDial = 0, nextHit = 0;
    for (int i = 0; i < 54; ++i)
    {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const auto& c = table[i];
        auto* child = panel().getChildComponent(i);
        EXPECT_EQ(child->getBounds(), c.bounds);
        if (c.row >= 0)
        {
            auto* dial = dynamic_cast<Dial*>(child);
            ASSERT_NE(dial, nullptr);
            EXPECT_EQ(dial, panel().dials[nextDial++].get());
            EXPECT_EQ(dial->parameter, c.row);
            EXPECT_EQ(dial->page, c.page);
            EXPECT_EQ(dial->label, c.label);
            EXPECT_EQ(dial->getName(), c.tooltip);
            EXPECT_EQ(dial->getTooltip(), juce::String(c.tooltip) + "   /   Double-click to reset");
            EXPECT_EQ(dial->vertical, c.row >= 22 && c.row <= 29);
            EXPECT_EQ(dial->getSliderStyle(),
                      dial->vertical ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ(dial->getTextBoxPosition(), juce::Slider::NoTextBox);
            EXPECT_EQ(dial->getMouseDragSensitivity(), 210);
            // Angles run clockwise from twelve o'clock, in radians. The middle of the two is 2 pi,
            // straight up, so the sweep reaches about 2.375 radians (136 degrees) to either side.
            EXPECT_FLOAT_EQ(dial->getRotaryParameters().startAngleRadians, 3.9081411f);
            EXPECT_FLOAT_EQ(dial->getRotaryParameters().endAngleRadians, 8.6582298f);
            EXPECT_TRUE(dial->getRotaryParameters().stopAtEnd);
            EXPECT_NE(dial->attachment, nullptr);
            EXPECT_EQ(dial->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
        }
        else
        {
            auto* hit = dynamic_cast<Hit*>(child);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit, panel().hits[nextHit++].get());
            EXPECT_EQ(hit->page, c.page);
            EXPECT_EQ(hit->getName(), c.tooltip);
            EXPECT_EQ(hit->getTooltip(), c.tooltip);
            EXPECT_EQ(hit->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
        }
    }
}

// Samples the ends of the runs: 0 and 7 bound the head knobs, 19 and 26 the faders. 17 is LOW CUT,
// a rack knob on page 1.
TEST_F(EditorTest, EachDialHasTheLookOfItsPlace)
{
    using Look = Dial::Look;
    // Dial indices: 0-7 head, 8-9 INPUT and OUTPUT, 10 THRESHOLD, 19-26 the faders, 31 the last knob.
    const std::pair<size_t, Look> cases[] = {{0, Look::headKnob},  {7, Look::headKnob},   {8, Look::smallKnob},
                                             {9, Look::smallKnob}, {10, Look::rackKnob},  {17, Look::rackKnob},
                                             {19, Look::fader},    {26, Look::fader},     {31, Look::rackKnob}};
    for (const auto& [index, look] : cases)
        EXPECT_EQ(panel().dials[index]->look(), look) << panel().dials[index]->label;
}

TEST_F(EditorTest, NoTwoControlsOfOnePageOverlap)
{
    for (int k = 0; k < 4; ++k)
    {
        // Sets the visible flags that the next loop filters by; controls of other pages lie in the
        // same area.
        panel().showPage(k);
        std::vector<juce::Component*> shown;
        for (auto* c : panel().getChildren())
            if (c->isVisible())
                shown.push_back(c);
        // j starts past i, so a pair is compared once and no control with itself; the 32 visible
        // controls of page 2 give 496 pairs. Rectangles that merely touch do not intersect.
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->getBounds().intersects(shown[j]->getBounds()))
                    << "page " << k << ": " << shown[i]->getName() << " / " << shown[j]->getName();
    }
}

class PageRule : public EditorTest, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(PageRule, ShowsExactlyThePageAndTheEveryPageControls)
{
    const auto [requested, shown] = GetParam();
    editor->setRack(requested);
    EXPECT_EQ(panel().page, shown);
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(panel().getChildComponent(i)->isVisible(), table[i].page < 0 || table[i].page == shown)
            << "control " << i + 1;
}

// -5 must land on page 0 and 7 on page 3, so a number out of range goes to the nearest page.
INSTANTIATE_TEST_SUITE_P(Requests, PageRule,
                         ::testing::Values(std::pair{-5, 0}, std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 2},
                                           std::pair{3, 3}, std::pair{7, 3}));

TEST_F(EditorTest, ANewEditorOpensOnTheGraphicEqualiser)
{
    EXPECT_EQ(panel().page, 2);
    int visible = 0;
    for (int i = 0; i < 54; ++i)
    {
        EXPECT_EQ(panel().getChildComponent(i)->isVisible(), table[i].page < 0 || table[i].page == 2);
        visible += panel().getChildComponent(i)->isVisible() ? 1 : 0;
    }
    // Ten dials and 12 click areas belong to the whole rack; page 2 adds 8 faders and 2 click
    // areas.
    EXPECT_EQ(visible, 22 + 10);
}

TEST_F(EditorTest, ShellHoldsThePanelAtItsLogicalSizeAndScalesIt)
{
    // Headless there is no primary display and the editor opens at the panel's own size; under a
    // virtual screen it fits that screen.
    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    EXPECT_EQ(editor->getBounds().getBottomRight(), MirelithEditor::initialSize(userArea));
    EXPECT_EQ(panel().getBounds(), juce::Rectangle<int>(0, 0, 1200, 726));
    EXPECT_TRUE(panel().isOpaque());
    EXPECT_EQ(panel().getParentComponent(), editor.get());
    EXPECT_TRUE(editor->isResizable());
    ASSERT_NE(editor->getConstrainer(), nullptr);
    // The limits are 0.7 and 1.5 times the panel's size: 726 x 0.7 is 508.2, held as 508, and 726
    // x 1.5 is 1089.
    EXPECT_EQ(editor->getConstrainer()->getMinimumWidth(), 840);
    EXPECT_EQ(editor->getConstrainer()->getMinimumHeight(), 508);
    EXPECT_EQ(editor->getConstrainer()->getMaximumWidth(), 1800);
    EXPECT_EQ(editor->getConstrainer()->getMaximumHeight(), 1089);
    EXPECT_DOUBLE_EQ(editor->getConstrainer()->getFixedAspectRatio(), 1200.0 / 726.0);

    editor->setSize(1800, 1089);
    // The transform alone does the scaling. The panel's bounds stay 1200 x 726, so its children
    // keep their fixed coordinates.
    EXPECT_EQ(panel().getTransform(), juce::AffineTransform::scale(1.5f, 1.5f));
    EXPECT_EQ(panel().getBounds(), juce::Rectangle<int>(0, 0, 1200, 726));
    // A window of another shape (a host's maximised window) letterboxes the rack, never stretches it.
    editor->setSize(1200, 800);
    // The smaller of 1200/1200 and 800/726 decides, giving scale 1; the 74 spare rows are split,
    // 37 of them above.
    EXPECT_EQ(panel().getTransform(), juce::AffineTransform::scale(1.0f).translated(0.0f, 37.0f));
    editor->setSize(1920, 1000);
    // Here the height decides: at 1000/726 the rack is about 1652.9 wide, and half of the spare
    // 267.1 rounds to 134. setSize does not consult the constrainer, so 1920 may exceed its 1800.
    EXPECT_EQ(panel().getTransform(), juce::AffineTransform::scale(1000.0f / 726.0f).translated(134.0f, 0.0f));
}

// A window of another shape shows the rack as at its own proportions (the framework resamples the
// photographs a shade differently at another offset), on black beside it.
TEST_F(EditorTest, AnOddShapedWindowLetterboxesTheRackOnItsBlack)
{
    // Resizes the editor and draws it with its children into a new, transparent image. A spot left
    // unpainted keeps alpha 0 and so cannot pass for opaque black.
    const auto paint = [this](int w, int h)
    {
        editor->setSize(w, h);
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        return image;
    };
    // The reference has scale 1 and no offset. The corner's bounds must be read before the next
    // paint, which resizes the editor and moves it.
    const auto own = paint(1200, 726);
    // The resize corner sits at the window's corner, wherever the rack is.
    const auto corner = editor->resizableCorner->getBounds();
    // Both shapes keep the scale at 1, so a rack pixel has its partner in the reference at (x -
    // dx, y - dy). The 100 is (1400 - 1200) / 2.
    for (const auto [w, h, dx, dy] : {std::array<int, 4>{1200, 800, 0, 37}, {1400, 726, 100, 0}})
    {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const auto odd = paint(w, h);
        int differing = 0, notBlack = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto c = odd.getPixelAt(x, y);
                const bool inside = x >= dx && x < dx + 1200 && y >= dy && y < dy + 726;
                // Leaves out the resize corner where it is in this window and also where it
                // covered the rack in the reference. At 1200 x 800 that second spot lies 37 rows
                // lower than it did there.
                if (editor->resizableCorner->getBounds().contains(x, y) || corner.contains(x - dx, y - dy))
                    continue;
                if (inside)
                    differing += editortest::near(c, own.getPixelAt(x - dx, y - dy), 8) ? 0 : 1;
                else
                    notBlack += c != juce::Colour(0xFF000000) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(notBlack, 0);
    }
}

struct SizeCase
{
    int w, h;
    int expectedW, expectedH;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SizeCase.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.w << "x" << c.h << " screen: " << c.expectedW << "x" << c.expectedH;
}

class InitialSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(InitialSize, FitsTheUserAreaBetweenMinimumAndFullSize)
{
    const auto& c = GetParam();
    EXPECT_EQ(MirelithEditor::initialSize(juce::Rectangle<int>(0, 0, c.w, c.h)), juce::Point<int>(c.expectedW, c.expectedH));
}

// The first three screens have room for the full size. 1280 x 720 must give 610 rows, and 610 x
// 1200 / 726 makes the width 1008. On 640 x 480 the minimum still wins, although it is larger than
// the screen.
INSTANTIATE_TEST_SUITE_P(Screens, InitialSize,
                         ::testing::Values(SizeCase{1440, 875, 1200, 726}, SizeCase{1240, 836, 1200, 726},
                                           SizeCase{2560, 1440, 1200, 726}, SizeCase{1280, 720, 1008, 610},
                                           SizeCase{1366, 743, 1046, 633}, SizeCase{1024, 600, 840, 508},
                                           SizeCase{640, 480, 840, 508}),
                         [](const ::testing::TestParamInfo<SizeCase>& p) {
                             return "Screen" + std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
                         });

TEST(InitialSizeWithoutDisplay, IsThePanelSize)
{
    EXPECT_EQ(MirelithEditor::initialSize(std::nullopt), juce::Point<int>(1200, 726));
}
} // namespace

// Opening and closing the editor tells the host of no change and no gesture, and leaves every
// parameter and the saved state as they were: a host marks its session modified on either.
TEST(EditorOpening, ChangesNoParameterAndNoState)
{
    MirelithProcessor processor;
    // The program comes first, since loading it sets parameters and would overwrite the values
    // below.
    processor.setCurrentProgram(3);
    // Values off the dials' steps and at the ends of their travel, as automation leaves them.
    processor.change(mire::row::gain, 7.4321f, false);
    processor.change(mire::row::delayms, 333.3f, false);
    processor.change(mire::row::space, 0.123456f, false);
    processor.change(mire::row::master, -60.0f, false);
    processor.change(mire::row::highcut, 20000.0f, false);
    // Bytes and single values are both kept: the values name the parameter that moved, the bytes
    // cover the whole saved state.
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    std::array<float, mire::numParameters> values{};
    for (int r = 0; r < mire::numParameters; ++r)
        values[(size_t) r] = processor.parameterValue(r);
    editortest::HostLog log;
    // Attached after the set-up, so the program load and the edits above are not counted.
    processor.addListener(&log);
    // Full size, the minimum, and 1713 x 1000, a shape off the rack's ratio.
    for (const auto& [w, h] : {std::pair{1200, 726}, {840, 508}, {1713, 1000}})
    {
        auto editor = std::make_unique<MirelithEditor>(processor);
        editor->setSize(w, h);
        // Called by hand, as no message loop delivers timer ticks while this test runs.
        for (int i = 0; i < 5; ++i)
            editor->panel->timerCallback();
        juce::Image image(juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
        }
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
    processor.removeListener(&log);
    for (int r = 0; r < mire::numParameters; ++r)
    {
        EXPECT_EQ(log.changes[(size_t) r], 0) << mire::specs[(size_t) r].id;
        EXPECT_EQ(log.begins[(size_t) r] + log.ends[(size_t) r], 0) << mire::specs[(size_t) r].id;
        // Compared exactly: a dial that snapped 7.4321 to its own step on opening would show here.
        EXPECT_EQ(processor.parameterValue(r), values[(size_t) r]) << mire::specs[(size_t) r].id;
    }
    EXPECT_EQ(log.programChanges, 0);
    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_TRUE(after == before);
}
