#pragma once

// What one stretch of audio-thread code cost in the currency the audio thread may not spend:
// heap allocations and locks, both counted on the calling thread only.

#include "stress/LockCounter.h"
#include "support/AllocationCounter.h"

namespace stress
{
struct RealtimeCost
{
    long long allocations = 0;
    long locks = 0;
};

class RealtimeWatch
{
public:
    RealtimeCost stop() noexcept
    {
        // Read the allocations first: nothing after the measured code may count.
        const long long allocations = scope.allocations();
        return {allocations, locks.count()};
    }

private:
    testsupport::AllocationScope scope;
    LockWatch locks;
};
} // namespace stress
