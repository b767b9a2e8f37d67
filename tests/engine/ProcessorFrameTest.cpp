/*
 * Checks what the processor shows a host before any audio runs: its fixed answers, the bus layouts
 * it accepts, and the buffers, ramps, latency and resampler that prepareToPlay sets up. It then
 * covers loading amp models and looking up embedded resources. The rate and block cases live in
 * one table that feeds the Prepare tests, while each processor test builds its own processor, so
 * nothing carries over between them. Many checks read the processor's members directly, so a
 * changed buffer size or ramp time there must be matched here.
 */
#include "engine/PluginProcessor.h"
#include "support/TestNames.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with exactly one bus each way. A disabled set still adds a bus, which is not the
// same as a layout that has no bus at all.
juce::AudioProcessor::BusesLayout layoutOf(Set in, Set out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

TEST(ProcessorFrame, FixedAnswers)
{
    MirelithProcessor processor;
    EXPECT_EQ(processor.getName(), "TARNVEIL");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 12.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(mire::ensureNamArchitectures(), 6);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
}

TEST(ProcessorFrame, BusLayouts)
{
    MirelithProcessor processor;
    // Mono may feed mono or stereo, but stereo feeds only stereo: folding down to mono is refused,
    // as are a disabled side and sets wider than stereo.
    const std::tuple<Set, Set, bool> cases[] = {
        {Set::mono(), Set::mono(), true},           {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},       {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false},    {Set::mono(), Set::disabled(), false},
        {Set::create5point1(), Set::stereo(), false}, {Set::stereo(), Set::quadraphonic(), false},
    };
    for (const auto& [in, out, expected] : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(in, out)), expected)
            << in.getDescription() << " -> " << out.getDescription();

    // The input list is empty here, whereas the table's disabled input is a bus that exists but
    // carries no channels.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add(Set::stereo());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(noInput));
}

// One host setup with the results it must give. Across the table the block is held between 32 and
// 1024, so 16 becomes 32 and 4096 becomes 1024.
struct PrepareCase
{
    double rate;
    int block;
    int expectedBlock;
    // False also for 48000.4 Hz: a rate within a fraction of a hertz of 48 kHz runs without the
    // resampler.
    bool resampled;
    // 25 ms in samples at the device rate, with the fraction dropped: 44100 * 0.025 = 1102.5 gives
    // 1102.
    int deviceRamp;
    // The whole part of the rate plus 4, so 48000.4 gives 48004.
    int delayLength;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// PrepareCase.
void PrintTo(const PrepareCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, block " << c.block << ": prepared " << c.expectedBlock << (c.resampled ? ", resampled" : "");
}

class Prepare : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P(Prepare, SizesClampsAndRamps)
{
    const auto& c = GetParam();
    MirelithProcessor processor;
    processor.prepareToPlay(c.rate, c.block);
    EXPECT_EQ(processor.preparedBlockSize(), c.expectedBlock);
    EXPECT_EQ(processor.work.getNumChannels(), 3);
    EXPECT_EQ(processor.work.getNumSamples(), c.expectedBlock);
    EXPECT_EQ(processor.ampIn.size(), (size_t) c.expectedBlock);
    // Unlike work and ampIn, this buffer and cabScratch keep 2048 samples whatever block was asked
    // for.
    EXPECT_EQ(processor.ampAlt.size(), 2048u);
    EXPECT_EQ(processor.cabScratch.getNumChannels(), 4);
    EXPECT_EQ(processor.cabScratch.getNumSamples(), 2048);
    EXPECT_EQ(processor.delayLine.getNumSamples(), c.delayLength);
    EXPECT_EQ(processor.resampler != nullptr, c.resampled);
    if (c.resampled)
        EXPECT_EQ(processor.getLatencySamples(), processor.resampler->GetWholeSampleDelay());
    else
        EXPECT_EQ(processor.getLatencySamples(), 0);

    // Ramp lengths show as the number of steps a fresh target takes to arrive.
    const auto stepsToArrive = [](MirelithProcessor::Smoothed s) {
        // The smoother came in by value, so the processor's own ramp does not advance. Adding 1
        // makes the target differ from the old one; JUCE starts no ramp for an unchanged target.
        s.setTargetValue(s.getTargetValue() + 1.0f);
        int steps = 0;
        while (s.isSmoothing())
        {
            s.getNextValue();
            ++steps;
        }
        return steps;
    };
    EXPECT_EQ(stepsToArrive(processor.inputGain), c.deviceRamp);
    EXPECT_EQ(stepsToArrive(processor.delayTime), c.deviceRamp);
    // These three counts are the same for every device rate in the table. At 48 kHz, 288 steps
    // last 6 ms and 1200 last 25 ms.
    EXPECT_EQ(stepsToArrive(processor.channelMix), 288);
    EXPECT_EQ(stepsToArrive(processor.channelLevel[1]), 863);
    EXPECT_EQ(stepsToArrive(processor.cabBlend[2]), 1200);
    // Preparing leaves the output gain on its target, with no ramp pending.
    EXPECT_FALSE(processor.outputGain.isSmoothing());
}

INSTANTIATE_TEST_SUITE_P(Rates, Prepare,
                         ::testing::Values(PrepareCase{48000, 16, 32, false, 1200, 48004},
                                           PrepareCase{48000, 4096, 1024, false, 1200, 48004},
                                           PrepareCase{48000.4, 256, 256, false, 1200, 48004},
                                           PrepareCase{44100, 256, 256, true, 1102, 44104},
                                           PrepareCase{96000, 64, 64, true, 2400, 96004},
                                           PrepareCase{8000, 1, 32, true, 200, 8004}),
                         [](const ::testing::TestParamInfo<PrepareCase>& p) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so a rate such as 48000.4 cannot be used as it prints.
                             return "Hz" + testnames::number(p.param.rate) + "_Block" + std::to_string(p.param.block);
                         });

TEST(ProcessorFrame, ResamplerFollowsTheRate)
{
    MirelithProcessor processor;
    processor.prepareToPlay(44100, 256);
    ASSERT_NE(processor.resampler, nullptr);
    EXPECT_EQ(processor.getLatencySamples(), 29); // 27 + 1 + 44100 / 48000, rounded
    // Preparing the same processor at 48 kHz must drop the old resampler and take its latency back
    // to zero.
    processor.prepareToPlay(48000, 256);
    EXPECT_EQ(processor.resampler, nullptr);
    EXPECT_EQ(processor.getLatencySamples(), 0);
}

TEST(ProcessorFrame, PrepareAgainKeepsParametersAndProgram)
{
    MirelithProcessor processor;
    processor.setCurrentProgram(2);
    processor.change(mire::row::master, -12.0f, false);
    processor.prepareToPlay(48000, 512);
    processor.prepareToPlay(48000, 512);
    EXPECT_EQ(processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(processor.parameterValue(mire::row::master), -12.0f);
    // The first value read already equals the master setting, so playback does not fade in from
    // another level.
    EXPECT_FLOAT_EQ(processor.outputGain.getNextValue(), mire::dB2g(-12.0f));
    EXPECT_FALSE(processor.outputGain.isSmoothing());
}

TEST(ProcessorFrame, PrepareNeverThrowsForOddRates)
{
    MirelithProcessor processor;
    // One processor takes all the rates in turn, so a zero or negative rate must not leave it in a
    // state where the next call throws.
    for (const double rate : {0.0, -1.0, 8000.0, 11025.0, 47999.0, 192000.0, 384000.0, 44056.3})
        EXPECT_NO_THROW(processor.prepareToPlay(rate, 256)) << rate;
}

TEST(ProcessorFrame, EmbeddedModelsLoadWithLoudnessGains)
{
    MirelithProcessor processor;
    ASSERT_TRUE(processor.modelsLoaded());
    for (const float gain : processor.loudnessGain)
    {
        // The band runs from about -10.5 dB to +9.5 dB.
        EXPECT_GT(gain, 0.3f);
        EXPECT_LT(gain, 3.0f);
    }
}

TEST(AmpModelLoading, RejectsFilesTheAmpCannotUse)
{
    // Apart from the missing loudness this matches the file accepted further down, so the absent
    // figure alone causes the refusal.
    const std::string withoutLoudness = R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[1,0],"sample_rate":48000})";
    const std::string unknownArchitecture = R"({"version":"0.5.0","architecture":"Marshmallow","config":{},"weights":[],"metadata":{"loudness":-18}})";
    for (const auto& text : {withoutLoudness, unknownArchitecture, std::string("{not json"), std::string()})
    {
        float gain = 5.0f;
        EXPECT_THROW(mire::loadAmpModel(text, gain), std::exception) << text;
    }

    // Starting at 0 shows that the loader really writes the gain.
    float gain = 0.0f;
    const std::string quiet = R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[1,0],"sample_rate":48000,"metadata":{"loudness":-24}})";
    const auto model = mire::loadAmpModel(quiet, gain);
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(gain, std::pow(10.0f, 0.3f), 1e-5f); // -18 - (-24) = +6 dB
}

TEST(Resources, LookupByNameAndHash)
{
    // Reset to -1 before lookups that must fail, so that a 0 afterwards proves the call wrote it.
    int size = -1;
    EXPECT_EQ(BinaryData::getNamedResource("cab1_fir", size), BinaryData::cab1_fir);
    EXPECT_EQ(size, 8192);
    // The lookup takes the identifier with an underscore; the file name with its dot is not found.
    EXPECT_EQ(BinaryData::getNamedResource("cab1.fir", size), nullptr);
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_EQ(BinaryData::getNamedResource("", size), nullptr);
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_EQ(BinaryData::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("modern_nam"), "modern.nam");
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("nope"), nullptr);

    // The order matters, as each name is compared with the entry at the same index of the resource
    // list.
    const char* names[] = {"Head_png", "high_nam", "modern_nam", "cab0_fir", "cab1_fir", "cab2_fir", "Rack_png"};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_STREQ(BinaryData::namedResourceList[i], names[i]);
        const char* data = BinaryData::getNamedResource(names[i], size);
        // Stops here on a missing resource, because the next check reads through the pointer.
        ASSERT_NE(data, nullptr) << names[i];
        EXPECT_EQ(data[size], 0) << names[i]; // text resources double as C strings
    }
}
} // namespace
