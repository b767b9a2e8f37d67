#pragma once

// The rack's palette and its six drawing primitives. Everything on the panel is painted with these;
// all coordinates are panel units (1200 x 726), whatever the window's scale.

#include <juce_graphics/juce_graphics.h>

namespace rackui
{
inline const juce::Colour amber{0xFFFFAA59};
inline const juce::Colour lit{0xFFFFCB88};
inline const juce::Colour paper{0xFFF4F3F0};
inline const juce::Colour ash{0xFFB2B5B8};
inline const juce::Colour dark{0xFF191A1C};
inline const juce::Colour black{0xFF000000};
inline const juce::Colour white{0xFFFFFFFF};

// Radial disc fading from `colour` at `alpha` in the centre to nothing at `radius`.
void glow(juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour, float alpha);

// One line in the default sans-serif face; `kerning` is a fraction of the height added between
// letters. Never abbreviated.
void text(juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, float height, juce::Colour colour,
          int justification, float kerning, bool bold);

// A recessed well with a light bezel round it.
void inset(juce::Graphics& g, juce::Rectangle<float> area);

// One rack key; with a lamp the label moves 13 units right to clear it.
void keycap(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, bool on, float labelHeight,
            bool withLamp);

// Round indicator lamp with socket, lens and reflection.
void lamp(juce::Graphics& g, float cx, float cy, bool on, float radius);

// Chevron of the preset display: -1 left, +1 right, 0 a small one pointing down.
void arrow(juce::Graphics& g, float x, float y, int direction, juce::Colour colour);

// A value with one decimal; values a hair either side of zero read "0.0", never "-0.0".
juce::String oneDecimal(double value);
} // namespace rackui
