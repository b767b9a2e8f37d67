/*
 * Checks how parameter values become text and text becomes values, and that the processor's
 * parameters agree with the table of rows. Some tests go through a processor's parameters by ID,
 * which adds range and normalising; others call the conversion functions directly with a row
 * number. The last tests load the presets and check that a processor does not count as edited
 * straight afterwards.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// value is in the parameter's own unit, not normalised: 0.52 is the stored fraction that reads as
// 52%.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.id << " " << c.value << " reads \"" << c.text << '"'; }

class ParameterText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ParameterText, ValueReadsAsItsUnitForm)
{
    MirelithProcessor processor;
    const auto& c = GetParam();
    auto* p = processor.tree.getParameter(c.id);
    ASSERT_NE(p, nullptr);
    // The value is normalised first, so it passes through the parameter's range before it is
    // formatted. That is how 999 for lowcut ends up as the top of the range and reads "220 Hz". 64
    // is the longest text allowed.
    EXPECT_EQ(p->getText(p->convertTo0to1(c.value), 64), juce::String(c.text));
}

// Negative zero has to read "0.0 dB" without a minus sign. For channel and cab the value is an
// index, and the text is the name of that choice.
INSTANTIATE_TEST_SUITE_P(Examples, ParameterText,
                         ::testing::Values(TextCase{"irlevel", 0.52f, "52%"}, TextCase{"release", 65, "65 ms"},
                                           TextCase{"highcut", 10500, "10.5 kHz"},
                                           TextCase{"lowcut", 999, "220 Hz"}, // clamped to the range
                                           TextCase{"master", -3, "-3.0 dB"}, TextCase{"gain", 0, "0.0 dB"},
                                           TextCase{"geq3", -0.0f, "0.0 dB"}, TextCase{"channel", 1, "Modern Metal"},
                                           TextCase{"cab", 2, "Oversize 4x12"}),
                         [](const ::testing::TestParamInfo<TextCase>& p) {
                             return std::string(p.param.id) + "_" + std::to_string(p.index);
                         });

TEST(ParameterText, FrequencyFormsAroundOneKilohertz)
{
    // Called directly, so the value reaches the formatter without the parameter's range in
    // between. The unit changes exactly at 1000.
    EXPECT_EQ(mire::valueToText(mire::row::highcut, 999.0f), "999 Hz");
    EXPECT_EQ(mire::valueToText(mire::row::highcut, 1000.0f), "1.0 kHz");
    EXPECT_EQ(mire::valueToText(mire::row::release, 64.5f), "64 ms"); // halves go to even
    EXPECT_EQ(mire::valueToText(mire::row::release, 65.5f), "66 ms");
}

struct ParseCase
{
    int row;
    const char* text;
    float value;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << mire::specs[(size_t) c.row].id << " typed \"" << c.text << "\" gives " << c.value;
}

class ParameterParse : public ::testing::TestWithParam<ParseCase>
{
};

// textToValue returns a plain float, so it has no way to report a failure: "loud" simply gives 0.
// Callers that must tell a refusal from a real zero need valueFromText, tested below.
TEST_P(ParameterParse, TypedTextGivesValue)
{
    const auto& c = GetParam();
    EXPECT_FLOAT_EQ(mire::textToValue(c.row, c.text), c.value);
}

// A bare number is taken in the unit shown to the user. For irlevel that is percent, so "52" gives
// 0.52 and "0.5" gives 0.005, not one half. A k in either case multiplies by 1000.
INSTANTIATE_TEST_SUITE_P(Examples, ParameterParse,
                         ::testing::Values(ParseCase{mire::row::highcut, "9k", 9000}, ParseCase{mire::row::highcut, "9 kHz", 9000},
                                           ParseCase{mire::row::highcut, "9000 Hz", 9000},
                                           ParseCase{mire::row::highcut, "9.5K", 9500},
                                           ParseCase{mire::row::irlevel, "52", 0.52f},
                                           ParseCase{mire::row::irlevel, "0.5", 0.005f},
                                           ParseCase{mire::row::master, "-6 dB", -6},
                                           ParseCase{mire::row::master, "loud", 0}),
                         [](const ::testing::TestParamInfo<ParseCase>& p) {
                             // The index keeps the names apart, since several cases share a row
                             // and GoogleTest needs unique names.
                             return std::string(mire::specs[(size_t) p.param.row].id) + "_" + std::to_string(p.index);
                         });

// The strict reading behind both: a number and, at most, the row's own unit.
TEST(ParameterText, ShownFormsAreReadAndAnythingElseIsNot)
{
    // Each entry breaks the reading in its own way: no number, another row's unit, a stray
    // character after the unit, empty text, a unit alone, or a number that is not finite.
    const std::pair<int, const char*> refused[] = {{mire::row::master, "loud"}, {mire::row::master, "3 Hz"},
                                                   {mire::row::highcut, "9 ms"}, {mire::row::irlevel, "30 dB"},
                                                   {mire::row::delayms, "310 ms!"}, {mire::row::gain, ""},
                                                   {mire::row::gain, "dB"}, {mire::row::gain, "nan dB"}};
    for (const auto& [row, text] : refused)
        EXPECT_FALSE(mire::valueFromText(row, text).has_value()) << text;
    // The fallback of -1 matches none of the expected values, so a refused text shows up as a
    // failed comparison. Outer spaces, letter case, a leading plus and a missing space before the
    // unit are all accepted.
    EXPECT_FLOAT_EQ(mire::valueFromText(mire::row::irlevel, "30%").value_or(-1.0f), 0.3f);
    EXPECT_FLOAT_EQ(mire::valueFromText(mire::row::highcut, " 9.5 KHZ ").value_or(-1.0f), 9500.0f);
    EXPECT_FLOAT_EQ(mire::valueFromText(mire::row::delayms, "310ms").value_or(-1.0f), 310.0f);
    EXPECT_FLOAT_EQ(mire::valueFromText(mire::row::master, "+3.5 db").value_or(-1.0f), 3.5f);
}

TEST(ParameterText, TextWithoutNumberIsClampedZero)
{
    MirelithProcessor processor;
    auto* threshold = processor.tree.getParameter("gateth");
    // The parameter's own text entry is lenient. "none" counts as 0, which lies above this range
    // and is clamped to its end at -20. The result is normalised, hence the conversion back.
    const float normalised = threshold->getValueForText("none");
    EXPECT_FLOAT_EQ(threshold->convertFrom0to1(normalised), -20.0f);
}

// Row numbers double as indices into getParameters(), so the order of the parameters has to match
// the table exactly.
TEST(ParameterTable, LayoutMatchesTheRows)
{
    MirelithProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), mire::numParameters);
    for (int r = 0; r < mire::numParameters; ++r)
    {
        const auto& spec = mire::specs[(size_t) r];
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[r]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(spec.id);
        EXPECT_EQ(p->getParameterID(), juce::String(spec.id));
        EXPECT_EQ(p->getName(100), juce::String(spec.name));
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_TRUE(p->isAutomatable());
        // Normalising and back costs a few ulps; everything that compares values allows for that.
        EXPECT_NEAR(processor.parameterValue(r), mire::defaultValue(r), 1e-5f);
        // Kinds up to fraction carry a numeric range; the later ones have no min, max or step to
        // compare here.
        if (spec.kind <= mire::fraction)
        {
            const auto& range = p->getNormalisableRange();
            EXPECT_FLOAT_EQ(range.start, spec.min);
            EXPECT_FLOAT_EQ(range.end, spec.max);
            // Indexed by kind, so the entries follow the order of the enum. A kind added before
            // fraction needs its step inserted at the same place.
            static constexpr float steps[] = {0.1f, 1.0f, 1.0f, 0.001f};
            EXPECT_FLOAT_EQ(range.interval, steps[spec.kind]);
        }
    }
}

// JUCE raises the position within the range to the power of the skew. For master 0.75 to the power
// 2.409 is 0.5, so -6 dB sits three quarters up the range yet in the middle of the control. A skew
// below 1, as for release, puts the centre value in the lower part instead.
TEST(ParameterTable, SkewedRowsCentreOnTheirMiddleValue)
{
    MirelithProcessor processor;
    const std::tuple<const char*, float, float, const char*> rows[] = {
        {"release", 70.0f, 0.516f, "70 ms"}, {"highcut", 9000.0f, 0.631f, "9.0 kHz"}, {"master", -6.0f, 2.409f, "-6.0 dB"}};
    for (const auto& [id, centre, skew, text] : rows)
    {
        auto* p = processor.tree.getParameter(id);
        SCOPED_TRACE(id);
        EXPECT_NEAR(p->getNormalisableRange().skew, skew, 0.001f);
        EXPECT_NEAR(p->convertFrom0to1(0.5f), centre, 0.5f);
        EXPECT_EQ(p->getText(0.5f, 64), juce::String(text));
    }
}

TEST(ParameterTable, NewProcessorStartsOnPresetOne)
{
    MirelithProcessor processor;
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_FALSE(processor.edited());
    EXPECT_EQ(processor.getProgramName(0), "Black Mass");
    EXPECT_EQ(processor.tree.getParameter("master")->getCurrentValueAsText(), "-3.0 dB");
    // Switches are read as floats, with 0.5 as the line between off and on.
    EXPECT_GT(processor.parameterValue(mire::row::power), 0.5f);
    EXPECT_LT(processor.parameterValue(mire::row::midi), 0.5f);
    EXPECT_LT(processor.parameterValue(mire::row::tuner), 0.5f);
}

TEST(PresetBank, ChannelGroupsAndValuesLieOnTheirSteps)
{
    for (int p = 0; p < mire::numPresets; ++p)
    {
        const auto& preset = mire::bank[(size_t) p];
        // The first three presets hold 0 in their first value and all later ones hold 1, so a
        // preset inserted among them moves this boundary.
        EXPECT_EQ(preset.values[0], p < 3 ? 0.0f : 1.0f) << preset.name;
        // Every stored value must survive the parameter's snap unchanged, or a loaded preset
        // would read as edited at once.
        MirelithProcessor processor;
        // A new processor for each preset keeps anything left from an earlier load out of the
        // result.
        processor.setCurrentProgram(p);
        EXPECT_FALSE(processor.edited()) << preset.name;
    }
}
} // namespace
