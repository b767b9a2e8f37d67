// The first cycle after a (re)configuration against the steady ones, in both plug-in formats, as a
// host drives them: each iteration configures a fresh instance on this thread and plays three
// seconds of a note on a thread of its own, each cycle timed by that thread's CPU time. Reported:
// the first cycle, the largest steady one (from half a second on) and the median, in ms, and the
// first over the steady maximum (the goal: 2 at most).
//   VST3: the processor as the framework's client calls it in Ardour 7.3's order: prepared for the
//         buses as announced, then, on the audio thread in the first cycle, reset, released, its
//         buses set to one in, one out, prepared again and played.
//   LV2:  the LV2 layer's instance made and activated, then run.

#include "plugin/Lv2Instance.h"
#include "plugin/Lv2Ports.h"
#include "plugin/Vst3Processor.h"
#include "support/CycleTimes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int perSecond = (int) rate / block;
constexpr int cyclesPlayed = 3 * perSecond;

float note(int sample) { return 0.3f * std::sin(2.0f * 3.14159265f * 110.0f * (float) sample / (float) rate); }

void report(benchmark::State& state, std::vector<cycles::Figures>& runs)
{
    double first = 0.0, steady = 0.0, median = 0.0;
    for (const auto& f : runs)
    {
        first = std::max(first, f.first);
        steady += f.steadyMax / (double) runs.size();
        median += f.median / (double) runs.size();
    }
    state.counters["first_ms"] = first;
    state.counters["steady_max_ms"] = steady;
    state.counters["median_ms"] = median;
    state.counters["first_over_steady_max"] = steady > 0.0 ? first / steady : 0.0;
}

void BM_FirstCycleVst3(benchmark::State& state)
{
    std::vector<cycles::Figures> runs;
    for (auto _ : state)
    {
        Vst3Processor processor;
        juce::AudioProcessor::BusesLayout announced, strict;
        announced.inputBuses.add(juce::AudioChannelSet::mono());
        announced.outputBuses.add(juce::AudioChannelSet::stereo());
        strict.inputBuses.add(juce::AudioChannelSet::mono());
        strict.outputBuses.add(juce::AudioChannelSet::mono());
        processor.setBusesLayout(announced);
        processor.setRateAndBufferSizeDetails(rate, block);
        processor.prepareToPlay(rate, block);
        std::vector<double> times;
        times.reserve(cyclesPlayed);
        std::thread([&] {
            juce::AudioBuffer<float> buffer(1, block);
            juce::MidiBuffer midi;
            for (int c = 0; c < cyclesPlayed; ++c)
            {
                for (int i = 0; i < block; ++i)
                    buffer.setSample(0, i, note(c * block + i));
                const double start = cycles::threadMilliseconds();
                if (c == 0)
                {
                    processor.reset();
                    processor.releaseResources();
                    processor.setBusesLayout(strict);
                    processor.prepareToPlay(rate, block);
                }
                processor.processBlock(buffer, midi);
                times.push_back(cycles::threadMilliseconds() - start);
            }
        }).join();
        runs.push_back(cycles::figuresOf(times, perSecond));
    }
    report(state, runs);
}
BENCHMARK(BM_FirstCycleVst3)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstCycleLv2(benchmark::State& state)
{
    std::vector<std::string> names;
    LV2_URID_Map map{&names, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& known = *static_cast<std::vector<std::string>*>(h);
                         for (size_t i = 0; i < known.size(); ++i)
                             if (known[i] == uri)
                                 return (LV2_URID) i + 1;
                         known.emplace_back(uri);
                         return (LV2_URID) known.size();
                     }};
    std::vector<cycles::Figures> runs;
    for (auto _ : state)
    {
        std::vector<float> in((size_t) block), left((size_t) block), right((size_t) block);
        std::vector<float> controls((size_t) mire::numParameters);
        lv2host::Instance instance(rate, block, map, TARNVEIL_LV2URI);
        instance.connect(lv2port::audioIn, in.data());
        instance.connect(lv2port::audioOutLeft, left.data());
        instance.connect(lv2port::audioOutRight, right.data());
        for (int r = 0; r < mire::numParameters; ++r)
        {
            controls[(size_t) r] = lv2port::toPort(r, mire::defaultValue(r));
            instance.connect(lv2port::forRow(r), &controls[(size_t) r]);
        }
        instance.activate();
        std::vector<double> times;
        times.reserve(cyclesPlayed);
        std::thread([&] {
            for (int c = 0; c < cyclesPlayed; ++c)
            {
                for (int i = 0; i < block; ++i)
                    in[(size_t) i] = note(c * block + i);
                const double start = cycles::threadMilliseconds();
                instance.run((uint32_t) block);
                times.push_back(cycles::threadMilliseconds() - start);
            }
        }).join();
        instance.deactivate();
        runs.push_back(cycles::figuresOf(times, perSecond));
    }
    report(state, runs);
}
BENCHMARK(BM_FirstCycleLv2)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
