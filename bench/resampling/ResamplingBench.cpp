// Cost of the resampling round trip (outer -> 48 kHz -> outer) with an
// identity callback, against a plain copy of the same block measured in the
// same run. Counters: rtf = seconds of audio processed per second of wall
// time, vsCopy = the round trip's time per block over the copy loop's.

#include "resampling/ResamplingContainer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
std::vector<double> noise(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    std::uint32_t s = 1;
    for (auto& v : x)
    {
        s = 1664525u * s + 1013904223u;
        v = static_cast<double>(s) / 4294967296.0 - 0.5;
    }
    return x;
}

// Copy loop of the same shape as an identity pass: the floor any wrapper adds to.
void copyBlock(const double* in, double* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = in[i];
}

double copySecondsPerBlock(int n)
{
    auto in = noise(n);
    std::vector<double> out(static_cast<std::size_t>(n));
    const int reps = 200000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
    {
        benchmark::DoNotOptimize(in.data());
        copyBlock(in.data(), out.data(), n);
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / reps;
}

void copyReference(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto in = noise(n);
    std::vector<double> out(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(in.data());
        copyBlock(in.data(), out.data(), n);
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(n) / 44100.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    // (rtf of the copy loop at 44.1 kHz, for scale)
}

void roundTrip(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    dsp::ResamplingContainer<double, 1, 12, 1> container(48000.0);
    container.Reset(rate, n);
    auto in = noise(n);
    std::vector<double> out(static_cast<std::size_t>(n));
    double* ip = in.data();
    double* op = out.data();
    const std::function<void(double**, double**, int)> identity = [](double** i, double** o, int count) {
        copyBlock(i[0], o[0], count);
    };
    const double copySeconds = copySecondsPerBlock(n);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        container.ProcessBlock(&ip, &op, n, identity);
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["rtf"] = static_cast<double>(n) / rate * iterations / seconds;
    state.counters["vsCopy"] = seconds / iterations / copySeconds;
}
} // namespace

BENCHMARK(copyReference)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(roundTrip)->ArgsProduct({{64, 256, 1024}, {44100, 96000}})->ArgNames({"block", "rate"});
