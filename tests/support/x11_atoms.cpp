// A bare virtual X server has no window manager, so the EWMH atoms that a
// window manager would create do not exist yet; JUCE looks them up "if they
// exist" and then sets window properties with atom 0, which the server rejects.
// Creating the atoms first (they live as long as the server) avoids that.
// Also here, apart from JUCE's headers (Xlib's macros would clash with them in
// a unity batch): a window's pixels as the display shows them.
#include "support/x11_atoms.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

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

// The w x h pixels of an X window from its top left corner as the server
// holds them, row by row as 0xRRGGBB, into `rgb`; false when they cannot be read.
bool shownPixelsOf(unsigned long window, int w, int h, uint32_t* rgb)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSync(display, False);
    XImage* image = XGetImage(display, static_cast<::Window>(window), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image != nullptr)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                rgb[y * w + x] = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image != nullptr;
}
