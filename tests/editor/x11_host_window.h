// A window of another program's, as a plug-in host makes one to embed an
// editor in (XEmbed), on the test's own connection to the display. X11's own
// names stay in the source file: its macros would clash with JUCE's.
#pragma once

class X11HostWindow
{
public:
    X11HostWindow(int width, int height); // in the display's pixels, mapped
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    bool isValid() const { return window != 0; }
    // The X window id, as a host hands it to a plug-in's view.
    void* handle() const { return reinterpret_cast<void*>(window); }
    // XEMBED_EMBEDDED_NOTIFY to a window inside this one, as the host sends it once it
    // has taken that window as its client.
    void sendEmbeddedNotify(void* client) const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};
