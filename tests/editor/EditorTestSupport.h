#pragma once

// Shared pieces of the editor tests: a processor with its editor, headless renders, pixel reading
// and a listener that counts gestures, value changes and program-change notifications.

#include "editor/Palette.h"
#include "editor/Panel.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace editortest
{
using Panel = MirelithEditor::Panel;

// Counts what the processor reports to a host.
struct HostLog : juce::AudioProcessorListener
{
    std::array<int, mire::numParameters> begins{}, ends{}, changes{};
    int programChanges = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++changes[(size_t) index]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[(size_t) index]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[(size_t) index]; }

    int totalBegins() const
    {
        int n = 0;
        for (int b : begins)
            n += b;
        return n;
    }
};

// A fresh processor and editor for every test; the editor goes first, as a host would do it.
class EditorTest : public ::testing::Test
{
protected:
    EditorTest() : editor(std::make_unique<MirelithEditor>(processor)) {}
    ~EditorTest() override
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    Panel& panel() { return *editor->panel; }

    void set(int row, float value) { processor.change(row, value, false); }

    // The panel's own painting without its children (dials and click areas), at 1:1.
    juce::Image paintPanel()
    {
        juce::Image image(juce::Image::ARGB, 1200, 726, true);
        juce::Graphics g(image);
        panel().paint(g);
        return image;
    }

    // What the user sees: panel and children.
    juce::Image snapshot() { return panel().createComponentSnapshot(panel().getLocalBounds(), true, 1.0f); }

    MirelithProcessor processor;
    std::unique_ptr<MirelithEditor> editor;
};

// The pixel that contains the point (x, y).
inline juce::Colour at(const juce::Image& image, float x, float y)
{
    return image.getPixelAt((int) std::floor(x), (int) std::floor(y));
}

inline int distance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

inline bool near(juce::Colour a, juce::Colour b, int tolerance = 3) { return distance(a, b) <= tolerance; }

// Pixels of `area` within `tolerance` of `colour`.
inline int count(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// Horizontal extent (first and last column) of pixels brighter than `level` in `area`; {-1, -1} if none.
inline std::pair<int, int> brightColumns(const juce::Image& image, juce::Rectangle<int> area, float level)
{
    std::pair<int, int> span{-1, -1};
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt(x, y).getBrightness() > level)
            {
                if (span.first < 0)
                    span.first = x;
                span.second = x;
                break;
            }
    return span;
}

enum class Lamp
{
    on,
    off,
    none,
};

// Reads a key lamp of radius 2.7 from just below its centre (clear of the reflection).
inline Lamp lampAt(const juce::Image& image, float cx, float cy)
{
    const auto c = at(image, cx, cy + 0.9f);
    if (c.getRed() > 0xD0 && c.getGreen() > 0x80)
        return Lamp::on;
    if (near(c, juce::Colour(0xFF422A1B), 20))
        return Lamp::off;
    return Lamp::none;
}

// Plays `samples` of a sine (0 Hz: silence) through a prepared processor, continuing `phase`.
inline void play(MirelithProcessor& processor, float hz, int samples, double& phase)
{
    const int block = 512;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const double step = juce::MathConstants<double>::twoPi * hz / processor.sampleRate.load();
    for (int done = 0; done < samples; done += block)
    {
        for (int i = 0; i < block; ++i, phase += step)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, hz > 0.0f ? (float) (0.5 * std::sin(phase)) : 0.0f);
        processor.processBlock(buffer, midi);
    }
}

// A synthetic mouse event on `target`, positions in its own coordinates.
inline juce::MouseEvent mouse(juce::Component& target, juce::Point<float> position, juce::Point<float> downAt,
                              int clicks = 1, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                            downAt, now, clicks, position != downAt);
}
} // namespace editortest
