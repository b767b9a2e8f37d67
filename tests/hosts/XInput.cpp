/*
 * Builds pointer and key events by hand and delivers them with XSendEvent, so a test can act as
 * the user without moving the real pointer or focus. Each send is followed by XSync, which returns
 * once the server has processed the request. After a click event the caller's callback runs. The
 * key check first selects KeyPress on the host window, then types and polls for the forwarded
 * press through the caller's `eventually`.
 */
#include "tests/hosts/XInput.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace testdisplay
{
void click(Display* d, unsigned long window, int x, int y, const std::function<void()>& between)
{
    for (const int type : {ButtonPress, ButtonRelease})
    {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = d;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(d);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.x_root = x;
        event.xbutton.y_root = y;
        event.xbutton.button = Button1;
        // X reports the button state from just before the event, so the press carries 0 and the
        // release Button1Mask.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        XSendEvent(d, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync(d, False);
        between();
    }
}

void expectHostKeysHandedOn(Display* d, unsigned long editorWindow, unsigned long hostWindow,
                            const Eventually& eventually)
{
    XSelectInput(d, hostWindow, KeyPressMask);
    XSync(d, False);
    const auto type = [&](int kind, KeySym symbol, unsigned int state) {
        XEvent typed{};
        typed.xkey.type = kind;
        typed.xkey.display = d;
        typed.xkey.window = editorWindow;
        typed.xkey.root = DefaultRootWindow(d);
        typed.xkey.time = CurrentTime;
        typed.xkey.same_screen = True;
        typed.xkey.keycode = XKeysymToKeycode(d, symbol);
        typed.xkey.state = state;
        XSendEvent(d, editorWindow, True, kind == KeyPress ? KeyPressMask : KeyReleaseMask, &typed);
        XSync(d, False);
        return typed;
    };
    struct Key
    {
        KeySym symbol;
        unsigned int state;
    };
    for (const Key key : {Key{XK_space, 0}, Key{XK_s, ControlMask}})
    {
        // The modifier goes down first, as on a keyboard.
        if (key.state == ControlMask)
            type(KeyPress, XK_Control_L, 0);
        const XEvent typed = type(KeyPress, key.symbol, key.state);
        type(KeyRelease, key.symbol, key.state);
        if (key.state == ControlMask)
            type(KeyRelease, XK_Control_L, ControlMask);
        XEvent got{};
        // This takes the first KeyPress queued for the host window, so a Control_L press handed on
        // ahead of S would be mistaken for S and fail the keycode check.
        const bool reached = eventually([&] { return XCheckTypedWindowEvent(d, hostWindow, KeyPress, &got) == True; });
        EXPECT_TRUE(reached) << XKeysymToString(key.symbol);
        if (reached)
        {
            EXPECT_EQ(got.xkey.keycode, typed.xkey.keycode) << XKeysymToString(key.symbol);
            // Other state bits, such as Caps Lock, are masked out of the comparison.
            EXPECT_EQ(got.xkey.state & (ShiftMask | ControlMask | Mod1Mask), key.state) << XKeysymToString(key.symbol);
        }
    }
    XSelectInput(d, hostWindow, NoEventMask);
    XSync(d, False);
}
} // namespace testdisplay
