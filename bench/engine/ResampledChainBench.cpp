// The whole chain at a resampled device rate against the same chain at 48 kHz, measured block for
// block in turn in one run, so the ratio of their costs per second of audio does not depend on
// what else the machine is doing.

#include "engine/ChainRig.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ResampledChainRatio(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const int block = (int) state.range(1);
    benchrig::ChainRig reference(48000.0, block, 1), resampled(rate, block, 1);
    double referenceSeconds = 0.0, resampledSeconds = 0.0;
    for (auto _ : state)
    {
        referenceSeconds += reference.timedBlock();
        resampledSeconds += resampled.timedBlock();
    }
    const double n = (double) state.iterations();
    // Cost per second of audio at each rate.
    const double referenceCost = referenceSeconds / (n * reference.blockSeconds());
    const double resampledCost = resampledSeconds / (n * resampled.blockSeconds());
    state.counters["ratio"] = resampledCost / referenceCost;
    state.counters["rtf48"] = 1.0 / referenceCost;
    state.counters["rtf"] = 1.0 / resampledCost;
}
} // namespace

BENCHMARK(BM_ResampledChainRatio)
    ->ArgsProduct({{44100, 88200, 96000}, {64, 256}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
