#pragma once

// Hands out blocks at the pace of an audio device: wait() returns when the next block of
// `block` samples at `rate` is due, counted from construction. Whatever runs beside the audio
// thread (the capture warmer) then gets the time it would have while playing live.

#include <chrono>
#include <thread>

namespace testsupport
{
class DeviceClock
{
public:
    DeviceClock(double rate, int block) : period(block / rate) {}

    void wait()
    {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(period * (double) blocks++)));
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    double period;
    long blocks = 0;
};
} // namespace testsupport
