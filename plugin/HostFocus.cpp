#include "plugin/HostFocus.h"

#include <X11/Xlib.h>

namespace lv2host
{
HostFocus::HostFocus(juce::Component& editorRoot, uintptr_t window, uintptr_t hostWindow)
    : root(editorRoot), own(window), parent(hostWindow)
{
    if (own == 0 || parent == 0)
        return;
    // A connection of its own: the focus is the server's, whichever client sets it.
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    remember();
    root.addMouseListener(this, true);
}

HostFocus::~HostFocus()
{
    stopTimer();
    if (display == nullptr)
        return;
    root.removeMouseListener(this);
    XCloseDisplay(display);
}

bool HostFocus::ours(unsigned long focus) const
{
    // The editor's window or one inside it (the framework's focus proxy, if it makes one).
    for (::Window w = (::Window) focus; w != 0;)
    {
        if (w == (::Window) own)
            return true;
        ::Window rootWindow = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, w, &rootWindow, &up, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (up == rootWindow)
            return false;
        w = up;
    }
    return false;
}

unsigned long HostFocus::focusWindow() const
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot are no window to give back to or to take back.
    return focus == None || focus == PointerRoot ? 0 : focus;
}

void HostFocus::remember()
{
    if (display == nullptr)
        return;
    if (const auto focus = focusWindow(); focus != 0 && !ours(focus))
        hostFocus = focus;
}

void HostFocus::watch()
{
    giveBack();
    watching = 25;
    startTimer(8);
}

void HostFocus::timerCallback()
{
    giveBack();
    if (--watching <= 0)
        stopTimer();
}

void HostFocus::giveBack()
{
    if (display == nullptr)
        return;
    if (const auto focus = focusWindow(); focus == 0 || !ours(focus))
        return;
    XSetInputFocus(display, hostFocus != 0 ? (::Window) hostFocus : (::Window) parent, RevertToParent, CurrentTime);
    XSync(display, False);
}
} // namespace lv2host
