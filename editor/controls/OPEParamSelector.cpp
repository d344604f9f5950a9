/*
 * Shows a list parameter's current option in a framed box with a drop-down arrow, or as a tab when
 * the type's style is 1, and turns presses into menus. The left button opens the value menu from
 * OPEParamMenus::buildValueMenu and applies the picked option; the right button opens a Reset / Go
 * to / MIDI mapping menu. The constructor fixes the style flags once, and updateText turns value
 * into text and valid, which both paint paths draw. Live feedback sets lampLevel, which paintPlain
 * mixes into the frame. Every non-urgent redraw is gathered in pendingRepaint and flushed by the
 * one-shot timer.
 */
#include "editor/controls/OPEParamSelector.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"
#include "editor/controls/OPEParamMenus.h"

#include <cmath>

OPEParamSelector::OPEParamSelector(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                                   const metapatch_param_t& paramToUse)
    : OPEParamComponent(editorToUse, coordsToUse, paramToUse)
{
    // Without a type all flags stay false, so the control has no lamp and draws the plain box.
    // Only the three source styles get a lamp. mappingSource needs a value source inside the
    // mappings section, and it makes updateText use the option's full name.
    if (const metapatch_type_t* t = type())
    {
        moduleKindStyle = t->style == 1;
        triggerSourceStyle = t->style == 10;
        valueSourceStyle = t->style == 11;
        gateSourceStyle = t->style == 13;
        hasLamp = triggerSourceStyle || valueSourceStyle || gateSourceStyle;
        mappingSource = valueSourceStyle && coords.section == METAPATCH_SECTION_MAPPINGS;
    }
    setBufferedToImage(true);
    // The box depends on the size, which may still be zero here; resized and paintPlain compute it
    // again.
    updateValueBox();
    updateText();
}

OPEParamSelector::~OPEParamSelector()
{
    // Stops the repaint timer so no gathered repaint is flushed for a component being destroyed.
    stopTimer();
}

float OPEParamSelector::fontSize() const noexcept
{
    const int h = getHeight();
    // Heights under 37 use a fixed 11 points; from 37 up the size follows the height, e.g. 37
    // gives 11.1 and 60 gives 18.
    return h < 37 ? 11.0f : 0.3f * static_cast<float>(h);
}

juce::RectangleList<int> OPEParamSelector::lampArea() const
{
    // The frame is stroked along the value box's outline, half its thickness to
    // either side; inside a corner it stays within the band as well. One more
    // pixel each way holds the anti-aliased edges.
    const float margin = 0.5f * juce::jmax(0.18f * fontSize(), 2.0f) + 1.0f;
    const juce::Rectangle<float> box = valueBox.toFloat();
    // Example: font 11 gives a thickness of max(1.98, 2) = 2 and a margin of 2. A box at (3, 10)
    // sized 100 by 16 yields the outer rectangle (1, 8, 104, 20) minus the inside (5, 12, 96, 12),
    // a ring 4 pixels wide centred on the outline.
    juce::RectangleList<int> area(box.expanded(margin).getSmallestIntegerContainer());
    const juce::Rectangle<float> inside = box.reduced(margin);
    if (!inside.isEmpty())
    {
        // Only whole pixels that are wholly inside stay out of the repaint.
        const int left = static_cast<int>(std::ceil(inside.getX())), top = static_cast<int>(std::ceil(inside.getY()));
        const int right = static_cast<int>(std::floor(inside.getRight()));
        const int bottom = static_cast<int>(std::floor(inside.getBottom()));
        // A box too small to leave whole interior pixels is repainted entirely.
        if (right > left && bottom > top)
            area.subtract(juce::Rectangle<int>(left, top, right - left, bottom - top));
    }
    return area;
}

void OPEParamSelector::repaintLampSoon()
{
    // JUCE's startTimer restarts a running countdown, so it is only called when the timer is idle:
    // marks added during the interval join the pending flush instead of postponing it.
    for (const juce::Rectangle<int>& r : lampArea())
        pendingRepaint.mark(r);
    if (!isTimerRunning())
        startTimer(opeRepaintIntervalMs);
}

void OPEParamSelector::repaintAllSoon()
{
    pendingRepaint.markAll();
    if (!isTimerRunning())
        startTimer(opeRepaintIntervalMs);
}

void OPEParamSelector::timerCallback()
{
    // Stopping first keeps the timer one-shot; the next mark starts it again.
    stopTimer();
    pendingRepaint.repaintOn(*this);
}

void OPEParamSelector::updateText()
{
    const metapatch_type_t* t = type();
    if (t == nullptr)
    {
        // Without a type the text is emptied; no repaint is scheduled here.
        valid = false;
        text = {};
        return;
    }
    // Values above 255, or values without a matching option, leave the old text in place but clear
    // valid, so paintPlain fades it to a quarter alpha and valueHelp reports nothing.
    const metapatch_option_t* option =
        value >= 0 && value < 256 ? metapatch_find_option(t, static_cast<uint8_t>(value)) : nullptr;
    valid = option != nullptr;
    if (!valid)
        return;
    // Mapping sources show the option's full name; every other selector shows the short name.
    text = opeFromLatin1(mappingSource ? option->name : option->short_name);
    repaintAllSoon();
}

void OPEParamSelector::setDisplayedValue(uint8_t newValue, uint8_t)
{
    // The parameter index argument is not used.
    value = newValue;
    updateText();
}

void OPEParamSelector::setSelected(bool isSelected)
{
    selected = isSelected;
    // Selection repaints at once rather than through the timer.
    repaint();
}

void OPEParamSelector::clearFeedback()
{
    // There is nothing to clear when the lamp is already off; turning it off removes the tint in
    // paintPlain.
    if (!hasLamp || !lampActive)
        return;
    lampActive = false;
    repaintLampSoon();
}

void OPEParamSelector::updateFeedback(const synth_dsp_monitor_block_t& monitor)
{
    if (!hasLamp)
        return;
    // Starts from the current level, so a value outside its style's range (value sources 0 to 46,
    // gates 0 to 10, triggers 0 to 25) leaves the lamp as it is.
    float level = lampLevel;
    if (valueSourceStyle && value >= 0 && value <= 46)
        level = opeClampFloat(monitor.value_sources[value], 0.0f, 1.0f);
    else if (gateSourceStyle && value >= 0 && value <= 10)
        level = monitor.gates[value] != 0 ? 1.0f : 0.0f;
    else if (triggerSourceStyle && value >= 0 && value <= 25)
    {
        // The unsigned difference counts ticks since the trigger. Ages 1 to 499 fade linearly,
        // e.g. 1 gives 0.998, 250 gives 0.5 and 499 gives 0.002, while 0 and anything from 500
        // give 0.
        const uint32_t age = monitor.time - monitor.trigger_times[value];
        level = age >= 1 && age <= 499 ? 1.0f - 0.002f * static_cast<float>(age) : 0.0f;
    }
    if (level != lampLevel)
    {
        // The lamp blends two 8-bit colours: a move within one step draws nothing new.
        const bool moved = !lampActive || juce::roundToInt(level * 255.0f) != juce::roundToInt(lampLevel * 255.0f);
        lampLevel = level;
        lampActive = true;
        if (moved)
            repaintLampSoon();
    }
}

// --- geometry and help ----------------------------------------------------------------------------

void OPEParamSelector::updateValueBox()
{
    // The box is as tall as frame thickness plus font size and is centred within 2-pixel margins.
    // E.g. width 100 and height 30 give font 11, thickness 5, height 16, y = (30 - 16 - 4) / 2 + 2
    // = 7 and the box (3, 7, 94, 16).
    const int w = getWidth(), h = getHeight();
    const float fs = fontSize();
    const float lw = juce::jmax(0.45f * fs, 5.0f);
    const int wi = w < 5 ? 0 : w - 4;
    const int bh = static_cast<int>(lw + fs);
    const int y = (juce::jmax(h, 4) - bh - 4) / 2 + 2;
    valueBox = {3, y, wi - 2, bh};
}

void OPEParamSelector::resized()
{
    updateValueBox();
}

// --- mouse ----------------------------------------------------------------------------------------

juce::Rectangle<int> OPEParamSelector::valueHelpZone() const
{
    // A tab answers for its upper part, from y 2 down to half the inner height plus 8; a plain box
    // answers for the full width at the box's height.
    if (moduleKindStyle)
        return {2, 2, juce::jmax(getWidth() - 4, 0), (juce::jmax(getHeight(), 4) - 4) / 2 + 8};
    return {2, valueBox.getY(), juce::jmax(getWidth() - 4, 0), valueBox.getHeight()};
}

bool OPEParamSelector::valueHelp(juce::String& title, juce::String& helpText) const
{
    const metapatch_type_t* t = type();
    const metapatch_option_t* option =
        t != nullptr && value >= 0 && value < 256 ? metapatch_find_option(t, static_cast<uint8_t>(value)) : nullptr;
    // Help needs both a valid text and an option for the value; it gives the option's full name
    // and description.
    if (!valid || option == nullptr)
        return false;
    title = opeFromLatin1(option->name);
    helpText = opeFromLatin1(option->description);
    return true;
}

void OPEParamSelector::hoverChanged()
{
    // Hover changes the frame colour of the whole box, so everything is marked.
    repaintAllSoon();
}

int OPEParamSelector::goToModule() const
{
    // Only value sources link to a module: MOD1 to MOD16 select that slot of the modulator
    // section, and every macro value selects the single macros module of the general section.
    if (!valueSourceStyle)
        return -1;
    if (value >= METAPATCH_VALUE_SOURCE_MOD1 && value <= METAPATCH_VALUE_SOURCE_MOD16)
        return metapatch_module_index(METAPATCH_SECTION_MOD, static_cast<uint8_t>(value - METAPATCH_VALUE_SOURCE_MOD1));
    if (value >= METAPATCH_VALUE_SOURCE_MACRO1 && value <= METAPATCH_VALUE_SOURCE_MACRO14)
        return metapatch_module_index(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MACROS);
    return -1;
}

void OPEParamSelector::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Context menu ids: 1 resets and 2 goes to the module; handleContextMenuResult ignores any
    // other id.
    if (e.mods.isPopupMenu())
    {
        mouseExit(e);
        juce::PopupMenu menu;
        menu.addItem(1, "Reset");
        const int module = goToModule();
        if (module >= 0)
        {
            const metapatch_option_t* option =
                metapatch_find_option(&metapatch_type_module_list, static_cast<uint8_t>(module));
            menu.addItem(2, "Go to " + opeFromLatin1(option != nullptr ? option->short_name : nullptr));
        }
        if (valueSourceStyle && value >= 0 && value < 256)
            editor.addMidiMappingItems(menu, static_cast<uint8_t>(value), true, "MIDI Mapping for %N");
        showMenu<OPEParamSelector>(*this, std::move(menu), contextMenuOptions(),
                                   [](OPEParamSelector& s, int id) { s.handleContextMenuResult(id); });
        return;
    }
    if (!e.mods.isLeftButtonDown())
        return;
    // Pressed is set before the type check, so a selector without a type still looks pressed until
    // mouseUp clears it.
    pressed = true;
    repaintAllSoon();
    const metapatch_type_t* t = type();
    if (t == nullptr)
        return;
    const metapatch_record_t* patch = editor.getPatch();
    // The patch image lets describers hide options; with no patch loaded, none is passed.
    juce::PopupMenu menu = OPEParamMenus::buildValueMenu(*t, value, patch != nullptr ? &patch->image : nullptr);
    const juce::Rectangle<int> screen = getScreenBounds();
    const int w = getWidth();
    // The menu opens at the value box's band, or for a tab at a 16-pixel strip at its top.
    juce::Rectangle<int> target(screen.getX() + 2, screen.getY() + valueBox.getY(), w < 5 ? 0 : w - 4,
                                valueBox.getHeight());
    if (moduleKindStyle)
        target = {screen.getX() + 2, screen.getY() + 2, w < 5 ? 0 : w - 4, 16};
    // While the menu is open, mouseUp leaves pressed alone; handleDropDownResult clears both.
    menuOpen = true;
    showMenu<OPEParamSelector>(*this, std::move(menu),
                               juce::PopupMenu::Options().withTargetScreenArea(target).withStandardItemHeight(16),
                               [](OPEParamSelector& s, int id) { s.handleDropDownResult(id); });
}

void OPEParamSelector::handleDropDownResult(int id)
{
    menuOpen = false;
    pressed = false;
    highlighted = false;
    if (isEnabled())
    {
        editor.clearHelp();
        overValueBox = false;
    }
    if (id > 0)
    {
        // Menu ids are value + 256: option 5 comes back as 261 and gives 5. A dismissed menu gives
        // 0 and fails id > 0. Ids carrying the other OPEParamMenus flags keep at least 0x10000
        // after clearing 0x100 and fail v < 129. Re-picking the current value only repaints.
        const int v = id & ~OPEParamMenus::valueFlag;
        if (v < 129 && v != value)
        {
            value = v;
            // For the accepted values, id & 0xFF equals v.
            setValue(static_cast<uint8_t>(id & 0xFF));
            updateText();
            return;
        }
    }
    repaintAllSoon();
}

void OPEParamSelector::handleContextMenuResult(int id)
{
    if (id == 1)
        resetToDefault();
    else if (id == 2)
    {
        // The module is worked out again from the value at the moment of the choice.
        const int module = goToModule();
        if (module >= 0)
            editor.setSelection(metapatch_module_coords(static_cast<metapatch_module_index_t>(module)));
    }
}

void OPEParamSelector::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    // Repaints only when followPointer returns true.
    if (followPointer(e))
        repaintAllSoon();
}

void OPEParamSelector::mouseUp(const juce::MouseEvent& e)
{
    // Releases of other buttons, and any release while the drop-down is open, leave the pressed
    // look unchanged.
    if (!e.mods.isLeftButtonDown() || menuOpen)
        return;
    pressed = false;
    repaintAllSoon();
}

// --- paint ----------------------------------------------------------------------------------------

void OPEParamSelector::paint(juce::Graphics& g)
{
    if (moduleKindStyle)
        paintModuleKind(g);
    else
        paintPlain(g);
}

void OPEParamSelector::paintPlain(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);
    const juce::Colour accent = findColour(OPELookAndFeel::accentColourId);
    g.fillAll(bg);

    const float fs = fontSize();
    const float lw = juce::jmax(0.45f * fs, 5.0f);
    const float aw = juce::jmax(0.8f * fs, 9.0f);
    const float c = juce::jmax(0.18f * fs, 2.0f);

    // The idle frame is the value colour mixed two thirds toward the background; pressing gives
    // the accent, hovering the value fill colour.
    juce::Colour frame = findColour(OPELookAndFeel::valueColourId).interpolatedWith(bg, 0.67f);
    if (pressed)
        frame = accent;
    else if (highlighted)
        frame = findColour(OPELookAndFeel::valueFillColourId);
    // The arrow keeps this colour: the accent of an active press and the lamp tint below reach
    // only the frame.
    const juce::Colour arrowColour = frame;

    // Recomputed on each paint so the box follows the current size even before resized runs.
    updateValueBox();
    const juce::Rectangle<float> box = valueBox.toFloat();
    const bool active = pressed && highlighted;
    if (active)
    {
        g.setColour(accent);
        g.fillRoundedRectangle(box, c);
        frame = accent;
    }
    // The lamp mixes the frame toward the accent by lampLevel, never while pressed.
    if (hasLamp && lampActive && !pressed)
        frame = frame.interpolatedWith(accent, lampLevel);
    g.setColour(frame);
    // Corner radius and stroke thickness are both c, the thickness lampArea allows for.
    g.drawRoundedRectangle(box, c, c);

    const float right = box.getRight(), cy = box.getCentreY();
    juce::Path arrow;
    // A down-pointing triangle at the box's right end. Font 11 gives aw 9 and c 2, with corners at
    // right - 9 and right - 2.97 on cy - 2 and the tip at right - 5.94, cy + 2.
    arrow.addTriangle(right - aw, cy - c, right - 0.33f * aw, cy - c, right - 0.66f * aw, cy + c);
    g.setColour(active ? findColour(OPELookAndFeel::accentTextColourId) : arrowColour);
    g.fillPath(arrow);

    juce::Font font(fs, juce::Font::bold);
    font.setExtraKerningFactor(-0.03f);
    juce::Colour textColour = findColour(active ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::textColourId);
    if (!valid)
        textColour = textColour.withMultipliedAlpha(0.25f);
    const int a = static_cast<int>(lw);
    const int e = juce::jmax(static_cast<int>(lw - 5.0f), 0);
    const int wi = w < 5 ? 0 : w - 4;
    g.setFont(font);
    g.setColour(textColour);
    // With width 100, height 30 and font 11 (lw 5, e 0), the text sits at x 7, y 7, 79 wide and 16
    // high, ending before the arrow.
    g.drawText(text, a + 2, (juce::jmax(h, 4) - 20) / 2 + 2 + e, juce::jmax(juce::jmax(wi, 7) - 7 - 2 * a, 0),
               juce::jmax(16 - 2 * e, 0), juce::Justification::centredLeft, true);
}

void OPEParamSelector::paintModuleKind(juce::Graphics& g)
{
    const int w = getWidth();
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);
    g.fillAll(bg);
    const float r = static_cast<float>(juce::jmax(w - 8, 0));
    const bool active = pressed && highlighted;

    const juce::Colour fill = findColour(selected ? OPELookAndFeel::accentColourId : OPELookAndFeel::accentLightColourId);
    const juce::Colour other = findColour(selected ? OPELookAndFeel::accentLightColourId : OPELookAndFeel::accentColourId);
    // An active press fades from the tab's colour to the other accent shade over the top 10
    // pixels.
    if (active)
        g.setGradientFill(juce::ColourGradient(fill, 0.0f, 0.0f, other, 0.0f, 10.0f, false));
    else
        g.setColour(fill);
    // The tab spans x 4 to width - 4 and starts 4 pixels above the top, so its upper corners fall
    // outside and only the lower ones show rounded.
    g.fillRoundedRectangle(4.0f, -4.0f, r, 22.0f, 2.0f);

    // Text and arrow take the text colour of the tab's own fill: in the high-contrast looks the
    // accent's light text colour can be the accent itself, which would hide a selected tab's text.
    g.setColour(findColour(active || selected ? OPELookAndFeel::accentTextColourId
                                              : OPELookAndFeel::accentLightTextColourId));
    juce::Font font(10.0f, juce::Font::bold);
    font.setExtraKerningFactor(-0.04f);
    g.setFont(font);
    // Text runs from x 7 to r - 8, just left of the arrow, which spans r - 5 to r + 1.
    g.drawFittedText(text, 7, 2, juce::jmax(static_cast<int>(r) - 15, 0), 16, juce::Justification::centredLeft, 1);
    juce::Path arrow;
    arrow.addTriangle(r - 5.0f, 8.0f, r + 1.0f, 8.0f, r - 2.0f, 12.0f);
    g.fillPath(arrow);
}
