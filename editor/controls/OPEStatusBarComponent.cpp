/*
 * Lays out the bar's visible children in a row and draws the help line, deferring each help change
 * to a single repaint driven by the private timer. showHelp and clearHelp only store the strings
 * and arm the timer. timerCallback stops it and repaints, so paint shows whatever pair was stored
 * last.
 */
#include "editor/controls/OPEStatusBarComponent.h"

#include "editor/controls/OPELookAndFeel.h"

#include <cmath>

void OPEStatusBarComponent::showHelp(const juce::String& title, const juce::String& text)
{
    helpTitle = title;
    helpText = text;
    // A running timer is left alone, so the repaint comes repaintDelay after the first unpainted
    // change instead of being pushed back by every later one.
    if (!isTimerRunning())
        startTimer(repaintDelay);
}

void OPEStatusBarComponent::clearHelp()
{
    helpTitle = {};
    helpText = {};
    if (!isTimerRunning())
        startTimer(repaintDelay);
}

void OPEStatusBarComponent::timerCallback()
{
    stopTimer();
    repaint();
}

void OPEStatusBarComponent::lookAndFeelChanged()
{
    repaint();
}

void OPEStatusBarComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // Children share the width less 2 px margins; each one's width is taken from the remaining
    // room, which never drops below 0.
    int room = W < 5 ? 0 : W - 4;
    const int childHeight = H < 5 ? 0 : H - 4;
    int x = 2;
    for (juce::Component* child : getChildren())
    {
        if (!child->isVisible())
            continue;
        const int w = child->getWidth();
        const int step = juce::jmin(room, w);
        if (textOnRight)
        {
            child->setBounds(x, 2, juce::jmax(w, 0), childHeight);
            x += step;
        }
        else
        {
            // Packing from the right: with W 100 (room 96), a 30 px child goes at x 68, then a 20
            // px child at x 48.
            child->setBounds(x + room - step, 2, juce::jmax(w, 0), childHeight);
        }
        room -= step;
    }
    usedWidth = x;
}

void OPEStatusBarComponent::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll(findColour(OPELookAndFeel::accentDarkColourId));
    if (helpTitle.isEmpty() && helpText.isEmpty())
        return;

    const float height = largeFont ? 20.0f : 14.0f;
    juce::Font titleFont(height, juce::Font::bold);
    titleFont.setExtraKerningFactor(-0.03f);
    juce::Font textFont(height, juce::Font::plain);
    textFont.setExtraKerningFactor(-0.02f);
    if (boldText)
        std::swap(titleFont, textFont);
    const int tw = static_cast<int>(std::ceil(titleFont.getStringWidthFloat(helpTitle)));
    const int xw = static_cast<int>(std::ceil(textFont.getStringWidthFloat(helpText)));
    g.setColour(findColour(OPELookAndFeel::accentDarkTextColourId));

    const int th = H < 11 ? 0 : H - 10;
    // With textOnRight the title ends at W - 6 and the text sits directly to its left; otherwise
    // both start at x 6, title first.
    const int L = juce::jmax(textOnRight ? W - 4 : tw + xw + 8, 8);
    const int v = juce::jmin(tw + 4, L - 8);
    const int R = L - 8 - v;
    if (textOnRight)
    {
        g.setFont(titleFont);
        g.drawText(helpTitle, L - v - 2, 5, v, th, juce::Justification::centredRight, true);
        const int b = juce::jmin(xw + 4, R);
        g.setFont(textFont);
        g.drawText(helpText, R - b + 6, 5, b, th, juce::Justification::centredRight, false);
    }
    else
    {
        g.setFont(titleFont);
        g.drawText(helpTitle, 6, 5, v, th, juce::Justification::centredLeft, true);
        g.setFont(textFont);
        g.drawFittedText(helpText, v + 6, 5, R, th, juce::Justification::centredLeft, 1);
    }
}
