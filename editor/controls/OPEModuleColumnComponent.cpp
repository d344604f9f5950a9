/*
 * Builds and runs a column of module boxes with one header button per box, a title band and a
 * scrolling viewport. addModule puts each box into the viewport's contents, pairs it with a header
 * button at the same index, and relays out; resized splits the column into title, button row and
 * viewport, and layoutModules stacks the visible boxes. As a component listener, the column relays
 * out again whenever a box changes size or visibility, and the layingOut flag keeps its own
 * setBounds calls from re-entering. Mouse events from the viewport, its contents and the boxes
 * (through the forward* calls) all reach the column's own handlers, which pass them to
 * opeForwardToParent only when forwardMouseToParent is set. A drag on the contents also scrolls
 * the viewport along the column's axis.
 */
#include "editor/controls/OPEModuleColumnComponent.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

#include <cmath>

namespace
{
// True when the horizontal wheel delta is larger in magnitude than the vertical one; a tie, such
// as both zero, counts as not sideways.
bool mostlySideways(const juce::MouseWheelDetails& wheel)
{
    return std::fabs(wheel.deltaX) > std::fabs(wheel.deltaY);
}
} // namespace

// --- scroll bar and viewport ----------------------------------------------------------------------

void OPEModuleColumnComponent::ColumnScrollBar::mouseWheelMove(const juce::MouseEvent& e,
                                                               const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled())
        return;
    // A vertical bar does not take mostly sideways motion; it hands it to its parent, which for
    // bars made by the viewport is the viewport, so a horizontal gesture can reach a horizontal
    // scroller further up.
    if (isVertical() && mostlySideways(wheel))
    {
        if (juce::Component* parent = getParentComponent())
            parent->mouseWheelMove(e.getEventRelativeTo(parent), wheel);
        return;
    }
    juce::ScrollBar::mouseWheelMove(e, wheel);
}

void OPEModuleColumnComponent::ColumnViewport::mouseDown(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDown);
}

void OPEModuleColumnComponent::ColumnViewport::mouseDrag(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseDrag);
}

void OPEModuleColumnComponent::ColumnViewport::mouseUp(const juce::MouseEvent& e)
{
    opeForwardToParent(*this, e, &juce::Component::mouseUp);
}

void OPEModuleColumnComponent::ColumnViewport::mouseWheelMove(const juce::MouseEvent& e,
                                                              const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled())
        return;
    // Only a vertical viewport passes sideways motion up; a horizontal one scrolls with it.
    if (!horizontal && mostlySideways(wheel))
    {
        if (juce::Component* parent = getParentComponent())
            parent->mouseWheelMove(e.getEventRelativeTo(parent), wheel);
        return;
    }
    // useMouseWheelMoveIfNeeded returns false when the viewport has nothing to scroll in that
    // direction.
    if (!useMouseWheelMoveIfNeeded(e, wheel))
        juce::Component::mouseWheelMove(e, wheel); // on to the nearest enabled ancestor
}

void OPEModuleColumnComponent::ColumnViewport::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}

// Used by recreateScrollbars in the constructor, so both bars get the wheel routing above.
juce::ScrollBar* OPEModuleColumnComponent::ColumnViewport::createScrollBarComponent(bool isVertical)
{
    return new ColumnScrollBar(isVertical);
}

// --- contents -------------------------------------------------------------------------------------

OPEModuleColumnComponent::ColumnViewportContents::ColumnViewportContents(OPEModuleColumnComponent& ownerToUse)
    : owner(ownerToUse)
{
}

void OPEModuleColumnComponent::ColumnViewportContents::mouseDown(const juce::MouseEvent& e)
{
    // Resets the running totals, so the first drag step is measured from the press point.
    lastDragX = lastDragY = 0;
    owner.mouseDown(e.getEventRelativeTo(&owner));
}

void OPEModuleColumnComponent::ColumnViewportContents::mouseDrag(const juce::MouseEvent& e)
{
    // Totals since the press: both points convert with the same transform, so
    // scrolling the contents does not change them.
    const int tx = juce::roundToInt(e.position.x - e.mouseDownPosition.x);
    const int ty = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
    // The step since the last event; for example, totals of 10 and then 14 give dx = 4.
    const int dx = tx - lastDragX, dy = ty - lastDragY;
    lastDragX = tx;
    lastDragY = ty;
    juce::Viewport& viewport = owner.viewport;
    const juce::Rectangle<int> view = viewport.getViewArea();
    // Scrolls only along the column's own axis, only when the motion is mostly along it, and only
    // with non-zero sizes, which would otherwise divide by zero.
    if (owner.horizontal && std::abs(dx) > std::abs(dy) && viewport.getWidth() > 0 && view.getWidth() > 0)
    {
        // The step is a fraction of the viewport size, added to the position measured in view
        // widths and clamped at 0. With a width of 200, view x 100 and dx 20: d = -0.1, position =
        // 0.5 - 0.1 = 0.4, so the new x is 80 and the contents follow the pointer.
        const double d = -static_cast<double>(dx) / viewport.getWidth();
        const double position = juce::jmax(0.0, static_cast<double>(view.getX()) / view.getWidth() + d);
        viewport.setViewPosition(static_cast<int>(position * view.getWidth()), 0);
    }
    else if (!owner.horizontal && std::abs(dy) > std::abs(dx) && viewport.getHeight() > 0 && view.getHeight() > 0)
    {
        const double d = -static_cast<double>(dy) / viewport.getHeight();
        const double position = juce::jmax(0.0, static_cast<double>(view.getY()) / view.getHeight() + d);
        viewport.setViewPosition(0, static_cast<int>(position * view.getHeight()));
    }
    // The column still gets the drag after scrolling, so a parent that listens sees it too.
    owner.mouseDrag(e.getEventRelativeTo(&owner));
}

void OPEModuleColumnComponent::ColumnViewportContents::mouseUp(const juce::MouseEvent& e)
{
    owner.mouseUp(e.getEventRelativeTo(&owner));
}

void OPEModuleColumnComponent::ColumnViewportContents::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
}

// --- column ---------------------------------------------------------------------------------------

OPEModuleColumnComponent::OPEModuleColumnComponent(OPEEditor& editorToUse, const char* titleText,
                                                   bool isHorizontal, bool forwardToParent)
    : editor(editorToUse), title(opeFromLatin1(titleText)), horizontal(isHorizontal),
      forwardMouseToParent(forwardToParent)
{
    // Opaque is right because paint fills the whole column.
    setOpaque(true);
    viewport.horizontal = horizontal;
    // false: the viewport does not own the contents, which is a member of this column.
    viewport.setViewedComponent(&contents, false);
    // Makes the bars again now that createScrollBarComponent dispatches to ColumnViewport.
    viewport.recreateScrollbars();
    // Shows only the bar along the column's axis, and only when the contents overflow.
    viewport.setScrollBarsShown(!horizontal, horizontal, false, false);
    addAndMakeVisible(viewport);
}

OPEModuleColumnComponent::~OPEModuleColumnComponent()
{
    // Stops listening before the boxes go, then detaches the contents and destroys the boxes while
    // the contents they sit in still exist.
    for (auto& box : modules)
        box->removeComponentListener(this);
    viewport.setViewedComponent(nullptr, false);
    modules.clear();
}

OPEModuleComponent* OPEModuleColumnComponent::getModule(int index) const noexcept
{
    // An index out of range gives nullptr rather than failing.
    return index >= 0 && index < getNumModules() ? modules[static_cast<size_t>(index)].get() : nullptr;
}

OPETextButton* OPEModuleColumnComponent::getHeaderButton(int index) const noexcept
{
    return index >= 0 && index < static_cast<int>(headerButtons.size()) ? headerButtons[static_cast<size_t>(index)].get()
                                                                          : nullptr;
}

void OPEModuleColumnComponent::addModule(std::unique_ptr<OPEModuleComponent> box)
{
    // A null box is ignored, and no header button is made for it.
    if (box == nullptr)
        return;
    OPEModuleComponent& b = *box;
    // The box reaches this column through the container interface for auto-scroll and mouse
    // forwarding, and the listener makes layout follow its size and visibility.
    b.setContainer(this);
    b.addComponentListener(this);
    modules.push_back(std::move(box));
    contents.addAndMakeVisible(b);

    const uint8_t section = b.getSection(), slot = b.getSlot();
    const metapatch_option_t* option =
        metapatch_find_option(&metapatch_type_module_list, metapatch_module_index(section, slot));
    auto button = std::make_unique<OPETextButton>(editor);
    // MOD and MAPPINGS boxes are numbered by slot (slot 0 shows "1"); the others show the option's
    // short name, or keep the default text when no option is found.
    if (section == METAPATCH_SECTION_MOD || section == METAPATCH_SECTION_MAPPINGS)
        button->text = juce::String(slot + 1);
    else if (option != nullptr)
        button->text = opeFromLatin1(option->short_name);
    if (option != nullptr)
        button->helpTitle = opeFromLatin1(option->name);
    const metapatch_module_coords_t coords = b.getCoords();
    // Coordinates are captured by value; a click asks the editor to select them rather than
    // selecting the box directly.
    button->onClick = [this, coords] { editor.setSelection(coords); };
    addAndMakeVisible(*button);
    // Buttons are pushed in step with modules, so index i of one matches index i of the other.
    headerButtons.push_back(std::move(button));
    resized();
}

void OPEModuleColumnComponent::selectModule(metapatch_module_coords_t coords)
{
    // Each box whose coordinates match is selected and every other one is cleared.
    for (size_t i = 0; i < modules.size(); ++i)
    {
        OPEModuleComponent& box = *modules[i];
        const bool match = box.getCoords() == coords;
        box.setSelected(match);
        if (match)
        {
            const juce::Rectangle<int> r = box.getBounds(), view = viewport.getViewArea();
            if (!view.contains(r))
            {
                // Finds the smallest scroll on one axis. A box larger than the view, or starting
                // before it, is aligned to its start. In a view from 0 to 300, a box at 350 of
                // size 100 gives 350 - 200 = 150, so its end meets the view's end.
                const auto along = [](int position, int size, int viewPosition, int viewSize) {
                    if (size > viewSize || position < viewPosition)
                        return position;
                    if (position > viewPosition + viewSize - size)
                        return position - (viewSize - size);
                    return viewPosition;
                };
                viewport.setViewPosition(along(r.getX(), r.getWidth(), view.getX(), view.getWidth()),
                                         along(r.getY(), r.getHeight(), view.getY(), view.getHeight()));
            }
        }
        // A button repaints only when its state changes.
        if (i < headerButtons.size() && headerButtons[i]->selected != match)
        {
            headerButtons[i]->selected = match;
            headerButtons[i]->repaint();
        }
    }
}

void OPEModuleColumnComponent::resized()
{
    // There is a title band only when the title is not empty, and it is clipped to the column's
    // height.
    const int header = title.isNotEmpty() ? juce::jmin(getHeight(), headerHeight) : 0;
    // Leaves a 1-pixel strip along the right edge of a vertical column or the bottom edge of a
    // horizontal one, where the accent fill shows.
    const int areaWidth = horizontal ? getWidth() : juce::jmax(getWidth() - 1, 0);
    const int areaHeight = horizontal ? juce::jmax(getHeight() - header - 1, 0) : getHeight() - header;
    const int buttons = juce::jmin(areaHeight, buttonRowHeight);
    if (!headerButtons.empty())
    {
        // Rounded edges make the widths add up to areaWidth: for 100 pixels and three buttons, the
        // bounds are 0–33, 33–67 and 67–100.
        const float step = static_cast<float>(areaWidth) / static_cast<float>(headerButtons.size());
        for (size_t i = 0; i < headerButtons.size(); ++i)
        {
            const int left = juce::roundToInt(static_cast<float>(i) * step);
            const int right = juce::jmin(juce::roundToInt(static_cast<float>(i + 1) * step), areaWidth);
            headerButtons[i]->setBounds(left, header, juce::jmax(right - left, 0), buttons);
        }
    }
    viewport.setBounds(0, header + buttons, areaWidth, juce::jmax(areaHeight - buttons, 0));
    layoutModules();
}

void OPEModuleColumnComponent::layoutModules()
{
    // Set so that the box resizes made below do not call back into layoutModules.
    layingOut = true;
    // Sizing the contents can show or hide the scroll bar, which changes the room
    // left for the boxes: a second pass then uses the bar as it now stands.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool verticalBar = viewport.getVerticalScrollBar().isVisible();
        const bool horizontalBar = viewport.getHorizontalScrollBar().isVisible();
        const int thickness = viewport.getScrollBarThickness();
        const int usableWidth = juce::jmax(viewport.getWidth() - (verticalBar ? thickness : 0), 0);
        const int usableHeight = juce::jmax(viewport.getHeight() - (horizontalBar ? thickness : 0), 0);
        int offset = 0;
        for (auto& box : modules)
        {
            // Hidden boxes take no room.
            if (!box->isVisible())
                continue;
            if (horizontal)
            {
                // Along the axis a box keeps its own size; across it the box fills the usable
                // room.
                box->setBounds(offset, 0, box->getWidth(), usableHeight);
                offset += box->getWidth();
            }
            else
            {
                box->setBounds(0, offset, usableWidth, box->getHeight());
                offset += box->getHeight();
            }
        }
        if (horizontal)
            contents.setSize(offset, usableHeight);
        else
            contents.setSize(usableWidth, offset);
        // Stops once the bars no longer change, so there are at most two passes.
        if (viewport.getVerticalScrollBar().isVisible() == verticalBar &&
            viewport.getHorizontalScrollBar().isVisible() == horizontalBar)
            break;
    }
    layingOut = false;
}

void OPEModuleColumnComponent::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // Moves are ignored because they come from layout itself; only size changes need a new layout.
    if (!layingOut && wasResized)
        layoutModules();
}

void OPEModuleColumnComponent::componentVisibilityChanged(juce::Component&)
{
    if (!layingOut)
        layoutModules();
}

void OPEModuleColumnComponent::autoScrollForDrag(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    const juce::Point<int> p = e.getEventRelativeTo(&viewport).getPosition();
    // Scrolls when the pointer is within 5 pixels of the viewport's edge, at no more than 10
    // pixels per step.
    viewport.autoScroll(p.x, p.y, 5, 10);
}

void OPEModuleColumnComponent::forwardMouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Resets the drag totals as a press on the contents would, since this press began on a box.
    contents.lastDragX = contents.lastDragY = 0;
    mouseDown(e.getEventRelativeTo(this));
}

void OPEModuleColumnComponent::forwardMouseDrag(const juce::MouseEvent& e)
{
    // Goes through the contents, so a drag begun on a box scrolls the viewport like a background
    // drag and then reaches the column.
    if (isEnabled())
        contents.mouseDrag(e.getEventRelativeTo(&contents));
}

void OPEModuleColumnComponent::forwardMouseUp(const juce::MouseEvent& e)
{
    if (isEnabled())
        mouseUp(e.getEventRelativeTo(this));
}

void OPEModuleColumnComponent::mouseDown(const juce::MouseEvent& e)
{
    // Without forwardMouseToParent the column consumes these events.
    if (isEnabled() && forwardMouseToParent)
        opeForwardToParent(*this, e, &juce::Component::mouseDown);
}

void OPEModuleColumnComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (isEnabled() && forwardMouseToParent)
        opeForwardToParent(*this, e, &juce::Component::mouseDrag);
}

void OPEModuleColumnComponent::mouseUp(const juce::MouseEvent& e)
{
    if (isEnabled() && forwardMouseToParent)
        opeForwardToParent(*this, e, &juce::Component::mouseUp);
}

void OPEModuleColumnComponent::paint(juce::Graphics& g)
{
    // The whole column is filled with the accent; the viewport covers it except for the title band
    // and the 1-pixel strip.
    g.fillAll(findColour(OPELookAndFeel::accentColourId));
    if (title.isEmpty())
        return;
    g.setColour(findColour(OPELookAndFeel::accentTextColourId));
    g.setFont(opeBoldFont(16.0f, -0.04f));
    // The title is inset by 3 pixels within the header band and is cut off with an ellipsis when
    // it does not fit.
    g.drawText(title, 3, 3, juce::jmax(getWidth() - 6, 0), juce::jmax(juce::jmin(getHeight(), headerHeight) - 6, 0),
               juce::Justification::centredLeft, true);
}
