#include "standalone/PaceWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using standalone::PaceWatch;
using Verdict = PaceWatch::Verdict;

// One device's life as the watch sees it at each refresh: milliseconds since the start, samples
// asked for so far, and what the watch must say. 48 kHz, windows of 500 ms.
struct Reading
{
    std::uint32_t ms;
    std::uint64_t samples;
    Verdict verdict;
};
struct Life
{
    const char* name;
    std::vector<Reading> readings;
};

void PrintTo(const Life& life, std::ostream* os) { *os << life.name; }

class PaceWatchLife : public ::testing::TestWithParam<Life>
{
};

TEST_P(PaceWatchLife, JudgesEachRefresh)
{
    PaceWatch watch;
    watch.restart(48000.0, 0, 1000);
    for (const auto& r : GetParam().readings)
        EXPECT_EQ(watch.check(r.samples, 1000 + r.ms), r.verdict) << "at " << r.ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaceWatchLife,
    ::testing::Values(
        // Real time in blocks of 256: 14400 samples every 300 ms.
        Life{"real time", {{300, 14400, Verdict::settling}, {600, 28800, Verdict::steady}, {900, 43200, Verdict::steady},
                           {1200, 57600, Verdict::steady}}},
        // A late refresh and a device catching up on its buffer in a burst: twice real time.
        Life{"catching up", {{300, 0, Verdict::settling}, {600, 57600, Verdict::steady}}},
        // A dead server's stream taking blocks as fast as they come: 50 times real time.
        Life{"runaway", {{300, 720000, Verdict::settling}, {600, 1440000, Verdict::tooFast}}},
        // Four times real time plus the slack is still allowed; beyond it is not.
        Life{"just within", {{600, 4 * 28800 + 16384, Verdict::steady}}},
        Life{"just beyond", {{600, 4 * 28800 + 16385, Verdict::tooFast}}},
        // Runs, then no block for 1.5 s: silent. A quiet gap shorter than that is not.
        Life{"stops", {{300, 14400, Verdict::settling}, {600, 28800, Verdict::steady}, {1500, 28800, Verdict::steady},
                       {2099, 28800, Verdict::steady}, {2100, 28800, Verdict::silent}}},
        // Never a block: silent, and never steady before.
        Life{"never starts", {{600, 0, Verdict::settling}, {1200, 0, Verdict::settling}, {1500, 0, Verdict::silent}}}));

TEST(PaceWatch, SteadyTimeCountsWholeWindowsAndRestartsWithTheDevice)
{
    PaceWatch watch;
    watch.restart(44100.0, 5000, 0);
    EXPECT_EQ(watch.check(5000 + 13230, 300), Verdict::settling);
    EXPECT_EQ(watch.steadyMs(), 0u);
    EXPECT_EQ(watch.check(5000 + 26460, 600), Verdict::steady);
    EXPECT_EQ(watch.steadyMs(), 600u);
    EXPECT_EQ(watch.check(5000 + 52920, 1200), Verdict::steady);
    EXPECT_EQ(watch.steadyMs(), 1200u);

    // A restart at a running count (the player's total goes on across devices) starts afresh.
    watch.restart(96000.0, 1000000, 5000);
    EXPECT_EQ(watch.steadyMs(), 0u);
    EXPECT_EQ(watch.check(1000000 + 57600, 5600), Verdict::steady);
    EXPECT_EQ(watch.steadyMs(), 600u);
}
} // namespace
