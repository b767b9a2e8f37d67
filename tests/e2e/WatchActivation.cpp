// Waits for an application to ask for one of its windows to be brought to the front. On X11 an
// application cannot raise itself past the window manager: it sends the root window a
// _NET_ACTIVE_WINDOW client message for the manager to act on. This helper listens to the root
// the way a manager would (without taking over its role) and reports the first such request.
//
//   tarnveil_e2e_activation WINDOW_ID SECONDS READY_FILE
//
// Writes READY_FILE once it listens, so a test can start the action only then. Exits 0 when the
// request names WINDOW_ID, 1 when none came within SECONDS, 2 on a usage or display error.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/select.h>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s WINDOW_ID SECONDS READY_FILE\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Atom activate = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // A client message sent to the root with the substructure masks reaches every client that
    // selected either of them there; only the redirect mask is a window manager's alone.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    if (FILE* ready = std::fopen(argv[3], "w"))
    {
        std::fputs("listening\n", ready);
        std::fclose(ready);
    }

    const int fd = ConnectionNumber(display);
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == activate)
            {
                std::printf("activation requested for window %lu\n", event.xclient.window);
                if (event.xclient.window == window)
                {
                    XCloseDisplay(display);
                    return 0;
                }
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 100000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    std::printf("no activation request for window %lu\n", window);
    XCloseDisplay(display);
    return 1;
}
