/*
 * Gives a click area its caption, tooltip and page number, and draws a rounded outline for its
 * active states only.
 */
#include "editor/Hit.h"

#include "editor/Palette.h"

#include <algorithm>

namespace rackui
{
Hit::Hit(const juce::String& caption, int pageNumber) : juce::Button(caption), page(pageNumber)
{
    setTooltip(caption);
}

Hit::~Hit() = default;

void Hit::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (!highlighted && !down && !hasKeyboardFocus(false))
        return;
    const auto b = getLocalBounds().toFloat();
    // Inset by half the 1.4 stroke so nothing is clipped; 155 x 30 gives 153.6 x 28.6.
    const juce::Rectangle<float> outline(b.getX() + 0.7f, b.getY() + 0.7f, std::max(0.0f, b.getWidth() - 1.4f),
                                         std::max(0.0f, b.getHeight() - 1.4f));
    g.setColour(amber.withAlpha(down ? 0.97f : 0.56f));
    g.drawRoundedRectangle(outline, 5.0f, 1.4f);
}
} // namespace rackui
