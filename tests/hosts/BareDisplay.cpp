/*
 * Opens one X connection on first use, creates a fixed set of atoms over it and hands that same
 * connection to later callers.
 */
#include "tests/hosts/BareDisplay.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace testdisplay
{
Display* bareDisplay()
{
    // The connection stays open so the atoms outlive it.
    static Display* const display = [] {
        Display* d = XOpenDisplay(nullptr);
        // A failed open is kept as well, so later calls return null again without another try.
        if (d == nullptr)
            return d;
        for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE",
                                 "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                 "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS",
                                 "_MOTIF_WM_HINTS"})
            XInternAtom(d, name, False);
        XSync(d, False);
        return d;
    }();
    return display;
}
} // namespace testdisplay
