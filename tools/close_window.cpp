// close_window WINDOW: asks an X window to close, as a window manager does
// when its close box is clicked or Alt+F4 is pressed: a WM_DELETE_WINDOW
// message from the window manager's protocol (WINDOW is the id in decimal,
// as xdotool prints it). The tests that work the running program through a
// display without a window manager close its windows so.

#include "tools/ToolUsage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: close_window WINDOW\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (const char* option = ToolUsage::FirstOption(argc, argv, 1))
        return ToolUsage::Refuse("close_window", option, kUsage);
    char* end = nullptr;
    const unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || id == 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("close_window: no display\n", stderr);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(id);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, static_cast<Window>(id), False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    if (sent == 0) {
        std::fprintf(stderr, "close_window: could not send to window %lu\n", id);
        return 1;
    }
    return 0;
}
