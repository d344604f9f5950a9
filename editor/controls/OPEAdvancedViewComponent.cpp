/*
 * Builds the advanced patch view: four columns of module boxes (general, oscillators, effects,
 * modulators) in a horizontally scrolling viewport, with a row of mapping modules fixed below it.
 * Feedback, patch changes and selection are fanned out to every box through forEachModule or each
 * column's selectModule. Mouse presses and drags on the viewport and its contents reach this view,
 * which turns horizontal drags into scrolling. The column layout is recomputed on resize and
 * whenever a column changes size or visibility; a layingOut flag stops the view's own setBounds
 * calls from re-entering it.
 */
#include "editor/controls/OPEAdvancedViewComponent.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"
#include "engine/patch/metapatch_edit.h"

#include <memory>

// --- viewport and contents ------------------------------------------------------------------------

void OPEAdvancedViewComponent::AdvancedViewViewport::mouseDown(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDown);
}

void OPEAdvancedViewComponent::AdvancedViewViewport::mouseDrag(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDrag);
}

void OPEAdvancedViewComponent::AdvancedViewViewport::mouseUp(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseUp);
}

void OPEAdvancedViewComponent::AdvancedViewViewport::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}

void OPEAdvancedViewComponent::AdvancedViewViewportContents::mouseDown(const juce::MouseEvent& e)
{
    // The event is re-expressed relative to the owner, so position and mouseDownPosition share one
    // frame when mouseDrag takes their difference.
    owner.mouseDown(e.getEventRelativeTo(&owner));
}

void OPEAdvancedViewComponent::AdvancedViewViewportContents::mouseDrag(const juce::MouseEvent& e)
{
    owner.mouseDrag(e.getEventRelativeTo(&owner));
}

void OPEAdvancedViewComponent::AdvancedViewViewportContents::mouseUp(const juce::MouseEvent& e)
{
    owner.mouseUp(e.getEventRelativeTo(&owner));
}

void OPEAdvancedViewComponent::AdvancedViewViewportContents::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}

// --- view -----------------------------------------------------------------------------------------

OPEAdvancedViewComponent::OPEAdvancedViewComponent(OPEEditor& editor)
    : generalColumn(editor, "GENERAL", false, true), oscillatorColumn(editor, "OSCILLATORS", false, true),
      effectColumn(editor, "EFFECTS", false, true), modulatorColumn(editor, "MODULATORS", false, true),
      mappingRow(editor, "", true, false),
      columns{&generalColumn, &oscillatorColumn, &effectColumn, &modulatorColumn}
{
    // Adds one module box for (section, slot) to a column, handing the column the unique_ptr.
    const auto add = [&editor](OPEModuleColumnComponent& column, uint8_t section, uint8_t slot) {
        column.addModule(
            std::make_unique<OPEModuleComponent>(editor, metapatch_make_module_coords(section, slot)));
    };
    // The general column shows a fixed list of slots in this order, not a numeric range.
    for (uint8_t slot : {METAPATCH_GENERAL_PATCH, METAPATCH_GENERAL_MIX_MAIN, METAPATCH_GENERAL_MIX_AUX,
                         METAPATCH_GENERAL_REVERB, METAPATCH_GENERAL_ARP, METAPATCH_GENERAL_VELOCITY_ENVELOPE,
                         METAPATCH_GENERAL_MACROS, METAPATCH_GENERAL_MACROS2})
        add(generalColumn, METAPATCH_SECTION_GENERAL, slot);
    for (uint8_t slot = 0; slot < METAPATCH_OSC_SLOTS; ++slot)
        add(oscillatorColumn, METAPATCH_SECTION_OSC, slot);
    for (uint8_t slot = 0; slot < METAPATCH_FX_SLOTS; ++slot)
        add(effectColumn, METAPATCH_SECTION_FX, slot);
    for (uint8_t slot = 0; slot < METAPATCH_MOD_SLOTS; ++slot)
        add(modulatorColumn, METAPATCH_SECTION_MOD, slot);
    // The mapping row is not in columns, so it is never scrolled or sized by layoutColumns.
    for (uint8_t slot = 0; slot < METAPATCH_MAPPING_SLOTS; ++slot)
        add(mappingRow, METAPATCH_SECTION_MAPPINGS, slot);

    setOpaque(true);
    // false: contents is a member, so the viewport must not delete it.
    viewport.setViewedComponent(&contents, false);
    viewport.setScrollBarsShown(false, true, false, true);
    for (OPEModuleColumnComponent* column : columns)
    {
        contents.addAndMakeVisible(*column);
        // Listening to each column lets a change in its size or visibility trigger a new layout.
        column->addComponentListener(this);
    }
    addAndMakeVisible(viewport);
    addAndMakeVisible(mappingRow);
    layoutColumns();
}

OPEAdvancedViewComponent::~OPEAdvancedViewComponent()
{
    for (OPEModuleColumnComponent* column : columns)
        column->removeComponentListener(this);
    // Listeners and the viewed component are detached before the members they point at are
    // destroyed.
    viewport.setViewedComponent(nullptr, false);
}

OPEModuleComponent* OPEAdvancedViewComponent::findModule(metapatch_module_coords_t coords) noexcept
{
    // Returns nullptr when no box matches; if several match, the last one visited wins.
    OPEModuleComponent* found = nullptr;
    forEachModule([&found, coords](OPEModuleComponent& box, OPEModuleColumnComponent&, int) {
        if (box.getCoords() == coords)
            found = &box;
    });
    return found;
}

void OPEAdvancedViewComponent::updateFeedback(const synth_dsp_monitor_block_t& monitor)
{
    forEachModule([&monitor](OPEModuleComponent& box, OPEModuleColumnComponent&, int) { box.updateFeedback(monitor); });
}

void OPEAdvancedViewComponent::clearFeedback()
{
    forEachModule([](OPEModuleComponent& box, OPEModuleColumnComponent&, int) { box.clearFeedback(); });
}

void OPEAdvancedViewComponent::patchChanged(const metapatch_change_map_t& changes)
{
    forEachModule([&changes](OPEModuleComponent& box, OPEModuleColumnComponent& column, int index) {
        const uint8_t position = metapatch_change_map_position(box.getSection(), box.getSlot());
        // Positions of 64 and above are outside the change map's entries and are skipped.
        if (position >= 64)
            return;
        const uint8_t entry = changes.entries[position];
        if (entry == METAPATCH_CHANGE_NONE)
            return;
        // When the box's patchChanged returns true, the column lays out its boxes again.
        if (box.patchChanged(entry, column.getHeaderButton(index)))
            column.resized();
    });
}

void OPEAdvancedViewComponent::selectionChanged(metapatch_module_coords_t coords)
{
    for (OPEModuleColumnComponent* column : columns)
        column->selectModule(coords);
    mappingRow.selectModule(coords);
}

void OPEAdvancedViewComponent::resized()
{
    // The row height is capped at the view's height, so the viewport's height never goes negative.
    // For example, a view 100 high with a 150 row height gets a 100 row and a 0 viewport.
    const int rowHeight = juce::jmin(getHeight(), mappingRowHeight);
    mappingRow.setBounds(0, getHeight() - rowHeight, getWidth(), rowHeight);
    viewport.setBounds(0, 0, getWidth(), getHeight() - rowHeight);
    layoutColumns();
}

void OPEAdvancedViewComponent::layoutColumns()
{
    layingOut = true;
    // Resizing the contents can show or hide the scrollbar, which changes the usable height, so a
    // second pass lays out again with the new state. The loop stops as soon as the bar's
    // visibility is unchanged, so it runs at most two passes.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool bar = viewport.getHorizontalScrollBar().isVisible();
        // For example, a viewport 600 high with a visible bar 10 thick leaves 590.
        const int usableHeight = juce::jmax(viewport.getHeight() - (bar ? viewport.getScrollBarThickness() : 0), 0);
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i]->setBounds(columnWidth * static_cast<int>(i), 0, columnWidth, usableHeight);
        contents.setSize(columnWidth * static_cast<int>(columns.size()), usableHeight);
        if (viewport.getHorizontalScrollBar().isVisible() == bar)
            break;
    }
    layingOut = false;
}

void OPEAdvancedViewComponent::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized && !layingOut)
        layoutColumns();
}

void OPEAdvancedViewComponent::componentVisibilityChanged(juce::Component&)
{
    if (!layingOut)
        layoutColumns();
}

void OPEAdvancedViewComponent::mouseDown(const juce::MouseEvent&)
{
    // Resets the drag baseline so the first drag event measures from the press.
    if (isEnabled())
        lastDragX = 0;
}

void OPEAdvancedViewComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    const int t = juce::roundToInt(e.position.x - e.mouseDownPosition.x);
    // t is the total offset since the press and step is the change since the last event with its
    // sign flipped. Moving right by 5 gives t 5 and step -5, so the view scrolls left.
    const int step = lastDragX - t;
    lastDragX = t;
    if (t == 0)
        return;
    const juce::Rectangle<int> view = viewport.getViewArea();
    if (view.getWidth() <= 0 || viewport.getWidth() <= 0)
        return;
    // The new position, as a fraction, is the current x / view width plus step / viewport width,
    // clamped to 0..1 and multiplied back. For example, x 300, widths 600 and step 30 give 0.55,
    // which is 330.
    const double f = juce::jlimit(0.0, 1.0,
                                  static_cast<double>(view.getX()) / view.getWidth() +
                                      static_cast<double>(step) / viewport.getWidth());
    viewport.setViewPosition(static_cast<int>(f * view.getWidth()), 0);
}

void OPEAdvancedViewComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}
