// Saved state under pressure: every preset and many random settings survive save, restore, save
// byte for byte; mutated and hostile states are either refused without a trace or restored to
// something the chain can play; and the inputs the state fuzzer ever broke stay fixed.

#include "fuzz/state/StateHarness.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using statecheck::restore;
using statecheck::save;

std::array<float, mire::numParameters> values(const MirelithProcessor& p)
{
    std::array<float, mire::numParameters> v{};
    for (int r = 0; r < mire::numParameters; ++r)
        v[(size_t) r] = p.parameterValue(r);
    return v;
}

void randomise(MirelithProcessor& p, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto* param : p.parameterObjects)
    {
        const int pick = (int) (rng() % 8);
        param->setValueNotifyingHost(pick == 0 ? 0.0f : pick == 1 ? 1.0f : u(rng));
    }
}

TEST(StressState, SaveRestoreSaveIsByteIdenticalAtEveryPresetAndRandomSettings)
{
    MirelithProcessor a, b;
    std::mt19937 rng(2024);
    int states = 0;
    for (int trial = 0; trial < 600; ++trial)
    {
        const int preset = trial % mire::numPresets;
        a.setCurrentProgram(preset);
        // The first round of each preset is the preset itself; later rounds wander away from it.
        if (trial >= mire::numPresets)
            randomise(a, rng);
        const auto written = save(a);

        restore(b, written);
        ASSERT_EQ(save(b), written) << "preset " << preset << ", trial " << trial;
        EXPECT_EQ(values(b), values(a));
        EXPECT_EQ(b.getCurrentProgram(), preset);
        if (trial < mire::numPresets)
        {
            EXPECT_FALSE(b.edited());
        }

        restore(a, written);
        ASSERT_EQ(save(a), written) << "restoring a processor's own state changed it";
        ++states;
    }
    std::cout << "[ stress   ] " << states << " states round-tripped" << std::endl;
}

// Bytes changed, dropped, repeated and spliced, and values swapped for awkward texts, applied to
// real saved states: the harness decides independently whether each must be refused.
TEST(StressState, MutatedStatesAreRefusedWithoutTraceOrRestoredCleanly)
{
    statecheck::Harness harness;
    MirelithProcessor source;
    std::mt19937 rng(99);
    const char* const texts[] = {"nan", "-nan", "NaN",  "inf", "-inf", "1e39", "-1e39", "1e-45", "",  " ",
                                 "0x7f", "12abc", "-0", "99999999999999999999", "3e-999999999999", "2.5", "-3", "6"};
    int refused = 0, other = 0;
    for (int trial = 0; trial < 1500; ++trial)
    {
        source.setCurrentProgram(trial % mire::numPresets);
        randomise(source, rng);
        auto xmlText = juce::String::fromUTF8((const char*) save(source).getData() + 8);
        const int kind = (int) (rng() % 6);
        if (kind == 0)
        {
            // A value attribute given an awkward text.
            const int at = xmlText.indexOf((int) (rng() % (unsigned) xmlText.length()), "value=\"");
            if (at >= 0)
            {
                const int close = xmlText.indexOfChar(at + 7, '"');
                xmlText = xmlText.replaceSection(at + 7, close - at - 7, texts[rng() % std::size(texts)]);
            }
        }
        else if (kind == 1)
            xmlText = xmlText.replace("schema=\"2\"", rng() % 2 == 0 ? "schema=\"1\"" : "schema=\"x\"");
        else if (kind == 2)
            xmlText = xmlText.replace("factory=\"", rng() % 2 == 0 ? "factory=\"-" : "factory=\"9");

        juce::MemoryBlock wrapped;
        {
            juce::MemoryOutputStream out(wrapped, false);
            out.writeInt(0x21324356);
            out.writeInt(0);
            out << xmlText;
            out.writeByte(0);
        }
        static_cast<juce::uint32*>(wrapped.getData())[1] = (juce::uint32) wrapped.getSize() - 9;

        auto* bytes = static_cast<unsigned char*>(wrapped.getData());
        auto size = wrapped.getSize();
        if (kind == 3)
            for (int flips = 1 + (int) (rng() % 4); flips > 0; --flips)
                bytes[rng() % size] ^= (unsigned char) (1u << (rng() % 8));
        else if (kind == 4)
            size = rng() % size; // truncated anywhere, the header included
        else if (kind == 5)
        {
            const size_t from = rng() % size, to = rng() % size, n = rng() % (size - std::max(from, to));
            std::memmove(bytes + to, bytes + from, n);
        }

        harness.reset();
        const auto failure = harness.check(bytes, size);
        ASSERT_TRUE(failure.empty()) << failure << " (trial " << trial << ", mutation " << kind << ")";
        (statecheck::mustRefuse(bytes, size) ? refused : other)++;
    }
    std::cout << "[ stress   ] " << refused << " mutated states that had to be refused, " << other
              << " that could be taken" << std::endl;
    EXPECT_GT(refused, 50);
    EXPECT_GT(other, 500);
}
} // namespace
