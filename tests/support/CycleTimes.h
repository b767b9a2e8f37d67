#pragma once

// Figures of a run of audio cycles, each timed by the CPU time of the thread that ran it (a loaded
// machine's other threads do not count): the first one against the steady ones of the same run.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace cycles
{
// The calling thread's own time on a CPU, in milliseconds.
inline double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec * 1.0e-6;
}

struct Figures
{
    double first = 0.0;     // the first cycle after the configuration
    double steadyMax = 0.0; // the largest from half a second on
    double median = 0.0;    // of all but the first
};

// `times` is every cycle of a run of a few seconds, `perSecond` cycles a second. From half a
// second on the cycles count as steady: the first few after the first still warm up.
inline Figures figuresOf(const std::vector<double>& times, int perSecond)
{
    Figures f;
    const auto from = (size_t) std::max(1, perSecond / 2);
    if (times.size() <= from + 1)
        return f;
    f.first = times.front();
    f.steadyMax = *std::max_element(times.begin() + (long) from, times.end());
    auto rest = std::vector<double>(times.begin() + 1, times.end());
    std::nth_element(rest.begin(), rest.begin() + (long) rest.size() / 2, rest.end());
    f.median = rest[rest.size() / 2];
    return f;
}

// Runs `measure` (a fresh configuration and its cycles' times) until its first cycle costs at most
// twice the steady maximum, `attempts` times at most: a loaded machine can spoil a run, a fault
// spoils every one. Returns the figures of the last run, each run's printed.
template <typename Measure>
Figures firstCycleWithin(Measure&& measure, int perSecond, int attempts = 5)
{
    Figures f;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        f = figuresOf(measure(), perSecond);
        std::printf("[   INFO   ] first cycle %.3f ms, steady maximum %.3f ms, median %.3f ms\n", f.first, f.steadyMax,
                    f.median);
        if (f.first <= 2.0 * f.steadyMax)
            break;
    }
    return f;
}
} // namespace cycles
