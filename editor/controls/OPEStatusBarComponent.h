// A bar in the dark accent colour that packs its visible children in a row and
// shows a help line (a bold title and a plain text). The window has two: the
// help bar at the bottom (children packed from the right edge, help line at
// the left) and the toolbar strip (textOnRight: children packed from the left
// edge). A help change is drawn 100 ms after the first change, so sweeping the
// pointer over many controls costs one repaint per 100 ms.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OPEStatusBarComponent : public juce::Component, private juce::Timer
{
public:
    OPEStatusBarComponent() = default;
    ~OPEStatusBarComponent() override { stopTimer(); }

    void showHelp(const juce::String& title, const juce::String& text);
    void clearHelp();

    void lookAndFeelChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    int repaintDelay = 100;   // ms between a help change and the repaint
    bool boldText = false;    // swap the fonts: title plain, text bold
    bool textOnRight = false; // children packed at the left, help line right-aligned
    bool largeFont = false;   // font height 20 instead of 14
    juce::String helpTitle, helpText;
    int usedWidth = 0;        // right edge of the packed children (textOnRight), else 2

    bool isHelpRepaintPending() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
};
