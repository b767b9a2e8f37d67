#include "plugin/Vst3EditorFocus.h"

#include <X11/Xlib.h>

namespace mire::vst3
{
namespace
{
// The window `window` is a child of, 0 for none or the screen's root (a window of its own).
uintptr_t parentOf(uintptr_t window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool known = XQueryTree(display, (::Window) window, &root, &parent, &children, &count) != 0;
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return known && parent != root ? (uintptr_t) parent : 0;
}
} // namespace

EditorFocus::EditorFocus(juce::Component& watched) : juce::ComponentMovementWatcher(&watched), editor(watched)
{
    componentPeerChanged(); // an editor made for a window already on the screen
}

EditorFocus::~EditorFocus() = default;

void EditorFocus::componentPeerChanged()
{
    // The old window's watch goes first: it listens to that window's top component.
    focus.reset();
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return;
    const auto window = (uintptr_t) peer->getNativeHandle();
    if (window == 0)
        return;
    if (const auto host = parentOf(window); host != 0)
        focus = std::make_unique<x11embed::HostFocus>(peer->getComponent(), window, host);
}
} // namespace mire::vst3
