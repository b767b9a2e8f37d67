#pragma once

// The window a host embeds: it fills whatever size the host gives and shows the editor inside at
// the largest size that keeps the rack's proportions and stays within the editor's limits,
// centred on black. The editor is never stretched and never cut off by a wide or tall window.

#include "editor/PluginEditor.h"

#include <functional>
#include <memory>

namespace lv2host
{
class EditorFrame final : public juce::Component
{
public:
    static constexpr int minWidth = 840, minHeight = 508, maxWidth = 1800, maxHeight = 1089;
    static constexpr int panelWidth = 1200, panelHeight = 726;

    explicit EditorFrame(std::unique_ptr<MirelithEditor> editor);
    ~EditorFrame() override;

    // The editor's size inside a window of the given size.
    static juce::Rectangle<int> fit(int width, int height);

    MirelithEditor& editor() noexcept { return *content; }

    // Told when the frame wants the host's window to take a new size (the editor's own corner).
    std::function<void(int, int)> onWantedSize;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

private:
    std::unique_ptr<MirelithEditor> content;
    bool fitting = false;
};
} // namespace lv2host
