/*
 * Implements the common parameter control. A chosen value becomes an edit of this control's own
 * slot, sent through the editor. The control re-reads its byte from the patch when the change map
 * marks its slot. It also tracks hover, so the help pane shows the parameter's help, or the
 * value's own help while the pointer is over a subclass's value zone. The display and feedback
 * hooks are empty here, so a control without a value type only paints its background and gives
 * help.
 */
#include "editor/controls/OPEParamComponent.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

OPEParamComponent::OPEParamComponent(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                                     const metapatch_param_t& paramToUse)
    : editor(editorToUse), coords(coordsToUse), param(&paramToUse)
{
    // Because the control is declared opaque, every subclass's paint must cover its whole bounds.
    setOpaque(true);
}

OPEParamComponent::~OPEParamComponent() = default;

// These hooks do nothing in the base; a control with a value type overrides the ones it needs.
void OPEParamComponent::setDisplayedValue(uint8_t, uint8_t) {}
void OPEParamComponent::setSelected(bool) {}
void OPEParamComponent::clearFeedback() {}
void OPEParamComponent::updateFeedback(const synth_dsp_monitor_block_t&) {}

// Takes the section and slot from this control's coords but any parameter index, so a subclass can
// write a neighbouring byte of the same slot.
uint64_t OPEParamComponent::editArgument(uint8_t parameterIndex, uint8_t value) const noexcept
{
    return metapatch_edit_set_argument(coords.section, coords.slot, parameterIndex, value);
}

void OPEParamComponent::setValue(uint8_t value)
{
    editor.applyEdit(METAPATCH_EDIT_SET, editArgument(coords.param, value));
}

void OPEParamComponent::resetToDefault()
{
    editor.applyEdit(METAPATCH_EDIT_RESET, editArgument(coords.param, 0));
}

void OPEParamComponent::refreshFromChangeMap(const metapatch_change_map_t& map)
{
    // A position of 64 or more is not read from the map, and the display stays as it was.
    const uint8_t position = metapatch_change_map_position(coords.section, coords.slot);
    if (position >= 64)
        return;
    const uint8_t entry = map.entries[position];
    // An entry below METAPATCH_CHANGE_NONE names one changed parameter, so only that parameter's
    // control re-reads. Any entry above it makes every control of the slot re-read.
    if (entry == METAPATCH_CHANGE_NONE)
        return;
    if (entry < METAPATCH_CHANGE_NONE && entry != coords.param)
        return;
    // The slot is looked up again because its kind may have changed. An index at or past the
    // kind's param_count leaves the display untouched.
    const OPESlotView slot = opeFindSlot(editor.getPatch(), coords.section, coords.slot);
    if (slot.kind == nullptr || coords.param >= slot.kind->param_count)
        return;
    setDisplayedValue(slot.bytes[coords.param], coords.param);
}

void OPEParamComponent::mouseEnter(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    highlighted = true;
    editor.showHelp(opeFromLatin1(param->name), opeFromLatin1(param->description));
    // The update is forced so the help matches where the pointer entered, even when overValueBox
    // still holds an older value.
    if (!valueHelpZone().isEmpty())
        updateValueHelp(e.getPosition(), true);
    hoverChanged();
}

void OPEParamComponent::mouseExit(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    highlighted = false;
    // This is reset so the next entry starts outside the value zone.
    overValueBox = false;
    editor.clearHelp();
    hoverChanged();
}

void OPEParamComponent::hoverChanged()
{
    repaint();
}

void OPEParamComponent::mouseMove(const juce::MouseEvent& e)
{
    // The update is unforced, so the help changes only when the pointer crosses the zone's edge.
    if (isEnabled() && !valueHelpZone().isEmpty())
        updateValueHelp(e.getPosition(), false);
}

bool OPEParamComponent::valueHelp(juce::String&, juce::String&) const
{
    return false;
}

void OPEParamComponent::updateValueHelp(juce::Point<int> position, bool force)
{
    const bool over = valueHelpZone().contains(position);
    // For example, moving inside the zone keeps both flags true and sends nothing.
    if (over == overValueBox && !force)
        return;
    overValueBox = over;
    juce::String title, text;
    // If the pointer is over the zone but valueHelp returns false, no call is made and the
    // parameter's help stays. On leaving the zone, the parameter's help comes back only while the
    // control is still highlighted.
    if (over && valueHelp(title, text))
        editor.showHelp(title, text);
    else if (!over && highlighted)
        editor.showHelp(opeFromLatin1(param->name), opeFromLatin1(param->description));
}

bool OPEParamComponent::followPointer(const juce::MouseEvent& e)
{
    const bool over = getLocalBounds().contains(e.getPosition());
    if (over == highlighted)
        return false;
    highlighted = over;
    return true;
}

juce::Rectangle<int> OPEParamComponent::helpRow() const
{
    // For example, h=40 gives y=(40-20)/2+2=12, and w=100 gives x=2 and width 96. A height under 4
    // is treated as 4, and the width never drops below 0.
    return {2, (juce::jmax(getHeight(), 4) - 20) / 2 + 2, juce::jmax(getWidth() - 4, 0), 16};
}

void OPEParamComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}

juce::PopupMenu::Options OPEParamComponent::contextMenuOptions()
{
    return juce::PopupMenu::Options().withTargetComponent(this);
}
