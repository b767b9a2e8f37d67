// What channel switching costs: the worst single block while the incoming capture is brought up
// to date (against a third of the block's duration), and the average over a stretch with a
// switch every quarter second, each against the same chain not switching, block for block in one
// run.

#include "engine/ChainRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
void BM_ChannelSwitchCost(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const int block = (int) state.range(1);
    benchrig::ChainRig switching(rate, block, 1), steady(rate, block, 1);
    const int blocksPerSwitch = std::max(1, (int) (0.25 * rate / block));
    double switchingSeconds = 0.0, steadySeconds = 0.0, worst = 0.0, worstSteady = 0.0;
    long count = 0;
    int channel = 0;
    for (auto _ : state)
    {
        if (++count % blocksPerSwitch == 0)
        {
            channel = 1 - channel;
            switching.processor.change(mire::row::channel, (float) channel, false);
        }
        const double a = switching.timedBlock();
        const double b = steady.timedBlock();
        switchingSeconds += a;
        steadySeconds += b;
        worst = std::max(worst, a);
        worstSteady = std::max(worstSteady, b);
    }
    state.counters["extra_average_pct"] = 100.0 * (switchingSeconds / steadySeconds - 1.0);
    state.counters["worst_block_of_duration_pct"] = 100.0 * worst / switching.blockSeconds();
    state.counters["worst_steady_block_of_duration_pct"] = 100.0 * worstSteady / steady.blockSeconds();
    state.counters["switches"] = (double) (count / blocksPerSwitch);
}
} // namespace

BENCHMARK(BM_ChannelSwitchCost)
    ->ArgsProduct({{48000, 44100}, {64, 256}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);
