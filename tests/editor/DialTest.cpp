// The dials as the user meets them: where the pointer and the fader thumb sit for a value, how far a
// drag moves them, and what a double-click or Alt-click resets them to.

#include "EditorTestSupport.h"

#include <cmath>

namespace
{
using editortest::at;
using editortest::EditorTest;
using editortest::near;
namespace row = mire::row;

// Finds the dial bound to row r by linear search. A missing row throws, so googletest fails that
// test at once and no caller has to handle a null. The reference points into panel's own dials and
// is good only while the panel keeps them.
rackui::Dial& dialFor(MirelithEditor::Panel& panel, int r)
{
    for (auto& d : panel.dials)
        if (d->parameter == r)
            return *d;
    throw std::runtime_error("no dial for row");
}

// Draws at scale 1, so one image pixel is one unit of the component and the tests can give sample
// points in the dial's own coordinates.
juce::Image render(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

struct PointerCase
{
    const char* name;
    int row;
    float value;
    // Distance along the arc, 0 at the lower end and 1 at the upper. It isn't always linear in the
    // value: the skewed rows put 70 or 9000 at 0.5.
    float proportion;
};

void PrintTo(const PointerCase& c, std::ostream* os)
{
    *os << mire::specs[(size_t) c.row].id << " " << c.value << " at " << c.proportion << " of the arc";
}

const PointerCase pointerCases[] = {
    {"GainBottom", row::gain, -12.0f, 0.0f},
    {"GainCentre", row::gain, 0.0f, 0.5f},
    {"GainTop", row::gain, 12.0f, 1.0f},
    {"ReleaseSkewCentre", row::release, 70.0f, 0.5f},
    {"HighCutSkewCentre", row::highcut, 9000.0f, 0.5f},
    {"OutputSkewCentre", row::master, -6.0f, 0.5f},
    {"InputTop", row::input, 24.0f, 1.0f},
    {"DelayTimeBottom", row::delayms, 40.0f, 0.0f},
};

class DialPointer : public EditorTest, public ::testing::WithParamInterface<PointerCase>
{
};

TEST_P(DialPointer, PointsAlongTheArcForItsValue)
{
    const auto& c = GetParam();
    set(c.row, c.value);
    auto& dial = dialFor(panel(), c.row);
    // Checks the value mapping before any pixel, so a wrong skew shows up apart from a drawing
    // error.
    EXPECT_NEAR(dial.valueToProportionOfLength(dial.getValue()), c.proportion, 1e-3);

    const bool small = dial.look() == rackui::Dial::Look::smallKnob;
    const float cx = small ? 37.0f : 44.0f, cy = small ? 36.0f : 37.0f;
    const float r = small ? 22.0f : (dial.look() == rackui::Dial::Look::headKnob ? 26.0f : 23.0f);
    const auto image = render(dial);
    // Angles run clockwise from straight up, and y grows downwards, hence sin for x and minus cos
    // for y. Sampling at 0.6 of the radius lands on the pointer between centre and rim.
    const auto along = [&](float angle) { return at(image, cx + 0.6f * r * std::sin(angle), cy - 0.6f * r * std::cos(angle)); };

    // The arc spans 2.375044 rad either side of straight up. A proportion of 0.5 gives -2.375044 +
    // 2.375044 = 0, so the pointer stands upright; 0 and 1 give the two ends.
    const float theta = -2.375044f + c.proportion * 4.750088f;
    EXPECT_TRUE(near(along(theta), rackui::white, 40)) << along(theta).toDisplayString(true);
    // A quarter turn either side is the dark cap.
    EXPECT_LT(along(theta + 1.2f).getBrightness(), 0.4f);
    EXPECT_LT(along(theta - 1.2f).getBrightness(), 0.4f);
}

INSTANTIATE_TEST_SUITE_P(Knobs, DialPointer, ::testing::ValuesIn(pointerCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct FaderCase
{
    const char* name;
    float dB;
    // The thumb travels 44 units for 12 dB around y 72, upwards for a boost: 12 dB gives 72 - 44 =
    // 28 and -12 dB gives 116.
    float thumbY;
    // Heights on the track's centre line that must, or must not, show the amber bar. At 0 dB the
    // first list is empty, since the bar has no length there.
    std::vector<float> amberAt, noAmberAt;
};

void PrintTo(const FaderCase& c, std::ostream* os) { *os << c.dB << " dB, thumb at y " << c.thumbY; }

const FaderCase faderCases[] = {
    {"Flat", 0.0f, 72.0f, {}, {50.0f, 94.0f}},
    {"Top", 12.0f, 28.0f, {50.0f, 65.0f}, {94.0f}},
    {"Bottom", -12.0f, 116.0f, {80.0f, 94.0f}, {50.0f}},
};

class FaderThumb : public EditorTest, public ::testing::WithParamInterface<FaderCase>
{
};

TEST_P(FaderThumb, SitsAtItsValueWithTheAmberBarFromTheCentre)
{
    const auto& c = GetParam();
    set(row::geq0 + 3, c.dB);
    const auto image = render(dialFor(panel(), row::geq0 + 3));
    // The grip: a lit bar 22 wide and 2 high through the thumb's centre.
    EXPECT_TRUE(near(at(image, 32, c.thumbY - 0.5f), rackui::lit, 2));
    EXPECT_TRUE(near(at(image, 42, c.thumbY + 0.5f), rackui::lit, 2));
    // Twelve units above the centre the lit colour must be gone, which a wholly lit thumb or track
    // would fail.
    EXPECT_FALSE(near(at(image, 32, c.thumbY - 12.0f), rackui::lit, 30));
    for (float y : c.amberAt)
        EXPECT_TRUE(near(at(image, 36, y), rackui::amber, 2)) << "y " << y;
    for (float y : c.noAmberAt)
        EXPECT_FALSE(near(at(image, 36, y), rackui::amber, 60)) << "y " << y;
}

INSTANTIATE_TEST_SUITE_P(Faders, FaderThumb, ::testing::ValuesIn(faderCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The centre is y 72, so the click is at y 50. With 44 units for 12 dB, 22 units make 6 dB. Press
// and release share one point, so the press alone has to set the value.
TEST_F(EditorTest, ClickingAFaderTwentyTwoUnitsAboveItsCentreSetsSixDecibels)
{
    auto& fader = dialFor(panel(), row::geq0);
    fader.mouseDown(editortest::mouse(fader, {37, 50}, {37, 50}));
    fader.mouseUp(editortest::mouse(fader, {37, 50}, {37, 50}));
    EXPECT_FLOAT_EQ(processor.parameterValue(row::geq0), 6.0f);
}

struct DragCase
{
    const char* name;
    float dx, dy;
    float expected;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << "drag by (" << c.dx << ", " << c.dy << "): " << c.expected << " dB";
}

// 210 pixels cover 24 dB, starting from -12 dB. Rightward and upward travel add up: 52.5 + 52.5 =
// 105 pixels, half the range, which ends at 0 dB. The 400 pixel drag would reach about 33.7 dB and
// must stop at 12.
const DragCase dragCases[] = {
    {"FullRangeUp", 0, -210, 12.0f},
    {"FullRangeRight", 210, 0, 12.0f},
    {"HalfUp", 0, -105, 0.0f},
    {"HalfUpHalfRight", 52.5f, -52.5f, 0.0f},
    {"StopsAtTheTop", 0, -400, 12.0f},
    {"DownStaysAtTheBottom", 0, 60, -12.0f},
};

class DialDrag : public EditorTest, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(DialDrag, TwoHundredTenPixelsCoverTheRange)
{
    const auto& c = GetParam();
    set(row::gain, -12.0f);
    // Attached after the starting value is set, so the counts cover the drag alone. The log lives
    // on the stack and has to be removed from the processor before the test returns.
    editortest::HostLog log;
    processor.addListener(&log);
    auto& dial = dialFor(panel(), row::gain);
    const juce::Point<float> start{44, 50}, end{44 + c.dx, 50 + c.dy};
    dial.mouseDown(editortest::mouse(dial, start, start));
    dial.mouseDrag(editortest::mouse(dial, end, start));
    dial.mouseUp(editortest::mouse(dial, end, start));
    processor.removeListener(&log);

    EXPECT_NEAR(processor.parameterValue(row::gain), c.expected, 1e-4);
    // One drag must reach the host as exactly one gesture, opened once and closed once, however
    // many value changes lie between.
    EXPECT_EQ(log.begins[row::gain], 1);
    EXPECT_EQ(log.ends[row::gain], 1);
}

INSTANTIATE_TEST_SUITE_P(Gain, DialDrag, ::testing::ValuesIn(dragCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct ResetCase
{
    const char* name;
    int row;
    float moved;
    float reset;
    bool altClick;
};

void PrintTo(const ResetCase& c, std::ostream* os)
{
    *os << mire::specs[(size_t) c.row].id << " " << c.moved << ", " << (c.altClick ? "Alt-click" : "double-click")
        << " resets to " << c.reset;
}

const ResetCase resetCases[] = {
    {"OutputToMinusThree", row::master, 6.0f, -3.0f, false},
    {"InputToZero", row::input, -9.0f, 0.0f, false},
    {"GainToFirstPresetNotLoadedOne", row::gain, 7.0f, 1.0f, false},
    {"ReleaseToFirstPreset", row::release, 200.0f, 65.0f, false},
    {"BandToFirstPreset", row::geq0, 9.0f, -2.0f, false},
    {"AltClickResetsToo", row::bass, 5.0f, 0.0f, true},
};

class DialReset : public EditorTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(DialReset, ReturnsToTheRowDefault)
{
    const auto& c = GetParam();
    // Another program is loaded first, so that a reset to the loaded preset's value can be told
    // from one to the row's default. The moved value is set afterwards, or loading the program
    // could overwrite it.
    processor.setCurrentProgram(3);
    set(c.row, c.moved);
    auto& dial = dialFor(panel(), c.row);
    const juce::Point<float> p{30, 30};
    // The Alt-click is a single press, so the reset has to happen in mouseDown itself. The
    // double-click handler is called directly, without the presses that would come before it in
    // real use.
    if (c.altClick)
        dial.mouseDown(editortest::mouse(dial, p, p, 1,
                                         juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier |
                                                            juce::ModifierKeys::altModifier)));
    else
        dial.mouseDoubleClick(editortest::mouse(dial, p, p, 2));
    EXPECT_NEAR(processor.parameterValue(c.row), c.reset, 1e-4);
}

// The case name becomes the end of the test's name, so googletest needs it to be unique within the
// array and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Dials, DialReset, ::testing::ValuesIn(resetCases),
                         [](const auto& p) { return std::string(p.param.name); });
} // namespace
