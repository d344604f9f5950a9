// The display's own pointer, moved and pressed through the XTest extension.
// JUCE reads the held buttons from the X server during a drag, so a drag that
// leaves the window needs the real pointer, not events handed to a component.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class X11Pointer
{
public:
    X11Pointer();
    // Releases a button the test left held.
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // False without a display or without the XTest extension.
    bool ready() const noexcept { return display != nullptr; }
    void moveTo(juce::Point<int> screen);
    void press(bool down);
    // The window owning the desktop's drag-and-drop selection (XdndSelection); 0 when none does.
    std::uintptr_t dragSelectionOwner() const;

private:
    void* display = nullptr;
    bool held = false;
};
