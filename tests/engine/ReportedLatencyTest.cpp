// The latency the processor reports is the delay its resampled amplifier stage really has, and the
// host hears of it only when it changes.

#include "engine/PluginProcessor.h"
#include "support/ScaleModel.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// Unity captures at 0 dB with the cabinet left out: the stage is then the resampler's round trip.
void useUnityCaptures(MirelithProcessor& p)
{
    p.models[0] = std::make_unique<testmodels::ScaleModel>(1.0);
    p.models[1] = std::make_unique<testmodels::ScaleModel>(1.0);
    p.loudnessGain[0] = p.loudnessGain[1] = 1.0f;
    p.change(mire::row::ch1vol, 0.0f, false);
    p.change(mire::row::cab, 0.0f, false);
}

// Lag of the cross-correlation peak between the stage's input and output, refined by a parabola
// through the peak and its neighbours.
double measuredStageDelay(MirelithProcessor& p, int block)
{
    constexpr int blocks = 24;
    std::vector<double> x((size_t) (block * blocks)), y(x.size());
    juce::Random random(11);
    for (auto& v : x)
        v = random.nextDouble() - 0.5;
    for (int k = 0; k < blocks; ++k)
    {
        double* in[1] = {x.data() + k * block};
        double* out[1] = {y.data() + k * block};
        p.resampler->ProcessBlock(in, out, block, p.ampCallback);
    }
    const auto correlation = [&](int lag) {
        double s = 0.0;
        for (size_t i = 1000; i < x.size(); ++i)
            s += y[i] * x[i - (size_t) lag];
        return s;
    };
    int best = 1;
    std::vector<double> r(400);
    for (int lag = 0; lag < (int) r.size(); ++lag)
    {
        r[(size_t) lag] = correlation(lag);
        if (lag > 0 && r[(size_t) lag] > r[(size_t) best])
            best = lag;
    }
    const double a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

class StageLatency : public ::testing::TestWithParam<double>
{
};

TEST_P(StageLatency, IsTheMeasuredDelayRoundedToAWholeSample)
{
    const double rate = GetParam();
    MirelithProcessor p;
    useUnityCaptures(p);
    p.prepareToPlay(rate, 256);
    ASSERT_NE(p.resampler, nullptr);
    p.targets(true);
    const double delay = measuredStageDelay(p, 256);
    std::printf("[ figures  ] %.0f Hz: reported %d, measured %.3f\n", rate, p.getLatencySamples(), delay);
    EXPECT_EQ(p.getLatencySamples(), (int) std::lround(delay));
    EXPECT_LT(std::abs(delay - p.getLatencySamples()), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Rates, StageLatency, ::testing::Values(32000.0, 44100.0, 88200.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& p) { return "Hz" + testnames::number(p.param); });

struct LatencyAnnouncements final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            heard.push_back(p->getLatencySamples());
    }
    std::vector<int> heard;
};

TEST(LatencyAnnouncement, HappensOnlyWhenTheFigureChanges)
{
    MirelithProcessor p;
    LatencyAnnouncements host;
    p.addListener(&host);
    p.prepareToPlay(44100, 256);
    p.prepareToPlay(44100, 256);
    p.prepareToPlay(44100, 512);
    p.prepareToPlay(96000, 256);
    p.prepareToPlay(48000, 256);
    p.prepareToPlay(48000, 64);
    p.removeListener(&host);
    EXPECT_EQ(host.heard, (std::vector<int>{29, 45, 0}));
}
} // namespace
