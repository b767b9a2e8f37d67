/*
 * Paints the panel's recurring shapes by laying simple fills over each other, so the order of the
 * calls within each function makes the picture. The larger shapes build on the smaller: a keycap
 * adds a lamp, a glow and its text, and a lit lamp adds a glow. Each drawing function leaves its
 * own colour, gradient or font set in the graphics context, so a caller must set its own again
 * before drawing on.
 */
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace rackui
{
namespace
{
// Both points have x = 0, so the colour varies with y alone, whatever the shape's position across
// the panel.
juce::ColourGradient vertical(juce::Colour top, float y0, juce::Colour bottom, float y1)
{
    return juce::ColourGradient(top, 0.0f, y0, bottom, 0.0f, y1, false);
}
} // namespace

void glow(juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour, float alpha)
{
    // The second point lies on the rim and sets the gradient's radius. The outer colour is the
    // same one at alpha 0, so only the opacity fades, not the hue.
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(alpha), cx, cy, colour.withAlpha(0.0f), cx + radius, cy,
                                           true));
    g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void text(juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, float height, juce::Colour colour,
          int justification, float kerning, bool bold)
{
    g.setFont(juce::Font(height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor(kerning));
    g.setColour(colour);
    g.drawText(s, area, juce::Justification(justification), false);
}

void inset(juce::Graphics& g, juce::Rectangle<float> a)
{
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
    // The bezel reaches 2 units beyond the well on each side, hence 4 more in height; the well
    // painted over it leaves just that ring.
    const float bezelH = std::max(0.0f, h + 4.0f);
    g.setGradientFill(vertical(juce::Colour(0xFF827D79), y - 2.0f, white, y - 2.0f + bezelH));
    g.fillRoundedRectangle(x - 2.0f, y - 2.0f, std::max(0.0f, w + 4.0f), bezelH, 6.0f);

    g.setGradientFill(vertical(black, y, juce::Colour(0xFF121211), y + h));
    g.fillRoundedRectangle(x, y, w, h, 5.0f);

    g.setColour(black);
    g.drawRoundedRectangle(x + 0.8f, y + 0.8f, std::max(0.0f, w - 1.6f), std::max(0.0f, h - 1.6f), 5.0f, 1.6f);
}

void keycap(juce::Graphics& g, juce::Rectangle<float> a, const juce::String& label, bool on, float labelHeight,
            bool withLamp)
{
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();

    // The key's underside, 2 units lower; the face painted next leaves only its bottom edge
    // showing.
    g.setGradientFill(vertical(juce::Colour(0xFF313132), y + 2.0f, juce::Colour(0xFF050505), y + 2.0f + h));
    g.fillRoundedRectangle(x, y + 2.0f, w, h, 4.0f);

    g.setGradientFill(on ? vertical(juce::Colour(0xFF281B12), y, juce::Colour(0xFF120E0B), y + h)
                         : vertical(juce::Colour(0xFF353537), y, juce::Colour(0xFF121214), y + h));
    g.fillRoundedRectangle(x, y, w, h, 4.0f);

    g.setColour(juce::Colour(on ? 0xFF86471C : 0xFF58585B));
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, std::max(0.0f, w - 1.0f), std::max(0.0f, h - 1.0f), 4.0f, 1.0f);

    if (withLamp)
        lamp(g, x + 13.0f, y + h / 2.0f, on, 2.7f);
    // Drawn before the label so the text stays on top. The radius exceeds half the height: a key
    // 34 high gets about 25, spilling some 8 units above and below.
    if (on)
        glow(g, x + w / 2.0f, y + h / 2.0f, 0.74f * h, juce::Colour(0xFFD25900), 0.12f);

    if (label.isNotEmpty())
    {
        // The text area loses these 13 units on its left only, so the centre of the label shifts
        // by 6.5.
        const float d = withLamp ? 13.0f : 0.0f;
        text(g, label, {x + d, y, std::max(0.0f, w - d), h}, labelHeight, on ? lit : juce::Colour(0xFFE4E3E3),
             juce::Justification::centred, 0.026f, true);
    }
}

void lamp(juce::Graphics& g, float cx, float cy, bool on, float r)
{
    const auto disc = [&g](float x, float y, float radius) {
        g.fillEllipse(x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    };

    // A light disc set slightly lower than the black socket over it, so it shows mainly as a rim
    // below.
    g.setColour(white.withAlpha(0.33f));
    disc(cx, cy + 0.8f, r + 1.3f);
    g.setColour(black);
    disc(cx, cy, r + 1.2f);
    g.setColour(juce::Colour(on ? 0xFFED690A : 0xFF422A1B));
    disc(cx, cy, r);
    if (on)
    {
        glow(g, cx, cy, 4.0f * r, juce::Colour(0xFFFF7100), 0.54f);
        g.setColour(lit);
        disc(cx, cy, 0.65f * r);
    }
    g.setColour(white.withAlpha(on ? 0.93f : 0.26f));
    disc(cx - 0.24f * r, cy - 0.38f * r, 0.3f * r);
}

void arrow(juce::Graphics& g, float x, float y, int d, juce::Colour colour)
{
    juce::Path p;
    if (d != 0)
    {
        // The sign mirrors the chevron: d = 1 puts the tip at x + 3, d = -1 at x - 3.
        const auto fd = (float) d;
        p.startNewSubPath(x - 3.0f * fd, y - 6.0f);
        p.lineTo(x + 3.0f * fd, y);
        p.lineTo(x - 3.0f * fd, y + 6.0f);
    }
    else
    {
        p.startNewSubPath(x - 4.0f, y - 2.0f);
        p.lineTo(x, y + 2.0f);
        p.lineTo(x + 4.0f, y - 2.0f);
    }
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(1.65f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::String oneDecimal(double value)
{
    // Without this, -0.04 would be printed with a minus sign although it rounds to zero.
    if (std::abs(value) < 0.05)
        value = 0.0;
    return juce::String(value, 1);
}
} // namespace rackui
