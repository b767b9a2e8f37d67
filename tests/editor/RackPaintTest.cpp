// The rack's own painting (without its dials and click areas), read where a wrong state, colour or
// position would show. Everything is checked against the photograph underneath it, so the checks
// hold for any picture.

#include "EditorTestSupport.h"

namespace
{
using editortest::at;
using editortest::count;
using editortest::EditorTest;
using editortest::Lamp;
using editortest::lampAt;
using editortest::near;
namespace row = mire::row;

// The colour that `over` leaves on `under` at this opacity: 0 gives `under`, 1 gives `over`. Black
// at 0.82 over a grey of 100 leaves about 18.
juce::Colour blend(juce::Colour under, juce::Colour over, float alpha)
{
    return under.interpolatedWith(over, alpha);
}

TEST_F(EditorTest, TubesGlowByGlowLevelExceptTheHiddenBases)
{
    // The picture without glow is the reference. Expected colours are worked out from its pixels,
    // so they follow whatever photograph lies below.
    panel().glowLevel = 0.0f;
    const auto bare = paintPanel();
    panel().glowLevel = 0.36f;
    const auto glowing = paintPanel();

    // The upper glow's centre, and the lower one at the bases of the outer six tubes.
    for (float x : {234.2221f, 326.02975f, 509.64502f, 695.58453f, 968.68317f})
    {
        // A glow level of 0.36 is expected to cover this point at 0.356, and the tolerance of 3
        // takes up rounding.
        const auto expect = blend(at(bare, x, 117), juce::Colour(0xFFFF720C), 0.356f);
        EXPECT_TRUE(near(at(glowing, x, 117), expect, 3)) << x << " " << at(glowing, x, 117).toDisplayString(true);
    }
    // The lower glow is weaker by a factor of 0.82, so it covers about 0.29 of the pixel.
    for (float x : {234.2221f, 416.0942f, 788.55426f, 968.68317f})
        EXPECT_TRUE(near(at(glowing, x, 188), blend(at(bare, x, 188), juce::Colour(0xFFFF5300), 0.82f * 0.356f), 3)) << x;
    // At these two tubes the upper glow was found above, but the lower one must leave the pixel
    // exactly as it was.
    for (float x : {509.64502f, 695.58453f})
        EXPECT_EQ(at(glowing, x, 188), at(bare, x, 188)) << x;
    // A point between tubes: the glow must not spread this far.
    EXPECT_EQ(at(glowing, 600, 117), at(bare, 600, 117));
}

TEST_F(EditorTest, BypassShadesTheTubeWindowInTheBadgeShape)
{
    // The glow is left on for the bypassed picture and turned off for the reference. The two can
    // only agree if bypass suppresses the glow wherever these points would catch it.
    panel().glowLevel = 0.36f;
    set(row::power, 0.0f);
    const auto shaded = paintPanel();
    set(row::power, 1.0f);
    panel().glowLevel = 0.0f;
    const auto bare = paintPanel();

    // Points either side of the outline: window corners, the badge's flat top and its slopes.
    const std::pair<float, float> inside[] = {{100, 100}, {601, 116}, {680, 160}, {400, 200},
                                              {330, 220}, {1100, 240}, {880, 230}};
    // Several of these pair with an inside point at the same x and so bracket the outline: at x
    // 601 the edge must lie between y 116 and 122, at x 680 between 160 and 180.
    const std::pair<float, float> outside[] = {{601, 122}, {680, 180}, {400, 215}, {330, 240},
                                               {80, 252}, {1140, 100}, {60, 100}};
    for (auto [x, y] : inside)
        EXPECT_TRUE(near(at(shaded, x, y), blend(at(bare, x, y), rackui::black, 0.82f), 2)) << x << "," << y;
    // Exact equality, since the shade must not touch these pixels at all.
    for (auto [x, y] : outside)
        EXPECT_EQ(at(shaded, x, y), at(bare, x, y)) << x << "," << y;
}

// The settings and which of the two keys must look lit. Both are dark when the power is off,
// whatever the channel.
struct ChannelCase
{
    const char* name;
    int channel;
    bool power;
    bool oneLit, twoLit;
};

void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << "channel " << c.channel + 1 << (c.power ? ", powered" : ", bypassed") << ": key one "
        << (c.oneLit ? "lit" : "dark") << ", key two " << (c.twoLit ? "lit" : "dark");
}

class ChannelKeys : public EditorTest, public ::testing::WithParamInterface<ChannelCase>
{
};

TEST_P(ChannelKeys, LightTheSelectedChannelOnlyWhilePowered)
{
    const auto& c = GetParam();
    set(row::channel, (float) c.channel);
    set(row::power, c.power ? 1.0f : 0.0f);
    const auto image = paintPanel();
    const juce::Colour litEdge(0xFF86471C), darkEdge(0xFF58585B);
    // The top edge of each key. The sample points and text areas below are offsets from it, so
    // both keys go through the same checks.
    const std::pair<bool, float> keys[] = {{c.oneLit, 296.0f}, {c.twoLit, 330.0f}};
    for (auto [lit, y] : keys)
    {
        SCOPED_TRACE(y);
        EXPECT_TRUE(near(at(image, 109, y + 15), lit ? litEdge : darkEdge, 2));
        EXPECT_EQ(lampAt(image, 122, y + 15), lit ? Lamp::on : Lamp::off);
        // The name and the numeral are separate areas because they change between different pairs
        // of colours: paper to lit, and ash to amber.
        const juce::Rectangle<int> name{154, (int) y, 105, 30}, numeral{131, (int) y, 18, 30};
        // The minimum is low because smoothed text has few pixels in its pure colour.
        EXPECT_GT(count(image, name, lit ? rackui::lit : rackui::paper), 10);
        // The other state's colour must be absent, which catches a name painted twice or in a
        // mixture of both.
        EXPECT_EQ(count(image, name, lit ? rackui::paper : rackui::lit), 0);
        EXPECT_GT(count(image, numeral, lit ? rackui::amber : rackui::ash), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Head, ChannelKeys,
                         ::testing::Values(ChannelCase{"OnePowered", 0, true, true, false},
                                           ChannelCase{"TwoPowered", 1, true, false, true},
                                           ChannelCase{"OneBypassed", 0, false, false, false},
                                           ChannelCase{"TwoBypassed", 1, false, false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(EditorTest, PowerSwitchShowsItsState)
{
    // Both states are painted by the same panel, so the second pass also shows that nothing lit is
    // left over from the first.
    for (bool power : {true, false})
    {
        SCOPED_TRACE(power);
        set(row::power, power ? 1.0f : 0.0f);
        const auto image = paintPanel();
        // The first two points share one colour when powered and differ when bypassed, so they are
        // checked apart.
        EXPECT_TRUE(near(at(image, 1053.5f, 313), power ? rackui::lit : juce::Colour(0xFF422A1B), 3));
        EXPECT_TRUE(near(at(image, 1053.5f, 334), power ? rackui::lit : rackui::ash, 2));
        // The plate's edge, below the reach of the lamp's glow.
        EXPECT_TRUE(near(at(image, 1035.5f, 348), juce::Colour(power ? 0xFF9F5023 : 0xFF414141), 4));
    }
}

// A linear level and the number of segments, counted from the left, that must light for it.
struct MeterCase
{
    const char* name;
    float level;
    int lit;
};

void PrintTo(const MeterCase& c, std::ostream* os) { *os << "level " << c.level << ": " << c.lit << " segments lit"; }

class Meter : public EditorTest, public ::testing::WithParamInterface<MeterCase>
{
};

// Twenty segments over 54 dB make 2.7 dB each. A level of 0.5 is about -6 dB, which is 48 dB up
// the scale or 17.8 segments, shown as 18. A level of 0.04 is about -28 dB, or 9.6 segments, shown
// as 10.
TEST_P(Meter, LightsSegmentsOnAFiftyFourDecibelScale)
{
    const auto& c = GetParam();
    processor.inputLevel = c.level;
    processor.outputLevel = c.level;
    const auto image = paintPanel();
    // The left edges of the input and output meters. Both get the same level, so one expectation
    // serves both.
    for (int x : {185, 887})
        for (int i = 0; i < 20; ++i)
        {
            // Unlit is decided first; only then does the position pick the colour, with one for
            // segments 0 to 15, another for 16 to 18 and a third for 19. Segments are 6 apart, so
            // number 3 of the left meter is read at x 210.1.
            const juce::Colour expected(i >= c.lit ? 0xFF383231 : i < 16 ? 0xFFFFB762 : i < 19 ? 0xFFFF8325 : 0xFFFF4837);
            EXPECT_TRUE(near(at(image, (float) x + 7.1f + 6.0f * (float) i, 510.5f), expected, 2))
                << "meter " << x << " segment " << i;
        }
}

// Zero, negative and not-a-number have no usable logarithm, and must leave the meter dark instead
// of lighting a stray number of segments.
INSTANTIATE_TEST_SUITE_P(Levels, Meter,
                         ::testing::Values(MeterCase{"FullScale", 1.0f, 20}, MeterCase{"Half", 0.5f, 18},
                                           MeterCase{"MinusSixty", 0.001f, 0}, MeterCase{"Silence", 0.0f, 0},
                                           MeterCase{"Negative", -0.5f, 0},
                                           MeterCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 0},
                                           MeterCase{"MinusTwentyEight", 0.04f, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

// What the centre display shows, read by the colours of its lines.
struct Display
{
    // Pixel counts, not flags. `error` counts amber over the whole display, so a normal preset
    // scores there too, with its number and description.
    int name, tuner, error, muted, menuArrow;
};

Display readDisplay(const juce::Image& image)
{
    const juce::Rectangle<int> firstLine{475, 477, 250, 27}, secondLine{475, 504, 250, 18}, all{475, 475, 250, 52};
    // The values must stay in the order of Display's fields, because the aggregate is filled by
    // position. The arrow is counted with a wider colour tolerance than the text.
    return {count(image, firstLine, rackui::paper), count(image, firstLine, rackui::lit), count(image, all, rackui::amber),
            count(image, secondLine, rackui::ash), count(image, {697, 496, 11, 10}, rackui::ash, 30)};
}

TEST_F(EditorTest, DisplayShowsThePresetTheTunerOrTheCaptureError)
{
    // A missing model would put the error on the display and make the preset checks meaningless,
    // so the test stops here.
    ASSERT_TRUE(processor.modelsLoaded());
    const auto preset = readDisplay(paintPanel());
    EXPECT_GT(preset.name, 30);
    EXPECT_EQ(preset.tuner, 0);
    EXPECT_GT(preset.error, 20); // number and description
    EXPECT_GT(preset.menuArrow, 2);

    set(row::tuner, 1.0f);
    const auto tuner = readDisplay(paintPanel());
    EXPECT_EQ(tuner.name, 0);
    EXPECT_GT(tuner.tuner, 30);
    EXPECT_EQ(tuner.error, 0);
    EXPECT_GT(tuner.muted, 20);
    EXPECT_EQ(tuner.menuArrow, 0);

    // The tuner is still on at this point, so this also checks that the error takes precedence
    // over it.
    processor.models[0].reset();
    const auto error = readDisplay(paintPanel());
    EXPECT_EQ(error.name, 0);
    EXPECT_EQ(error.tuner, 0);
    EXPECT_GT(error.error, 30);
    EXPECT_EQ(error.muted, 0);
    EXPECT_EQ(error.menuArrow, 0);
}

TEST_F(EditorTest, AnEditedPresetCarriesAStarAfterItsName)
{
    // Leaves out the ends of the line, so that only the centred name is measured.
    const juce::Rectangle<int> name{517, 477, 166, 27};
    // The first and last columns that hold bright pixels, which is the extent of the written name.
    const auto clean = editortest::brightColumns(paintPanel(), name, 0.85f);
    set(row::gain, 6.0f);
    const auto edited = editortest::brightColumns(paintPanel(), name, 0.85f);
    // The star widens the text. Because it is centred, the right end must move out by more than 5
    // columns and the left end by more than 2.
    EXPECT_GT(edited.second, clean.second + 5);
    EXPECT_LT(edited.first, clean.first - 2); // still centred
}

struct PageCase
{
    const char* name;
    int page;
    // The x and y of a lamp position and what must be seen there. Lamp::none asks for no lamp at
    // all.
    std::vector<std::tuple<float, float, Lamp>> lamps;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    int on = 0, off = 0, none = 0;
    // The conditional picks one of the three counters itself, not a copy, so the increment lands
    // in it.
    for (const auto& lamp : c.lamps)
        ++(std::get<2>(lamp) == Lamp::on ? on : std::get<2>(lamp) == Lamp::off ? off : none);
    *os << "page " << c.page << ": lamps on " << on << ", off " << off << ", absent " << none;
}

// The lamp positions of all four pages together: two, four, one and two. Reading the whole list on
// each page shows up a key left over from another one.
const std::tuple<float, float> everyPageLamp[] = {
    {305, 607}, {608, 607}, {315, 583.5f}, {531, 583.5f}, {315, 640.5f}, {531, 640.5f}, {989, 585.5f}, {315, 607}, {757, 607},
};

// The expected states hold only for the settings made in the test below, so the two must be
// changed together.
const std::vector<PageCase>& pageCases()
{
    // gate on, boost off, cabinet 2, EQ on, delay off, reverb on.
    static const std::vector<PageCase> cases{
        {"GateBoost", 0, {{305, 607, Lamp::on}, {608, 607, Lamp::off}}},
        {"Cabinet", 1, {{315, 583.5f, Lamp::off}, {531, 583.5f, Lamp::off}, {315, 640.5f, Lamp::on}, {531, 640.5f, Lamp::off}}},
        {"Equaliser", 2, {{989, 585.5f, Lamp::on}, {989, 637.5f, Lamp::none}}},
        {"DelayReverb", 3, {{315, 607, Lamp::off}, {757, 607, Lamp::on}}},
    };
    return cases;
}

class PageContent : public EditorTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(PageContent, ShowsOnlyThisPagesKeysAndLightsItsSelector)
{
    const auto& c = GetParam();
    set(row::gateon, 1);
    set(row::boost, 0);
    set(row::cab, 2);
    set(row::eq, 1);
    set(row::delay, 0);
    set(row::reverb, 1);
    // The settings come first and the page last, so one paint shows both.
    panel().showPage(c.page);
    const auto image = paintPanel();

    // The four selector lamps are 33 apart, from y 564.5 to 663.5, and only the current page's may
    // be lit.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lampAt(image, 119, 564.5f + 33.0f * (float) k), k == c.page ? Lamp::on : Lamp::off) << "selector " << k;
    for (auto [x, y] : everyPageLamp)
    {
        // A position this page does not list must show no lamp.
        Lamp expected = Lamp::none;
        // Comparing floats exactly works here because both tables hold the same literals and
        // nothing is calculated.
        for (auto [lx, ly, state] : c.lamps)
            if (lx == x && ly == y)
                expected = state;
        EXPECT_EQ(lampAt(image, x, y), expected) << x << "," << y;
    }
    // Covers positions that a page lists but the shared list lacks, such as 989, 637.5 on the
    // equaliser page.
    for (auto [x, y, state] : c.lamps)
        EXPECT_EQ(lampAt(image, x, y), state) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageContent, ::testing::ValuesIn(pageCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(EditorTest, EqualiserKeySaysOnOrOff)
{
    panel().showPage(2);
    const juce::Rectangle<int> label{995, 568, 85, 35};
    set(row::eq, 1);
    const auto on = paintPanel();
    set(row::eq, 0);
    const auto off = paintPanel();

    EXPECT_EQ(lampAt(on, 989, 585.5f), Lamp::on);
    EXPECT_EQ(lampAt(off, 989, 585.5f), Lamp::off);
    EXPECT_GT(count(on, label, rackui::lit, 3), 10);
    EXPECT_GT(count(off, label, juce::Colour(0xFFE4E3E3), 3), 10);
    // Measures the width of the word by its bright columns, so the text itself is checked and not
    // just its colour.
    const auto onInk = editortest::brightColumns(on, label, 0.75f), offInk = editortest::brightColumns(off, label, 0.75f);
    EXPECT_GT(offInk.second - offInk.first, onInk.second - onInk.first + 4); // "EQ OFF" is the longer word
    // FLAT never lights.
    EXPECT_GT(count(on, {976, 620, 104, 35}, juce::Colour(0xFFE4E3E3), 3), 10);
}

class CabinetKeys : public EditorTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(CabinetKeys, LightTheSelectedCabinetWithItsNamesInWarmColours)
{
    const int cab = GetParam();
    set(row::cab, (float) cab);
    panel().showPage(1);
    const auto image = paintPanel();
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        // Two columns 216 apart and two rows 57 apart: key 3 starts at 518, 616. With the lamp
        // offset of 13 and 24.5 this gives 531, 640.5, the same point the page table uses.
        const int x = 302 + 216 * (k % 2), y = 559 + 57 * (k / 2);
        const bool selected = k == cab;
        EXPECT_EQ(lampAt(image, (float) x + 13, (float) y + 24.5f), selected ? Lamp::on : Lamp::off);
        // Clear of the lamp, whose reflection is near white.
        const juce::Rectangle<int> name{x + 20, y + 3, 187, 23}, mic{x + 20, y + 25, 187, 18};
        EXPECT_GT(count(image, name, selected ? rackui::lit : rackui::paper), 10);
        // The colour of the opposite state must be absent, so a key cannot pass by showing both.
        EXPECT_EQ(count(image, name, selected ? rackui::paper : rackui::lit), 0);
        EXPECT_GT(count(image, mic, selected ? rackui::amber : rackui::ash), 5);
        EXPECT_EQ(count(image, mic, selected ? rackui::ash : rackui::amber), 0);
    }
}

// One test per cabinet, so every key is seen selected once and unselected three times.
INSTANTIATE_TEST_SUITE_P(Cabinets, CabinetKeys, ::testing::Values(0, 1, 2, 3));
} // namespace
