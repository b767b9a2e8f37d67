// The palette's primitives drawn alone onto a grey card, read back where a wrong colour, position
// or state would show.

#include "editor/Palette.h"
#include "EditorTestSupport.h"

#include <functional>

namespace
{
using editortest::at;
using editortest::distance;

// Draws single primitives into a small 120 x 80 image and checks the pixels that come out. A test
// hands its drawing code to this helper, which fills the ground, runs the code and returns the
// image to be sampled. Fixed colours are checked by a table of single points; fades, text ink,
// label position and arrow shapes have tests that measure alpha, count pixels or find the extent
// of the ink. Those that measure alpha ask for a transparent ground, so that what they read comes
// from the primitive alone.
juce::Image card(const std::function<void(juce::Graphics&)>& draw, juce::Colour ground = juce::Colour(0xFF808080))
{
    juce::Image image(juce::Image::ARGB, 120, 80, true);
    juce::Graphics g(image);
    g.fillAll(ground);
    draw(g);
    return image;
}

struct PixelCase
{
    const char* name;
    std::function<void(juce::Graphics&)> draw;
    float x, y;
    // Alpha plays no part in the comparison: distance takes the largest difference among red,
    // green and blue, and tolerance is the limit for it.
    juce::uint32 expected;
    int tolerance;
};

void PrintTo(const PixelCase& c, std::ostream* os)
{
    *os << "(" << c.x << ", " << c.y << ") is 0x" << juce::Colour(c.expected).toDisplayString(true) << " within "
        << c.tolerance;
}

void keycapAt(juce::Graphics& g, bool on, bool withLamp) { rackui::keycap(g, {10, 10, 100, 40}, {}, on, 13, withLamp); }

// The points depend on the shapes drawn. A lamp of radius 7 at (40, 40) is read at (40, 42), clear
// of its reflection at (38, 37), and at (47, 40), one radius out. The inset spans 20 to 100 by 20
// to 60, so row 18, column 19 and row 61 lie outside it on the bezel, and row 21 just inside.
const PixelCase pixelCases[] = {
    // The edge stroke lies exactly on the key's left column; far from the glow and the lamp.
    {"KeycapEdgeOn", [](auto& g) { keycapAt(g, true, false); }, 10, 30, 0xFF86471C, 2},
    {"KeycapEdgeOff", [](auto& g) { keycapAt(g, false, false); }, 10, 30, 0xFF58585B, 2},
    // Face near the top, 1/16 down its gradient, outside the glow's reach.
    {"KeycapFaceOn", [](auto& g) { keycapAt(g, true, false); }, 15, 12, 0xFF271A12, 3},
    {"KeycapFaceOff", [](auto& g) { keycapAt(g, false, false); }, 15, 12, 0xFF333335, 3},
    {"KeycapLampOn", [](auto& g) { keycapAt(g, true, true); }, 23, 30.9f, 0xFFFFCB88, 40},
    {"KeycapLampOff", [](auto& g) { keycapAt(g, false, true); }, 23, 30.9f, 0xFF422A1B, 20},
    {"KeycapShadowBelow", [](auto& g) { keycapAt(g, false, false); }, 60, 51, 0xFF050505, 12},
    {"LampCoreOn", [](auto& g) { rackui::lamp(g, 40, 40, true, 7); }, 40, 42, 0xFFFFCB88, 2},
    {"LampLensOff", [](auto& g) { rackui::lamp(g, 40, 40, false, 7); }, 40, 42, 0xFF422A1B, 2},
    {"LampReflectionOn", [](auto& g) { rackui::lamp(g, 40, 40, true, 7); }, 38, 37, 0xFFFFFBF7, 3},
    {"LampReflectionOff", [](auto& g) { rackui::lamp(g, 40, 40, false, 7); }, 38, 37, 0xFF736156, 3},
    {"LampSocket", [](auto& g) { rackui::lamp(g, 40, 40, false, 7); }, 47, 40, 0xFF000000, 12},
    {"InsetBezelTop", [](auto& g) { rackui::inset(g, {20, 20, 80, 40}); }, 60, 18, 0xFF837E7A, 3},
    {"InsetBezelSide", [](auto& g) { rackui::inset(g, {20, 20, 80, 40}); }, 19, 40, 0xFFC2BFBD, 3},
    {"InsetBezelBottom", [](auto& g) { rackui::inset(g, {20, 20, 80, 40}); }, 60, 61, 0xFFFDFDFD, 4},
    {"InsetRim", [](auto& g) { rackui::inset(g, {20, 20, 80, 40}); }, 60, 21, 0xFF000000, 4},
    {"InsetWell", [](auto& g) { rackui::inset(g, {20, 20, 80, 40}); }, 60, 40, 0xFF090909, 2},
    {"InsetOfNothingStillHasBezel", [](auto& g) { rackui::inset(g, {50, 50, 0, 0}); }, 49.5f, 49.5f, 0xFFC0BEBC, 40},
};

class PrimitivePixel : public ::testing::TestWithParam<PixelCase>
{
};

TEST_P(PrimitivePixel, ShowsItsColour)
{
    const auto& c = GetParam();
    const auto image = card(c.draw);
    const auto got = at(image, c.x, c.y);
    EXPECT_LE(distance(got, juce::Colour(c.expected)), c.tolerance)
        << "got " << got.toDisplayString(true) << " want " << juce::Colour(c.expected).toDisplayString(true);
}

INSTANTIATE_TEST_SUITE_P(Palette, PrimitivePixel, ::testing::ValuesIn(pixelCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Alpha 0.5 is about 127 of 255 at the centre. Column 70 is 10 of the 20 units out and has half of
// that, 64; column 81 lies past the edge at 80 and must be empty.
TEST(Primitives, GlowFadesFromItsAlphaToNothingAtItsRadius)
{
    const auto image = card([](auto& g) { rackui::glow(g, 60, 40, 20, juce::Colours::red, 0.5f); },
                            juce::Colours::transparentBlack);
    EXPECT_NEAR(at(image, 60, 40).getAlpha(), 127, 6);
    EXPECT_NEAR(at(image, 70, 40).getAlpha(), 64, 8);
    EXPECT_EQ(at(image, 81, 40).getAlpha(), 0);
    EXPECT_TRUE(editortest::near(at(image, 60, 40).withAlpha((juce::uint8) 255), juce::Colours::red, 6));
}

// Checks both inks in both states, so swapped colours fail as surely as a missing label. The
// narrow tolerance of 3 counts solid ink and leaves out most of the blended edge pixels.
TEST(Primitives, TextInkIsItsColourAndKeycapLabelsFollowTheirState)
{
    const juce::Rectangle<int> all{0, 0, 120, 80};
    const auto dark = card([](auto& g) {
        rackui::text(g, "HHH", {0, 0, 120, 80}, 40, rackui::dark, juce::Justification::centred, 0, true);
    });
    EXPECT_GT(editortest::count(dark, all, rackui::dark, 3), 100);

    const auto key = [](bool on) {
        return card([on](auto& g) { rackui::keycap(g, {0, 0, 120, 80}, "MMM", on, 40, false); });
    };
    const juce::Colour offInk(0xFFE4E3E3);
    EXPECT_GT(editortest::count(key(true), all, rackui::lit, 3), 100);
    EXPECT_EQ(editortest::count(key(true), all, offInk, 3), 0);
    EXPECT_GT(editortest::count(key(false), all, offInk, 3), 100);
    EXPECT_EQ(editortest::count(key(false), all, rackui::lit, 3), 0);
}

TEST(Primitives, KeycapLabelClearsTheLampOnlyWhenThereIsOne)
{
    // The label area starts 13 units in with a lamp, so the text centre shifts by 6.5.
    const auto centreOfInk = [](bool withLamp) {
        const auto image = card([withLamp](auto& g) { rackui::keycap(g, {0, 20, 120, 40}, "I", false, 30, withLamp); });
        // The search starts at column 20, to the right of the lamp centred on 13. The label's off
        // ink has a brightness of 228 / 255 = 0.89 and passes the 0.8 level, which the grey ground
        // at 0.5 does not.
        const auto span = editortest::brightColumns(image, {20, 20, 100, 40}, 0.8f);
        return (span.first + span.second) / 2.0f;
    };
    EXPECT_NEAR(centreOfInk(false), 60.0f, 1.5f);
    EXPECT_NEAR(centreOfInk(true), 66.5f, 1.5f);
}

// Rows and columns of the inked pixels of one arrow drawn at (60, 40).
struct Ink
{
    // The starting values lie outside the card, so the first inked pixel replaces them; without
    // ink they stay as they are.
    int left = 999, right = -1, top = 999, bottom = -1;
    // First inked column of row y, or -1 if the row has none.
    int leftAtRow(const juce::Image& image, int y) const
    {
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 100)
                return x;
        return -1;
    }
};

// Needs a transparent ground, as a filled one would count as ink everywhere. The threshold of 100
// out of 255 ignores faint antialiased fringes.
Ink inkOf(const juce::Image& image)
{
    Ink ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 100)
            {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

TEST(Primitives, ArrowsPointWhereTheySay)
{
    const auto draw = [](int d) {
        return card([d](auto& g) { rackui::arrow(g, 60, 40, d, rackui::ash); }, juce::Colours::transparentBlack);
    };
    const auto left = draw(-1), right = draw(1), down = draw(0);
    const auto l = inkOf(left), r = inkOf(right), d = inkOf(down);

    // 6 wide and 12 high, plus the stroke.
    EXPECT_NEAR(l.right - l.left + 1, 8, 1);
    EXPECT_NEAR(l.bottom - l.top + 1, 14, 1);
    // Row 40 holds the tip and row 35 lies near the upper end of the arm. The tip must be more
    // than 3 columns further left here, and further right for the other arrow, which a mirrored or
    // upright shape would not satisfy.
    EXPECT_LT(l.leftAtRow(left, 40), l.leftAtRow(left, 35) - 3);
    EXPECT_GT(r.leftAtRow(right, 40), r.leftAtRow(right, 35) + 3);
    // 8 wide and 4 high, its tip at the bottom in the middle.
    EXPECT_NEAR(d.right - d.left + 1, 10, 1);
    EXPECT_NEAR(d.bottom - d.top + 1, 6, 1);
    EXPECT_EQ(at(down, 60, 41.5f).getAlpha() > 100, true);
    // The middle is open above the tip, which tells an arrow pointing down from one pointing up.
    EXPECT_EQ(at(down, 60, 37.5f).getAlpha(), 0);
}

TEST(Primitives, OneDecimalNeverReadsMinusZero)
{
    // Rounded to one decimal this is zero, and the sign has to go with the digits; -2.0 below
    // keeps its sign.
    EXPECT_EQ(rackui::oneDecimal(-0.00001), "0.0");
    EXPECT_EQ(rackui::oneDecimal(-2.0), "-2.0");
    EXPECT_EQ(rackui::oneDecimal(12.0), "12.0");
}
} // namespace
