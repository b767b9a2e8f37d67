// Single-thread speed of the model engine on the conformance models and the embedded ones, at the
// block sizes the processor uses, once per kernel set this machine runs (nam/kernels.h; the last
// argument is the set: 0 baseline, 1 avx2, 2 avx512; a native build has its one set). Each figure
// is printed as a real-time factor ("xRT": seconds of 48 kHz audio per second of computing) and as
// a fraction of the peak fused multiply-add rate at the same set's vector width ("peak", measured
// by BM_PeakMultiplyAdd with that set's own loop in the same run), so results compare across
// machines and sets.
//
// Targets on the development machine (AMD EPYC): with its widest set, 8-channel A2 >= 40x at
// blocks of 64 and 256, its 3-channel submodel >= 120x, the classic standard WaveNet >= 12x; the
// baseline set >= 25x for the 8-channel A2. Every set this machine runs (avx2 on an AVX-512 machine
// too) reaches >= 0.70 of its peak on the 8-channel A2 at blocks of 64 and 256. A portable build's
// widest set runs at >= 0.95 of a native build's speed (compare the two binaries' BM_Model figures,
// run alternately). On a machine other programs share, pin the run to one core (taskset -c N) and
// compare figures from runs whose real time stays near their CPU time: a core shared in time keeps
// the peak loop's registers but not the model's caches, so the shares of peak drop.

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
#include "nam/kernels.h"

namespace
{
namespace kernels = nam::kernels;

// Thread CPU time: the figures should not depend on what else the machine is running.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct PeakState
{
    float v[kernels::peakStateFloats];
    PeakState() { std::fill(std::begin(v), std::end(v), 1.0f); }
};

// Multiply-adds per second at the set's vector width; measured once per set and run, on first use.
double peakRate(const kernels::Set& set)
{
    static double rates[3] = {};
    double& rate = rates[static_cast<std::size_t>(set.path)];
    if (rate > 0.0)
        return rate;
    PeakState state;
    set.peakMultiplyAdds(1 << 20, state.v); // warm-up: clock ramp and page-in
    for (int r = 0; r < 5; ++r)
    {
        const double t0 = cpuSeconds();
        const double macs = set.peakMultiplyAdds(1 << 23, state.v);
        rate = std::max(rate, macs / (cpuSeconds() - t0));
    }
    benchmark::DoNotOptimize(state.v);
    return rate;
}

const kernels::Set& setOf(const benchmark::State& state, std::size_t arg)
{
    const auto path = static_cast<kernels::Path>(state.range(arg));
    kernels::use(path); // the models built from now on use it
    return kernels::get(path);
}

void BM_PeakMultiplyAdd(benchmark::State& state)
{
    const kernels::Set& set = setOf(state, 0u);
    PeakState acc;
    double macs = 0.0;
    for (auto _ : state)
        macs += set.peakMultiplyAdds(1 << 16, acc.v);
    benchmark::DoNotOptimize(acc.v);
    state.counters["GMACs"] = benchmark::Counter(macs * 1e-9, benchmark::Counter::kIsRate);
    state.counters["width"] = set.width;
    state.SetLabel(std::string(set.name) + ", best of 5: " + std::to_string(peakRate(set) * 1e-9) + " GMAC/s");
}

void setArgs(benchmark::internal::Benchmark* b)
{
    for (kernels::Path p : kernels::runnable())
        b->Arg(static_cast<int>(p));
}
BENCHMARK(BM_PeakMultiplyAdd)->Apply(setArgs)->Unit(benchmark::kMillisecond);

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
    const kernels::Set& set = setOf(state, 2u);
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

    const double peak = peakRate(set);
    // On a shared machine the best-of-5 peak can come from a quieter moment than the model's run;
    // a peak loop of the block's multiply-adds after every block gives a peak under the same load.
    PeakState acc;
    const long long peakIterations = std::max(1LL, static_cast<long long>(macs * block / (12 * set.width)));
    long long samples = 0;
    double seconds = 0.0, peakSeconds = 0.0, peakMacs = 0.0;
    for (auto _ : state)
    {
        const double t0 = cpuSeconds();
        model->process(&ip, &op, block);
        benchmark::DoNotOptimize(out.data());
        const double t1 = cpuSeconds();
        peakMacs += set.peakMultiplyAdds(peakIterations, acc.v);
        peakSeconds += cpuSeconds() - t1;
        seconds += t1 - t0;
        samples += block;
    }
    benchmark::DoNotOptimize(acc.v);
    state.SetLabel(std::string(c.label) + ", " + set.name);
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
            for (kernels::Path p : kernels::runnable())
                b->Args({m, block, static_cast<int>(p)});
}
BENCHMARK(BM_Model)->Apply(modelArgs)->Unit(benchmark::kMicrosecond);
} // namespace
