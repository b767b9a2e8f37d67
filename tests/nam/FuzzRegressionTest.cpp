// Replays the loader fuzz target's seeds and every crash it ever found (tests/fuzz/nam) through the
// same harness, in the normal test run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/nam/LoaderHarness.h"

namespace
{
namespace fs = std::filesystem;

// Lists the regular files directly inside one fuzz folder, skipping names that start with a dot,
// and each test passes the listed files to replay, which hands their bytes to the harness. A
// folder that does not exist gives an empty list.
std::vector<fs::path> files(const char* folder)
{
    std::vector<fs::path> list;
#ifdef TARNVEIL_SOURCE_DIR
    const fs::path dir = fs::path(TARNVEIL_SOURCE_DIR) / "tests/fuzz/nam" / folder;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                list.push_back(e.path());
#else
    (void)folder;
#endif
    // Directory iteration has no defined order, so sorting makes the replay order repeatable.
    std::sort(list.begin(), list.end());
    return list;
}

namfuzz::Outcome replay(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return namfuzz::runLoaderCase(bytes.data(), bytes.size());
}

TEST(FuzzCorpus, SeedsLoadAndRunOrAreRefused)
{
    const auto seeds = files("corpus");
    if (seeds.empty())
        GTEST_SKIP() << "fuzz corpus not found";
    for (const auto& p : seeds)
    {
        // The file name carries the expectation: a seed whose name starts with "broken" must be
        // refused, and any other must load and run.
        const bool broken = p.filename().string().rfind("broken", 0) == 0;
        EXPECT_EQ(replay(p), broken ? namfuzz::Outcome::Refused : namfuzz::Outcome::Ran) << p;
    }
}

TEST(FuzzRegressions, EveryRecordedCrashIsHandled)
{
    // Either outcome is accepted here, since only an escaping exception or a crash counts as a
    // failure.
    for (const auto& p : files("regressions"))
        EXPECT_NO_THROW(replay(p)) << p;
}
} // namespace
