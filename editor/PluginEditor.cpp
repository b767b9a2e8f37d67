#include "editor/PluginEditor.h"

#include "editor/Palette.h"
#include "editor/Panel.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cmath>

MirelithEditor::MirelithEditor(MirelithProcessor& p)
    : juce::AudioProcessorEditor(p), panel(std::make_unique<Panel>(p)), tooltips(this, 650)
{
    addAndMakeVisible(*panel);
    setResizable(true, true);
    setResizeLimits(840, 508, 1800, 1089);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio(1200.0 / 726.0);

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const auto size = initialSize(userArea);
    setSize(size.x, size.y);
}

MirelithEditor::~MirelithEditor() = default;

juce::Point<int> MirelithEditor::initialSize(std::optional<juce::Rectangle<int>> userArea)
{
    if (!userArea)
        return {1200, 726};
    const float sx = ((float) userArea->getWidth() - 40.0f) / 1200.0f;
    const float sy = ((float) userArea->getHeight() - 110.0f) / 726.0f;
    const float s = std::min(sx, sy);
    // Never larger than the panel's own size at first, never below the resize minimum.
    const float scale = s < 0.7f ? 0.7f : std::min(s, 1.0f);
    return {(int) std::lrint(1200.0f * scale), (int) std::lrint(726.0f * scale)};
}

void MirelithEditor::paint(juce::Graphics& g)
{
    // The opaque panel paints every pixel of its own area; what a window of another shape leaves
    // beside it is the rack's own black.
    g.excludeClipRegion(panel->getBoundsInParent());
    g.fillAll(rackui::black);
}

juce::AffineTransform MirelithEditor::panelTransform(int width, int height)
{
    // One scale for both sides, whatever shape the host gives the window (a maximised one
    // included): the rack is never stretched, and sits centred on whole pixels.
    const float scale = std::min((float) width / 1200.0f, (float) height / 726.0f);
    const float x = std::round(((float) width - 1200.0f * scale) * 0.5f);
    const float y = std::round(((float) height - 726.0f * scale) * 0.5f);
    return juce::AffineTransform::scale(scale).translated(x, y);
}

void MirelithEditor::resized() { panel->setTransform(panelTransform(getWidth(), getHeight())); }

void MirelithEditor::setRack(int page) { panel->showPage(page); }
