/*
 * Opens its own Xlib connection and creates and maps a plain child of the root window at the given
 * size, as a host's parent window. It can then send the XEmbed embedded-notify message a host
 * sends once it has adopted a client window. When no display opens, display and window both stay
 * null or zero, and the destructor and sendEmbeddedNotify check for that.
 */
#include "x11_host_window.h"

#include <X11/Xlib.h>

namespace
{
Display* asDisplay(void* display)
{
    return static_cast<Display*>(display);
}
} // namespace

X11HostWindow::X11HostWindow(int width, int height)
{
    Display* d = XOpenDisplay(nullptr);
    display = d;
    if (d == nullptr)
        return;
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(d, window);
    // XSync waits until the server has handled the creation and mapping, so the window id can be
    // handed to a plug-in's view as soon as the constructor returns.
    XSync(d, False);
}

X11HostWindow::~X11HostWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow(asDisplay(display), window);
    XCloseDisplay(asDisplay(display));
}

void X11HostWindow::sendEmbeddedNotify(void* client) const
{
    if (window == 0)
        return;
    Display* d = asDisplay(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = reinterpret_cast<Window>(client);
    event.xclient.message_type = XInternAtom(d, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // The message goes to the client window itself, not to this host window, and carries this
    // window's id as the embedder.
    event.xclient.data.l[1] = 0; // XEMBED_EMBEDDED_NOTIFY
    event.xclient.data.l[3] = static_cast<long>(window);
    event.xclient.data.l[4] = 0; // protocol version
    XSendEvent(d, event.xclient.window, False, NoEventMask, &event);
    XSync(d, False);
}
