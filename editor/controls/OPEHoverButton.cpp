/*
 * Keeps hover and press state for the editor's push buttons and shows or clears the editor's help
 * line as the pointer enters or leaves; a disabled button ignores every event here.
 */
#include "editor/controls/OPEHoverButton.h"

void OPEHoverButton::mouseEnter(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    hovered = true;
    editor.showHelp(helpTitle, helpText);
    repaint();
}

void OPEHoverButton::mouseExit(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    hovered = false;
    editor.clearHelp();
    repaint();
}

void OPEHoverButton::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabled() || !e.mods.isLeftButtonDown() || !pressed)
        return;
    // Only a held left press that startPress accepted tracks the pointer, and it repaints only
    // when hovered changes.
    const bool over = getLocalBounds().contains(e.getPosition());
    if (over != hovered)
    {
        hovered = over;
        repaint();
    }
}

bool OPEHoverButton::startPress(const juce::MouseEvent& e)
{
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return false;
    pressed = true;
    repaint();
    return true;
}
