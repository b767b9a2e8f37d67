#pragma once

// The VST3 editor's share of HostFocus on X11. The framework's VST3 client puts the editor inside
// a window of its own, which it embeds in the host's window when the host attaches the view, and
// makes and drops that window whenever the host does; the editor itself never sees the host's
// window. This follows the editor's window: whenever the editor gets onto the screen inside a
// host's window (its peer appears), the host keeps the keyboard while the player clicks; when the
// window goes, so does the watch. Message thread only, like the editor it belongs to.

#include "plugin/HostFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mire::vst3
{
class EditorFocus final : private juce::ComponentMovementWatcher
{
public:
    explicit EditorFocus(juce::Component& editor);
    ~EditorFocus() override;

private:
    void componentPeerChanged() override;
    void componentMovedOrResized(bool, bool) override {}
    void componentVisibilityChanged() override {}
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    juce::Component& editor;
    std::unique_ptr<x11embed::HostFocus> focus;
};
} // namespace mire::vst3
