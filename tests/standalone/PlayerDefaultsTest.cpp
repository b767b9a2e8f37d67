/*
 * Checks how a default buffer size is picked from an offered list, the second argument being the
 * answer when no listed size reaches 128, as with an empty list.
 */
#include "standalone/PlayerDefaults.h"

#include <gtest/gtest.h>

namespace
{
TEST(PlayerDefaults, BlockOf256WhereOfferedElseTheSmallestFrom128)
{
    // The framework's ALSA list: 16 to 512 in steps, then coarser.
    EXPECT_EQ(standalone::preferredBufferSize({16, 32, 64, 96, 128, 160, 192, 224, 256, 512}, 512), 256);
    EXPECT_EQ(standalone::preferredBufferSize({64, 144, 288, 576}, 576), 144);
    EXPECT_EQ(standalone::preferredBufferSize({512, 1024, 2048}, 1024), 512);
    EXPECT_EQ(standalone::preferredBufferSize({32, 64}, 64), 64);
    EXPECT_EQ(standalone::preferredBufferSize({}, 480), 480);
}
} // namespace
