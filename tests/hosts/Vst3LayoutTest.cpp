// The VST3's bus arrangements as hosts set them: every layout the processor takes plays, in the
// SDK's order and in Ardour 7.3's (which sets one output on a mono track with strict I/O and still
// hands over the two channels the bus announced at load); the others are refused where the host
// sees it, with an arrangement the plug-in does take reported instead.

#include "tests/hosts/HostedPlugin.h"
#include "tests/hosts/Vst3Calls.h"
#include "support/CycleTimes.h"

#include <gtest/gtest.h>

namespace lv2check
{
namespace
{
struct Arrangement
{
    const char* name;
    CallPlan plan;
};

class Vst3Layouts : public ::testing::TestWithParam<Arrangement>
{
};

TEST_P(Vst3Layouts, PlayTheAmpOnEveryChannelHandedOver)
{
    const auto& plan = GetParam().plan;
    juce::String error;
    auto hosted = loadHosted(plan.rate, plan.block, error);
    ASSERT_NE(hosted, nullptr) << error;
    const auto input = plucks(plan.rate, (int) (plan.rate * 1.5));
    CallResult result;
    ASSERT_TRUE(runThroughCalls(*hosted, plan, input, result));
    EXPECT_TRUE(result.arranged);
    EXPECT_EQ(result.inputArrangement, plan.arrangedIn);
    EXPECT_EQ(result.outputArrangement, plan.arrangedOut);
    // The adapter adds nothing to the audio thread's cost: JUCE 7.0.5's client itself takes its
    // callback lock and copies one bus's channel map (one small allocation) in every cycle.
    const auto steadyCycles = (long long) result.cycleMilliseconds.size() - 8;
    EXPECT_LE(result.steadyAllocations, steadyCycles);
    EXPECT_LE(result.steadyLocks, steadyCycles);

    auto reference = makeReference(plan.rate, plan.block);
    const auto expected = play(*reference, input, fixedBlocks(input.getNumSamples(), plan.block));
    ASSERT_GT(rmsDb(expected, (int) plan.rate / 2), -40.0);
    for (int c = 0; c < plan.passedOut; ++c)
    {
        juce::AudioBuffer<float> side(1, input.getNumSamples()), want(1, input.getNumSamples());
        side.copyFrom(0, 0, result.output, c, 0, input.getNumSamples());
        want.copyFrom(0, 0, expected, 0, 0, input.getNumSamples());
        EXPECT_LE(maxDifference(side, want), 1.0e-6f) << "output channel " << c + 1 << " at " << rmsDb(side, (int) plan.rate / 2) << " dB RMS, expected " << rmsDb(want, (int) plan.rate / 2);
    }
}

CallPlan plan(int arrangedIn, int arrangedOut, int passedIn, int passedOut, CallOrder order)
{
    CallPlan p;
    p.arrangedIn = arrangedIn;
    p.arrangedOut = arrangedOut;
    p.passedIn = passedIn;
    p.passedOut = passedOut;
    p.order = order;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Taken, Vst3Layouts,
    ::testing::Values(Arrangement{"MonoToMono", plan(1, 1, 1, 1, CallOrder::arrangeFirst)},
                      Arrangement{"MonoToStereo", plan(1, 2, 1, 2, CallOrder::arrangeFirst)},
                      Arrangement{"StereoToStereo", plan(2, 2, 2, 2, CallOrder::arrangeFirst)},
                      Arrangement{"ArdourStrictMonoTrack", plan(1, 1, 1, 2, CallOrder::ardour)},
                      Arrangement{"ArdourMonoTrack", plan(1, 2, 1, 2, CallOrder::ardour)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Vst3Layouts, OthersAreRefusedWithATakenArrangementReported)
{
    struct Refused
    {
        int in, out;
    };
    for (const auto [in, out] : {Refused{2, 1}, Refused{3, 3}, Refused{1, 6}})
    {
        juce::String error;
        auto hosted = loadHosted(48000.0, 256, error);
        ASSERT_NE(hosted, nullptr) << error;
        CallResult result;
        auto p = plan(in, out, in, out, CallOrder::arrangeFirst);
        ASSERT_TRUE(runThroughCalls(*hosted, p, plucks(48000.0, 512), result));
        EXPECT_FALSE(result.arranged) << in << " in, " << out << " out";
        const bool taken = (result.inputArrangement == 1 && (result.outputArrangement == 1 || result.outputArrangement == 2))
                           || (result.inputArrangement == 2 && result.outputArrangement == 2);
        EXPECT_TRUE(taken) << in << " in, " << out << " out: the plug-in reports " << result.inputArrangement << " in, "
                           << result.outputArrangement << " out";
    }
}

// The first cycle after a configuration costs what a steady one does: set up and activated on one
// thread, reconfigured and processed on another, as Ardour does, in real time. Every cycle's CPU
// time on the audio thread is measured for three seconds (CPU time: a loaded machine's other
// threads do not count), and the first held to twice the largest of the steady ones after it, from
// the same run; a run a loaded machine spoils anyway is tried again, up to five times.
TEST(Vst3FirstCycle, CostsNoMoreThanTwiceTheSteadyMaximumInArdoursOrder)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto input = plucks(rate, (int) (3 * rate));
    const auto figures = cycles::firstCycleWithin(
        [&] {
            juce::String error;
            auto hosted = loadHosted(rate, block, error);
            CallResult result;
            auto ardour = plan(1, 1, 1, 2, CallOrder::ardour);
            ardour.realtime = true;
            if (hosted == nullptr || !runThroughCalls(*hosted, ardour, input, result))
                ADD_FAILURE() << "the VST3 did not load: " << error;
            return result.cycleMilliseconds;
        },
        (int) rate / block);
    EXPECT_GT(figures.steadyMax, 0.0);
    EXPECT_LE(figures.first, 2.0 * figures.steadyMax);
}
} // namespace
} // namespace lv2check
