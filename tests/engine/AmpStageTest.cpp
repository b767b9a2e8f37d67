/*
 * Checks the amp stage by swapping the processor's two captures for plain gains, so the expected
 * output can be worked out by hand. Tests set parameters with change, pass them on with targets,
 * then push samples through runAmp and compare the result, the sizes of the model calls or the
 * state of the ramps. State carries over between runs of one fixture, so a ramp begun in one call
 * continues in the next. The last test instead drives processBlock with the processor's own
 * captures.
 */
#include "engine/PluginProcessor.h"
#include "support/ScaleModel.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using testmodels::ScaleModel;

struct Fixture
{
    Fixture()
    {
        auto a = std::make_unique<ScaleModel>(2.0);
        auto b = std::make_unique<ScaleModel>(-3.0);
        // The processor takes ownership below; these raw pointers only observe, and hold while
        // p.models keeps the same objects.
        first = a.get();
        second = b.get();
        p.models[0] = std::move(a);
        p.models[1] = std::move(b);
        p.loudnessGain[0] = p.loudnessGain[1] = 1.0f;
        p.change(mire::row::ch1vol, 0.0f, false);
        p.change(mire::row::ch2vol, 0.0f, false);
        p.change(mire::row::cab, 0.0f, false);
        // Offline: live, the capture warmer's thread would feed the silent model beside the calls
        // counted here.
        p.setNonRealtime(true);
        p.prepareToPlay(48000, 256);
    }

    std::vector<double> run(const std::vector<double>& x)
    {
        // The input is copied because runAmp gets a mutable pointer, while the tests still need x
        // as their reference.
        std::vector<double> y(x.size());
        auto in = x;
        p.runAmp(in.data(), y.data(), (int) x.size());
        return y;
    }

    MirelithProcessor p;
    ScaleModel* first = nullptr;
    ScaleModel* second = nullptr;
};

std::vector<double> noise(size_t n)
{
    // The fixed seed gives the same sequence on every call, with values from -0.5 up to 0.5.
    std::vector<double> x(n);
    juce::Random random(3);
    for (auto& v : x)
        v = random.nextDouble() - 0.5;
    return x;
}

std::vector<float> impulseResponse(const char* data)
{
    std::vector<float> taps(2048);
    // 8192 bytes are 2048 floats of 4 bytes, so data must hold at least that many.
    std::memcpy(taps.data(), data, 8192);
    return taps;
}

TEST(AmpStage, OriginalCabinetIsTheLevelledModelAlone)
{
    Fixture f;
    f.p.change(mire::row::cab, 0.0f, false);
    f.p.change(mire::row::irlevel, 1.0f, false);
    f.p.change(mire::row::ch1vol, -24.0f, false);
    // True puts the new values in force at once, so the first sample already has the final level;
    // false starts ramps, as the switching tests need.
    f.p.targets(true);
    const auto x = noise(3000);
    const auto y = f.run(x);
    const double level = mire::dB2g(-24.0f);
    EXPECT_NEAR(level, 0.063, 0.001);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], 2.0 * x[i] * level, 1e-7);
}

TEST(AmpStage, CabinetBlendMixesConvolutionAndDirect)
{
    for (const float blend : {1.0f, 0.5f})
    {
        Fixture f;
        f.p.change(mire::row::cab, 2.0f, false);
        f.p.change(mire::row::irlevel, blend, false);
        f.p.change(mire::row::ch1vol, 0.0f, false);
        f.p.targets(true);
        const auto x = noise(4096);
        const auto y = f.run(x);
        const auto h = impulseResponse(BinaryData::cab1_fir);
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // The reference is the direct sum over past input, already doubled by the first model.
            double wet = 0.0;
            for (size_t k = 0; k <= i && k < h.size(); ++k)
                wet += h[k] * (float) (2.0 * x[i - k]);
            const double dry = 2.0 * x[i];
            worst = std::max(worst, std::abs(y[i] - (blend * wet + (1.0 - blend) * dry)));
        }
        EXPECT_LT(worst, 2e-5) << blend;
    }
}

TEST(AmpStage, LongCallsAreChunkedForTheModels)
{
    Fixture f;
    f.run(noise(5000));
    // 5000 samples split into 2048 + 2048 + 904.
    EXPECT_EQ(f.first->calls, (std::vector<int>{2048, 2048, 904}));
    EXPECT_TRUE(f.second->calls.empty());
}

TEST(AmpStage, ChannelSwitchCrossfadesOverWholeChunks)
{
    Fixture f;
    f.p.change(mire::row::channel, 1.0f, false);
    f.p.targets(false);
    const std::vector<double> ones(200, 1.0);
    auto y = f.run(ones); // 200 of 288 ramp steps
    EXPECT_EQ(f.first->calls.size(), 1u);
    EXPECT_EQ(f.second->calls.size(), 1u);
    // The ramp steps before the first sample is mixed: 2 - 5/288, about 1.983.
    EXPECT_NEAR(y[0], (1.0 - 1.0 / 288.0) * 2.0 + (1.0 / 288.0) * -3.0, 1e-6);
    // 88 ramp steps remain, so this call ends wholly on the second model.
    y = f.run(ones); // the chunk that starts while ramping runs both models in full
    EXPECT_EQ(f.second->calls.back(), 200);
    EXPECT_EQ(f.first->calls.size(), 2u);
    EXPECT_NEAR(y.back(), -3.0, 1e-6);
    y = f.run(ones);
    EXPECT_EQ(f.first->calls.size(), 2u); // ramp over: only the new channel runs
    EXPECT_EQ(f.second->calls.size(), 3u);
}

TEST(AmpStage, CabinetSwitchRampsOverTwentyFiveMilliseconds)
{
    Fixture f;
    f.p.change(mire::row::cab, 1.0f, false);
    f.p.targets(true);
    f.p.change(mire::row::cab, 3.0f, false);
    f.p.targets(false);
    // 25 ms at 48 kHz is 1200 samples, so one step is left after 1199.
    f.run(noise(1199));
    EXPECT_TRUE(f.p.cabBlend[0].isSmoothing());
    EXPECT_TRUE(f.p.cabBlend[2].isSmoothing());
    f.run(noise(1));
    EXPECT_FALSE(f.p.cabBlend[0].isSmoothing());
    EXPECT_FLOAT_EQ(f.p.cabBlend[2].getCurrentValue(), f.p.parameterValue(mire::row::irlevel));
}

TEST(AmpStage, MissingCaptureGivesSilenceAndFreezesRamps)
{
    Fixture f;
    // This destroys the model, so f.second must not be used from here on.
    f.p.models[1].reset();
    f.p.change(mire::row::channel, 1.0f, false);
    f.p.targets(false);
    const auto y = f.run(noise(500));
    for (const double v : y)
        ASSERT_EQ(v, 0.0);
    // 500 samples would outlast the 288-step ramp had it advanced.
    EXPECT_TRUE(f.p.channelMix.isSmoothing());
    EXPECT_FALSE(f.p.modelsLoaded());
}

TEST(AmpStage, EmbeddedCaptureRunsThroughTheResampler)
{
    MirelithProcessor p;
    ASSERT_TRUE(p.modelsLoaded());
    p.prepareToPlay(44100, 256);
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        // Counting samples across blocks keeps the sine's phase continuous.
        for (int i = 0; i < 256; ++i)
            b.setSample(0, i, 0.3f * std::sin(0.0157f * (float) (k * 256 + i))), b.setSample(1, i, b.getSample(0, i));
        p.processBlock(b, midi);
        peak = std::max(peak, b.getMagnitude(0, 256));
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(b.getSample(0, i)));
    }
    EXPECT_GT(peak, 1e-3f);
}
} // namespace
