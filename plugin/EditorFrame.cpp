#include "plugin/EditorFrame.h"

#include <algorithm>
#include <cmath>

namespace lv2host
{
EditorFrame::EditorFrame(std::unique_ptr<MirelithEditor> editor) : content(std::move(editor))
{
    setOpaque(true);
    addAndMakeVisible(*content);
    setSize(content->getWidth(), content->getHeight());
}

EditorFrame::~EditorFrame() = default;

juce::Rectangle<int> EditorFrame::fit(int width, int height)
{
    // The scale that fits both sides, bounded by the editor's limits (which share the panel's
    // proportions, so one scale bounds both sides).
    const double scale = std::clamp(std::min((double) width / panelWidth, (double) height / panelHeight),
                                    (double) minWidth / panelWidth, (double) maxWidth / panelWidth);
    const int w = (int) std::lround(panelWidth * scale);
    const int h = std::clamp((int) std::lround(panelHeight * scale), minHeight, maxHeight);
    return {std::max(0, (width - w) / 2), std::max(0, (height - h) / 2), w, h};
}

void EditorFrame::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }

void EditorFrame::resized()
{
    const juce::ScopedValueSetter<bool> guard(fitting, true);
    content->setBounds(fit(getWidth(), getHeight()));
}

void EditorFrame::childBoundsChanged(juce::Component* child)
{
    // Only the editor's own resize corner moves it outside resized(): the window follows it.
    if (fitting || child != content.get())
        return;
    const auto wanted = content->getBounds();
    setSize(wanted.getWidth(), wanted.getHeight());
    if (onWantedSize)
        onWantedSize(wanted.getWidth(), wanted.getHeight());
}
} // namespace lv2host
