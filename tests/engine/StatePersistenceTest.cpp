/*
 * Checks that a saved session comes back as it was, and that odd or damaged state does no harm.
 * State is an XML document inside JUCE's binary wrapper: save and restore go through the
 * processor's own calls, while wrap turns handwritten XML into the same form. Documents with
 * schema 2 and older ones without a schema follow different rules for missing values and for the
 * program, and a foreign root or random bytes must change nothing.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
juce::MemoryBlock save(MirelithProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(MirelithProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// The text must be well-formed, because parseXML returns null otherwise and the result is used at
// once.
juce::MemoryBlock wrap(const juce::String& xmlText)
{
    const auto xml = juce::parseXML(xmlText);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// Values in row order, so two processors can be compared in a single check.
std::vector<float> allValues(const MirelithProcessor& p)
{
    std::vector<float> v;
    for (int r = 0; r < mire::numParameters; ++r)
        v.push_back(p.parameterValue(r));
    return v;
}

TEST(StatePersistence, NewStateRestoresDefaultsIntoAnEditedProcessor)
{
    MirelithProcessor fresh, other;
    // Program, values and edited state all differ from a fresh processor, so the restore has to
    // bring back each of them.
    other.setCurrentProgram(4);
    other.change(mire::row::gain, 7.0f, false);
    restore(other, save(fresh));
    EXPECT_EQ(allValues(other), allValues(fresh));
    EXPECT_EQ(other.getCurrentProgram(), 0);
    EXPECT_FALSE(other.edited());
}

TEST(StatePersistence, ProgramAndRigValuesRoundTrip)
{
    MirelithProcessor a, b;
    a.setCurrentProgram(4);
    a.change(mire::row::master, -21.5f, false);
    a.change(mire::row::tuner, 1.0f, false);
    restore(b, save(a));
    EXPECT_EQ(b.getCurrentProgram(), 4);
    EXPECT_FALSE(b.edited());
    EXPECT_FLOAT_EQ(b.parameterValue(mire::row::master), -21.5f);
    EXPECT_EQ(b.parameterValue(mire::row::tuner), 1.0f);
    // Saving again after the restore gives identical bytes, so nothing was lost or reordered on
    // the way.
    EXPECT_EQ(save(a), save(b));
}

// A host may write a switch any normalised value (0.7 is on, 0.3 off) and reads back what it wrote
// until told otherwise. A restore that finds the plain value already in place must still leave the
// exact value, and tell the host, or the host would show and save the in-between one.
TEST(StatePersistence, SwitchesWrittenInBetweenHoldTheExactRestoredValue)
{
    // Records the normalised values the parameter announces, in order.
    struct Heard final : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged(int, float v) override { values.push_back(v); }
        void parameterGestureChanged(int, bool) override {}
    };
    MirelithProcessor p;
    // Taken before the in-between writes, so it holds the switches at their exact values.
    const auto saved = save(p); // gate on, delay off
    auto* gate = p.parameterObjects[mire::row::gateon];
    auto* delay = p.parameterObjects[mire::row::delay];
    // The second state has no schema and names only gain, so the switches must settle even when
    // the document does not mention them.
    for (const auto& state : {saved, wrap("<MIRELITH><PARAM id=\"gain\" value=\"3\"/></MIRELITH>")})
    {
        gate->setValueNotifyingHost(0.7f);
        delay->setValueNotifyingHost(0.3f);
        // Confirms the setup: the raw value is still 0.7 although the plain value already reads as
        // on.
        ASSERT_EQ(gate->getValue(), 0.7f);
        ASSERT_EQ(p.parameterValue(mire::row::gateon), 1.0f);
        Heard heard;
        // Added after the 0.7 was written, so only what the restore announces is recorded.
        gate->addListener(&heard);
        restore(p, state);
        // The recorder lives for one pass of the loop, so it must be detached before it goes.
        gate->removeListener(&heard);
        EXPECT_EQ(gate->getValue(), 1.0f);
        EXPECT_EQ(delay->getValue(), 0.0f);
        // Exactly one announcement, carrying the final value.
        EXPECT_EQ(heard.values, std::vector<float>{1.0f});
    }
    // Nothing written in between: nothing to tell.
    Heard heard;
    gate->addListener(&heard);
    restore(p, saved);
    gate->removeListener(&heard);
    EXPECT_TRUE(heard.values.empty());
}

TEST(StatePersistence, SavedDocumentShape)
{
    MirelithProcessor p;
    p.setCurrentProgram(2);
    const auto block = save(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "MIRELITH");
    EXPECT_EQ(xml->getIntAttribute("factory"), 2);
    EXPECT_EQ(xml->getIntAttribute("schema"), 2);
    // One child for each parameter, including those still at their defaults.
    EXPECT_EQ(xml->getNumChildElements(), mire::numParameters);
    const auto* gain = xml->getChildByAttribute("id", "gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getTagName(), "PARAM");
    EXPECT_FLOAT_EQ((float) gain->getDoubleAttribute("value"), 2.0f);
}

TEST(StatePersistence, VersionTwoMissingChildOrValue)
{
    MirelithProcessor p;
    p.change(mire::row::gain, 5.0f, false);
    restore(p, wrap(R"(<MIRELITH schema="2" factory="1"><PARAM id="bass" value="4"/></MIRELITH>)"));
    EXPECT_NEAR(p.parameterValue(mire::row::gain), 5.0f, 1e-5f); // no child: kept
    EXPECT_NEAR(p.parameterValue(mire::row::bass), 4.0f, 1e-5f);
    EXPECT_EQ(p.getCurrentProgram(), 1);

    // Gain was 5 before this call, so the 1 below is written by the restore and not left over.
    restore(p, wrap(R"(<MIRELITH schema="2"><PARAM id="gain"/></MIRELITH>)"));
    EXPECT_NEAR(p.parameterValue(mire::row::gain), 1.0f, 1e-5f); // child without value: default
    EXPECT_EQ(p.getCurrentProgram(), 0);                      // factory missing
}

TEST(StatePersistence, FactoryIsClamped)
{
    MirelithProcessor p;
    // Unlike setCurrentProgram, which ignores a bad index, a restore moves it to the nearest
    // program: 9 becomes 5 and -3 becomes 0.
    restore(p, wrap(R"(<MIRELITH schema="2" factory="9"/>)"));
    EXPECT_EQ(p.getCurrentProgram(), 5);
    restore(p, wrap(R"(<MIRELITH schema="2" factory="-3"/>)"));
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(StatePersistence, LegacyStateTakesValuesAndFallsBackToOriginalCabinet)
{
    MirelithProcessor p;
    p.setCurrentProgram(3);
    p.change(mire::row::treble, -5.0f, false);
    // With no schema attribute the older rules apply: the factory number is ignored and the
    // cabinet goes to 0 whatever was saved. Ids match by exact case, so GAIN does not replace the
    // 4.5 given for gain, and an unknown id is skipped.
    restore(p, wrap(R"(<MIRELITH factory="1"><PARAM id="gain" value="4.5"/><PARAM id="cab" value="3"/>)"
                    R"(<PARAM id="GAIN" value="-9"/><PARAM id="bass"/><PARAM id="nope" value="1"/>)"
                    R"(<PARAM id="mid" value="zz"/></MIRELITH>)"));
    EXPECT_FLOAT_EQ(p.parameterValue(mire::row::gain), 4.5f);
    EXPECT_EQ(p.parameterValue(mire::row::cab), 0.0f);
    EXPECT_FLOAT_EQ(p.parameterValue(mire::row::treble), -5.0f);
    // A child without a value keeps the current setting here, which came from program 3; under
    // schema 2 it would return to the default.
    EXPECT_NEAR(p.parameterValue(mire::row::bass), mire::bank[3].values[mire::row::bass], 1e-5f);
    EXPECT_NEAR(p.parameterValue(mire::row::mid), 0.0f, 1e-5f); // not a number counts as 0
    EXPECT_EQ(p.getCurrentProgram(), 3);
}

TEST(StatePersistence, RootNameIgnoresCaseButNotSpelling)
{
    MirelithProcessor p;
    restore(p, wrap(R"(<mirelith schema="2" factory="2"><PARAM id="gain" value="-4"/></mirelith>)"));
    EXPECT_FLOAT_EQ(p.parameterValue(mire::row::gain), -4.0f);
    EXPECT_EQ(p.getCurrentProgram(), 2);

    // A different root name rejects the whole document, so both gain and program stay as the
    // previous restore left them.
    restore(p, wrap(R"(<OTHERAMP schema="2" factory="4"><PARAM id="gain" value="9"/></OTHERAMP>)"));
    EXPECT_FLOAT_EQ(p.parameterValue(mire::row::gain), -4.0f);
    EXPECT_EQ(p.getCurrentProgram(), 2);
}

TEST(StatePersistence, GarbageChangesNothing)
{
    MirelithProcessor p;
    p.setCurrentProgram(5);
    p.change(mire::row::gain, 6.5f, false);
    const auto before = allValues(p);
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial)
    {
        // Sizes run from 1 to 442 bytes, growing by 7 from trial to trial and starting over every
        // 64.
        std::vector<char> bytes((size_t) (trial % 64) * 7 + 1);
        for (auto& b : bytes)
            b = (char) random();
        // Every third trial with room for the magic and the length field after it gets past the
        // first check of the wrapper and reaches the code behind it.
        if (trial % 3 == 0 && bytes.size() >= 8)
            std::memcpy(bytes.data(), "VC2!", 4); // the wrapper's magic, with nonsense after it
        p.setStateInformation(bytes.data(), (int) bytes.size());
    }
    // Zero length is tried with a null pointer and with a valid one.
    p.setStateInformation(nullptr, 0);
    p.setStateInformation("x", 0);
    // Compared exactly, so even a tiny shift in one parameter over all the trials would fail.
    EXPECT_EQ(allValues(p), before);
    EXPECT_EQ(p.getCurrentProgram(), 5);
}
} // namespace
