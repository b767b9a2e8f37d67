// The counters behind every "no allocation, no lock" claim of the stress suite must themselves be
// seen to count, or a broken hook would pass everything.

#include "engine/PluginProcessor.h"
#include "stress/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace
{
// Kept out of the optimiser's reach: a new/delete pair it can see through may vanish entirely.
void* volatile sink = nullptr;

TEST(RealtimeHooks, LockWatchSeesEveryKindOfLock)
{
    if (!stress::LockWatch::available())
        GTEST_SKIP() << "lock hooks are left out under ThreadSanitizer";

    std::mutex plain;
    std::shared_mutex shared;
    juce::CriticalSection section;
    stress::LockWatch watch;
    {
        const std::lock_guard<std::mutex> hold(plain);
    }
    EXPECT_EQ(watch.count(), 1);
    {
        const juce::ScopedLock hold(section);
    }
    EXPECT_EQ(watch.count(), 2);
    EXPECT_TRUE(section.tryEnter());
    section.exit();
    EXPECT_EQ(watch.count(), 3);
    shared.lock_shared();
    shared.unlock_shared();
    shared.lock();
    shared.unlock();
    EXPECT_EQ(watch.count(), 5);
}

// The parameter notification path inside the statically linked framework is where a lock on the
// audio thread would come from; the watch has to see it there too.
TEST(RealtimeHooks, LockWatchSeesTheFrameworksParameterNotification)
{
    if (!stress::LockWatch::available())
        GTEST_SKIP() << "lock hooks are left out under ThreadSanitizer";
    MirelithProcessor p;
    stress::LockWatch watch;
    p.parameterObjects[mire::row::gain]->setValueNotifyingHost(0.25f);
    EXPECT_GT(watch.count(), 0);
}

TEST(RealtimeHooks, WatchesCountOnlyTheirOwnThread)
{
    std::atomic<bool> go{false}, done{false};
    std::thread other([&go, &done] {
        while (!go.load())
            std::this_thread::yield();
        std::mutex m;
        {
            const std::lock_guard<std::mutex> hold(m);
            sink = new int(3);
            delete static_cast<int*>(sink);
        }
        done = true;
    });
    stress::RealtimeWatch watch; // after the thread's start-up, which allocates on this thread
    go = true;
    while (!done.load())
        std::this_thread::yield();
    const auto cost = watch.stop();
    other.join();
    EXPECT_EQ(cost.locks, 0);
    EXPECT_EQ(cost.allocations, 0);
}

TEST(RealtimeHooks, RealtimeWatchSeesAllocations)
{
    stress::RealtimeWatch watch;
    sink = new int(1);
    delete static_cast<int*>(sink);
    auto cost = watch.stop();
    EXPECT_EQ(cost.allocations, 1);

    juce::String grown;
    for (int i = 0; i < 100; ++i)
        grown << "longer and longer ";
    juce::AudioBuffer<float> buffer(2, 4096);
    cost = watch.stop();
    EXPECT_GE(cost.allocations, 3);

    if (testsupport::mallocIsCounted())
    {
        const auto before = watch.stop().allocations;
        sink = std::malloc(32);
        std::free(sink);
        EXPECT_EQ(watch.stop().allocations, before + 1);
    }
}
} // namespace
