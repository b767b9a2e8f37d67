// Real-time factor of the whole processBlock at the device rates players use, with and without the
// amplifier models, each against the active model alone. The model alone runs interleaved with the
// chain, block for block in the same loop, so "ratio" (chain time / model time) is measured under
// the same load and clock as the chain; goals at 48 kHz: ratio <= 1.3 at block 256, <= 1.5 at 64.

#include "engine/ChainRig.h"
#include "engine/PluginProcessor.h"
#include "tests/support/ScaleModel.h"

#include <BinaryData.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
void chain(benchmark::State& state, bool bypassModels)
{
    const double rate = state.range(0);
    const int block = (int) state.range(1);
    const int preset = (int) state.range(2);
    benchrig::ChainRig rig(rate, block, preset);
    // Unity stand-ins keep the rest of the amplifier stage (crossfade, levels, the three cabinets)
    // running while the models' own cost drops out.
    if (bypassModels)
        for (auto& slot : rig.processor.models)
            slot = std::make_unique<testmodels::ScaleModel>(1.0);

    // The model the preset plays, as the amplifier stage runs it: 48 kHz chunks of the device block.
    const bool modern = rig.processor.parameterValue(mire::row::channel) > 0.5f;
    float gain = 0.0f;
    auto model = mire::loadAmpModel(modern ? std::string_view(BinaryData::modern_nam, BinaryData::modern_namSize)
                                           : std::string_view(BinaryData::high_nam, BinaryData::high_namSize),
                                    gain);
    std::vector<double> modelIn((size_t) block), modelOut((size_t) block);

    using clock = std::chrono::steady_clock;
    double chainSeconds = 0.0, modelSeconds = 0.0;
    for (auto _ : state)
    {
        rig.fill();
        const float* x = rig.buffer.getReadPointer(0);
        for (int i = 0; i < block; ++i)
            modelIn[(size_t) i] = (double) x[i];
        const auto t0 = clock::now();
        rig.processor.processBlock(rig.buffer, rig.midi);
        const auto t1 = clock::now();
        double* in[1] = {modelIn.data()};
        double* out[1] = {modelOut.data()};
        model->process(in, out, block);
        const auto t2 = clock::now();
        benchmark::DoNotOptimize(rig.buffer.getReadPointer(0));
        benchmark::DoNotOptimize(modelOut.data());
        const double chainTime = std::chrono::duration<double>(t1 - t0).count();
        chainSeconds += chainTime;
        modelSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(chainTime);
    }
    const double audioSeconds = (double) state.iterations() * block / rate;
    state.counters["rtf"] = audioSeconds / chainSeconds;
    state.counters["modelRtf"] = audioSeconds / modelSeconds;
    state.counters["ratio"] = chainSeconds / modelSeconds;
}

void BM_Chain(benchmark::State& state) { chain(state, false); }
void BM_ChainWithoutModels(benchmark::State& state) { chain(state, true); }

void arguments(benchmark::internal::Benchmark* b)
{
    for (const double rate : {48000.0, 44100.0})
        for (const int block : {64, 256, 1024})
            for (const int preset : {1, 3})
                b->Args({(long) rate, block, preset});
    b->Unit(benchmark::kMicrosecond)->UseManualTime();
}
} // namespace

BENCHMARK(BM_Chain)->Apply(arguments);
BENCHMARK(BM_ChainWithoutModels)->Apply(arguments);

namespace
{
// The cabinet stage alone at the call sizes of a 48 kHz device: 0 every amount at rest at zero, 1 one
// response at rest, 2 every amount moving.
void BM_Cabinets(benchmark::State& state)
{
    const int call = (int) state.range(0);
    const int mode = (int) state.range(1);
    std::vector<float> h((size_t) mire::CabinetConvolver::taps);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = (float) (std::sin(0.37 * (double) i) * std::exp(-(double) i / 400.0));
    mire::CabinetConvolver cabinets;
    for (int k = 0; k < 3; ++k)
        cabinets.setResponse(k, h.data(), (int) h.size());
    cabinets.prepare(call);
    std::vector<float> x((size_t) call), ramp((size_t) call, 0.5f);
    std::vector<double> y((size_t) call);
    for (int i = 0; i < call; ++i)
        x[(size_t) i] = (float) std::sin(0.1 * i);
    const float* ramps[3] = {ramp.data(), ramp.data(), ramp.data()};
    for (auto _ : state)
    {
        if (mode == 2)
            cabinets.addRamping(x.data(), y.data(), call, ramps);
        else
            cabinets.addSteady(x.data(), y.data(), call, {0.0f, mode == 1 ? 1.0f : 0.0f, 0.0f});
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["perSample"] = benchmark::Counter((double) state.iterations() * call,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_Cabinets)->ArgsProduct({{64, 256}, {0, 1, 2}});
