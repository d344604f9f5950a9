// The still, blurred picture of a component that the editor shows under its
// dialogs: a half-resolution snapshot, blurred once on its first paint and then
// only scaled. With a title or a message it also carries a box with both
// texts (the hints of a file drag). It is a plain object, painted by its
// holder's paintOverChildren; it is off while it holds no snapshot.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ModalOverlay
{
public:
    explicit ModalOverlay(juce::Component& target) : target(target) {}

    // Takes a new snapshot of the target, stores the texts and repaints the target.
    void refreshSnapshot(const juce::String& title, const juce::String& message);
    // Switches the overlay off and repaints the target.
    void clear();
    bool isOn() const noexcept { return snapshot.isValid(); }

    void paint(juce::Graphics& g);

    // The box of a title and message over a target of W x H pixels.
    struct Box
    {
        int pad = 0, line = 0;
        float titleHeight = 0.0f, messageHeight = 0.0f;
        int x0 = 0, y0 = 0, width = 0, height = 0;
    };
    static Box boxFor(int W, int H, const juce::String& title, const juce::String& message);
    static juce::Font titleFont(float height);
    static juce::Font messageFont(float height);

    juce::Image snapshot;
    juce::Component& target;
    juce::String title;
    juce::String message;
    bool blurred = false;
};

// Stack blur in place over every channel of the image (ARGB, RGB or single
// channel): a horizontal pass, then a vertical one.
void opeStackBlur(juce::Image& image, int radius);
