// A bare virtual X server has no window manager, so the EWMH atoms that a
// window manager would create do not exist yet; JUCE looks them up "if they
// exist" and then sets window properties with atom 0, which the server rejects.
// Creating the atoms first (they live as long as the server) avoids that.
#include "support/x11_atoms.h"

#include <X11/Xlib.h>

void internWindowManagerAtoms()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const char* names[] = {
        "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "UTF8_STRING",
    };
    for (const char* name : names)
        XInternAtom(display, name, False);
    XSync(display, False);
    XCloseDisplay(display);
}
