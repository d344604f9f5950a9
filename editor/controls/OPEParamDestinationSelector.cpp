/*
 * Implements the mapping destination control, which shows two bytes of one mapping: a module index
 * and a position in that module kind's destination table. updateNames resolves this pair through
 * the current patch to a parameter or an extra of the target slot's kind, then builds the names
 * and the help. Every change of either field ends in updateNames. A left press opens the
 * destinations menu, whose item id packs module and destination, and handleDestinationMenuResult
 * writes whichever bytes changed. A right press offers to select the destination module's box.
 */
#include "editor/controls/OPEParamDestinationSelector.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEParamMenus.h"

#include <cmath>

OPEParamDestinationSelector::OPEParamDestinationSelector(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                                                         const metapatch_param_t& paramToUse)
    : OPEParamComponent(editorToUse, coordsToUse, paramToUse)
{
    // Painting goes into a cached image, which is why every path out of updateNames calls repaint.
    setBufferedToImage(true);
    // The names are resolved at once for module 0 and destination 0, before any patch byte is
    // shown.
    updateNames();
}

OPEParamDestinationSelector::~OPEParamDestinationSelector() = default;

void OPEParamDestinationSelector::setDisplayedValue(uint8_t value, uint8_t parameterIndex)
{
    // Any other parameter index changes neither field but still re-resolves the names.
    if (parameterIndex == METAPATCH_MAPPING_DESTINATION_MODULE)
        module = value;
    else if (parameterIndex == METAPATCH_MAPPING_DESTINATION_PARAM)
        destination = value;
    updateNames();
}

void OPEParamDestinationSelector::updateNames()
{
    // A result of 0xFFFF gives an empty view, which is treated like a missing slot.
    const metapatch_module_coords_t target = metapatch_module_coords(static_cast<metapatch_module_index_t>(module));
    const OPESlotView slot =
        target == 0xFFFF ? OPESlotView{}
                         : opeFindSlot(editor.getPatch(), metapatch_coords_section(target), metapatch_coords_slot(target));
    valid = false;
    // On a negative destination or one past destination_count, the previous names stay. They are
    // drawn at a quarter of full alpha, and valueHelp reports nothing.
    if (slot.kind == nullptr || destination < 0 || static_cast<uint64_t>(destination) >= slot.kind->destination_count)
    {
        repaint();
        return;
    }
    helpText = {};
    // An entry below param_count indexes params. An entry at or above METAPATCH_DESTINATION_EXTRA
    // indexes extras after subtracting that base, so METAPATCH_DESTINATION_EXTRA+1 is extras[1]
    // when extra_count is at least 2. Anything else is invalid.
    const uint8_t entry = slot.kind->destinations[destination];
    const char *name = nullptr, *description = nullptr;
    if (entry < slot.kind->param_count)
    {
        name = slot.kind->params[entry].name;
        description = slot.kind->params[entry].description;
    }
    else if (entry >= METAPATCH_DESTINATION_EXTRA && static_cast<uint64_t>(entry - METAPATCH_DESTINATION_EXTRA) < slot.kind->extra_count)
    {
        name = slot.kind->extras[entry - METAPATCH_DESTINATION_EXTRA].name;
        description = slot.kind->extras[entry - METAPATCH_DESTINATION_EXTRA].description;
    }
    else
    {
        repaint();
        return;
    }
    helpText = opeFromLatin1(description);
    moduleName = OPEParamMenus::moduleDisplayName(module);
    destinationName = opeFromLatin1(name);
    // The title joins the two names as "module > destination".
    helpTitle = moduleName + " > " + destinationName;
    valid = true;
    repaint();
}

juce::Rectangle<int> OPEParamDestinationSelector::valueHelpZone() const
{
    // The value's help shows over the same row that paint uses for the names.
    return helpRow();
}

bool OPEParamDestinationSelector::valueHelp(juce::String& title, juce::String& text) const
{
    title = helpTitle;
    text = helpText;
    // While the names are invalid this returns false, so updateValueHelp leaves the parameter's
    // help in place.
    return valid;
}

void OPEParamDestinationSelector::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.mods.isPopupMenu())
    {
        // Clears the highlight and the help before the menu takes the pointer.
        mouseExit(e);
        // Only a module index from 0 to 255 is looked up in the module list.
        const metapatch_option_t* option =
            module >= 0 && module < 256 ? metapatch_find_option(&metapatch_type_module_list, static_cast<uint8_t>(module))
                                        : nullptr;
        juce::PopupMenu menu;
        menu.addItem(1, "Go to " + opeFromLatin1(option != nullptr ? option->short_name : nullptr));
        // The handler runs only while this control still exists.
        showMenu<OPEParamDestinationSelector>(*this, std::move(menu), contextMenuOptions(),
                                              [](OPEParamDestinationSelector& s, int id) { s.handleContextMenuResult(id); });
        return;
    }
    if (!e.mods.isLeftButtonDown())
        return;
    // pressed is set before the checks below. If there is no type or no patch, no menu opens and
    // mouseUp clears pressed.
    pressed = true;
    repaint();
    const metapatch_record_t* patch = editor.getPatch();
    if (type() == nullptr || patch == nullptr)
        return;
    juce::PopupMenu menu = OPEParamMenus::buildParameterMenu(module, destination, patch->image);
    const juce::Rectangle<int> screen = getScreenBounds();
    const int w = getWidth(), h = getHeight();
    // This matches the box that paint draws. For h=40, paint gives fs=13.33, bh=18 and
    // y=(40-18-4)/2+2=11, and here y=(40-22)/2+2=11 with height 18. For w=100 both are 96 wide.
    const juce::Rectangle<int> target(screen.getX() + 2, screen.getY() + (juce::jmax(h, 4) - 22) / 2 + 2,
                                      w < 5 ? 0 : w - 4, 18);
    // menuOpen keeps mouseUp from clearing pressed while the menu is shown; the result handler
    // clears both.
    menuOpen = true;
    showMenu<OPEParamDestinationSelector>(
        *this, std::move(menu), juce::PopupMenu::Options().withTargetScreenArea(target).withStandardItemHeight(16),
        [](OPEParamDestinationSelector& s, int id) { s.handleDestinationMenuResult(id); });
}

void OPEParamDestinationSelector::handleDestinationMenuResult(int id)
{
    // The state is reset before the id is checked, so every result, rejected ones included, leaves
    // the control unpressed and unhighlighted.
    menuOpen = false;
    pressed = false;
    highlighted = false;
    if (isEnabled())
    {
        editor.clearHelp();
        overValueBox = false;
    }
    // The id packs the module in bits 8 to 15 and the destination in the low byte, so 0x0305 gives
    // m=3 and d=5.
    const int d = id & 0xFF;
    const int m = (id >> 8) & 0xFF;
    // Non-positive ids, low bytes of 0x81 or more, and the pair already shown write nothing.
    if (id <= 0 || d >= 0x81 || (m == module && d == destination))
    {
        repaint();
        return;
    }
    // setValue writes m into this control's own parameter byte. A destination that also differs is
    // written as a second edit, bracketed by setGestureInProgress.
    if (m != module)
    {
        module = m;
        setValue(static_cast<uint8_t>(m));
        if (d != destination)
        {
            destination = d;
            editor.setGestureInProgress(true);
            editor.applyEdit(METAPATCH_EDIT_SET,
                             editArgument(METAPATCH_MAPPING_DESTINATION_PARAM, static_cast<uint8_t>(d)));
            editor.setGestureInProgress(false);
        }
    }
    else
    {
        // With the same module, only the destination byte is written, with no gesture bracket.
        destination = d;
        editor.applyEdit(METAPATCH_EDIT_SET, editArgument(METAPATCH_MAPPING_DESTINATION_PARAM, static_cast<uint8_t>(d)));
    }
    // The names come from the local fields just set, without waiting for the change map.
    updateNames();
}

void OPEParamDestinationSelector::handleContextMenuResult(int id)
{
    // The context menu has only item 1.
    if (id != 1)
        return;
    const metapatch_module_coords_t target = metapatch_module_coords(static_cast<metapatch_module_index_t>(module));
    // An index that does not map to a box leaves the selection alone.
    if (target != 0xFFFF)
        editor.setSelection(target);
}

void OPEParamDestinationSelector::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;
    // The control repaints only when the pointer crosses its edge, which switches between the
    // filled box and the outline.
    if (followPointer(e))
        repaint();
}

void OPEParamDestinationSelector::mouseUp(const juce::MouseEvent& e)
{
    // While the menu is open, the result handler clears pressed instead.
    if (!e.mods.isLeftButtonDown() || menuOpen)
        return;
    pressed = false;
    repaint();
}

void OPEParamDestinationSelector::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);
    const juce::Colour accent = findColour(OPELookAndFeel::accentColourId);
    g.fillAll(bg);

    // When idle, the frame is the value colour taken two thirds of the way towards the background.
    juce::Colour frame = findColour(OPELookAndFeel::valueColourId).interpolatedWith(bg, 0.67f);
    if (pressed)
        frame = accent;
    else if (highlighted)
        frame = findColour(OPELookAndFeel::valueFillColourId);
    const juce::Colour arrowColour = frame;

    // Heights under 37 use an 11-point font; otherwise the font is a third of the height. For
    // h=48, fs=16 and bh=21, and the box starts at y=(48-21-4)/2+2=13.
    const float fs = h < 37 ? 11.0f : static_cast<float>(h) / 3.0f;
    const int wi = w < 5 ? 0 : w - 4;
    const int bh = static_cast<int>(5.0f + fs);
    const int y = (juce::jmax(h, 4) - bh - 4) / 2 + 2;
    // For w=100, wi=96 and the box runs from x=3 to x=97.
    const juce::Rectangle<float> box(3.0f, static_cast<float>(y), static_cast<float>(wi - 2), static_cast<float>(bh));
    // The box is filled only while pressed with the pointer over it; dragging off shows an accent
    // outline.
    const bool active = pressed && highlighted;
    if (active)
    {
        g.setColour(accent);
        g.fillRoundedRectangle(box, 2.0f);
        frame = accent;
    }
    g.setColour(frame);
    g.drawRoundedRectangle(box, 2.0f, 2.0f);

    const float cy = box.getCentreY();
    juce::Path arrow;
    // For w=100, the arrow spans x 88 to 94 with its tip at 91, two pixels below the centre.
    arrow.addTriangle(static_cast<float>(wi - 8), cy - 2.0f, static_cast<float>(wi - 2), cy - 2.0f,
                      static_cast<float>(wi - 5), cy + 2.0f);
    g.setColour(active ? findColour(OPELookAndFeel::accentTextColourId) : arrowColour);
    g.fillPath(arrow);

    // Invalid names keep their old text at a quarter of full alpha.
    const float alpha = valid ? 1.0f : 0.25f;
    const int rowY = (juce::jmax(h, 4) - 20) / 2 + 2;
    const int wc = juce::jmax(wi, 7);

    juce::Font boldFont(fs, juce::Font::bold);
    boldFont.setExtraKerningFactor(-0.03f);
    g.setFont(boldFont);
    g.setColour(findColour(active ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::valueColourId)
                    .withMultipliedAlpha(alpha));
    // The module name starts at x=7 and leaves 17 pixels for the arrow. For w=100 it is 79 wide;
    // below wc=18 it gets no width.
    g.drawText(moduleName, 7, rowY, wc < 18 ? 0 : wi - 17, 16, juce::Justification::centredLeft, true);

    const int mw = static_cast<int>(std::ceil(boldFont.getStringWidthFloat(moduleName)));
    juce::Font plainFont(fs, juce::Font::plain);
    plainFont.setExtraKerningFactor(-0.03f);
    g.setFont(plainFont);
    g.setColour(findColour(active ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::textColourId)
                    .withMultipliedAlpha(alpha));
    // The destination name starts 9 pixels after the module name's measured width. For w=100 and
    // mw=30, it starts at 39 and is 96-30-19=47 wide. It gets no width when fewer than 11 pixels
    // remain.
    g.drawText(destinationName, mw + 9, rowY, wc - mw - 9 < 11 ? 0 : wc - mw - 19, 16,
               juce::Justification::centredLeft, true);
}
