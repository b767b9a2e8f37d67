#include "plugin/HostFocus.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

// Xlib's event type macros take the framework's class names.
namespace
{
constexpr int xKeyPress = KeyPress, xKeyRelease = KeyRelease;
}
#undef KeyPress
#undef KeyRelease

namespace x11embed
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
    root.addKeyListener(this);
}

HostFocus::~HostFocus()
{
    stopTimer();
    if (display == nullptr)
        return;
    root.removeKeyListener(this);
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

namespace
{
// The X key symbol of a key as the framework codes it on X11: printable keys by their character,
// the keys X numbers from 0xff00 by their low byte (with the framework's extended flag for most).
KeySym symbolOf(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    constexpr int extended = 0x10000000;
    if ((code & extended) != 0 || code < 0x20)
        return (KeySym) (0xff00 | (code & 0xff));
    if (code < 0x100)
        return (KeySym) code;
    return (KeySym) (0x01000000 | code); // Unicode
}
} // namespace

bool HostFocus::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (display == nullptr)
        return false;
    const KeyCode keycode = XKeysymToKeycode(display, symbolOf(key));
    if (keycode == 0)
        return false;
    const auto mods = key.getModifiers();
    XEvent event{};
    event.xkey.display = display;
    event.xkey.window = (::Window) parent;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;
    event.xkey.state = (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u)
                       | (mods.isAltDown() ? Mod1Mask : 0u);
    for (const int type : {xKeyPress, xKeyRelease})
    {
        event.xkey.type = type;
        XSendEvent(display, (::Window) parent, True, type == xKeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
    return true;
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
} // namespace x11embed
