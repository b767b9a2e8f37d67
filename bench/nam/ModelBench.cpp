// Single-thread speed of the model engine on the conformance models and the embedded ones, at the
// block sizes the processor uses. Each figure is printed as a real-time factor ("xRT": seconds of
// 48 kHz audio per second of computing) and as a fraction of the peak fused multiply-add rate
// measured by BM_PeakMultiplyAdd in the same run ("peak"), so results compare across machines.
//
// Targets on the development machine (AMD EPYC, -march=native): 8-channel A2 >= 40x at blocks of
// 64 and 256, its 3-channel submodel >= 120x, the classic standard WaveNet >= 12x; a portable
// (x86-64-v2) build >= 25x for the 8-channel A2.

#include <benchmark/benchmark.h>

#include <algorithm>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/container.h"
#include "nam/get_dsp.h"
#include "nam/simd.h"

namespace
{
using nam::simd::vfloat;

// Thread CPU time: the figures should not depend on what else the machine is running.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Independent accumulators, enough to cover the FMA latency on every current x86 core.
constexpr int peakChains = 12;

// The accumulators live in registers for the whole loop (copied in and out once); a * x + b with
// a != 1 has no closed form the compiler could substitute.
double peakLoop(long long iterations, vfloat* state)
{
    const vfloat a = nam::simd::splat(0.999999f), b = nam::simd::splat(1e-7f);
    vfloat acc[peakChains];
    for (int c = 0; c < peakChains; ++c)
        acc[c] = state[c];
    for (long long i = 0; i < iterations; ++i)
        for (int c = 0; c < peakChains; ++c)
            acc[c] = acc[c] * a + b;
    for (int c = 0; c < peakChains; ++c)
        state[c] = acc[c];
    return static_cast<double>(iterations) * peakChains * nam::simd::width;
}

// Multiply-adds per second at the engine's vector width; measured once per run, on first use.
double peakRate()
{
    static const double rate = [] {
        vfloat acc[peakChains];
        for (auto& v : acc)
            v = nam::simd::splat(1.0f);
        peakLoop(1 << 20, acc); // warm-up: clock ramp and page-in
        double best = 0.0;
        for (int r = 0; r < 5; ++r)
        {
            const double t0 = cpuSeconds();
            const double macs = peakLoop(1 << 23, acc);
            const double s = cpuSeconds() - t0;
            best = std::max(best, macs / s);
        }
        benchmark::DoNotOptimize(acc);
        return best;
    }();
    return rate;
}

void BM_PeakMultiplyAdd(benchmark::State& state)
{
    vfloat acc[peakChains];
    for (auto& v : acc)
        v = nam::simd::splat(1.0f);
    double macs = 0.0;
    for (auto _ : state)
        macs += peakLoop(1 << 16, acc);
    benchmark::DoNotOptimize(acc);
    state.counters["GMACs"] = benchmark::Counter(macs * 1e-9, benchmark::Counter::kIsRate);
    state.counters["width"] = nam::simd::width;
    state.SetLabel("best of 5: " + std::to_string(peakRate() * 1e-9) + " GMAC/s");
}
BENCHMARK(BM_PeakMultiplyAdd)->Unit(benchmark::kMillisecond);

struct ModelCase
{
    const char* label;
    std::string path;
    double size; // < 0: default submodel
};

std::string sharedDir()
{
#ifdef TARNVEIL_SHARED_DIR
    return TARNVEIL_SHARED_DIR;
#else
    return "../shared";
#endif
}

std::string sourceDir()
{
#ifdef TARNVEIL_SOURCE_DIR
    return TARNVEIL_SOURCE_DIR;
#else
    return ".";
#endif
}

const std::vector<ModelCase>& cases()
{
    static const std::vector<ModelCase> list = {
        {"A2 8ch", sharedDir() + "/nam-conformance/A2.nam", -1.0},
        {"A2 3ch", sharedDir() + "/nam-conformance/A2.nam", 0.25},
        {"standard WaveNet", sharedDir() + "/nam-conformance/wavenet_a1_standard.nam", -1.0},
        {"high.nam", sourceDir() + "/resources/high.nam", -1.0},
        {"LSTM", sharedDir() + "/nam-conformance/lstm.nam", -1.0},
    };
    return list;
}

void BM_Model(benchmark::State& state)
{
    const ModelCase& c = cases()[static_cast<size_t>(state.range(0))];
    const int block = static_cast<int>(state.range(1));
    std::ifstream file(c.path);
    if (!file)
    {
        state.SkipWithError(("model not found: " + c.path).c_str());
        return;
    }
    auto model = nam::get_dsp(nlohmann::json::parse(file), nam::DspLoadOptions{false});
    model->Reset(48000.0, block);
    if (c.size >= 0.0)
        if (auto* container = dynamic_cast<nam::container::SlimmableContainer*>(model.get()))
            container->SetSlimmableSize(c.size);
    const double macs = static_cast<double>(model->GetInfo().multiplyAdds);

    std::vector<double> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
    unsigned s = 1;
    for (auto& x : in)
    {
        s = 1664525u * s + 1013904223u;
        x = 0.3 * (s / 4294967296.0 - 0.5);
    }
    double* ip = in.data();
    double* op = out.data();
    // Settle caches and histories before timing.
    for (int i = 0; i < 48000 / block + 1; ++i)
        model->process(&ip, &op, block);

    const double peak = peakRate();
    // On a shared machine the best-of-5 peak can come from a quieter moment than the model's run;
    // a peak loop of the block's multiply-adds after every block gives a peak under the same load.
    vfloat acc[peakChains];
    for (auto& v : acc)
        v = nam::simd::splat(1.0f);
    const long long peakIterations =
        std::max(1LL, static_cast<long long>(macs * block / (peakChains * nam::simd::width)));
    long long samples = 0;
    double seconds = 0.0, peakSeconds = 0.0, peakMacs = 0.0;
    for (auto _ : state)
    {
        const double t0 = cpuSeconds();
        model->process(&ip, &op, block);
        benchmark::DoNotOptimize(out.data());
        const double t1 = cpuSeconds();
        peakMacs += peakLoop(peakIterations, acc);
        peakSeconds += cpuSeconds() - t1;
        seconds += t1 - t0;
        samples += block;
    }
    benchmark::DoNotOptimize(acc);
    state.SetLabel(c.label);
    state.counters["xRT"] = static_cast<double>(samples) / 48000.0 / seconds;
    state.counters["peak"] = static_cast<double>(samples) * macs / seconds / peak; // fraction of the FMA peak
    // The same fraction against the peak loop run between the blocks.
    state.counters["peakAlongside"] = static_cast<double>(samples) * macs / seconds / (peakMacs / peakSeconds);
    state.counters["MACs"] = macs;
}

void modelArgs(benchmark::internal::Benchmark* b)
{
    for (int m = 0; m < static_cast<int>(cases().size()); ++m)
        for (int block : {64, 256, 2048})
            b->Args({m, block});
}
BENCHMARK(BM_Model)->Apply(modelArgs)->Unit(benchmark::kMicrosecond);
} // namespace
