// The capture warmer feeds a capture exactly the history it was asked for and then what follows,
// gives the capture back at once when caught up and after its piece in hand when asked to hurry, and owns up when the ring overtook it instead of passing on a garbled
// history.

#include "engine/CaptureWarmer.h"
#include "nam/dsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Records what it is fed; optionally holds its first call until released, standing in for a
// worker that the system does not let run.
class RecordingModel final : public nam::DSP
{
public:
    explicit RecordingModel(bool stall = false) : nam::DSP(1, 1, 48000.0), held(stall) { fed.reserve(1 << 16); }
    void process(double** input, double** output, int n) override
    {
        entered = true;
        while (held.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        fed.insert(fed.end(), input[0], input[0] + n);
        for (int i = 0; i < n; ++i)
            output[0][i] = 0.0;
    }
    nam::ModelInfo GetInfo() const override { return {}; }
    // Blocks until the warmer is inside its first call.
    void waitUntilEntered() const
    {
        while (!entered.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::vector<double> fed;
    std::atomic<bool> held, entered{false};

protected:
    void prepare(int) override {}
    void processBlock(const double* const*, double* const*, int) override {}
};

mire::CaptureWarmer::Outcome waitFor(mire::CaptureWarmer& w, std::int64_t& reached)
{
    for (int i = 0; i < 20000; ++i)
    {
        const auto o = w.poll(reached);
        if (o != mire::CaptureWarmer::Outcome::busy)
            return o;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return mire::CaptureWarmer::Outcome::busy;
}

// Takes the capture back once the warmer has caught up with what was published.
bool takeBack(mire::CaptureWarmer& w, std::int64_t& reached)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (w.take(reached))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

void appendRamp(mire::CaptureWarmer& w, int from, int n)
{
    std::vector<double> x((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = from + i + 1;
    w.append(x.data(), n);
}
} // namespace

TEST(CaptureWarmer, FeedsSilenceBeforeTheStreamThenThePublishedHistoryInOrder)
{
    mire::CaptureWarmer w;
    w.prepare(2500, 2400);
    appendRamp(w, 0, 1000);
    w.publish(600); // the chunk being played is not the warmer's to feed
    RecordingModel model;
    ASSERT_TRUE(w.begin(model, -10));
    std::int64_t reached = -1;
    // Caught up, it keeps the capture and follows what is published next.
    for (int i = 0; i < 20000 && model.fed.size() < 610u; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_EQ(w.poll(reached), mire::CaptureWarmer::Outcome::busy);
    w.publish(900);
    for (int i = 0; i < 20000 && model.fed.size() < 910u; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(takeBack(w, reached));
    EXPECT_EQ(reached, 900);
    ASSERT_EQ(model.fed.size(), 910u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(model.fed[(size_t) i], 0.0);
    for (int i = 0; i < 900; ++i)
        ASSERT_EQ(model.fed[(size_t) (10 + i)], i + 1.0) << i;
    // Taken back, it feeds the capture nothing more.
    appendRamp(w, 1000, 500);
    w.publish(1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(model.fed.size(), 910u);

    // The next job picks up where the stream is now.
    ASSERT_TRUE(w.begin(model, 1400));
    ASSERT_TRUE(takeBack(w, reached));
    EXPECT_EQ(reached, 1500);
    ASSERT_EQ(model.fed.size(), 1010u);
    EXPECT_EQ(model.fed[910], 1401.0);
    EXPECT_EQ(model.fed.back(), 1500.0);
}

TEST(CaptureWarmer, HoldsOneJobAtATimeAndLetsGoWhenHurried)
{
    mire::CaptureWarmer w;
    w.prepare(2500, 2400);
    appendRamp(w, 0, 4000);
    w.publish(4000);
    RecordingModel model(true), other;
    ASSERT_TRUE(w.begin(model, 0));
    EXPECT_FALSE(w.begin(other, 0));
    model.waitUntilEntered();
    std::int64_t reached = -1;
    EXPECT_EQ(w.poll(reached), mire::CaptureWarmer::Outcome::busy);
    w.hurry();
    model.held = false;
    ASSERT_EQ(waitFor(w, reached), mire::CaptureWarmer::Outcome::done);
    // Stopped after the piece in hand, with the capture's history running exactly that far.
    EXPECT_EQ(reached, mire::CaptureWarmer::piece);
    EXPECT_EQ((std::int64_t) model.fed.size(), reached);
    EXPECT_TRUE(other.fed.empty());
}

TEST(CaptureWarmer, ReportsFailureWhenTheRingOvertookIt)
{
    mire::CaptureWarmer w;
    w.prepare(16, 16); // a ring of 32 samples
    appendRamp(w, 0, 8);
    w.publish(8);
    RecordingModel model(true);
    ASSERT_TRUE(w.begin(model, 0));
    model.waitUntilEntered();
    // The stalled warmer has read [0, 8); the stream runs on past the ring's length meanwhile.
    appendRamp(w, 8, 100);
    w.publish(108);
    model.held = false;
    std::int64_t reached = -1;
    EXPECT_EQ(waitFor(w, reached), mire::CaptureWarmer::Outcome::failed);
    EXPECT_EQ(model.fed.size(), 8u);
}
