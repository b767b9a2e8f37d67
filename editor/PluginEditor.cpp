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
    // The opaque panel paints every pixel of its bounds, which cover the editor; black shows only if
    // they ever fall short.
    g.excludeClipRegion(panel->getBoundsInParent());
    g.fillAll(rackui::black);
}

void MirelithEditor::resized()
{
    panel->setTransform(
        juce::AffineTransform::scale((float) getWidth() / 1200.0f, (float) getHeight() / 726.0f));
}

void MirelithEditor::setRack(int page) { panel->showPage(page); }
