// What the editor's own push buttons share (the flat text button and the
// toolbar button): while the enabled button is under the pointer it is hovered,
// shows its help line and repaints; while a press is held, hovered follows
// whether the pointer is over it. Each button only draws its states.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"

class OPEHoverButton : public juce::Component
{
public:
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    bool isPressed() const noexcept { return pressed; }
    bool isHovered() const noexcept { return hovered; }
    // Drops the hover highlight (the pointer left while a menu or dialog had it, or the
    // button was disabled under it) and repaints.
    void clearHovered()
    {
        hovered = false;
        repaint();
    }

protected:
    explicit OPEHoverButton(OPEEditor& editorToUse) : editor(editorToUse) {}

    // A left press on the enabled button: it is pressed and repaints. False for any other press.
    bool startPress(const juce::MouseEvent& e);

    OPEEditor& editor;
    juce::String helpTitle, helpText;
    bool pressed = false;
    bool hovered = false;
};
