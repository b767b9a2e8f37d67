// Every filter of the chain and the reverb settings against the published constants: type, centre
// or corner, width and gain source, at three device rates and with the switched sections on and off.

#include "ChainReference.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
using chainref::Shape;
using chainref::Width;

// One filter of the chain. A corner given as a parameter row follows that parameter; the gain comes
// from `gainRow` (-1: none), through `section` when the section can be switched off.
struct FilterRow
{
    // Selects the entry of the processor's filter array that this row is compared with.
    int index;
    Shape shape;
    double f0;
    // When this is a parameter row, f0 is ignored; filters 10 and 11 therefore list 0 there.
    int cornerRow;
    Width width;
    int gainRow;
    // With `none` the gain applies whatever the switches say; otherwise the expected gain falls to
    // 0 dB while the section is off.
    int section;
};

// Parameter rows are indices counted from zero, so -1 cannot collide with a real one.
constexpr int none = -1;
constexpr Width shelf{Width::shelf, 0.0};
// 1 / 1.414 is about 0.70721, not the 0.70710678 given for the low pass, so the two figures cannot
// share one constant when coefficients are compared to 1e-12.
constexpr Width byButterworth{Width::divisor, 1.414};

// Entries 12 to 19 reach their gains as geq0 + 0 to geq0 + 7, which relies on the eight band
// parameters being adjacent and in rising order of frequency.
const FilterRow filterRows[] = {
    {0, Shape::highPass, 26, none, byButterworth, none, none},
    {1, Shape::lowShelf, 180, none, shelf, mire::row::prebass, mire::row::boost},
    {2, Shape::peak, 850, none, {Width::divisor, 1.8}, mire::row::premid, mire::row::boost},
    {3, Shape::highShelf, 3500, none, shelf, mire::row::bright, mire::row::boost},
    {4, Shape::highPass, 15, none, byButterworth, none, none},
    {5, Shape::peak, 94, none, {Width::factor, 0.5}, mire::row::resonance, none},
    {6, Shape::lowShelf, 145, none, shelf, mire::row::bass, none},
    {7, Shape::peak, 690, none, {Width::divisor, 1.56}, mire::row::mid, none},
    {8, Shape::highShelf, 2750, none, shelf, mire::row::treble, none},
    {9, Shape::highShelf, 5100, none, shelf, mire::row::presence, none},
    {10, Shape::highPass, 0, mire::row::lowcut, byButterworth, none, none},
    {11, Shape::lowPass, 0, mire::row::highcut, {Width::factor, 0.70710678}, none, none},
    {12, Shape::peak, 60, none, {Width::divisor, 2.72}, mire::row::geq0 + 0, mire::row::eq},
    {13, Shape::peak, 120, none, {Width::divisor, 2.72}, mire::row::geq0 + 1, mire::row::eq},
    {14, Shape::peak, 250, none, {Width::divisor, 2.72}, mire::row::geq0 + 2, mire::row::eq},
    {15, Shape::peak, 500, none, {Width::divisor, 2.72}, mire::row::geq0 + 3, mire::row::eq},
    {16, Shape::peak, 1000, none, {Width::divisor, 2.72}, mire::row::geq0 + 4, mire::row::eq},
    {17, Shape::peak, 2000, none, {Width::divisor, 2.72}, mire::row::geq0 + 5, mire::row::eq},
    {18, Shape::peak, 4000, none, {Width::divisor, 2.72}, mire::row::geq0 + 6, mire::row::eq},
    {19, Shape::peak, 8000, none, {Width::divisor, 2.72}, mire::row::geq0 + 7, mire::row::eq},
};

struct Setting
{
    double rate;
    // Drives the boost and EQ switches together.
    bool sectionsOn;
    float lowcut, highcut;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Setting.
void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.rate << " Hz, boost and EQ " << (s.sectionsOn ? "on" : "off") << ", cuts " << s.lowcut << "/"
        << s.highcut;
}

class FilterConstants : public ::testing::TestWithParam<Setting>
{
};

TEST_P(FilterConstants, EveryFilterHasItsPublishedDesign)
{
    const auto& setting = GetParam();
    MirelithProcessor p;
    // A different gain on every row, so a filter wired to the wrong control shows.
    const std::pair<int, float> gains[] = {
        {mire::row::prebass, -7.0f}, {mire::row::premid, 5.0f},    {mire::row::bright, 8.0f},
        {mire::row::resonance, -9.0f}, {mire::row::bass, 4.0f},   {mire::row::mid, -2.5f},
        {mire::row::treble, 3.5f},   {mire::row::presence, -6.0f}, {mire::row::geq0 + 0, -11.0f},
        {mire::row::geq0 + 1, 10.0f}, {mire::row::geq0 + 2, -8.5f}, {mire::row::geq0 + 3, 7.0f},
        {mire::row::geq0 + 4, -5.5f}, {mire::row::geq0 + 5, 6.5f}, {mire::row::geq0 + 6, -3.0f},
        {mire::row::geq0 + 7, 9.5f},
    };
    for (const auto& [row, dB] : gains)
        p.change(row, dB, false);
    // The gains set above stay in place when the sections are off, so a filter that ignores its
    // switch shows up as a non-flat design.
    p.change(mire::row::boost, setting.sectionsOn ? 1.0f : 0.0f, false);
    p.change(mire::row::eq, setting.sectionsOn ? 1.0f : 0.0f, false);
    p.change(mire::row::lowcut, setting.lowcut, false);
    p.change(mire::row::highcut, setting.highcut, false);
    // No audio is processed before the coefficients are read, so prepareToPlay itself must have
    // designed the filters from the values set above.
    p.prepareToPlay(setting.rate, 256);

    for (const auto& row : filterRows)
    {
        SCOPED_TRACE("filter " + std::to_string(row.index));
        // The corner is read back from the parameter, so the comparison uses the value it really
        // holds after any rounding to its step.
        const double f0 = row.cornerRow == none ? row.f0 : (double) p.parameterValue(row.cornerRow);
        const bool live = row.section == none || setting.sectionsOn;
        // With the sections off, filter 3 is expected at 0 dB although its control sits at 8 dB,
        // while filter 5 has no section and keeps its -9 dB.
        const double dB = row.gainRow != none && live ? (double) p.parameterValue(row.gainRow) : 0.0;
        const auto expected = chainref::design(row.shape, f0, row.width, dB, setting.rate);
        const auto& actual = p.filters[(size_t) row.index];
        // The tolerance is far below single-precision resolution near 1 (about 1e-7), so
        // coefficients worked out in float would fail.
        EXPECT_NEAR(actual.b0, expected.b0, 1e-12);
        EXPECT_NEAR(actual.b1, expected.b1, 1e-12);
        EXPECT_NEAR(actual.b2, expected.b2, 1e-12);
        EXPECT_NEAR(actual.a1, expected.a1, 1e-12);
        EXPECT_NEAR(actual.a2, expected.a2, 1e-12);
    }
}

// At 48 kHz the limit is 0.45 * 48000 = 21600 Hz, above the highest cut used, so only the two
// lower rates reach it.
INSTANTIATE_TEST_SUITE_P(Rates, FilterConstants,
                         ::testing::Values(Setting{48000.0, true, 90.0f, 7000.0f},
                                           Setting{48000.0, false, 20.0f, 20000.0f},
                                           Setting{44100.0, true, 220.0f, 20000.0f}, // high cut at 19845 Hz
                                           Setting{32000.0, true, 70.0f, 20000.0f}));  // high cut at 14400 Hz

TEST(FilterConstants, CornersAboveTheLimitAreDesignedAtFortyFivePerCentOfTheRate)
{
    MirelithProcessor p;
    p.change(mire::row::highcut, 20000.0f, false);
    // One instance is prepared at both rates in turn, so the second pass also shows that a new
    // rate replaces the earlier design.
    for (const auto& [rate, corner] : {std::pair{44100.0, 19845.0}, std::pair{32000.0, 14400.0}})
    {
        p.prepareToPlay(rate, 256);
        // The limited corner is written out here (0.45 * 44100 = 19845) instead of being derived
        // from the 20000 Hz request, which pins the limit to a number.
        const auto atCorner = chainref::design(Shape::lowPass, corner, {Width::factor, 0.70710678}, 0.0, rate);
        EXPECT_NEAR(p.filters[11].a1, atCorner.a1, 1e-12) << rate;
        // The 8 kHz band sits below the limit at both rates and keeps its centre.
        const auto band = chainref::design(Shape::peak, 8000.0, {Width::divisor, 2.72},
                                           (double) p.parameterValue(mire::row::geq7), rate);
        EXPECT_NEAR(p.filters[19].a1, band.a1, 1e-12) << rate;
    }
}

// size -> room size; the rest is fixed.
class ReverbSettings : public ::testing::TestWithParam<std::pair<float, float>>
{
};

// The expected pairs lie on room = 0.15 + 0.73 * size: size 0.42 gives 0.15 + 0.3066 = 0.4566, and
// size 1 gives 0.88.
TEST_P(ReverbSettings, FollowTheRoomSizeLawAndFixedValues)
{
    const auto [size, room] = GetParam();
    MirelithProcessor p;
    p.change(mire::row::size, size, false);
    p.prepareToPlay(48000, 256);
    const auto r = p.reverb.getParameters();
    EXPECT_NEAR(r.roomSize, room, 1e-6f);
    EXPECT_FLOAT_EQ(r.damping, 0.61f);
    EXPECT_FLOAT_EQ(r.wetLevel, 0.34f);
    // A dry level of zero leaves only the wet signal in the reverb's output, so any dry share has
    // to be mixed in elsewhere.
    EXPECT_FLOAT_EQ(r.dryLevel, 0.0f);
    EXPECT_FLOAT_EQ(r.width, 1.0f);
    EXPECT_FLOAT_EQ(r.freezeMode, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReverbSettings,
                         ::testing::Values(std::pair{0.0f, 0.15f}, std::pair{0.42f, 0.4566f}, std::pair{0.59f, 0.5807f},
                                           std::pair{1.0f, 0.88f}));
} // namespace
