// The whole chain under a hostile host: every rate, every awkward block length (including lengths
// far beyond the prepared size), all parameters automated between and inside blocks, presets and
// channels switched, tuner and power toggled, and the processor prepared again at a new rate
// between runs. Every processBlock call is checked for finite, clipped, denormal-free output, for
// allocations and locks on the audio thread and for parameters it had no business changing.

#include "stress/StressRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace
{
using stress::Layout;

void report(const char* what, const stress::Totals& t)
{
    std::cout << "[ stress   ] " << what << ": " << t.calls << " processBlock calls, " << t.samples
              << " samples, " << t.allocations << " allocations, " << t.locks << " locks" << std::endl;
}

class StressChain : public ::testing::TestWithParam<Layout>
{
};

TEST_P(StressChain, EveryRateAndBlockLength)
{
    const Layout layout = GetParam();
    MirelithProcessor p;
    stress::Rig rig(p, 1000u + (unsigned) layout);
    auto& rng = rig.random();

    // Prepared sizes below, inside and above the clamp; the host blocks then exceed most of them.
    const int prepared[] = {16, 32, 64, 256, 480, 512, 1024, 4096};
    constexpr int rounds = 4;

    int combinations = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // Every round visits the rates in another order, each at another prepared size, and the
        // odd rounds switch channels from MIDI inside processBlock as well.
        auto rates = stress::hostRates;
        std::shuffle(rates.begin(), rates.end(), rng);
        const bool midi = round % 2 == 1;
        for (size_t i = 0; i < rates.size(); ++i)
        {
            ASSERT_TRUE(rig.prepare(layout, rates[i], prepared[(i + (size_t) layout + 3 * (size_t) round) % 8]));
            rig.automateAll();
            if (i % 2 == 1)
                rig.loadPreset((int) (rng() % 6));

            std::vector<int> lengths(stress::hostBlocks.begin(), stress::hostBlocks.end());
            for (int extra = 0; extra < 6; ++extra)
                lengths.push_back(1 + (int) (rng() % 9000));
            std::shuffle(lengths.begin(), lengths.end(), rng);

            for (const int length : lengths)
            {
                rig.automateAll();
                if (rng() % 5 == 0)
                    rig.loadPreset((int) (rng() % 6));
                rig.hostBlock(length, false, midi);
                rig.automateSome(4);
                rig.hostBlock(length, true, midi);
                ++combinations;
            }
            rig.processingLeavesStateAlone(6000);
        }
    }
    report(stress::name(layout), rig.totals());
    std::cout << "[ stress   ] " << combinations << " rate, layout and block-length combinations" << std::endl;
    EXPECT_EQ(rig.totals().failures, 0);
}

INSTANTIATE_TEST_SUITE_P(StressLayouts, StressChain,
                         ::testing::Values(Layout::monoToMono, Layout::monoToStereo, Layout::stereoToStereo),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                             return std::string(layout.param == Layout::monoToMono     ? "MonoToMono"
                                                : layout.param == Layout::monoToStereo ? "MonoToStereo"
                                                                                       : "StereoToStereo");
                         });

// MIDI channel switching happens inside processBlock, so it gets a run of its own.
TEST(StressMidi, ChannelSwitchingInsideProcessBlock)
{
    MirelithProcessor p;
    stress::Rig rig(p, 77u);
    auto& rng = rig.random();
    ASSERT_TRUE(rig.prepare(Layout::monoToStereo, 44100, 256));
    for (int block = 0; block < 400; ++block)
    {
        rig.automateSome(3);
        rig.set(mire::row::midi, 1.0f);
        rig.set(mire::row::power, 1.0f);
        rig.set(mire::row::tuner, 0.0f);
        rig.hostBlock(1 + (int) (rng() % 1500), false, true);
    }
    report("MIDI switching", rig.totals());
    EXPECT_EQ(rig.totals().failures, 0);
}
} // namespace
