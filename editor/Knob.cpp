// The metal knob: about a hundred primitives. Only the pointer moves; the panel keeps the rest in an
// image made at the current scale, so it is drawn again only when the size or the page changes.

#include "editor/Dial.h"
#include "editor/Palette.h"

#include <cmath>

namespace rackui
{
// The still layer goes down first and the pointer over it, so drawing still and then moving with
// the same centre and radius gives the same order as drawing all.
void knob(juce::Graphics& g, float cx, float cy, float r, float p, bool hovered, Layer layer)
{
    // Polar to panel coordinates with angle 0 at twelve o'clock, running clockwise: at(10, 0) is
    // (cx, cy - 10).
    const auto at = [cx, cy](float radius, float angle) {
        return juce::Point<float>(cx + radius * std::sin(angle), cy - radius * std::cos(angle));
    };
    const auto disc = [&g](float x, float y, float radius) {
        g.fillEllipse(x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    };

    if (drawsStill(layer))
    {
        // 21 ticks bound 20 equal steps; ticks 0, 5, 10, 15 and 20 are the long ones, and tick 10
        // has angle 0.
        for (int i = 0; i <= 20; ++i)
        {
            const float a = -arcHalf + (float) i * arcWidth / 20.0f;
            const bool major = i % 5 == 0;
            const float length = major ? 4.0f : 2.0f;
            g.setColour(juce::Colour(0xFF282626).withAlpha(major ? 1.0f : 0.68f));
            g.drawLine(juce::Line<float>(at(r + 3.0f, a), at(r + 3.0f + length, a)), major ? 1.55f : 1.0f);
        }

        glow(g, cx + 2.0f, cy + 7.0f, r + 11.0f, black, 0.48f);

        g.setColour(black.withAlpha(0.065f));
        // The discs overlap, so the faint alpha builds up inwards: 0.065 at the rim, about 0.38
        // where all seven lie on each other.
        for (int k = 7; k >= 1; --k)
            disc(cx + 1.0f, cy + 4.0f, r + 0.56f * (float) k);

        g.setColour(black.withAlpha(0.76f));
        disc(cx, cy + 2.0f, r + 1.0f);

        juce::ColourGradient skirt(white, cx - 0.5f * r, cy - r, juce::Colour(0xFF272729), cx + 0.52f * r, cy + r,
                                   false);
        skirt.addColour(0.19, white);
        skirt.addColour(0.37, juce::Colour(0xFF7C7E80));
        skirt.addColour(0.51, juce::Colour(0xFF1D1D1C));
        skirt.addColour(0.78, juce::Colour(0xFFA3A4A7));
        skirt.addColour(0.82, paper);
        g.setGradientFill(skirt);
        disc(cx, cy, r);

        g.setColour(juce::Colour(0xFF101012));
        disc(cx, cy, 0.923f * r);

        // Strokes 6 degrees apart, brightest near a = -0.66, at the upper left. They end at 0.91
        // r, inside the dark disc, and start outside the 0.79 r cap drawn next.
        for (int i = 0; i < 60; ++i)
        {
            const float a = (float) i * juce::MathConstants<float>::pi / 30.0f;
            g.setColour(white.withAlpha(0.13f + 0.11f * std::cos(a + 0.66f)));
            g.drawLine(juce::Line<float>(at(0.8f * r, a), at(0.91f * r, a)), 0.86f);
        }

        const float c = 0.79f * r;
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF48494B), cx - 0.32f * r, cy - c,
                                               juce::Colour(0xFF08080A), cx + 0.38f * r, cy + c, false));
        disc(cx, cy, c);

        g.setColour(white.withAlpha(0.1f));
        g.drawEllipse(cx - c, cy - c, 2.0f * c, 2.0f * c, 0.8f);

        glow(g, cx - 0.27f * r, cy - 0.46f * r, 0.39f * r, white, 0.1f);
    }
    if (!drawsMoving(layer))
        return;

    // The same arc as the ticks, so p = 0.25 points exactly at tick 5.
    const float theta = -arcHalf + p * arcWidth;
    const juce::Point<float> centre(cx, cy), d(r * std::sin(theta), -r * std::cos(theta));
    g.setColour(black);
    // The wider black line leaves a 0.95-unit edge on each side of the light one drawn over it.
    g.drawLine(juce::Line<float>(centre + d * 0.22f, centre + d * 0.92f), 4.5f);
    g.setColour(hovered ? lit : white);
    g.drawLine(juce::Line<float>(centre + d * 0.23f, centre + d * 0.91f), 2.6f);
}
} // namespace rackui
