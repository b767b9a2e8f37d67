// The editor's recurring costs: one refresh tick (tuner off and on) and one full paint of the editor
// at 1.0x and 1.5x, laid from the still images as a running editor paints. References in the same
// run: the pitch detection alone for the tuner tick; for the paint, painting every step afresh (as
// the editor did before it kept images), the paints that must remake images first (after a resize,
// after a click on a key), and drawing just the two photographs.

#include "editor/Panel.h"
#include "editor/PluginEditor.h"
#include "engine/PitchDetector.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// JUCE wants its message manager for components and timers; one for the whole run, never shut down:
// shutting it down among the exit handlers corrupted the heap as the process ended.
juce::ScopedJuceInitialiser_GUI& gui()
{
    static auto* instance = new juce::ScopedJuceInitialiser_GUI;
    return *instance;
}

struct Rig
{
    Rig() : editor(std::make_unique<MirelithEditor>(processor))
    {
        processor.prepareToPlay(48000.0, 512);
        processor.outputLevel = 0.3f;
        processor.inputLevel = 0.4f;
    }
    ~Rig()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // What the audio thread hands the tuner between two ticks at 48 kHz: 2000 samples of 110 Hz.
    void queueTone()
    {
        const auto scope = processor.tunerFifo.write(2000);
        const auto put = [this](int start, int n) {
            for (int i = 0; i < n; ++i, ++sample)
                processor.tunerRing[(size_t) (start + i)] =
                    0.4f * (float) std::sin(juce::MathConstants<double>::twoPi * 110.0 * (double) sample / 48000.0);
        };
        put(scope.startIndex1, scope.blockSize1);
        put(scope.startIndex2, scope.blockSize2);
    }

    MirelithProcessor processor;
    std::unique_ptr<MirelithEditor> editor;
    long sample = 0;
};

void TickTunerOff(benchmark::State& state)
{
    gui();
    Rig rig;
    auto& panel = *rig.editor->panel;
    float level = 0.0f;
    for (auto _ : state)
    {
        // A moving output keeps the glow (and its head repaint) busy, as while playing.
        level = level > 0.5f ? 0.0f : level + 0.05f;
        rig.processor.outputLevel = level;
        panel.timerCallback();
    }
}
BENCHMARK(TickTunerOff)->Unit(benchmark::kMicrosecond);

void TickTunerOn(benchmark::State& state)
{
    gui();
    Rig rig;
    rig.processor.change(mire::row::tuner, 1.0f, false);
    auto& panel = *rig.editor->panel;
    for (int i = 0; i < 4; ++i)
    {
        rig.queueTone();
        panel.timerCallback();
    }
    for (auto _ : state)
    {
        rig.queueTone();
        panel.timerCallback();
    }
    state.counters["shownHz"] = panel.shownFrequency;
}
BENCHMARK(TickTunerOn)->Unit(benchmark::kMicrosecond);

void ReferencePitchDetectionAlone(benchmark::State& state)
{
    std::vector<float> window(4096);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = 0.4f * (float) std::sin(juce::MathConstants<double>::twoPi * 110.0 * (double) i / 48000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(mire::detectPitch(window, 48000.0));
}
BENCHMARK(ReferencePitchDetectionAlone)->Unit(benchmark::kMicrosecond);

// Argument: the editor's width, 1200 (1.0x) or 1800 (1.5x).
void paintEditor(benchmark::State& state, bool cached)
{
    gui();
    Rig rig;
    const int width = (int) state.range(0), height = width == 1200 ? 726 : 1089;
    rig.editor->setSize(width, height);
    rig.editor->panel->timerCallback();
    rig.editor->panel->cacheStill = cached;
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        rig.editor->paintEntireComponent(g, true);
    }
}

void PaintEditor(benchmark::State& state) { paintEditor(state, true); }
BENCHMARK(PaintEditor)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond);

void ReferencePaintEditorAfresh(benchmark::State& state) { paintEditor(state, false); }
BENCHMARK(ReferencePaintEditorAfresh)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond);

// The first paint after a resize: the still images are made again, then laid.
void PaintEditorAtANewSize(benchmark::State& state)
{
    gui();
    Rig rig;
    const int width = (int) state.range(0), height = width == 1200 ? 726 : 1089;
    rig.editor->panel->timerCallback();
    juce::Image image(juce::Image::ARGB, width, height, true);
    bool nudge = false;
    for (auto _ : state)
    {
        // One pixel narrower every other time: a new scale each paint, as while dragging the corner.
        nudge = !nudge;
        rig.editor->setSize(width - (nudge ? 1 : 0), height);
        juce::Graphics g(image);
        rig.editor->paintEntireComponent(g, true);
    }
}
BENCHMARK(PaintEditorAtANewSize)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond);

// The paint after a click on a key: the held image is made again, then laid.
void PaintEditorAfterAKey(benchmark::State& state)
{
    gui();
    Rig rig;
    const int width = (int) state.range(0), height = width == 1200 ? 726 : 1089;
    rig.editor->setSize(width, height);
    rig.editor->panel->timerCallback();
    juce::Image image(juce::Image::ARGB, width, height, true);
    bool midi = false;
    for (auto _ : state)
    {
        midi = !midi;
        rig.processor.change(mire::row::midi, midi ? 1.0f : 0.0f, false);
        juce::Graphics g(image);
        rig.editor->paintEntireComponent(g, true);
    }
}
BENCHMARK(PaintEditorAfterAKey)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond);

// What a running editor paints on most ticks: only the display strip, clipped as the framework does.
void PaintDisplayStripOnly(benchmark::State& state)
{
    gui();
    Rig rig;
    const int width = (int) state.range(0), height = width == 1200 ? 726 : 1089;
    rig.editor->setSize(width, height);
    const auto strip = rig.editor->panel->getBoundsInParent().getIntersection(
        rackui::displayStrip.transformedBy(rig.editor->panel->getTransform()));
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(strip);
        rig.editor->paintEntireComponent(g, true);
    }
}
BENCHMARK(PaintDisplayStripOnly)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond);

void ReferencePhotographsAlone(benchmark::State& state)
{
    gui();
    Rig rig;
    const int width = (int) state.range(0), height = width == 1200 ? 726 : 1089;
    const float scale = (float) width / 1200.0f;
    const auto& panel = *rig.editor->panel;
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(panel.head, {14, 0, 1172, 453}, juce::RectanglePlacement::stretchToFit);
        g.drawImage(panel.rack, 9, 435, 1182, 282, 0, 120, 2172, 485);
    }
}
BENCHMARK(ReferencePhotographsAlone)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond);
} // namespace
