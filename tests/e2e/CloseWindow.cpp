// Asks an X11 window to close the way a window manager's close button does: a WM_DELETE_WINDOW
// client message. xdotool's windowclose destroys the window instead, which no application sees as
// a close request.
//
//   tarnveil_e2e_close prepare      interns the two atoms, as a window manager would have done
//                                   before any application starts (the server must run -noreset)
//   tarnveil_e2e_close WINDOW_ID

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s prepare | WINDOW_ID\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    int result = 0;
    if (std::strcmp(argv[1], "prepare") != 0)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        if (XSendEvent(display, event.xclient.window, False, NoEventMask, &event) == 0)
            result = 1;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return result;
}
