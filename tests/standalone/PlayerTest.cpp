/*
 * Drives the standalone player's audio callback by hand, with a scripted device and a counting
 * processor in place of the real ones. The fixture starts the player on an open device, and each
 * test sets the `ready` and `live` flags, pushes blocks through and looks at both the output
 * samples and the processor's call count. Starting or stopping a device clears both flags, so a
 * test has to set them after the start. The last test also counts heap allocations made inside the
 * callback.
 */
#include "standalone/Player.h"

#include "FakeAudioDevice.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <tuple>
#include <vector>

namespace
{
using standalone_test::FakeDevice;

// Stands in for the engine: counts its calls and writes a constant, so a processed block is
// unmistakable.
class CountingProcessor final : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Counting"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++calls;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, buffer.getNumSamples());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    std::atomic<int> calls{0};
};

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The channel arguments are bit masks: 1 opens input 0, and 3 (binary 11) opens outputs 0
        // and 1.
        device.open(1, 3, 48000.0, 256);
        player.setProcessor(&processor);
        player.audioDeviceAboutToStart(&device);
    }
    void TearDown() override
    {
        // Stop first, then detach, so the player gives up the device while its processor is still
        // attached.
        player.audioDeviceStopped();
        player.setProcessor(nullptr);
    }

    // One block with `ins` inputs and `outs` outputs (pre-filled with garbage); returns the outputs.
    std::vector<std::vector<float>> block(int ins, int outs)
    {
        const float* inputPointers[] = {input.data(), input.data()};
        // The 7.0 fill is neither silence (0.0) nor the processor's 0.25, so a channel the
        // callback leaves untouched fails either check.
        std::vector<std::vector<float>> outputs((size_t) outs, std::vector<float>(256, 7.0f));
        std::vector<float*> outputPointers;
        for (auto& o : outputs)
            outputPointers.push_back(o.data());
        player.audioDeviceIOCallbackWithContext(inputPointers, ins, outputPointers.data(), outs, 256, {});
        return outputs;
    }

    // Exact comparison works because 0.0 and 0.25 have exact float values. An empty list counts as
    // equal, so with no outputs only the call count tells the cases apart.
    static bool allEqual(const std::vector<std::vector<float>>& outputs, float value)
    {
        for (const auto& o : outputs)
            for (float s : o)
                if (s != value)
                    return false;
        return true;
    }

    std::vector<float> input = std::vector<float>(256, 0.5f);
    FakeDevice device{"Fake interface", 1, 2};
    CountingProcessor processor;
    // Declared last and so destroyed first, while the device and processor it was given still
    // exist.
    standalone::Player player;
};

TEST_F(PlayerTest, StartsClosedAtTheModelRate)
{
    standalone::Player fresh;
    EXPECT_FALSE(fresh.ready.load());
    EXPECT_FALSE(fresh.live.load());
    EXPECT_EQ(fresh.generation.load(), 0);
    EXPECT_EQ(fresh.rate, 48000.0);
    EXPECT_FALSE(fresh.getDoublePrecisionProcessing());
}

// live, ready, input count, output count, processed
using Gate = std::tuple<bool, bool, int, int, bool>;
class PlayerGate : public PlayerTest, public ::testing::WithParamInterface<Gate>
{
};

TEST_P(PlayerGate, PassesAudioOnlyWhenMonitoringARouteWithInputsAndOutputs)
{
    const auto [live, ready, ins, outs, processed] = GetParam();
    // Set here and not earlier, because the device start in SetUp clears both flags.
    player.ready = ready;
    player.live = live;
    const auto outputs = block(ins, outs);
    EXPECT_EQ(processor.calls.load(), processed ? 1 : 0);
    EXPECT_TRUE(allEqual(outputs, processed ? 0.25f : 0.0f));
}

// Each refused case breaks one or two of the four conditions, and only the last meets them all:
// both flags up, an input and an output.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerGate,
                         ::testing::Values(Gate{false, false, 1, 2, false}, Gate{false, true, 1, 2, false},
                                           Gate{true, false, 1, 2, false}, Gate{true, true, 0, 2, false},
                                           Gate{true, true, 1, 0, false}, Gate{true, true, 1, 2, true}));

TEST_F(PlayerTest, SilencingSkipsNullOutputChannels)
{
    // The null channel sits between two real ones, so silencing that stopped at the null would
    // leave 7.0 in `right`.
    std::vector<float> left(256, 7.0f), right(256, 7.0f);
    float* outputs[] = {left.data(), nullptr, right.data()};
    const float* inputs[] = {input.data()};
    player.audioDeviceIOCallbackWithContext(inputs, 1, outputs, 3, 256, {});
    EXPECT_TRUE(allEqual({left, right}, 0.0f));
}

TEST_F(PlayerTest, DeviceStartAndStopEndMonitoring)
{
    // Compared relative to this value, since SetUp has already started one device.
    const auto before = player.generation.load();
    FakeDevice other{"Other", 1, 2};
    other.open(1, 3, 96000.0, 128);

    player.ready = true;
    player.live = true;
    player.audioDeviceAboutToStart(&other);
    EXPECT_FALSE(player.ready.load());
    EXPECT_FALSE(player.live.load());
    EXPECT_EQ(player.generation.load(), before + 1);
    EXPECT_EQ(player.rate, 96000.0);
    EXPECT_TRUE(player.running.load());

    player.ready = true;
    player.live = true;
    player.audioDeviceStopped();
    EXPECT_FALSE(player.ready.load());
    EXPECT_FALSE(player.live.load());
    EXPECT_EQ(player.generation.load(), before + 2);
    EXPECT_FALSE(player.running.load());

    // Restarted, the device stays silent until monitoring is switched on again.
    player.audioDeviceAboutToStart(&device);
    // The route flag alone is not enough: the first block below stays silent, and only `live` lets
    // the second through.
    player.ready = true;
    EXPECT_TRUE(allEqual(block(1, 2), 0.0f));
    player.live = true;
    EXPECT_TRUE(allEqual(block(1, 2), 0.25f));
}

TEST_F(PlayerTest, MutedBlocksNeverReachTheProcessor)
{
    player.ready = true;
    // Six of the twelve blocks are live. The count is compared after each one, so a muted block
    // that ran the processor shows up at its own step.
    const bool pattern[] = {true, false, false, true, true, false, true, false, false, false, true, true};
    int liveBlocks = 0;
    for (bool live : pattern)
    {
        player.live = live;
        const auto outputs = block(1, 2);
        liveBlocks += live ? 1 : 0;
        EXPECT_EQ(processor.calls.load(), liveBlocks);
        EXPECT_TRUE(allEqual(outputs, live ? 0.25f : 0.0f));
    }
}

TEST_F(PlayerTest, BlocksDoNotAllocateMutedOrLive)
{
    player.ready = true;
    const float* inputs[] = {input.data()};
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    player.live = true;
    // The buffers are made and one live block is run before counting starts, so first-use
    // allocations stay out of the result. The `block` helper is no use here because it builds
    // vectors itself.
    player.audioDeviceIOCallbackWithContext(inputs, 1, outputs, 2, 256, {}); // warm

    testsupport::AllocationScope scope;
    for (bool live : {false, true, false, true})
    {
        player.live = live;
        player.audioDeviceIOCallbackWithContext(inputs, 1, outputs, 2, 256, {});
    }
    EXPECT_EQ(scope.allocations(), 0);
    // One warm-up block plus the two live ones in the loop.
    EXPECT_EQ(processor.calls.load(), 3);
}
} // namespace
