// Real-time factor of the whole processBlock at the device rates players use, with and without the
// amplifier models, so the chain's own cost can be read against the models' cost in one run.

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Stands in for a capture so the rest of the amplifier stage (crossfade, levels, the three
// cabinets) still runs while the model's own cost drops out.
class IdentityModel final : public nam::DSP
{
public:
    IdentityModel() : nam::DSP(1, 1, 48000.0) {}
    void process(double** input, double** output, int n) override { std::copy(input[0], input[0] + n, output[0]); }
    nam::ModelInfo GetInfo() const override { return {}; }

protected:
    void prepare(int) override {}
    void processBlock(const double* const*, double* const*, int) override {}
};

struct Rig
{
    explicit Rig(double rate, int block, int preset, bool bypassModels)
        : buffer(2, block)
    {
        processor.setCurrentProgram(preset - 1);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::mono());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        processor.setBusesLayout(layout);
        processor.prepareToPlay(rate, block);
        if (bypassModels)
        {
            processor.models[0] = std::make_unique<IdentityModel>();
            processor.models[1] = std::make_unique<IdentityModel>();
        }
        phase = 0.0;
        this->rate = rate;
    }

    void fill()
    {
        auto* x = buffer.getWritePointer(0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            x[i] = (float) (0.3 * std::sin(phase) * std::exp(-std::fmod(phase, 6283.0) * 1e-4));
            phase += 2.0 * 3.141592653589793 * 110.0 / rate;
        }
    }

    MirelithProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double phase = 0.0, rate = 48000.0;
};

void chain(benchmark::State& state, bool bypassModels)
{
    const double rate = state.range(0);
    const int block = (int) state.range(1);
    const int preset = (int) state.range(2);
    Rig rig(rate, block, preset, bypassModels);
    for (auto _ : state)
    {
        rig.fill();
        rig.processor.processBlock(rig.buffer, rig.midi);
        benchmark::DoNotOptimize(rig.buffer.getReadPointer(0));
    }
    const double audioSeconds = (double) state.iterations() * block / rate;
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void BM_Chain(benchmark::State& state) { chain(state, false); }
void BM_ChainWithoutModels(benchmark::State& state) { chain(state, true); }

void arguments(benchmark::internal::Benchmark* b)
{
    for (const double rate : {48000.0, 44100.0})
        for (const int block : {64, 256, 1024})
            for (const int preset : {1, 3})
                b->Args({(long) rate, block, preset});
    b->Unit(benchmark::kMicrosecond);
}
} // namespace

BENCHMARK(BM_Chain)->Apply(arguments);
BENCHMARK(BM_ChainWithoutModels)->Apply(arguments);
