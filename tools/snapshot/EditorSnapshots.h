#pragma once

// Renders the editor headlessly to PNG in the situations worth looking at: every page of the lower
// rack, the amplifier bypassed, the tuner listening to a steady 110 Hz, and the panel at 1.5x.
// Shared by the snapshot program and by the test that writes the same images on request.

#include "editor/Panel.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace snapshot
{
// Plays a sine into the processor so its tuner queue and meters see a real input.
inline void playTone(MirelithProcessor& processor, float hz, int samples, float amplitude = 0.5f)
{
    const int block = 512;
    processor.prepareToPlay(48000.0, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const double step = juce::MathConstants<double>::twoPi * hz / 48000.0;
    for (int done = 0; done < samples; done += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto s = (float) (amplitude * std::sin(phase));
            phase += step;
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        processor.processBlock(buffer, midi);
    }
}

// The editor's pixels at its current size.
inline juce::Image render(MirelithEditor& editor)
{
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
}

struct Scene
{
    juce::String name;
    std::function<void(MirelithProcessor&, MirelithEditor&)> setUp;
    int width = 1200, height = 726;
};

// Settles the timer's memory (glow, tuner hold, seen switches) as a running editor would have it.
inline void tick(MirelithEditor& editor, int times)
{
    for (int i = 0; i < times; ++i)
        editor.panel->timerCallback();
}

inline std::vector<Scene> scenes()
{
    const auto playing = [](MirelithProcessor& p, MirelithEditor& e) {
        p.inputLevel = 0.42f;
        p.outputLevel = 0.3f;
        tick(e, 30);
    };
    std::vector<Scene> list;
    const char* pageNames[] = {"page0-gate-boost", "page1-cabinet", "page2-graphic-eq", "page3-delay-reverb"};
    for (int k = 0; k < 4; ++k)
        list.push_back({pageNames[k], [playing, k](MirelithProcessor& p, MirelithEditor& e) {
                            e.setRack(k);
                            playing(p, e);
                        }});
    list.push_back({"power-off", [playing](MirelithProcessor& p, MirelithEditor& e) {
                        p.change(mire::row::power, 0.0f, false);
                        playing(p, e);
                    }});
    list.push_back({"tuner-110hz", [](MirelithProcessor& p, MirelithEditor& e) {
                        p.change(mire::row::tuner, 1.0f, false);
                        playTone(p, 110.0f, 16384);
                        tick(e, 4);
                    }});
    list.push_back({"edited-preset4", [playing](MirelithProcessor& p, MirelithEditor& e) {
                        p.setCurrentProgram(3);
                        p.change(mire::row::gain, 4.0f, false);
                        e.setRack(1);
                        playing(p, e);
                    }});
    list.push_back({"scale-1.5x",
                    [playing](MirelithProcessor& p, MirelithEditor& e) { playing(p, e); }, 1800, 1089});
    return list;
}

// Renders every scene with a fresh processor and editor and writes <dir>/editor-<name>.png.
// Returns the files written.
inline juce::Array<juce::File> writeAll(const juce::File& dir)
{
    juce::Array<juce::File> written;
    dir.createDirectory();
    for (const auto& scene : scenes())
    {
        MirelithProcessor processor;
        auto editor = std::make_unique<MirelithEditor>(processor);
        editor->setSize(scene.width, scene.height);
        scene.setUp(processor, *editor);
        const auto image = render(*editor);
        const auto file = dir.getChildFile("editor-" + scene.name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        if (out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out))
            written.add(file);
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
    return written;
}
} // namespace snapshot
