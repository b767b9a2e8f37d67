/*
 * Turns a slider's value and hover state into one of four pictures. look() picks the picture from
 * orientation, parameter row and page, and paintFace() draws it in steps that belong to a still or
 * a moving layer. paint() first offers the still part to the stillFace callback and then adds only
 * the moving part; if the callback is empty or declines, it draws both. The parameter binding is
 * attached from outside after construction and must go before the slider does.
 */
#include "editor/Dial.h"

#include "editor/Palette.h"
#include "engine/Parameters.h"

namespace rackui
{
Dial::Dial(int parameterRow, int pageNumber, juce::String caption, bool isVertical)
    : parameter(parameterRow), page(pageNumber), label(std::move(caption)), vertical(isVertical)
{
}

Dial::~Dial()
{
    // The binding goes first: it talks to the slider part while it detaches.
    attachment.reset();
}

// Colours and, on a head knob, the text depend on hover, so entering needs a repaint although the
// value is unchanged.
void Dial::mouseEnter(const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter(e);
    repaint();
}

void Dial::mouseExit(const juce::MouseEvent& e)
{
    juce::Slider::mouseExit(e);
    repaint();
}

Dial::Look Dial::look() const noexcept
{
    // The order of the tests matters: the panel gives the input and master dials page -1 too, so
    // testing the page first would make them head knobs.
    if (vertical)
        return Look::fader;
    if (parameter == mire::row::input || parameter == mire::row::master)
        return Look::smallKnob;
    return page < 0 ? Look::headKnob : Look::rackKnob;
}

void Dial::paint(juce::Graphics& g)
{
    // The first test guards the call, since calling an empty std::function throws.
    if (stillFace && stillFace(g, *this))
        paintFace(g, Layer::moving);
    else
        paintFace(g, Layer::all);
}

void Dial::paintFace(juce::Graphics& g, Layer layer)
{
    const bool still = drawsStill(layer), moving = drawsMoving(layer);
    // Position along the travel, 0 to 1, with the slider's skew applied, so it need not equal
    // value over range.
    const auto p = (float) valueToProportionOfLength(getValue());
    const float cx = (float) getWidth() / 2.0f;
    const bool hovered = isMouseOverOrDragging(false);
    const auto width = (float) getWidth();
    const juce::Colour hotValue(0xFF9A4300);

    switch (look())
    {
        case Look::fader:
        {
            if (still)
                text(g, label, {0, 1, 74, 18}, 14.0f, dark, juce::Justification::centred, 0.06f, true);
            if (moving)
                text(g, oneDecimal(getValue()), {0, 121, 74, 18}, 14.0f, hovered ? hotValue : dark,
                     juce::Justification::centred, 0.06f, true);

            if (still)
            {
                const juce::Colour mark(0xFF9A9897);
                g.setColour(mark);
                for (float y : {28.0f, 39.0f, 50.0f, 61.0f})
                    g.drawLine(cx - 17.0f, y, cx + 17.0f, y, 1.0f);
                g.setColour(juce::Colour(0xFF434345));
                g.drawLine(cx - 25.0f, 72.0f, cx + 25.0f, 72.0f, 1.0f);
                g.setColour(mark);
                for (float y : {83.0f, 94.0f, 105.0f, 116.0f})
                    g.drawLine(cx - 17.0f, y, cx + 17.0f, y, 1.0f);

                g.setGradientFill(
                    juce::ColourGradient(black, 0.0f, 25.0f, juce::Colour(0xFF121315), 0.0f, 119.0f, false));
                g.fillRoundedRectangle(cx - 3.0f, 25.0f, 6.0f, 94.0f, 3.0f);
            }
            if (!moving)
                break;

            // y grows downwards, hence 1 - p: p = 1 puts the cap at 28 and p = 0 at 116, the
            // outermost marks, while p = 0.5 gives 28 + 44 = 72, the centre line.
            const float yv = 28.0f + (1.0f - p) * 88.0f;
            g.setColour(amber);
            g.drawLine(cx, 72.0f, cx, yv, 2.0f);

            const juce::Rectangle<float> t(cx - 15.0f, yv - 9.0f, 30.0f, 18.0f);
            g.setColour(black);
            g.fillRoundedRectangle(cx - 15.0f, yv - 6.0f, 30.0f, 18.0f, 3.0f);
            g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF55565A), 0.0f, t.getY(), juce::Colour(0xFF161719),
                                                   0.0f, t.getBottom(), false));
            g.fillRoundedRectangle(t, 3.0f);
            g.setColour(juce::Colour(0xFF68686A));
            // Inset by half the stroke, so the 1-unit outline stays inside the 30 x 18 cap.
            g.drawRoundedRectangle(t.getX() + 0.5f, t.getY() + 0.5f, 29.0f, 17.0f, 3.0f, 1.0f);
            g.setColour(lit);
            g.fillRect(cx - 11.0f, yv - 1.0f, 22.0f, 2.0f);
            break;
        }
        case Look::smallKnob: knob(g, cx, 36.0f, 22.0f, p, hovered, layer); break;
        case Look::headKnob:
            knob(g, cx, 37.0f, 26.0f, p, hovered, layer);
            if (!moving)
                break;
            // Caption and value share one place and swap on hover, so even the caption belongs to
            // the moving layer here.
            if (hovered)
                text(g, getTextFromValue(getValue()), {0, 73, width, 20}, 14.2f, dark, juce::Justification::centred,
                     0.005f, true);
            else
                text(g, label, {0, 73, width, 20}, 14.2f, dark, juce::Justification::centred, 0.036f, true);
            break;
        case Look::rackKnob:
            knob(g, cx, 37.0f, 23.0f, p, hovered, layer);
            if (still)
                text(g, label, {0, 69, width, 16}, 13.5f, dark, juce::Justification::centred, 0.06f, true);
            if (moving)
                text(g, getTextFromValue(getValue()), {0, 85, width, 15}, 13.7f,
                     hovered ? hotValue : juce::Colour(0xFF464547), juce::Justification::centred, 0.0f, false);
            break;
    }
}
} // namespace rackui
