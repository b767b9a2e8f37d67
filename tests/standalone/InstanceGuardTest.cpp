/*
 * Sets guards against each other within one process: the first takes the lock, a later one is
 * refused and can only call the holder, whose callback runs when answerCalls() handles what is
 * waiting. The lock's place follows XDG_RUNTIME_DIR, which belongs to the whole process, so the
 * fixture points it at a temporary folder and puts it back afterwards.
 */
#include "standalone/InstanceGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Each test gets a runtime folder of its own, as each user session has.
class InstanceGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        // Copied, because the setenv below may invalidate the pointer from getenv.
        saved = previous != nullptr ? previous : "";
        // Tells an unset variable from an empty one, which the saved string alone cannot.
        hadValue = previous != nullptr;
        // This only picks an unused name; the folder itself is made on the next line.
        runtime = juce::File::createTempFile("tarnveil-guard");
        ASSERT_TRUE(runtime.createDirectory());
        setenv("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        if (hadValue)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        runtime.deleteRecursively();
    }

    juce::File runtime;
    std::string saved;
    bool hadValue = false;
};

TEST_F(InstanceGuardTest, SecondInstanceFindsTheFirstAndCallsItOnce)
{
    // Declared before the guard, whose callback refers to it, so that it outlives the guard.
    int calls = 0;
    standalone::InstanceGuard first([&calls] { ++calls; });
    ASSERT_TRUE(first.held());
    EXPECT_EQ(standalone::InstanceGuard::folder(), runtime.getChildFile("TARNVEIL"));

    standalone::InstanceGuard second([] {});
    EXPECT_FALSE(second.held());
    // Being refused the lock is not a call in itself: nothing is waiting yet.
    first.answerCalls();
    EXPECT_EQ(calls, 0);

    EXPECT_TRUE(second.callRunningInstance());
    EXPECT_TRUE(second.callRunningInstance());
    first.answerCalls(); // two calls waiting: the window comes to the front once
    EXPECT_EQ(calls, 1);
    // The earlier answer used up both calls, so the count stays at one.
    first.answerCalls();
    EXPECT_EQ(calls, 1);
}

TEST_F(InstanceGuardTest, LockIsFreeAgainOnceTheInstanceHasGone)
{
    {
        // The inner scope ends this guard's life before the next one tries for the lock.
        standalone::InstanceGuard first([] {});
        ASSERT_TRUE(first.held());
    }
    int calls = 0;
    standalone::InstanceGuard next([&calls] { ++calls; });
    EXPECT_TRUE(next.held());
    standalone::InstanceGuard caller([] {});
    EXPECT_FALSE(caller.held());
    EXPECT_TRUE(caller.callRunningInstance());
    next.answerCalls();
    EXPECT_EQ(calls, 1);
}

// An instance that crashed leaves its socket file; the lock went with the process.
TEST_F(InstanceGuardTest, SocketLeftByACrashIsReplaced)
{
    // The folder is made by hand, since no guard has run in this fresh runtime folder; a plain
    // text file takes the place of the dead socket.
    const auto folder = standalone::InstanceGuard::folder();
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("instance.socket").replaceWithText("left behind"));

    int calls = 0;
    standalone::InstanceGuard first([&calls] { ++calls; });
    ASSERT_TRUE(first.held());
    standalone::InstanceGuard second([] {});
    EXPECT_TRUE(second.callRunningInstance());
    first.answerCalls();
    EXPECT_EQ(calls, 1);
}

// Without a runtime folder the home folder's cache holds the lock.
TEST_F(InstanceGuardTest, HomeCacheWithoutARuntimeFolder)
{
    // TearDown restores the variable.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(standalone::InstanceGuard::folder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache/TARNVEIL"));
}
} // namespace
