#pragma once

// Heap-allocation counting for real-time checks. Linking AllocationCounter.cpp into a test program
// replaces the global operator new/delete (every form) and, outside sanitizer builds, malloc,
// calloc, realloc and the aligned allocators, so that every allocation made by a thread is counted
// on that thread. A scope measures what happened on its own thread since it was opened:
//
//     testsupport::AllocationScope scope;
//     model.process(...);
//     EXPECT_EQ(scope.allocations(), 0);
//
// Counting is always on; it costs one thread-local increment per allocation.

namespace testsupport
{
// Allocations (not frees) made by the calling thread since it started.
long long allocationsOnThisThread();
// Allocations made by every thread since the program started.
long long allocationsOnAllThreads();
// True when malloc itself is hooked (not in sanitizer builds, where only operator new is counted).
bool mallocIsCounted();

class AllocationScope
{
public:
    AllocationScope() : startThread(allocationsOnThisThread()), startAll(allocationsOnAllThreads()) {}
    long long allocations() const { return allocationsOnThisThread() - startThread; }
    long long allocationsOnAnyThread() const { return allocationsOnAllThreads() - startAll; }

private:
    long long startThread;
    long long startAll;
};
} // namespace testsupport
