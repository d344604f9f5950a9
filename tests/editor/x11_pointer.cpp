// Kept out of the unity batches: Xlib's macros (None, Bool, Status...) would
// reach the sources compiled after it.
#include "x11_pointer.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

namespace
{
// libXtst is opened at run time: the ARM build has no copy to link with.
struct XTestCalls
{
    int (*queryExtension)(Display*, int*, int*, int*, int*) = nullptr;
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned int, Bool, unsigned long) = nullptr;

    // Runs once, from the static in xtest(). If the library or any one of the three symbols is
    // missing, complete() is false, and every X11Pointer then stays without a display.
    XTestCalls()
    {
        void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        queryExtension = reinterpret_cast<decltype(queryExtension)>(dlsym(lib, "XTestQueryExtension"));
        fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(lib, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(lib, "XTestFakeButtonEvent"));
    }
    bool complete() const noexcept { return queryExtension != nullptr && fakeMotion != nullptr && fakeButton != nullptr; }
};

const XTestCalls& xtest()
{
    // A function-local static, so the library lookup happens only on first use, and C++ makes that
    // initialisation thread-safe.
    static const XTestCalls calls;
    return calls;
}
} // namespace

X11Pointer::X11Pointer()
{
    if (!xtest().complete())
        return;
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // A connection to a server without the XTest extension is closed again, so ready() reports
    // false instead of sending fake events the server cannot take.
    if (d != nullptr && !xtest().queryExtension(d, &event, &error, &major, &minor))
    {
        XCloseDisplay(d);
        d = nullptr;
    }
    display = d;
}

X11Pointer::~X11Pointer()
{
    if (display == nullptr)
        return;
    // Releases the button before disconnecting, so the server is not left with button 1 down after
    // the test.
    if (held)
        press(false);
    XCloseDisplay(static_cast<Display*>(display));
}

void X11Pointer::moveTo(juce::Point<int> screen)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*>(display);
    // Screen -1 tells XTest to use the screen the pointer is currently on.
    xtest().fakeMotion(d, -1, screen.x, screen.y, CurrentTime);
    // XFlush sends the request without waiting for the server to process it.
    XFlush(d);
}

void X11Pointer::press(bool down)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*>(display);
    xtest().fakeButton(d, 1, down ? True : False, CurrentTime);
    XFlush(d);
    // Records the last state sent, so the destructor knows whether a release is still owed.
    held = down;
}

std::uintptr_t X11Pointer::dragSelectionOwner() const
{
    if (display == nullptr)
        return 0;
    auto* d = static_cast<Display*>(display);
    // XGetSelectionOwner returns None, which is 0, when no window owns XdndSelection, so "no
    // owner" comes out as 0.
    return static_cast<std::uintptr_t>(XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False)));
}
