#pragma once

// Every continuous control of the rack: a slider bound to one parameter that paints itself in one
// of four looks (fader, small knob, head knob, rack knob), chosen by its row, page and flag.

#include "editor/Layer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace rackui
{
// The rotary arc, symmetric about twelve o'clock: +-0.756 pi, measured clockwise.
inline constexpr float arcHalf = 2.375044f;
inline constexpr float arcWidth = 4.750088f;

// One metal knob with tick scale and pointer; p is the normalised position, 0 to 1. The pointer is
// the knob's only moving part.
void knob(juce::Graphics& g, float cx, float cy, float r, float p, bool hovered, Layer layer = Layer::all);

class Dial : public juce::Slider
{
public:
    enum class Look
    {
        fader,
        smallKnob,
        headKnob,
        rackKnob,
    };

    Dial(int parameter, int page, juce::String label, bool vertical);
    ~Dial() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    // The dial's picture in drawing order, or the part of it that stays or moves.
    void paintFace(juce::Graphics& g, Layer layer);

    Look look() const noexcept;

    int parameter;
    int page;
    juce::String label;
    bool vertical;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    // Lays the still part of the face into g from an image, if one fits g; set by the panel.
    std::function<bool(juce::Graphics&, const Dial&)> stillFace;
};
} // namespace rackui
