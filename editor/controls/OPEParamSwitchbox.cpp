/*
 * Implements the press-and-release toggling that the two-option controls share, and the drawing of
 * each. OPEParamToggle records a left press in pressed and lets drags move the pointer state. On a
 * release while highlighted it flips value and commits it through setValue as 0 or 1. The right
 * button opens a one-item Reset menu instead. The switch box measures both option labels in layout
 * whenever its size or look changes, so paint only picks one, while the checkbox derives its
 * square and cross from its size on every paint.
 */
#include "editor/controls/OPEParamSwitchbox.h"

#include "editor/controls/OPELookAndFeel.h"

#include <cmath>

// --- toggling -------------------------------------------------------------------------------------

void OPEParamToggle::setDisplayedValue(uint8_t newValue, uint8_t)
{
    // Any nonzero byte reads as on; the parameter index argument is not used.
    value = newValue != 0;
    repaint();
}

void OPEParamToggle::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.mods.isPopupMenu())
    {
        mouseExit(e);
        juce::PopupMenu menu;
        menu.addItem(1, "Reset");
        // Item 1 is the only entry; any other result, including a dismissed menu, does nothing.
        showMenu<OPEParamToggle>(*this, std::move(menu), contextMenuOptions(), [](OPEParamToggle& t, int id) {
            if (id == 1)
                t.resetToDefault();
        });
        return;
    }
    // Only the left button starts a toggle press; other buttons leave pressed as it was.
    if (!e.mods.isLeftButtonDown())
        return;
    pressed = true;
    repaint();
}

void OPEParamToggle::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    // Dragging only changes what is drawn; the value changes at release, and only if highlighted
    // is then set.
    if (followPointer(e))
        repaint();
}

void OPEParamToggle::mouseUp(const juce::MouseEvent& e)
{
    // In a JUCE mouseUp the modifiers still name the released button, so this admits left releases
    // only.
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return;
    // pressed is cleared whatever the outcome; a release with no preceding press here, or one with
    // highlighted false, changes nothing.
    const bool wasPressed = pressed;
    pressed = false;
    if (highlighted && wasPressed)
    {
        value = !value;
        setValue(value ? 1 : 0);
    }
    repaint();
}

// --- switch box -----------------------------------------------------------------------------------

OPEParamSwitchbox::OPEParamSwitchbox(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                                     const metapatch_param_t& paramToUse)
    : OPEParamToggle(editorToUse, coordsToUse, paramToUse)
{
    // Caches the drawn control as an image; layout runs here so the font and label widths exist
    // before the first paint.
    setBufferedToImage(true);
    layout();
}

OPEParamSwitchbox::~OPEParamSwitchbox() = default;

void OPEParamSwitchbox::layout()
{
    // Below 37 pixels of height the font stays at 11; from there it scales with the height, e.g.
    // 60 gives 22.0.
    fontSize = getHeight() < 37 ? 11.0f : 0.36666667f * static_cast<float>(getHeight());
    font = juce::Font(fontSize, juce::Font::bold);
    font.setExtraKerningFactor(-0.03f);
    const metapatch_type_t* t = type();
    // Labels and widths are measured only when the type has at least two options; otherwise the
    // previous labels (initially empty) are kept. Widths are rounded up to whole pixels.
    if (t != nullptr && t->options != nullptr && t->option_count >= 2)
    {
        option1Label = opeFromLatin1(t->options[1].short_name);
        option0Label = opeFromLatin1(t->options[0].short_name);
        option1LabelWidth = std::ceil(font.getStringWidthFloat(option1Label));
        option0LabelWidth = std::ceil(font.getStringWidthFloat(option0Label));
    }
}

void OPEParamSwitchbox::lookAndFeelChanged()
{
    // Re-measures and repaints, which also refreshes the buffered image.
    layout();
    repaint();
}

void OPEParamSwitchbox::resized()
{
    layout();
}

const juce::String& OPEParamSwitchbox::getShownLabel() const noexcept
{
    const bool shown = pressed && highlighted ? !value : value;
    return shown ? option1Label : option0Label;
}

juce::Rectangle<int> OPEParamSwitchbox::valueHelpZone() const
{
    return helpRow();
}

bool OPEParamSwitchbox::valueHelp(juce::String& title, juce::String& text) const
{
    const metapatch_type_t* t = type();
    // Help needs both options; with fewer, false reports that there is none.
    if (t == nullptr || t->options == nullptr || t->option_count < 2)
        return false;
    // The help follows the committed value, not the option shown during a held press.
    const metapatch_option_t& option = t->options[value ? 1 : 0];
    title = opeFromLatin1(option.name);
    text = opeFromLatin1(option.description);
    return true;
}

void OPEParamSwitchbox::mouseUp(const juce::MouseEvent& e)
{
    OPEParamToggle::mouseUp(e);
    // Refreshes the value help at the release point; the base mouseUp has already flipped value,
    // so the help describes the option just chosen.
    if (isEnabled() && e.mods.isLeftButtonDown())
        updateValueHelp(e.getPosition(), true);
}

void OPEParamSwitchbox::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // wi and hc keep a 2-pixel border on each side and guard tiny sizes: wi is 0 below 5 pixels
    // wide and hc is at least 4.
    const int wi = w < 5 ? 0 : w - 4;
    const int hc = juce::jmax(h, 4);
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);
    const juce::Colour accent = findColour(OPELookAndFeel::accentColourId);
    g.fillAll(bg);

    // The frame is the value colour two thirds of the way to the background when idle, the accent
    // while pressed (even when dragged off), and the value fill on hover.
    juce::Colour frame = findColour(OPELookAndFeel::valueColourId).interpolatedWith(bg, 0.67f);
    if (pressed)
        frame = accent;
    else if (highlighted)
        frame = findColour(OPELookAndFeel::valueFillColourId);

    const bool active = pressed && highlighted;
    const bool shownOption = active ? !value : value;
    const juce::String& label = shownOption ? option1Label : option0Label;
    const float lw = shownOption ? option1LabelWidth : option0LabelWidth;

    // The box hugs the label. For example, at 80 × 40 (font 14.67) a label 30 wide gives a 38 × 19
    // box at x = (76 − 38)/2 + 2 = 21.
    const int boxWidth = static_cast<int>(lw + 8.0f);
    const int boxHeight = static_cast<int>(fontSize + 5.0f);
    const juce::Rectangle<float> box(static_cast<float>((wi - boxWidth) / 2 + 2),
                                     static_cast<float>((hc - 4 - boxHeight) / 2 + 2), static_cast<float>(boxWidth),
                                     static_cast<float>(boxHeight));
    // The box is filled with the accent only while a release would toggle; the label then switches
    // to the accent text colour.
    if (active)
    {
        g.setColour(accent);
        g.fillRoundedRectangle(box, 2.0f);
    }
    g.setColour(active ? accent : frame);
    g.drawRoundedRectangle(box, 2.0f, 2.0f);

    const int textWidth = static_cast<int>(lw + 6.0f);
    g.setColour(findColour(active ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::textColourId));
    g.setFont(font);
    // The text cell is 2 pixels narrower than the box and 16 pixels high, centred the same way, on
    // one line.
    g.drawFittedText(label, (wi - textWidth) / 2 + 2, (hc - 20) / 2 + 2, textWidth, 16, juce::Justification::centred,
                     1);
}

// --- checkbox -------------------------------------------------------------------------------------

OPEParamCheckbox::OPEParamCheckbox(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                                   const metapatch_param_t& paramToUse)
    : OPEParamToggle(editorToUse, coordsToUse, paramToUse)
{
}

OPEParamCheckbox::~OPEParamCheckbox() = default;

void OPEParamCheckbox::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int wi = w < 5 ? 0 : w - 4;
    // hi is the inner height. s, the smaller inner side, sizes both the square (s − 8) and the
    // cross (s − 20); for example, s = 30 gives 22 and 10.
    const int hi = juce::jmax(h, 4) - 4;
    const int s = juce::jmin(wi, hi);
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);
    const juce::Colour fill = findColour(OPELookAndFeel::valueFillColourId);
    const juce::Colour valueColour = findColour(OPELookAndFeel::valueColourId);
    g.fillAll(bg);

    const bool active = pressed && highlighted;
    const int side = s - 8;
    // A very small control draws no square, and below 21 pixels of inner side it draws no cross
    // either.
    if (side > 0)
    {
        const juce::Rectangle<float> box(static_cast<float>((wi - side) / 2 + 2), static_cast<float>((hi - side) / 2 + 2),
                                         static_cast<float>(side), static_cast<float>(side));
        if (active)
        {
            // A faint fill marks a press that would toggle on release.
            g.setColour(fill.interpolatedWith(bg, 0.87f));
            g.fillRoundedRectangle(box, 2.0f);
        }
        g.setColour(highlighted ? fill : valueColour.interpolatedWith(bg, 0.67f));
        g.drawRoundedRectangle(box, 2.0f, 2.0f);
    }

    const int crossSide = s - 20;
    if (crossSide <= 0)
        return;
    // An off cross stays faint: 87% of the way to the background, or 67% on hover or press. It
    // takes the full value colour when on, or while a held press is over the box.
    juce::Colour cross = fill.interpolatedWith(bg, highlighted || pressed ? 0.67f : 0.87f);
    if (value || active)
        cross = valueColour;
    const float x0 = static_cast<float>((wi - crossSide) / 2 + 2), y0 = static_cast<float>((hi - crossSide) / 2 + 2);
    const float x1 = x0 + static_cast<float>(crossSide), y1 = y0 + static_cast<float>(crossSide);
    juce::Path path;
    path.startNewSubPath(x0, y0);
    path.lineTo(x1, y1);
    path.startNewSubPath(x1, y0);
    path.lineTo(x0, y1);
    g.setColour(cross);
    g.strokePath(path, juce::PathStrokeType(2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
