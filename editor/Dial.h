#pragma once

// Every continuous control of the rack: a slider bound to one parameter that paints itself in one
// of four looks (fader, small knob, head knob, rack knob), chosen by its row, page and flag.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace rackui
{
// The rotary arc, symmetric about twelve o'clock: +-0.756 pi, measured clockwise.
inline constexpr float arcHalf = 2.375044f;
inline constexpr float arcWidth = 4.750088f;

// One metal knob with tick scale and pointer; p is the normalised position, 0 to 1.
void knob(juce::Graphics& g, float cx, float cy, float r, float p, bool hovered);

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

    Look look() const noexcept;

    int parameter;
    int page;
    juce::String label;
    bool vertical;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
} // namespace rackui
