/*
 * Builds the on-screen box for one patch module slot: a title bar with the slot and module names,
 * a hold-to-listen monitor button and an activity lamp, above parameter controls placed from the
 * module's parameter table. patchChanged is the entry point for edits. It updates one control for
 * a single changed byte. On a wider change it rebuilds all controls when the slot's type byte
 * differs or no build has happened yet, then refreshes the values, the title bar and the header
 * button. Title bar mouse events drive selection, the context menu and drag-and-drop reordering
 * within one section, and a drop becomes a move edit through the editor. DSP monitor blocks feed
 * the controls and, for mapping slots, the activity lamp.
 */
#include "editor/controls/OPEModuleComponent.h"

#include "editor/controls/IconFont.h"
#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"
#include "editor/controls/OPEParamDestinationSelector.h"
#include "editor/controls/OPEParamFactory.h"
#include "editor/controls/OPEParamMenus.h"
#include "engine/patch/metapatch_edit.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr uint8_t generalSection = METAPATCH_SECTION_GENERAL;
constexpr uint8_t oscSection = METAPATCH_SECTION_OSC;
constexpr uint8_t fxSection = METAPATCH_SECTION_FX;
constexpr uint8_t modSection = METAPATCH_SECTION_MOD;
constexpr uint8_t mappingSection = METAPATCH_SECTION_MAPPINGS;

constexpr const char* headphonesGlyph = "\xef\x80\xa5"; // U+F025

// Grid of the general layout: a control and its caption per cell.
constexpr int rowPitch = 58;
constexpr int controlTop = 20;
constexpr int controlHeight = 34;
constexpr int captionTop = 54;
constexpr int captionHeight = 12;
// Added to the lowest control top to give the box height; with controls on rows 0 and 1 the lowest
// top is 58 + 20 = 78, so the box is 128 pixels tall.
constexpr int boxBottomMargin = 50;
// Height used when a slot has no parameters to show at all.
constexpr int emptyBoxHeight = 70;
constexpr int mappingBoxWidth = 230;

// Menu item ids of the title bar's menu.
constexpr int copyItem = 1;
constexpr int pasteItem = 2;
// The ids start at 1 because handleMenuResult treats a result of 0 or less as a dismissed menu.
constexpr int resetItem = 3;

juce::Colour titleFill(const juce::Component& c, bool selected)
{
    // Selected boxes use the full accent and others the light accent; the title bar, monitor
    // button and lamp all call this so their colours match.
    return c.findColour(selected ? OPELookAndFeel::accentColourId : OPELookAndFeel::accentLightColourId);
}

juce::Colour titleText(const juce::Component& c, bool selected)
{
    return c.findColour(selected ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::accentLightTextColourId);
}

// The slot's entry in the module-number list: its names ("OSC1", "Mapping 3" / "MAP3").
const metapatch_option_t* slotOption(uint8_t section, uint8_t slot)
{
    // Callers treat a null result as "no name" and fall back to an empty string.
    return metapatch_find_option(&metapatch_type_module_list, metapatch_module_index(section, slot));
}

juce::String slotName(uint8_t section, uint8_t slot)
{
    const metapatch_option_t* option = slotOption(section, slot);
    return option != nullptr ? opeFromLatin1(option->name) : juce::String();
}

juce::String slotShortName(uint8_t section, uint8_t slot)
{
    const metapatch_option_t* option = slotOption(section, slot);
    return option != nullptr ? opeFromLatin1(option->short_name) : juce::String();
}

// The listening point of a slot and the name its help gives it.
struct MonitorTap
{
    int point;
    const char* name;
};

// Only OSC slots 0-2, FX slots 0-4 and the three general mix/reverb slots have a tap; e.g. FX slot
// 2 gives SYNTH_DSP_MONITOR_FX1 + 2 with the name "FX3". Every other slot gets the off point with
// an empty name.
MonitorTap monitorTapOf(uint8_t section, uint8_t slot)
{
    static constexpr const char* oscNames[] = {"OSC1", "OSC2", "OSC3"};
    static constexpr const char* fxNames[] = {"FX1", "FX2", "FX3", "FX4", "FX5"};
    if (section == oscSection && slot < 3)
        return {SYNTH_DSP_MONITOR_OSC1 + slot, oscNames[slot]};
    if (section == fxSection && slot < 5)
        return {SYNTH_DSP_MONITOR_FX1 + slot, fxNames[slot]};
    if (section == generalSection && slot == METAPATCH_GENERAL_MIX_MAIN)
        return {SYNTH_DSP_MONITOR_MAIN, "Main (Pre-FX)"};
    if (section == generalSection && slot == METAPATCH_GENERAL_MIX_AUX)
        return {SYNTH_DSP_MONITOR_AUX, "Aux (Pre-FX)"};
    if (section == generalSection && slot == METAPATCH_GENERAL_REVERB)
        return {SYNTH_DSP_MONITOR_REVERB, "Reverb"};
    return {SYNTH_DSP_MONITOR_OFF, ""};
}
} // namespace

// --- activity indicator ---------------------------------------------------------------------------

OPEModuleComponent::TitlebarActivityIndicator::TitlebarActivityIndicator(OPEEditor& editorToUse) : editor(editorToUse)
{
    // Clicks pass through to the title bar beneath, so the lamp never blocks selection or
    // dragging.
    setInterceptsMouseClicks(false, false);
}

void OPEModuleComponent::TitlebarActivityIndicator::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.showHelp(helpTitle, helpText);
}

void OPEModuleComponent::TitlebarActivityIndicator::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.clearHelp();
}

void OPEModuleComponent::TitlebarActivityIndicator::mouseDown(const juce::MouseEvent& e)
{
    // Forwarding keeps presses on the lamp acting like presses on the title bar.
    opeForwardToParent(*this, e, &juce::Component::mouseDown);
}

void OPEModuleComponent::TitlebarActivityIndicator::mouseDrag(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDrag);
}

void OPEModuleComponent::TitlebarActivityIndicator::mouseUp(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseUp);
}

void OPEModuleComponent::TitlebarActivityIndicator::paint(juce::Graphics& g)
{
    const juce::Colour a = titleFill(*this, selected), t = titleText(*this, selected);
    g.fillAll(a);
    // level stays within -1..1 because updateFeedback clamps it, so strength is a 0..1 blend
    // factor.
    const float strength = std::fabs(level);
    const juce::Rectangle<float> circle(static_cast<float>((getWidth() - 4) / 2),
                                        static_cast<float>((getHeight() - 4) / 2), 4.0f, 4.0f);
    // A negative output tints the ring toward the accent colour and a positive one keeps it in the
    // text colour, so the sign stays visible.
    g.setColour(level < 0.0f ? t.interpolatedWith(findColour(OPELookAndFeel::accentColourId), strength) : t);
    g.drawEllipse(circle, 2.0f);
    // The fill blends from the title fill at 0 to the text colour at full strength; e.g. level
    // -0.5 gives a half-way fill and a half-tinted ring.
    g.setColour(a.interpolatedWith(t, strength));
    g.fillEllipse(circle);
}

// --- monitor button -------------------------------------------------------------------------------

void OPEModuleComponent::Titlebar::IconPushButton::mouseDown(const juce::MouseEvent& e)
{
    // onPress fires only when startPress accepts the press.
    if (startPress(e) && onPress)
        onPress();
}

void OPEModuleComponent::Titlebar::IconPushButton::mouseUp(const juce::MouseEvent& e)
{
    // onRelease runs on every mouse-up, even when the press was not accepted, so the monitor tap
    // is always released.
    if (onRelease)
        onRelease(e);
    const bool wasPressed = pressed;
    pressed = false;
    if (wasPressed && hovered)
        mouseExit(e);
    repaint();
}

void OPEModuleComponent::Titlebar::IconPushButton::lookAndFeelChanged()
{
    repaint();
}

void OPEModuleComponent::Titlebar::IconPushButton::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour a = titleFill(*this, selected), t = titleText(*this, selected);
    juce::Colour face = a, glyph = t;
    // When hovered and pressed the button uses the dark accent. When only hovered it swaps to the
    // opposite selection colours, so it stands out against its own title bar.
    if (hovered && pressed)
    {
        face = findColour(OPELookAndFeel::accentDarkColourId);
        glyph = findColour(OPELookAndFeel::accentDarkTextColourId);
    }
    else if (hovered)
    {
        face = titleFill(*this, !selected);
        glyph = titleText(*this, !selected);
    }
    // Disabled or dimmed buttons draw the glyph half-way toward the face colour.
    if (!isEnabled() || dimmed)
        glyph = glyph.interpolatedWith(face, 0.5f);
    g.fillAll(a);
    g.setColour(face);
    g.fillRoundedRectangle(2.0f, 2.0f, static_cast<float>(juce::jmax(w - 4, 0)),
                           static_cast<float>(juce::jmax(h - 4, 0)), 2.0f);
    const float scale = 2.0f * static_cast<float>(juce::Component::getApproximateScaleFactorForComponent(this));
    IconFont::drawCentred(g, icon, glyph, getLocalBounds(), static_cast<float>(h) * 0.5f, scale);
}

// --- title bar ------------------------------------------------------------------------------------

OPEModuleComponent::Titlebar::Titlebar(OPEModuleComponent& ownerToUse)
    : owner(ownerToUse), activityIndicator(ownerToUse.editor), monitorButton(ownerToUse.editor)
{
    monitorButton.icon = headphonesGlyph;
    // Monitoring lasts only while the button is held: the press selects this slot's tap and the
    // release restores noMonitorPoint.
    monitorButton.onPress = [this] { owner.editor.setMonitoredModule(monitorPoint); };
    monitorButton.onRelease = [this](const juce::MouseEvent&) { owner.editor.setMonitoredModule(noMonitorPoint); };
    // Both children start hidden; updateMonitorControls decides which ones show.
    addChildComponent(activityIndicator);
    addChildComponent(monitorButton);
}

void OPEModuleComponent::Titlebar::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        owner.editor.showHelp(helpTitle, helpText);
}

void OPEModuleComponent::Titlebar::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        owner.editor.clearHelp();
}

void OPEModuleComponent::Titlebar::mouseDown(const juce::MouseEvent& e)
{
    // The help is cleared before the menu opens. The title bar's enabled state, which is false for
    // empty slots, decides which items are enabled.
    if (e.mods.isPopupMenu())
    {
        mouseExit(e);
        owner.showModulePopupMenu(e, isEnabled());
        return;
    }
    if (!e.mods.isLeftButtonDown())
        return;
    // Fixed boxes pass the press on to the owner, which forwards it to the container. For
    // draggable ones an interval of 0 stops any auto-repeat left over from an earlier drag.
    if (!owner.draggable)
        owner.mouseDown(e.getEventRelativeTo(&owner));
    else
        juce::Desktop::getInstance().beginDragAutoRepeat(0);
}

void OPEModuleComponent::Titlebar::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown() || !owner.draggable || owner.container == nullptr)
        return;
    auto* dragContainer = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (dragContainer == nullptr)
        return;
    // Once a drag is running, further moves only auto-scroll the container.
    if (owner.dragging)
    {
        owner.container->autoScrollForDrag(e);
        return;
    }
    // A move of 3 pixels or less starts no drag, so a plain click still reaches mouseUp as a
    // selection.
    if (dragContainer->isDragAndDropActive() || e.getDistanceFromDragStart() <= 3)
        return;
    // The owner is the drag source, which isInterestedInDragSource and itemDropped recover with
    // dynamic_cast. The 100 ms auto-repeat keeps mouseDrag firing so the container scrolls while
    // the pointer rests near an edge.
    dragContainer->startDragging("(unused)", &owner);
    owner.dragging = true;
    juce::Desktop::getInstance().beginDragAutoRepeat(100);
}

void OPEModuleComponent::Titlebar::mouseUp(const juce::MouseEvent& e)
{
    // dragging is cleared on every release. Selection happens only for a left-only click whose
    // release point equals its press point.
    owner.dragging = false;
    const bool leftAlone = e.mods.isLeftButtonDown() && !e.mods.isRightButtonDown() && !e.mods.isMiddleButtonDown();
    if (leftAlone && e.getPosition() == e.getMouseDownPosition())
        owner.editor.setSelection(owner.coords);
}

void OPEModuleComponent::Titlebar::paint(juce::Graphics& g)
{
    const juce::Colour a = titleFill(*this, owner.selected), t = titleText(*this, owner.selected);
    g.fillAll(a);
    // Both names share the width minus a 2-pixel inset on each side. The slot name is drawn first
    // at half strength with 3 pixels of padding, and the module name takes what remains; e.g.
    // width 200 with a 40-pixel slot name leaves 156 pixels starting at x 44.
    int available = juce::jmax(getWidth() - 4, 0);
    const int textHeight = juce::jmax(getHeight() - 4, 0);
    int x = 2;
    if (slotName.isNotEmpty())
    {
        const juce::Font font = opeBoldFont(14.0f, -0.04f);
        const int width = juce::jmin(available, static_cast<int>(std::ceil(font.getStringWidthFloat(slotName))) + 3);
        g.setFont(font);
        g.setColour(a.interpolatedWith(t, 0.5f));
        g.drawText(slotName, 2, 2, width, textHeight, juce::Justification::centredLeft, true);
        available -= width;
        x = 2 + width + 2;
    }
    const juce::Font font = opeBoldFont(14.0f, -0.03f);
    // The width is clamped to the available space so that long names are cut off, and the jmax
    // below guards against a negative remainder.
    const int width = juce::jmin(available, static_cast<int>(std::ceil(font.getStringWidthFloat(moduleName))));
    g.setFont(font);
    g.setColour(t);
    g.drawText(moduleName, x, 2, juce::jmax(width, 0), textHeight, juce::Justification::centredLeft, true);
}

void OPEModuleComponent::Titlebar::resized()
{
    // Squares of the title height are packed from the right edge: the monitor button is outermost,
    // with the lamp to its left. For width 230 and height 20 the button covers x 210-230 and the
    // lamp 190-210.
    int right = getWidth();
    const int h = getHeight();
    if (monitorButton.isVisible())
    {
        const int side = juce::jmin(right, h);
        monitorButton.setBounds(right - side, 0, side, h);
        right -= side;
    }
    if (activityIndicator.isVisible())
    {
        const int side = juce::jmin(right, h);
        activityIndicator.setBounds(right - side, 0, side, h);
    }
}

// --- box ------------------------------------------------------------------------------------------

OPEModuleComponent::OPEModuleComponent(OPEEditor& editorToUse, metapatch_module_coords_t coordsToUse)
    : editor(editorToUse), titlebar(*this), coords(coordsToUse)
{
    // Each of these components fills its whole area when painting, so marking them opaque lets
    // JUCE skip painting behind them.
    setOpaque(true);
    titlebar.setOpaque(true);
    titlebar.monitorButton.setOpaque(true);
    const metapatch_family_t* family = metapatch_find_family(getSection());
    // hasKind marks families whose slots carry a type byte at index 0. patchChanged watches that
    // byte to decide when to rebuild.
    hasKind = family != nullptr && family->has_type_byte != 0;
    addAndMakeVisible(titlebar);
    // The box starts at title height; rebuild's layout sets the final size.
    setSize(getWidth(), titleHeight);
}

OPEModuleComponent::~OPEModuleComponent()
{
    // Controls first: their destructors may still call the editor (a knob closes its gesture).
    controls.clear();
    labels.clear();
}

OPEParamComponent* OPEModuleComponent::controlFor(int parameterIndex) const noexcept
{
    // Out-of-range indices, and indices with no control after the last rebuild, give nullptr.
    return parameterIndex >= 0 && parameterIndex < static_cast<int>(controlByIndex.size())
               ? controlByIndex[static_cast<size_t>(parameterIndex)]
               : nullptr;
}

const metapatch_module_t* OPEModuleComponent::moduleRecord() const
{
    return opeFindSlot(editor.getPatch(), getSection(), getSlot()).kind;
}

const uint8_t* OPEModuleComponent::slotBytes() const
{
    const metapatch_record_t* patch = editor.getPatch();
    return patch != nullptr ? metapatch_find_slot_bytes(&patch->image, getSection(), getSlot()) : nullptr;
}

// Entries below METAPATCH_CHANGE_NONE are single byte indices, and only that control is refreshed.
// Larger entries mean a wider change. Returns true only when the controls were rebuilt.
bool OPEModuleComponent::patchChanged(uint8_t entry, OPETextButton* headerButton)
{
    if (entry < METAPATCH_CHANGE_NONE)
    {
        const OPESlotView view = opeFindSlot(editor.getPatch(), getSection(), getSlot());
        if (OPEParamComponent* control = controlFor(entry); control != nullptr && view.kind != nullptr &&
                                                             entry < view.kind->param_count)
            control->setDisplayedValue(view.bytes[entry], entry);
        return false;
    }
    if (entry == METAPATCH_CHANGE_NONE)
        return false;

    const OPESlotView view = opeFindSlot(editor.getPatch(), getSection(), getSlot());
    if (view.kind == nullptr)
        return false;
    // paramCount is refreshed before any rebuild, because layoutGeneral and showCurrentValues read
    // it.
    paramCount = static_cast<int>(view.kind->param_count);

    bool build = false;
    // For type-byte families and mappings, a changed byte 0 forces a rebuild, and 0 marks the slot
    // as empty. Families without a type byte rebuild only once, through needsFirstBuild.
    if ((hasKind || getSection() == mappingSection) && view.bytes[0] != lastKind)
    {
        lastKind = view.bytes[0];
        slotEmpty = lastKind == 0;
        build = true;
    }
    else if (needsFirstBuild)
    {
        build = true;
    }
    if (!build)
    {
        showCurrentValues();
        return false;
    }

    rebuild();
    showCurrentValues();
    // For type-byte families, control 0 edits the type byte and is drawn selected together with
    // its box.
    if (hasKind && controlByIndex[0] != nullptr)
        controlByIndex[0]->setSelected(selected);
    // updateMonitorControls sets draggable and dimmed before the header button is updated and the
    // box repaints.
    updateMonitorControls();
    updateTitlebar(headerButton);
    repaint();
    return true;
}

void OPEModuleComponent::showCurrentValues()
{
    const OPESlotView view = opeFindSlot(editor.getPatch(), getSection(), getSlot());
    if (view.kind == nullptr)
        return;
    const metapatch_family_t& family = metapatch_families[getSection()];
    // The count is clamped four ways so it never reads past the slot's bytes or the control array;
    // e.g. paramCount 12 with bytes_per_slot 10 shows 10 values.
    const int count = juce::jmin(paramCount, static_cast<int>(view.kind->param_count),
                                 static_cast<int>(family.bytes_per_slot), static_cast<int>(controlByIndex.size()));
    for (int i = 0; i < count; ++i)
        if (OPEParamComponent* control = controlByIndex[static_cast<size_t>(i)])
            control->setDisplayedValue(view.bytes[i], static_cast<uint8_t>(i));
}

void OPEModuleComponent::rebuild()
{
    // After the first build, later rebuilds come only from type-byte changes.
    needsFirstBuild = false;
    controls.clear();
    labels.clear();
    // Clearing the index table right after the controls are destroyed keeps controlFor from
    // returning dangling pointers.
    controlByIndex.fill(nullptr);
    // Resets to title height, so a slot with no module record stays a bare title bar.
    setSize(getWidth(), titleHeight);
    const metapatch_module_t* kind = moduleRecord();
    if (kind == nullptr)
        return;
    if (getSection() == mappingSection)
        layoutMapping(*kind);
    else
        layoutGeneral(*kind);
}

OPEParamComponent* OPEModuleComponent::addControl(std::unique_ptr<OPEParamComponent> control, int index)
{
    if (control == nullptr)
        return nullptr;
    OPEParamComponent* c = control.get();
    controls.push_back(std::move(control));
    addAndMakeVisible(*c);
    // A control with an out-of-range index is still owned and shown but can't be reached through
    // controlFor.
    if (index >= 0 && index < static_cast<int>(controlByIndex.size()))
        controlByIndex[static_cast<size_t>(index)] = c;
    return c;
}

OPELabelComponent* OPEModuleComponent::addLabel(std::unique_ptr<OPELabelComponent> label)
{
    OPELabelComponent* l = label.get();
    labels.push_back(std::move(label));
    addAndMakeVisible(*l);
    return l;
}

std::unique_ptr<OPELabelComponent> OPEModuleComponent::createLabel(const metapatch_param_t& param)
{
    auto label = std::make_unique<OPELabelComponent>(editor);
    label->text = opeFromLatin1(param.short_name);
    label->helpTitle = opeFromLatin1(param.name);
    label->helpText = opeFromLatin1(param.description);
    return label;
}

void OPEModuleComponent::layoutGeneral(const metapatch_module_t& kind)
{
    const int w = getWidth();
    // Four columns share the width minus 8. The low two bits of display_position give the column
    // and the rest give the row. E.g. position 6 is column 2, row 1; with width 232 the cell width
    // is 56, so the control sits at x 112, y 78 and the caption at y 112.
    const int cellWidth = juce::jmax((w - 8) / 4, 0);
    // An empty slot shows only parameter 0, so the user can still pick a type.
    const int count = juce::jmin(slotEmpty ? 1 : paramCount, static_cast<int>(kind.param_count),
                                 static_cast<int>(controlByIndex.size()));
    if (count <= 0)
    {
        setSize(w, emptyBoxHeight);
        return;
    }
    int lowestTop = controlTop;
    for (int i = 0; i < count; ++i)
    {
        const metapatch_param_t& param = kind.params[i];
        const int column = param.display_position & 3;
        const int row = param.display_position >> 2;
        const metapatch_param_coords_t c{getSection(), getSlot(), static_cast<uint8_t>(i)};
        addLabel(createLabel(param))->setBounds(cellWidth * column, rowPitch * row + captionTop, cellWidth,
                                                captionHeight);
        if (OPEParamComponent* control = addControl(opeCreateParamControl(editor, c, param), i))
            control->setBounds(cellWidth * column, rowPitch * row + controlTop, cellWidth, controlHeight);
        lowestTop = juce::jmax(lowestTop, rowPitch * row + controlTop);
    }
    setSize(w, lowestTop + boxBottomMargin);
}

void OPEModuleComponent::layoutMapping(const metapatch_module_t& kind)
{
    // Mapping boxes have a fixed width and keep their current height.
    setSize(mappingBoxWidth, getHeight());
    // The fixed cell table assumes the standard mapping byte layout; any other parameter count
    // leaves the box without controls.
    if (kind.param_count != METAPATCH_MAPPING_BYTES)
        return;
    struct Cell
    {
        int param;
        juce::Rectangle<int> control;
        juce::Rectangle<int> caption; // empty: none
        juce::Justification justification;
        float fontHeight;
    };
    const juce::Justification right = juce::Justification::centredRight, left = juce::Justification::centredLeft;
    // Pixel positions of each control and its optional caption; an empty caption rectangle means
    // no label is added.
    static const Cell cells[] = {
        {METAPATCH_MAPPING_SOURCE, {40, 20, 180, 24}, {0, 27, 36, 10}, right, 12.0f},
        {METAPATCH_MAPPING_DESTINATION_MODULE, {40, 44, 156, 24}, {0, 51, 36, 10}, right, 12.0f},
        {METAPATCH_MAPPING_AMOUNT, {196, 44, 24, 24}, {}, left, 12.0f},
        {METAPATCH_MAPPING_MIN, {8, 68, 24, 24}, {32, 68, 24, 24}, left, 10.0f},
        {METAPATCH_MAPPING_MAX, {56, 68, 24, 24}, {80, 68, 24, 24}, left, 10.0f},
        {METAPATCH_MAPPING_CURVE, {104, 68, 24, 24}, {128, 68, 32, 24}, left, 10.0f},
        // "SMOOTH" needs a little more than 36 pixels: its caption takes the box's spare width.
        {METAPATCH_MAPPING_SMOOTHING, {160, 68, 24, 24}, {184, 68, 44, 24}, left, 10.0f},
        {METAPATCH_MAPPING_SCALE, {8, 92, 24, 24}, {32, 92, 36, 24}, left, 10.0f},
        {METAPATCH_MAPPING_SIDECHAIN, {100, 92, 98, 24}, {72, 92, 24, 24}, right, 10.0f},
        {METAPATCH_MAPPING_SIDECHAIN_AMOUNT, {198, 92, 24, 24}, {}, left, 12.0f},
    };
    for (const Cell& cell : cells)
    {
        // Source is the first cell, so an empty mapping shows only the source control and the loop
        // stops there.
        if (slotEmpty && cell.param != METAPATCH_MAPPING_SOURCE)
            break;
        const metapatch_param_t& param = kind.params[cell.param];
        const metapatch_param_coords_t c{getSection(), getSlot(), static_cast<uint8_t>(cell.param)};
        if (!cell.caption.isEmpty())
        {
            OPELabelComponent* label = addLabel(createLabel(param));
            label->fontHeight = cell.fontHeight;
            label->justification = cell.justification;
            label->setBounds(cell.caption);
        }
        OPEParamComponent* control = nullptr;
        if (cell.param == METAPATCH_MAPPING_DESTINATION_MODULE)
        {
            control = addControl(std::make_unique<OPEParamDestinationSelector>(editor, c, param), cell.param);
            // The destination selector covers both the module and parameter bytes, so it is
            // registered under both indices and updates to either byte reach it.
            controlByIndex[METAPATCH_MAPPING_DESTINATION_PARAM] = control;
        }
        else
        {
            control = addControl(opeCreateParamControl(editor, c, param), cell.param);
        }
        if (control != nullptr)
            control->setBounds(cell.control);
    }
}

void OPEModuleComponent::updateMonitorControls()
{
    const uint8_t section = getSection(), slot = getSlot();
    const metapatch_module_t* kind = moduleRecord();
    if (section == mappingSection)
    {
        // A mapping's title is its slot name with no short-name prefix. It stays draggable but is
        // dimmed and disabled while empty.
        titlebar.moduleName = titlebar.helpTitle = slotName(section, slot);
        titlebar.slotName = titlebar.helpText = {};
        draggable = true;
        dimmed = slotEmpty;
        titlebar.setEnabled(!slotEmpty);
    }
    else if (hasKind)
    {
        // Type-byte slots show the current module's name and description only when they are
        // filled, and show the slot's short name as a prefix.
        const bool named = !slotEmpty && kind != nullptr;
        titlebar.moduleName = titlebar.helpTitle = named ? opeFromLatin1(kind->name) : juce::String();
        titlebar.helpText = named ? opeFromLatin1(kind->description) : juce::String();
        titlebar.slotName = slotShortName(section, slot);
        draggable = true;
        dimmed = slotEmpty;
        titlebar.setEnabled(!slotEmpty);
    }
    else
    {
        // Fixed slots always show their module's own names, can't be dragged and are never dimmed.
        titlebar.moduleName = titlebar.helpTitle = kind != nullptr ? opeFromLatin1(kind->name) : juce::String();
        titlebar.slotName = kind != nullptr ? opeFromLatin1(kind->short_name) : juce::String();
        titlebar.helpText = kind != nullptr ? opeFromLatin1(kind->description) : juce::String();
        draggable = false;
        dimmed = false;
        titlebar.setEnabled(true);
    }

    const MonitorTap tap = monitorTapOf(section, slot);
    titlebar.monitorPoint = tap.point;
    // A tap point below noMonitorPoint means the slot can be listened to; otherwise the button is
    // hidden and disabled.
    const bool monitorable = tap.point < noMonitorPoint;
    titlebar.monitorButton.setEnabled(monitorable);
    titlebar.monitorButton.setVisible(monitorable);
    if (monitorable)
    {
        titlebar.monitorButton.helpTitle = "Monitor (keep pressed)";
        titlebar.monitorButton.helpText = juce::String("Long press to listen to ") + tap.name;
    }
    else
    {
        // A slot with no tap clears the editor's monitored point.
        editor.setMonitoredModule(noMonitorPoint);
    }
    titlebar.resized();
    // The lamp shows only on mappings that are in use. resized runs again on the following line so
    // its new visibility is laid out.
    titlebar.activityIndicator.setVisible(section == mappingSection && !slotEmpty);
    titlebar.resized();
    titlebar.repaint();
}

void OPEModuleComponent::updateTitlebar(OPETextButton* headerButton)
{
    if (headerButton == nullptr)
        return;
    const uint8_t* bytes = slotBytes();
    // The header is dimmed when the slot's type byte is 0, and it is repainted only when that
    // state flips.
    const bool empty = (hasKind || getSection() == mappingSection) && bytes != nullptr && bytes[0] == 0;
    if (headerButton->dimmed != empty)
    {
        headerButton->dimmed = empty;
        headerButton->repaint();
    }
    const metapatch_module_t* kind = moduleRecord();
    // Help shows the module's name when a module is present; otherwise it falls back to the slot's
    // name.
    if (hasKind && !empty && kind != nullptr)
    {
        headerButton->helpTitle = opeFromLatin1(kind->name);
        headerButton->helpText = opeFromLatin1(kind->description);
    }
    else
    {
        headerButton->helpTitle = slotName(getSection(), getSlot());
        headerButton->helpText = kind != nullptr ? opeFromLatin1(kind->description) : juce::String();
    }
}

void OPEModuleComponent::setSelected(bool isSelected)
{
    // An unchanged state returns early to avoid repainting the box and its children.
    if (selected == isSelected)
        return;
    selected = isSelected;
    // The children read their own selected flags when painting, so each flag is set and repainted
    // here.
    titlebar.monitorButton.selected = isSelected;
    titlebar.monitorButton.repaint();
    titlebar.activityIndicator.selected = isSelected;
    titlebar.activityIndicator.repaint();
    if (hasKind && controlByIndex[0] != nullptr)
        controlByIndex[0]->setSelected(isSelected);
    repaint();
}

void OPEModuleComponent::clearFeedback()
{
    for (auto& control : controls)
        control->clearFeedback();
    // The activity lamp is a live display too: it goes dark with the others.
    if (titlebar.activityIndicator.level != 0.0f)
    {
        titlebar.activityIndicator.level = 0.0f;
        titlebar.activityIndicator.repaint();
    }
}

void OPEModuleComponent::updateFeedback(const synth_dsp_monitor_block_t& monitor)
{
    for (auto& control : controls)
        control->updateFeedback(monitor);
    // The lamp is driven only for mapping slots within METAPATCH_MAPPING_SLOTS, and only when the
    // block carries mapping outputs.
    if (getSection() != mappingSection || monitor.mapping_outputs == nullptr || getSlot() >= METAPATCH_MAPPING_SLOTS)
        return;
    // Steps of 1/25; a move of one step is not shown.
    const float output = opeClampFloat(monitor.mapping_outputs[getSlot()], -1.0f, 1.0f);
    const int shown = static_cast<int>(titlebar.activityIndicator.level * 25.0f);
    const int now = static_cast<int>(output * 25.0f);
    // E.g. shown 0.40 maps to step 10. An output of 0.44 is step 11 and is skipped, while 0.48 is
    // step 12 and repaints. The casts truncate toward zero, so -0.03 and 0.03 both count as step
    // 0.
    if (std::abs(now - shown) >= 2)
    {
        titlebar.activityIndicator.level = output;
        titlebar.activityIndicator.repaint();
    }
}

// --- context menu ---------------------------------------------------------------------------------

void OPEModuleComponent::showModulePopupMenu(const juce::MouseEvent&, bool enabled)
{
    const metapatch_record_t* patch = editor.getPatch();
    juce::PopupMenu menu;
    // Copy and paste appear only for copyable slots. Copy follows the enabled state, and paste
    // follows whether the editor has something to paste here.
    if (editor.canCopyModule(coords))
    {
        menu.addItem(copyItem, "Copy", enabled);
        menu.addItem(pasteItem, "Paste", editor.canPasteModule(coords));
    }
    if (enabled)
        menu.addItem(resetItem, "Reset");

    uint8_t source = 0;
    bool mappingItems = false;
    int firstFree = METAPATCH_MAPPING_SLOTS;
    // Mapping items are offered for modulator slots in use (source MOD1 + slot) and for the
    // general velocity envelope slot (source expression).
    const bool modulatorInUse = getSection() == modSection && !slotEmpty;
    const bool velocityEnvelope = getSection() == generalSection && getSlot() == METAPATCH_GENERAL_VELOCITY_ENVELOPE;
    if (enabled && patch != nullptr && (modulatorInUse || velocityEnvelope))
    {
        source = modulatorInUse ? static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_MOD1 + getSlot())
                                : static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_EXPRESSION);
        mappingItems = true;
        firstFree = opeFirstFreeMapping(patch);
        // Add-mapping is offered only when a free mapping slot exists. firstFree is captured now
        // and checked again when the result arrives.
        if (firstFree < static_cast<int>(METAPATCH_MAPPING_SLOTS))
            menu.addSubMenu("Add mapping to...",
                            OPEParamMenus::buildParameterMenu(METAPATCH_NO_MODULE, 255, patch->image));
        const juce::PopupMenu goTo = OPEParamMenus::buildMappingMenu(source, patch->image);
        bool hasItem = false;
        // The go-to submenu is added only if it has at least one item that is not a separator.
        for (juce::PopupMenu::MenuItemIterator it(goTo); it.next() && !hasItem;)
            hasItem = !it.getItem().isSeparator;
        if (hasItem)
            menu.addSubMenu("Go to...", goTo);
    }

    menu.setLookAndFeel(&getLookAndFeel());
    // The menu is asynchronous and the box may be deleted before a choice is made; the SafePointer
    // makes the callback do nothing in that case.
    juce::Component::SafePointer<OPEModuleComponent> safe(this);
    opeShowMenuAsync(std::move(menu), juce::PopupMenu::Options().withTargetComponent(this),
                     [safe, source, mappingItems, firstFree](int result) {
                         if (OPEModuleComponent* box = safe.getComponent())
                             box->handleMenuResult(result, source, mappingItems, firstFree);
                     });
}

void OPEModuleComponent::handleMenuResult(int result, uint8_t source, bool mappingItemsOffered, int firstFree)
{
    if (result <= 0)
        return;
    switch (result)
    {
    case copyItem:
        editor.copyModule(coords);
        return;
    case pasteItem:
        editor.pasteModule(coords);
        return;
    case resetItem:
        resetModule();
        return;
    default:
        break;
    }
    // Flag-encoded results are ignored unless mapping items were actually put in the menu.
    if (!mappingItemsOffered)
        return;
    if (result >= OPEParamMenus::destinationFlag && result < OPEParamMenus::mappingToParameterFlag)
    {
        // The module comes from bits 8-15 of the result and the destination from the low byte.
        const int module = (result >> 8) & 0xFF, destination = result & 0xFF;
        // The menu may have been open while the patch changed: never write over a mapping in use.
        if (destination > 128 || !opeMappingIsFree(editor.getPatch(), firstFree))
            return;
        opeWriteNewMapping(editor, firstFree, source, static_cast<uint8_t>(module), static_cast<uint8_t>(destination));
        return;
    }
    // Go-to results are the flag plus a mapping slot; e.g. flag + 2 selects mapping slot 2.
    if (result >= OPEParamMenus::mappingFromSourceFlag &&
        result < OPEParamMenus::mappingFromSourceFlag + static_cast<int>(METAPATCH_MAPPING_SLOTS))
        editor.setSelection(metapatch_make_module_coords(
            mappingSection, static_cast<uint8_t>(result - OPEParamMenus::mappingFromSourceFlag)));
}

void OPEModuleComponent::resetModule()
{
    const metapatch_module_t* kind = moduleRecord();
    if (kind == nullptr || kind->param_count == 0)
        return;
    // Each default is masked to one byte before it is packed into a set-edit argument.
    const auto argument = [this, kind](int i) {
        return metapatch_edit_set_argument(getSection(), getSlot(), static_cast<uint8_t>(i),
                                           static_cast<uint8_t>(kind->params[i].default_value & 0xFF));
    };
    // Byte 0 is reset first. For type-byte families that is the only reset, since the slot is
    // defined by its type byte.
    editor.applyEdit(METAPATCH_EDIT_SET, argument(0));
    if (hasKind)
        return;
    // For fixed families the remaining bytes are set while the editor's gesture flag is on. The
    // count is bounded by the family's bytes per slot.
    editor.setGestureInProgress(true);
    const int count = juce::jmin(static_cast<int>(kind->param_count),
                                 static_cast<int>(metapatch_families[getSection()].bytes_per_slot));
    for (int i = 1; i < count; ++i)
        editor.applyEdit(METAPATCH_EDIT_SET, argument(i));
    editor.setGestureInProgress(false);
}

// --- drag and drop --------------------------------------------------------------------------------

namespace
{
OPEModuleComponent* moduleSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    return dynamic_cast<OPEModuleComponent*>(details.sourceComponent.get());
}
} // namespace

bool OPEModuleComponent::isInterestedInDragSource(const SourceDetails& details)
{
    const OPEModuleComponent* source = moduleSource(details);
    // Only other boxes of the same section are accepted, because moves are edits within one
    // section.
    return source != nullptr && source != this && source->getSection() == getSection();
}

void OPEModuleComponent::itemDragEnter(const SourceDetails& details)
{
    if (container == nullptr)
        return;
    dragHover = true;
    // The drop side is whichever half the pointer is in: left or right in a horizontal container,
    // top or bottom otherwise.
    dropBefore = container->isHorizontal() ? details.localPosition.x < getWidth() / 2
                                           : details.localPosition.y < getHeight() / 2;
    repaint();
}

void OPEModuleComponent::itemDragMove(const SourceDetails& details)
{
    if (container == nullptr)
        return;
    dragHover = true;
    const bool before = container->isHorizontal() ? details.localPosition.x < getWidth() / 2
                                                  : details.localPosition.y < getHeight() / 2;
    // Repaints only when the drop side flips.
    if (before != dropBefore)
    {
        dropBefore = before;
        repaint();
    }
}

void OPEModuleComponent::itemDragExit(const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void OPEModuleComponent::itemDropped(const SourceDetails& details)
{
    dragHover = false;
    repaint();
    const OPEModuleComponent* source = moduleSource(details);
    if (source == nullptr || source->getSection() != getSection())
        return;
    const int from = source->getSlot();
    // A source that sits before the target shifts the target down by one. E.g. dropping slot 1
    // after slot 3 gives to = 4, then 3. Dropping slot 2 before slot 3 gives 2, which equals from,
    // so no edit is made.
    int to = getSlot() + (dropBefore ? 0 : 1);
    if (from < to)
        --to;
    if (to != from)
        editor.applyEdit(METAPATCH_EDIT_MOVE, metapatch_edit_slots_argument(getSection(), static_cast<uint8_t>(from),
                                                                          static_cast<uint8_t>(to)));
}

// --- mouse, paint, layout -------------------------------------------------------------------------

void OPEModuleComponent::mouseDown(const juce::MouseEvent& e)
{
    // Presses on the box body go to the container, as do fixed boxes' title bar presses.
    if (container != nullptr)
        container->forwardMouseDown(e);
}

void OPEModuleComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (container != nullptr)
        container->forwardMouseDrag(e);
}

void OPEModuleComponent::mouseUp(const juce::MouseEvent& e)
{
    if (container != nullptr)
        container->forwardMouseUp(e);
}

void OPEModuleComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}

void OPEModuleComponent::paintOverChildren(juce::Graphics& g)
{
    // Selection, separator, dimming and drop marks are drawn only inside a container.
    if (container == nullptr)
        return;
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const bool horizontal = container->isHorizontal();
    if (selected)
    {
        g.setColour(findColour(OPELookAndFeel::accentColourId));
        g.drawRect(getLocalBounds(), 2);
    }
    if (horizontal)
    {
        g.setColour(titleFill(*this, selected));
        // In a horizontal container a 1-pixel line in the title colour marks the right edge
        // between boxes.
        g.drawLine(w, 0.0f, w, h, 1.0f);
    }
    // Empty slots get a half-transparent background wash over their controls.
    if (dimmed)
        g.fillAll(findColour(OPELookAndFeel::backgroundColourId).withAlpha(static_cast<uint8_t>(0x80)));
    if (dragHover)
    {
        g.setColour(findColour(OPELookAndFeel::textColourId));
        // A 5-pixel line marks the side where the dragged box would be inserted.
        if (horizontal)
            g.drawLine(dropBefore ? 0.0f : w, 0.0f, dropBefore ? 0.0f : w, h, 5.0f);
        else
            g.drawLine(0.0f, dropBefore ? 0.0f : h, w, dropBefore ? 0.0f : h, 5.0f);
    }
}

void OPEModuleComponent::resized()
{
    // The title bar is clamped so it never exceeds the box height.
    titlebar.setBounds(0, 0, getWidth(), juce::jmin(getHeight(), titleHeight));
}
