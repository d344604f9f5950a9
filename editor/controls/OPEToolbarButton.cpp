/*
 * Paints and drives the toolbar button and the toolbar knob. The button runs onPress on the press
 * and onRelease on the release. Its onClick fires either on the press (clickOnPress) or on a
 * release while the pointer is still over it. Its body and content colours follow hover, press,
 * toggle and light style. The knob keeps an 8-bit value changed by vertical drags, the wheel and a
 * double-click reset. It reports each change through onChange with a flag that is true for the
 * first change of a drag or wheel gesture; changeOpen records whether such a gesture is under way.
 */
#include "editor/controls/OPEToolbarButton.h"

#include "editor/controls/IconFont.h"
#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

#include <cmath>

// --- button ---------------------------------------------------------------------------------------

OPEToolbarButton::OPEToolbarButton(OPEEditor& editorToUse) : OPEHoverButton(editorToUse)
{
    setOpaque(true);
}

void OPEToolbarButton::setHelpText(const juce::String& title, const juce::String& text)
{
    helpTitle = title;
    helpText = text;
    repaint();
}

void OPEToolbarButton::mouseDown(const juce::MouseEvent& e)
{
    // Presses that startPress rejects fire nothing.
    if (!startPress(e))
        return;
    if (onPress)
        onPress();
    if (clickOnPress && onClick)
        onClick();
}

void OPEToolbarButton::mouseUp(const juce::MouseEvent& e)
{
    // The modifiers in mouseUp still include the released button, so only left releases pass.
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return;
    if (onRelease)
        onRelease(e);
    pressed = false;
    repaint();
    // Releasing off the button cancels the click; with clickOnPress the click already fired in
    // mouseDown.
    if (hovered && !clickOnPress && onClick)
        onClick();
}

void OPEToolbarButton::lookAndFeelChanged()
{
    repaint();
}

juce::Colour OPEToolbarButton::bodyColour() const
{
    // Hover wins over toggled, and pressing turns the hover fill from the light accent to the full
    // accent.
    if (hovered)
        return findColour(pressed ? OPELookAndFeel::accentColourId : OPELookAndFeel::accentLightColourId);
    if (toggled)
        return lightStyle ? findColour(OPELookAndFeel::accentColourId)
                          : findColour(OPELookAndFeel::accentDarkTextColourId);
    return findColour(lightStyle ? OPELookAndFeel::backgroundColourId : OPELookAndFeel::accentDarkColourId);
}

juce::Colour OPEToolbarButton::contentColour() const
{
    juce::Colour c;
    if (hovered)
        c = findColour(pressed ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::accentLightTextColourId);
    else if (toggled)
        c = lightStyle ? findColour(OPELookAndFeel::accentTextColourId) : findColour(OPELookAndFeel::accentDarkColourId);
    else
        c = findColour(lightStyle ? OPELookAndFeel::textColourId : OPELookAndFeel::accentDarkTextColourId);
    // Dimmed or disabled content is blended halfway into the body colour, which already reflects
    // hover and toggle.
    if (dimmed || !isEnabled())
        c = c.interpolatedWith(bodyColour(), 0.5f);
    return c;
}

void OPEToolbarButton::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    // This background fill is what shows in the rounded corners around the body.
    g.fillAll(findColour(lightStyle ? OPELookAndFeel::backgroundColourId : OPELookAndFeel::accentDarkColourId));

    // The corner radius is an eighth of the height, at most 4: 3 for H 24, and 4 for H 32 or more.
    const float c = juce::jmin(0.125f * H, 4.0f);
    g.setColour(bodyColour());
    g.fillRoundedRectangle(1.0f, 1.0f, W - 2.0f, H - 2.0f, c);
    // Only the light style at rest gets the half-alpha outline, inset by half the radius, because
    // its body is the plain background.
    if (lightStyle && !pressed && !hovered && !toggled)
    {
        g.setColour(findColour(OPELookAndFeel::accentLightColourId).withMultipliedAlpha(0.5f));
        g.drawRoundedRectangle(c / 2.0f, c / 2.0f, W - c, H - c, c, c);
    }

    const juce::Colour content = contentColour();
    const float scale = 2.0f * static_cast<float>(juce::Component::getApproximateScaleFactorForComponent(this));
    switch (contentKind)
    {
    case textContent:
    {
        // The text size defaults to half the height, for example 12 on a 24 px button.
        const float s = fontSize > 0.0f ? fontSize : H / 2.0f;
        int labelTop = 2;
        g.setColour(content);
        if (caption.isNotEmpty())
        {
            juce::Font captionFont(0.9f * s, juce::Font::bold);
            captionFont.setExtraKerningFactor(-0.05f);
            g.setFont(captionFont);
            // A caption takes at most the top 13 px, in a font 0.9 times the label's, and pushes
            // the label down below it.
            const int captionHeight = juce::jmin(h, 13);
            g.drawFittedText(caption, 0, 0, w, captionHeight, juce::Justification::centred, 1);
            labelTop = captionHeight + 2;
        }
        juce::Font labelFont(s, juce::Font::bold);
        labelFont.setExtraKerningFactor(-0.05f);
        g.setFont(labelFont);
        g.drawFittedText(label, 2, labelTop, juce::jmax(w - 4, 0), juce::jmax(h - 2 - labelTop, 0),
                         juce::Justification::centred, 1);
        break;
    }
    case audioIconGlyph:
        // Glyph content is drawn only when set; otherwise the body stays bare.
        if (audioIcon.isNotEmpty())
            IconFont::drawGlyphCentred(g, audioIcons->getFont(), "audio:", audioIcon, content, {0, 0, w, h}, 0.75f * H,
                                       scale);
        break;
    case iconGlyph:
        if (glyph != nullptr)
            IconFont::drawCentred(g, glyph, content, {0, 0, w, h}, H / 2.0f, scale);
        break;
    default:
        break;
    }
}

// --- knob -----------------------------------------------------------------------------------------

OPEToolbarKnob::OPEToolbarKnob(OPEEditor* editorToUse) : editor(editorToUse) {}

void OPEToolbarKnob::setValue(uint8_t newValue)
{
    value = newValue;
    // wheelValue follows, so later wheel turns start from the new value.
    wheelValue = newValue;
    repaint();
}

void OPEToolbarKnob::mouseEnter(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    hovered = true;
    if (editor != nullptr)
        editor->showHelp(helpTitle, helpText);
}

void OPEToolbarKnob::mouseExit(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Leaving with the left button held keeps the change open, since a drag can carry on outside
    // the knob.
    if (!e.mods.isLeftButtonDown())
        changeOpen = false;
    hovered = false;
    if (editor != nullptr)
        editor->clearHelp();
}

void OPEToolbarKnob::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.mods.isLeftButtonDown())
    {
        leftPressed = true;
        dragMoved = false;
    }
    // Drag offsets are measured from the press point, so the base for the deltas resets on each
    // press.
    lastDragOffset = 0.0f;
}

void OPEToolbarKnob::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return;
    // Nearest integer, halves to even.
    const float offset =
        static_cast<float>(opeClampToInt(std::nearbyint(e.position.y - e.mouseDownPosition.y), -100000, 100000));
    bool first = false;
    if (!dragMoved && offset != 0.0f)
    {
        dragMoved = true;
        first = true;
    }
    // d is the movement since the previous drag event; with shift it becomes one step of 1 in the
    // drag's direction.
    float d = offset - lastDragOffset;
    if (e.mods.isShiftDown())
        d = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
    lastDragOffset = offset;

    // Moving up gives a negative d and so raises the value; opeDragSpeedFactor scales the step
    // before the result is clamped to 0..255.
    const float moved = opeClampFloat(static_cast<float>(value) - opeDragSpeedFactor(d) * d, 0.0f, 255.0f);
    // lastDragOffset has already advanced, so movement past a limit is dropped and turning back
    // answers at once.
    if (moved == static_cast<float>(value))
        return;
    value = static_cast<uint8_t>(opeClampToInt(moved, 0, 255));
    wheelValue = moved;
    // The first moving step of a drag opens the change and tells onChange it is the first.
    if (first)
        changeOpen = true;
    if (onChange)
        onChange(value, first);
    repaint();
}

void OPEToolbarKnob::mouseUp(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Any release closes the open change, even one that is not a left release.
    changeOpen = false;
    if (!e.mods.isLeftButtonDown())
        return;
    leftPressed = false;
    // A double-click restores defaultValue and reports it as not being the first change.
    if (e.getNumberOfClicks() >= 2)
    {
        value = defaultValue;
        wheelValue = defaultValue;
        if (onChange)
            onChange(defaultValue, false);
        repaint();
    }
}

void OPEToolbarKnob::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled() || !std::isfinite(wheel.deltaY))
        return;
    // The running value stays within the knob's range, so turning back
    // from a limit answers at once and the sum can never overflow.
    wheelValue = opeClampFloat(wheelValue + wheel.deltaY * 100.0f, 0.0f, 255.0f, wheelValue);
    // Fractional wheel steps build up in wheelValue, and the value moves only when its integer
    // conversion changes; deltaY 0.05 adds 5 units.
    const int v = opeClampToInt(wheelValue, 0, 255);
    if (v == value)
        return;
    value = static_cast<uint8_t>(v);
    // The first wheel step after the change was closed is reported as first; later steps continue
    // that change until a release or an exit clears changeOpen.
    if (onChange)
        onChange(value, !changeOpen);
    changeOpen = true;
    repaint();
}

void OPEToolbarKnob::paint(juce::Graphics& g)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const juce::Colour dark = findColour(OPELookAndFeel::accentDarkColourId);
    const juce::Colour accent = findColour(OPELookAndFeel::accentColourId);
    const juce::Colour lit = findColour(OPELookAndFeel::accentDarkTextColourId);
    g.fillAll(dark);

    const float w = static_cast<float>(juce::jmax(getWidth() - 6, 0));
    const float h = static_cast<float>(juce::jmax(getHeight() - 6, 0));
    const float s = juce::jmin(w, h);
    // A 3 px margin is kept on each side, and r is at least 1 so a tiny knob still draws.
    const float r = juce::jmax(s / 2.0f - 1.0f, 1.0f);
    const juce::Point<float> c(w / 2.0f + 3.0f, h / 2.0f + 3.0f);
    const float t = juce::jmax(0.045f * s, 1.5f) * 1.25f;
    const juce::PathStrokeType stroke(t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const float sweep = static_cast<float>(value) * 0.019711953f;

    juce::Path track;
    // The track runs from 1.2π to 2.8π, a 288-degree arc open at the bottom.
    track.addCentredArc(c.x, c.y, r, r, 0.0f, 1.2f * pi, 2.8f * pi, true);
    g.setColour(accent.interpolatedWith(dark, 0.57f));
    g.strokePath(track, stroke);

    // At value 0 no lit arc is drawn over the track.
    if (value > 0)
    {
        juce::Path arc;
        arc.addCentredArc(c.x, c.y, r, r, 0.0f, 1.2f * pi, 1.2f * pi + sweep, true);
        g.setColour(lit);
        g.strokePath(arc, stroke);
    }

    // The body disc stops 0.1 × s inside the arc radius, leaving a ring around it for the track.
    const float body = juce::jmax(2.0f * (r - 0.1f * s), 0.0f);
    g.setColour(accent);
    g.fillEllipse(c.x - body / 2.0f, c.y - body / 2.0f, body, body);

    // addCentredArc measures angles clockwise from 12 o'clock, while cos and sin on screen start
    // at 3 o'clock. The pointer's angle is therefore the arc angle minus π/2, so 1.2π becomes
    // 0.7π.
    const float a = 0.7f * pi + sweep;
    const juce::Point<float> dir(std::cos(a), std::sin(a));
    // The pointer stands on the accent fill: in the high-contrast looks it takes
    // that fill's text colour, which the dark accent's text colour can equal.
    g.setColour(opeIsHighContrast(*this) ? findColour(OPELookAndFeel::accentTextColourId) : lit);
    // The pointer runs from 10% to 32.5% of the knob size out from the centre, drawn at the arc's
    // stroke thickness.
    g.drawLine(juce::Line<float>(c + dir * (0.1f * s), c + dir * (0.325f * s)), t);
}
