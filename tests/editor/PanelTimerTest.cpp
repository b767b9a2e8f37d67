// The 24 Hz refresh: the tuner reading with its smoothing and hold, the head glow's approach, and
// exactly which regions each tick asks to repaint.

#include "EditorTestSupport.h"

namespace
{
using editortest::EditorTest;
namespace row = mire::row;

// Drives the panel's refresh by calling timerCallback by hand, so a tick happens exactly when a
// test wants one. The tests first play a sine into the processor, change parameters or write the
// output level, then tick and read shownFrequency, tunerHold and glowLevel from the panel. Repaint
// requests are caught through repaintProbe, a callback that receives the requested rectangle. The
// panel remembers values from one tick to the next, so several tests run a settling tick before
// the change they measure.
class TunerNote : public ::testing::TestWithParam<std::pair<float, const char*>>
{
};

TEST_P(TunerNote, NamesNoteOctaveAndCents)
{
    EXPECT_EQ(rackui::tunerNote(GetParam().first), GetParam().second);
}

// Cents are the rounded distance from the nearest semitone: 445 Hz lies 1200 * log2(445 / 440) =
// 19.6 above A4 and reads +20. Zero is written without a sign.
INSTANTIATE_TEST_SUITE_P(Frequencies, TunerNote,
                         ::testing::Values(std::pair{440.0f, "A4    0 ct"}, std::pair{110.0f, "A2    0 ct"},
                                           std::pair{82.41f, "E2    0 ct"}, std::pair{445.0f, "A4    +20 ct"},
                                           std::pair{430.0f, "A4    -40 ct"}, std::pair{466.16f, "A#4    0 ct"},
                                           std::pair{1000.0f, "B5    +21 ct"}, std::pair{27.5f, "A0    0 ct"},
                                           std::pair{8.0f, "C-1    -38 ct"}, std::pair{7.5f, "B-1    -49 ct"}));

class TunerTick : public EditorTest
{
protected:
    TunerTick()
    {
        // Has to come before play, which divides by the processor's sample rate.
        processor.prepareToPlay(48000.0, 512);
        set(row::tuner, 1.0f);
    }
    // Plays 16 blocks of 512 samples. The phase is kept in the fixture, so successive tones join
    // without a phase jump.
    void play(float hz) { editortest::play(processor, hz, 8192, phase); }
    editortest::Panel& p() { return panel(); }
    double phase = 0.0;
};

// A nearby reading is blended as 0.7 old plus 0.3 new, so 110 followed by 112 shows 110.6, while
// 220 after that replaces the value outright. In silence the last value stays for seven ticks,
// about 0.3 s at 24 Hz, and the eighth clears it.
TEST_F(TunerTick, SmoothsNearbyReadingsReplacesJumpsAndHoldsForSevenTicks)
{
    play(110.0f);
    p().timerCallback();
    EXPECT_NEAR(p().shownFrequency, 110.0f, 0.2f);
    EXPECT_EQ(p().tunerHold, 7);
    EXPECT_EQ(rackui::tunerNote(p().shownFrequency), "A2    0 ct");

    // The tick reads the same window again, so its detection is known beforehand.
    play(112.0f);
    const float near = processor.analyseTuner();
    // Saved before the tick, which overwrites the value the blend starts from.
    const float shown = p().shownFrequency;
    p().timerCallback();
    EXPECT_FLOAT_EQ(p().shownFrequency, shown * 0.7f + near * 0.3f);
    EXPECT_NEAR(p().shownFrequency, 110.6f, 0.15f);

    play(220.0f);
    const float jump = processor.analyseTuner();
    p().timerCallback();
    EXPECT_FLOAT_EQ(p().shownFrequency, jump);

    play(0.0f);
    for (int tick = 1; tick <= 7; ++tick)
    {
        p().timerCallback();
        EXPECT_FLOAT_EQ(p().shownFrequency, jump) << tick;
        EXPECT_EQ(p().tunerHold, 7 - tick);
    }
    p().timerCallback();
    EXPECT_EQ(p().shownFrequency, 0.0f);
}

TEST_F(TunerTick, WithTheTunerOffNothingIsAnalysedAndNothingShown)
{
    play(110.0f);
    p().timerCallback();
    ASSERT_GT(p().shownFrequency, 0.0f);
    play(110.0f);
    // Samples waiting for analysis. There must be some, or the unchanged count at the end would
    // not show that the tick left the queue alone.
    const int queued = processor.tunerFifo.getNumReady();
    ASSERT_GT(queued, 0);

    set(row::tuner, 0.0f);
    p().timerCallback();
    EXPECT_EQ(p().shownFrequency, 0.0f);
    // Still the value set by the first tick: switching the tuner off clears the frequency without
    // counting the hold down.
    EXPECT_EQ(p().tunerHold, 7);
    EXPECT_EQ(processor.tunerFifo.getNumReady(), queued);
}

struct GlowCase
{
    const char* name;
    float output;
    bool power;
    float start;
};

void PrintTo(const GlowCase& c, std::ostream* os)
{
    *os << "output " << c.output << (c.power ? ", powered" : ", bypassed") << ", glow from " << c.start;
}

class GlowApproach : public EditorTest, public ::testing::WithParamInterface<GlowCase>
{
};

// Runs a model of the glow beside the panel. The target is three quarters of the output, capped at
// 0.36, or 0 in bypass. Output 0.4 gives a target of 0.3, so the first move from 0 is 0.3 * 0.39 =
// 0.117.
TEST_P(GlowApproach, MovesThirtyNinePercentOfTheWayAndRepaintsTheHeadOnlyWhenItMoves)
{
    const auto& c = GetParam();
    set(row::power, c.power ? 1.0f : 0.0f);
    // Lets the panel take in the power setting before the counted ticks. The start level is
    // written afterwards because this tick may itself move the glow.
    panel().timerCallback();
    panel().glowLevel = c.start;
    processor.outputLevel = c.output;
    const float target = c.power ? std::min(0.75f * c.output, 0.36f) : 0.0f;

    float expected = c.start;
    int still = 0;
    for (int tick = 0; tick < 40; ++tick)
    {
        int headRepaints = 0;
        // Set again for every tick, since it refers to the counter of this pass.
        panel().repaintProbe = [&](juce::Rectangle<int> r) { headRepaints += r == rackui::headArea ? 1 : 0; };
        panel().timerCallback();
        const float next = expected + (target - expected) * 0.39f;
        // A step of 0.001 or less is not applied, so the glow rests up to 0.001 / 0.39 = 0.00256
        // away from its target; hence the final tolerance of 0.0026.
        const bool moves = std::abs(next - expected) > 0.001f;
        if (moves)
            expected = next;
        else
            ++still;
        EXPECT_FLOAT_EQ(panel().glowLevel, expected) << "tick " << tick;
        EXPECT_EQ(headRepaints, moves ? 1 : 0) << "tick " << tick;
    }
    // Proves that the 40 ticks reached the resting state; going from 0.36 to 0 takes roughly ten
    // moves.
    EXPECT_GT(still, 0);
    EXPECT_NEAR(panel().glowLevel, target, 0.0026f);
}

INSTANTIATE_TEST_SUITE_P(Head, GlowApproach,
                         ::testing::Values(GlowCase{"RisesToThreeQuartersOfOutput", 0.4f, true, 0.0f},
                                           GlowCase{"CappedAtPointThreeSix", 1.0f, true, 0.0f},
                                           GlowCase{"FallsWhenQuiet", 0.0f, true, 0.3f},
                                           GlowCase{"FadesOutWhenBypassed", 0.9f, false, 0.36f}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RegionCase
{
    const char* name;
    bool settle; // one tick before the change, so the seen values are current
    std::function<void(MirelithProcessor&)> change;
    // One inner list per tick, in the order in which the regions are requested.
    std::vector<std::vector<juce::Rectangle<int>>> ticks;
};

const juce::Rectangle<int> whole{0, 0, 1200, 726}, head = rackui::headArea, strip = rackui::displayStrip,
                           lower = rackui::lowerRack;

// Returns the change as an action to run later; row and value are captured by value because they
// must outlive this call.
auto setRow(int r, float v)
{
    return [r, v](MirelithProcessor& p) { p.change(r, v, false); };
}

const std::vector<RegionCase>& regionCases()
{
    // The strip is expected on every tick. The whole panel or the head comes before it and the
    // lower rack after it. A parameter change is reported by one tick and gone in the next,
    // whereas the glow moves over several ticks and asks for the head each time.
    static const std::vector<RegionCase> cases{
        {"FirstTickPaintsTheLowerRack", false, {}, {{strip, lower}, {strip}}},
        {"NothingChanged", true, {}, {{strip}}},
        {"GainOnlyTouchesTheStrip", true, setRow(row::gain, 7.0f), {{strip}}},
        {"BoostRepaintsTheLowerRackOnce", true, setRow(row::boost, 0.0f), {{strip, lower}, {strip}}},
        {"CabinetRepaintsTheLowerRack", true, setRow(row::cab, 3.0f), {{strip, lower}}},
        {"DelayRepaintsTheLowerRack", true, setRow(row::delay, 1.0f), {{strip, lower}}},
        {"ChannelRepaintsEverything", true, setRow(row::channel, 1.0f), {{whole, strip}, {strip}}},
        {"PowerRepaintsEverything", true, setRow(row::power, 0.0f), {{whole, strip}}},
        {"ChannelAndReverb",
         true,
         [](MirelithProcessor& p) {
             p.change(row::channel, 1.0f, false);
             p.change(row::reverb, 1.0f, false);
         },
         {{whole, strip, lower}}},
        {"GlowRepaintsTheHead", true, [](MirelithProcessor& p) { p.outputLevel = 0.4f; }, {{head, strip}, {head, strip}}},
    };
    return cases;
}

const char* regionName(const juce::Rectangle<int>& r)
{
    return r == whole ? "whole" : r == head ? "head" : r == strip ? "strip" : r == lower ? "lower" : "other";
}

// What each tick repaints, e.g. "settled; strip+lower, strip".
void PrintTo(const RegionCase& c, std::ostream* os)
{
    *os << (c.settle ? "settled" : "fresh");
    // A semicolon precedes the first tick and commas separate the later ones.
    const char* between = "; ";
    for (const auto& tick : c.ticks)
    {
        *os << between;
        for (size_t i = 0; i < tick.size(); ++i)
            *os << (i == 0 ? "" : "+") << regionName(tick[i]);
        between = ", ";
    }
}

class TickRegions : public EditorTest, public ::testing::WithParamInterface<RegionCase>
{
};

TEST_P(TickRegions, RepaintOnlyWhatCanHaveChanged)
{
    const auto& c = GetParam();
    if (c.settle)
        panel().timerCallback();
    // Cases without a change hold an empty function, and calling one would throw.
    if (c.change)
        c.change(processor);
    for (size_t t = 0; t < c.ticks.size(); ++t)
    {
        // Comparing whole vectors checks order and repeats too, so an extra or doubled request
        // fails.
        std::vector<juce::Rectangle<int>> seen;
        panel().repaintProbe = [&](juce::Rectangle<int> r) { seen.push_back(r); };
        panel().timerCallback();
        EXPECT_EQ(seen, c.ticks[t]) << "tick " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Timer, TickRegions, ::testing::ValuesIn(regionCases()),
                         [](const auto& p) { return std::string(p.param.name); });
} // namespace
