/*
 * Paints and handles the pointer for the small widgets. The text button clicks on a release inside
 * its bounds or, with clickOnPress, on the press itself. Captions draw plain or pill text and pass
 * presses on to their parent. The value meter and load meter turn a number into a filled bar over
 * the accent colours. Colours are looked up from the look-and-feel ids at paint time, so the
 * button and meters answer lookAndFeelChanged with a repaint only. Captions and meters send their
 * help to the editor while an enabled widget is hovered.
 */
#include "editor/controls/OPESmallWidgets.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

#include <cmath>

// --- text button ----------------------------------------------------------------------------------

OPETextButton::OPETextButton(OPEEditor& editorToUse) : OPEHoverButton(editorToUse) {}

void OPETextButton::mouseDown(const juce::MouseEvent& e)
{
    // startPress decides whether the press counts; the rest runs only for presses it accepts.
    if (!startPress(e))
        return;
    if (clickOnPress)
    {
        // With clickOnPress the click fires here, so pressed is cleared first: the following
        // mouseUp then finds wasPressed false and does not click a second time.
        pressed = false;
        mouseExit(e);
        if (onClick)
            onClick();
    }
}

void OPETextButton::mouseUp(const juce::MouseEvent& e)
{
    // In mouseUp the modifiers still report the button being released, so this passes only at the
    // end of a left press.
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return;
    const bool wasPressed = pressed;
    pressed = false;
    // A click needs a press that began on this button and a release inside its bounds; releasing
    // outside just cancels.
    if (wasPressed && getLocalBounds().contains(e.getPosition()))
    {
        mouseExit(e);
        if (onClick)
            onClick();
    }
    repaint();
}

void OPETextButton::lookAndFeelChanged() { repaint(); }

void OPETextButton::paint(juce::Graphics& g)
{
    // Hover and selection share the strong accent fill; otherwise the light accent is used.
    const juce::Colour fill =
        findColour(hovered || selected ? OPELookAndFeel::accentColourId : OPELookAndFeel::accentLightColourId);
    g.fillAll(fill);
    if (text.isEmpty())
        return;
    // The text colour that goes with the fill (they differ only in the high-contrast looks).
    juce::Colour colour =
        findColour(hovered || selected ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::accentLightTextColourId);
    // Dimmed text is blended halfway into the fill, so it stays readable but recedes.
    if (dimmed)
        colour = colour.interpolatedWith(fill, 0.5f);
    g.setColour(colour);
    g.setFont(opeBoldFont(11.0f, -0.05f));
    // The text is inset 2 px on each side, clamped at 0 for tiny buttons, and fitted onto a single
    // line.
    g.drawFittedText(text, 2, 2, juce::jmax(getWidth() - 4, 0), juce::jmax(getHeight() - 4, 0),
                     juce::Justification::centred, 1);
}

// --- caption --------------------------------------------------------------------------------------

OPELabelComponent::OPELabelComponent(OPEEditor& editorToUse) : editor(editorToUse)
{
    // Opaque because paint always fills the whole area with the background; the buffered image is
    // redrawn only when this label repaints.
    setOpaque(true);
    setBufferedToImage(true);
}

void OPELabelComponent::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.showHelp(helpTitle, helpText);
}

void OPELabelComponent::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.clearHelp();
}

void OPELabelComponent::mouseDown(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDown);
}

void OPELabelComponent::mouseDrag(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDrag);
}

void OPELabelComponent::mouseUp(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseUp);
}

juce::Font OPELabelComponent::textFont() const
{
    // For example, a 16 px tall label with fontHeight 0 gets a 12 px font.
    const float height = fontHeight > 0.0f ? fontHeight : static_cast<float>(getHeight()) * 0.75f;
    return opeBoldFont(height, -0.04f);
}

void OPELabelComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
    const juce::Font font = textFont();
    juce::Colour colour = findColour(OPELookAndFeel::textColourId);
    if (pill)
    {
        // The pill is the text width plus 8 px each side and the font height plus 3 px above and
        // below, centred. For w 100 and 40 px of text it spans x 22 to 78, and the text is then
        // drawn in the background colour on it.
        const int tw = static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
        const int fh = static_cast<int>(font.getHeight());
        g.setColour(findColour(OPELookAndFeel::secondaryTextColourId));
        g.fillRoundedRectangle(static_cast<float>((w - tw) / 2 - 8), static_cast<float>((h - fh) / 2 - 3),
                               static_cast<float>(tw + 16), static_cast<float>(fh + 6), 12.0f);
        colour = findColour(OPELookAndFeel::backgroundColourId);
    }
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, 0, 0, w, h, justification, false);
}

// --- value meter ----------------------------------------------------------------------------------

OPEValueMeterComponent::OPEValueMeterComponent(OPEEditor& editorToUse) : editor(editorToUse) {}

void OPEValueMeterComponent::setHelpText(const juce::String& title, const juce::String& textToShow)
{
    helpTitle = title;
    helpText = textToShow;
    repaint();
}

void OPEValueMeterComponent::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.showHelp(helpTitle, helpText);
}

void OPEValueMeterComponent::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.clearHelp();
}

void OPEValueMeterComponent::mouseDown(const juce::MouseEvent& e)
{
    // Only popup-menu clicks do anything; left presses are ignored.
    if (isEnabled() && e.mods.isPopupMenu() && onRightClick)
        onRightClick(e);
}

void OPEValueMeterComponent::lookAndFeelChanged() { repaint(); }

juce::Rectangle<int> OPEValueMeterComponent::barArea() const
{
    // The inner area leaves 1 px at each side and 2 px top and bottom, the same frame paint draws.
    const int iw = juce::jmax(getWidth() - 2, 0);
    const int ih = juce::jmax(getHeight() - 4, 0);
    // The value comes from the engine's feedback: held inside its range, NaN as 0.
    const float v = opeClampFloat(value, bipolar ? -1.0f : 0.0f, 1.0f);
    if (!bipolar)
    {
        // Unipolar bars rise from the bottom: with ih 20 and v 0.25, f is 15, so the bar starts at
        // y 17 and is 5 px tall.
        const int f = opeClampToInt(static_cast<float>(ih) * (1.0f - v), 0, ih);
        return {1, 2 + f, iw, juce::jmax(ih - f, 0)};
    }
    // Bipolar bars grow from the centre: with iw 100 and v 0.5 the bar starts at x 51 and is 25 px
    // wide.
    const float half = static_cast<float>(iw) * 0.5f;
    if (v > 0.0f)
        return {1 + static_cast<int>(half), 2, juce::jmax(static_cast<int>(half * v), 0), ih};
    if (v < 0.0f)
    {
        // A negative value fills leftwards up to the centre: v -0.5 gives p 25, so x 26 and width
        // 25, ending at 51.
        const int p = static_cast<int>((v + 1.0f) * half);
        return {1 + p, 2, juce::jmax(iw - static_cast<int>(half) - p, 0), ih};
    }
    // A bipolar value of exactly 0 draws no bar.
    return {};
}

void OPEValueMeterComponent::paint(juce::Graphics& g)
{
    // Dark frame first, then the accent interior, then the light bar, so the unfilled part shows
    // the accent.
    g.fillAll(findColour(OPELookAndFeel::accentDarkColourId));
    const juce::Rectangle<int> inner(1, 2, juce::jmax(getWidth() - 2, 0), juce::jmax(getHeight() - 4, 0));
    g.setColour(findColour(OPELookAndFeel::accentColourId));
    g.fillRect(inner);
    g.setColour(findColour(OPELookAndFeel::accentLightColourId));
    g.fillRect(barArea());
    // The caption stands on the meter's fill: in the high-contrast looks it
    // takes the fill's text colour (the light text colour can be the fill's own).
    g.setColour(findColour(opeIsHighContrast(*this) ? OPELookAndFeel::accentTextColourId
                                                    : OPELookAndFeel::accentLightTextColourId));
    g.setFont(opeBoldFont(11.0f, -0.05f));
    g.drawFittedText(text, inner, juce::Justification::centred, 1);
}

// --- patch load -----------------------------------------------------------------------------------

OPECPULoadComponent::OPECPULoadComponent(OPEEditor& editorToUse) : editor(editorToUse) {}

void OPECPULoadComponent::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.showHelp("Patch load on Orvane Vesk",
                        "The amount of resources used by the patch (must stay under 100% to run on Orvane Vesk)");
}

void OPECPULoadComponent::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.clearHelp();
}

void OPECPULoadComponent::lookAndFeelChanged() { repaint(); }

void OPECPULoadComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::accentDarkColourId));
    const juce::Rectangle<int> bar(4, 2, juce::jmax(getWidth() - 8, 0), juce::jmax(getHeight() - 4, 0));
    // Percent becomes a fraction capped at a full bar; load is unsigned, so the fraction is never
    // negative.
    const float fraction = juce::jmin(static_cast<float>(load) * 0.01f, 1.0f);
    juce::Colour textColour;
    if (load <= 100)
    {
        g.setColour(findColour(OPELookAndFeel::accentColourId));
        g.fillRect(bar);
        g.setColour(findColour(OPELookAndFeel::accentLightColourId));
        // For load 50 on a 92 px bar the light part is 46 px wide.
        g.fillRect(4, 2, static_cast<int>(fraction * static_cast<float>(bar.getWidth())), bar.getHeight());
        textColour = findColour(opeIsHighContrast(*this) ? OPELookAndFeel::accentTextColourId
                                                         : OPELookAndFeel::accentLightTextColourId);
    }
    else
    {
        // Above 100 the whole bar takes the over-budget colour instead of a proportional fill.
        const juce::Colour fill = findColour(OPELookAndFeel::overBudgetColourId);
        g.setColour(fill);
        g.fillRect(bar);
        // The high-contrast looks give this fill the text colour itself: the
        // background colour is then the one that reads on it.
        textColour = findColour(OPELookAndFeel::textColourId);
        if (textColour == fill)
            textColour = findColour(OPELookAndFeel::backgroundColourId);
    }
    g.setColour(textColour);
    g.setFont(opeBoldFont(11.0f, -0.05f));
    g.drawFittedText(text, bar, juce::Justification::centred, 1);
}
