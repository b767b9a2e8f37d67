// Inputs kept in tests/fuzz/state/regressions: hostile states written by hand and the inputs that
// broke a promise under the state fuzzer, each replayed through the fuzzer's own checks. Among them
// are the faults it found in the reader: not-a-number values, a self-referencing entity, malformed
// UTF-8 read past its end, a malformed tag that never finishes parsing, numbers whose exponent
// overflows, repeated attributes (also without a blank between them, spelled as a base64 twin, or
// made by an entity the reader runs past its closing quote) or children and kept value texts (also
// ones within a double epsilon of the value in use) that made the saved state differ from the
// values in use, a child without a value saved without one, and an element name in overlong UTF-8
// that changed with every save and restore.

#include "fuzz/state/StateHarness.h"

#include <gtest/gtest.h>

namespace
{
using statecheck::save;

TEST(StateRegressions, KeptInputsKeepEveryPromise)
{
    const juce::File dir(juce::String(TARNVEIL_SOURCE_DIR) + "/tests/fuzz/state/regressions");
    const auto files = dir.findChildFiles(juce::File::findFiles, false);
    ASSERT_GE(files.size(), 20);
    statecheck::Harness harness;
    for (const auto& f : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(f.loadFileAsData(bytes)) << f.getFullPathName();
        harness.reset();
        const auto failure = harness.check(bytes.getData(), bytes.getSize());
        EXPECT_TRUE(failure.empty()) << f.getFileName() << ": " << failure;
    }
}

juce::MemoryBlock wrap(const juce::String& text)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt(0);
        out << text;
        out.writeByte(0);
    }
    static_cast<juce::uint32*>(block.getData())[1] = (juce::uint32) block.getSize() - 9;
    return block;
}

// "nan" is text that is no number, so it counts as 0. Read as NaN it would make the delay's read
// position (int) NaN, and the next processBlock would read outside the delay line.
TEST(StateFaults, NotANumberValueCountsAsZero)
{
    for (const char* root : {R"(<MIRELITH schema="2">)", "<MIRELITH>"})
    {
        MirelithProcessor p;
        p.prepareToPlay(48000, 64);
        const auto state = wrap(juce::String(root) + R"(<PARAM id="delay" value="1"/><PARAM id="delayms" value="nan"/>)" +
                                R"(<PARAM id="lowcut" value="-nan"/><PARAM id="gain" value="NaN"/></MIRELITH>)");
        p.setStateInformation(state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ(p.parameterValue(mire::row::delayms), 40.0f) << root; // 0, clamped
        EXPECT_FLOAT_EQ(p.parameterValue(mire::row::lowcut), 20.0f) << root;
        EXPECT_NEAR(p.parameterValue(mire::row::gain), 0.0f, 1e-5f) << root;
        juce::AudioBuffer<float> audio(2, 64);
        audio.clear();
        juce::MidiBuffer midi;
        p.processBlock(audio, midi);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(audio.getSample(0, i)));
    }
}

// The framework's XML reader expands a self-referencing entity of an inline declaration until the
// stack overflows, and recurses once per nesting level; the tree allocates the size a base64
// attribute names, here 2^64 - 1 bytes, and throws; an unknown entity runs to the next ';' past
// the quotes. Each would crash whichever thread restores the state or hand it other text than was
// checked. None can come from getStateInformation, so all are refused unchanged.
TEST(StateFaults, ShapesTheReaderMishandlesAreRefused)
{
    juce::String deep = R"(<MIRELITH schema="2">)";
    for (int i = 0; i < 40000; ++i)
        deep << "<a>";
    for (int i = 0; i < 40000; ++i)
        deep << "</a>";
    deep << "</MIRELITH>";
    const juce::String hostile[] = {
        R"(<!DOCTYPE MIRELITH [<!ENTITY x "a&x;">]><MIRELITH schema="2" y="&x;"/>)",
        R"(<!DOCTYPE MIRELITH [<!ENTITY g "5">]><MIRELITH schema="2"><PARAM id="gain" value="&g;"/></MIRELITH>)",
        deep,
        R"(<MIRELITH schema="2"><PARAM id="gain" value="2" base64:v="-1....."/></MIRELITH>)",
        R"(<MIRELITH schema="2"><PARAM id="gain" value="&x" y=";" id="master"/></MIRELITH>)",
    };
    for (const auto& text : hostile)
    {
        MirelithProcessor p;
        p.setCurrentProgram(3);
        const auto before = save(p);
        const auto state = wrap(text);
        p.setStateInformation(state.getData(), (int) state.getSize());
        EXPECT_EQ(save(p), before) << text.substring(0, 60);
    }
}

// What a state this processor writes looks like stays accepted by whatever guards the reader.
TEST(StateFaults, WrittenStatesAndHarmlessVariationsStayAccepted)
{
    MirelithProcessor a, b;
    a.setCurrentProgram(2);
    a.change(mire::row::master, -30.0f, false);
    const auto written = save(a);
    b.setStateInformation(written.getData(), (int) written.getSize());
    EXPECT_EQ(save(b), written);

    const auto edited =
        wrap(R"(<?xml version="1.0"?><MIRELITH schema="2" factory="4" note="a &lt; b &gt; c/>">)"
             R"(<PARAM id="gain" value="-2.5"/><extra><deeper level="3"/></extra></MIRELITH>)");
    b.setStateInformation(edited.getData(), (int) edited.getSize());
    EXPECT_FLOAT_EQ(b.parameterValue(mire::row::gain), -2.5f);
    EXPECT_EQ(b.getCurrentProgram(), 4);
}
} // namespace
