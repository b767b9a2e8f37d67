// Writes the editor renders to $TARNVEIL_SNAPSHOT_DIR for a person to look at; skipped otherwise.

#include "tools/snapshot/EditorSnapshots.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(EditorSnapshots, WritesEveryScene)
{
    const char* dir = std::getenv("TARNVEIL_SNAPSHOT_DIR");
    if (dir == nullptr || *dir == 0)
        GTEST_SKIP() << "set TARNVEIL_SNAPSHOT_DIR to write the renders";
    const auto written = snapshot::writeAll(juce::File(juce::String(dir)));
    EXPECT_EQ(written.size(), (int) snapshot::scenes().size());
}
