// The allocation hooks themselves: without this, a real-time test reporting zero allocations could
// simply be counting nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationCounter.h"

namespace
{
// Opaque to the optimiser, so that allocations cannot be elided.
void* volatile sink = nullptr;

TEST(AllocationCounter, CountsOperatorNewInEveryForm)
{
    testsupport::AllocationScope scope;
    sink = new int(1);
    // Only the allocating half of each pair counts: a delete leaves the total unchanged.
    delete static_cast<int*>(sink);
    sink = new int[4];
    delete[] static_cast<int*>(sink);
    sink = new (std::nothrow) double(2.0);
    delete static_cast<double*>(sink);
    // 64-byte alignment is more than plain operator new promises, so this type takes the aligned
    // overloads of new and delete.
    struct alignas(64) Wide
    {
        float v[16];
    };
    sink = new Wide;
    delete static_cast<Wide*>(sink);
    EXPECT_EQ(scope.allocations(), 4);
}

TEST(AllocationCounter, CountsContainersAndMalloc)
{
    testsupport::AllocationScope scope;
    std::vector<double> v(1000);
    sink = v.data();
    std::string s(100, 'x');
    sink = s.data();
    // One block for the vector's 1000 doubles and one for the string, whose 100 characters do not
    // fit its built-in small buffer.
    EXPECT_EQ(scope.allocations(), 2);
    if (!testsupport::mallocIsCounted())
        GTEST_SKIP() << "malloc is not hooked in sanitizer builds";
    sink = std::malloc(24);
    std::free(sink);
    sink = std::calloc(3, 8);
    sink = std::realloc(sink, 64);
    std::free(sink);
    // The two containers above plus malloc, calloc and realloc make five; free adds nothing.
    EXPECT_EQ(scope.allocations(), 5);
}

TEST(AllocationCounter, ScopeSeesOnlyItsOwnThread)
{
    testsupport::AllocationScope scope;
    std::thread other([] {
        for (int i = 0; i < 10; ++i)
        {
            sink = new int(i);
            delete static_cast<int*>(sink);
        }
    });
    other.join();
    // Read after join, when the other thread's ten allocations are finished; they may show only in
    // the any-thread count.
    const long long here = scope.allocations(); // std::thread may allocate its state here
    EXPECT_LE(here, 2);
    EXPECT_GE(scope.allocationsOnAnyThread(), here + 10);
}

TEST(AllocationCounter, NothingAllocatedReadsZero)
{
    // Built before the scope opens, so its own allocation stays out of the count.
    std::vector<float> buffer(256, 1.0f);
    testsupport::AllocationScope scope;
    float sum = 0.0f;
    for (float x : buffer)
        sum += x;
    EXPECT_EQ(sum, 256.0f);
    EXPECT_EQ(scope.allocations(), 0);
}
} // namespace
