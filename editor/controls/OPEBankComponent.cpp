/*
 * Paints and drives the bank list: the component is the list box's model, drawing each of the 200
 * rows from the delegate's name record and turning clicks into patch selection. The nested list
 * box is the drop target for drags that start on itself. A drag starts only from the current row
 * with the left button held. While it moves, setDropRow keeps a single insert mark, and a drop
 * inside the list becomes delegate.movePatch. Once the pointer leaves every window, a deferred
 * hand-over deletes the in-window drag image and starts the desktop's file drag of the exported
 * patch. A disabled list or ancestor ignores clicks, drags and drops, and is dimmed by a
 * half-transparent veil.
 */
#include "editor/controls/OPEBankComponent.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

namespace
{
juce::Font badgeFont(int styleFlags, float kerning)
{
    juce::Font f(11.0f, styleFlags);
    f.setExtraKerningFactor(kerning);
    return f;
}

// An out-of-range accent (say -1 or accentCount) falls back to row 0, so the accentColours lookups
// below never index outside the table.
int accentRow(int accent) noexcept
{
    return accent >= 0 && accent < OPELookAndFeel::accentCount ? accent : 0;
}
} // namespace

// --- list box ---------------------------------------------------------------------------------------

OPEBankComponent::BankListBox::BankListBox(OPEBankComponent& ownerToUse)
    : juce::ListBox("OPEBankComponent", &ownerToUse), owner(ownerToUse)
{
    // While JUCE's constructor runs, a virtual call reaches ListBox::colourChanged, not this
    // override; calling it again here undoes the opacity that call set.
    colourChanged(); // JUCE's constructor ran its own
}

void OPEBankComponent::BankListBox::colourChanged()
{
    // JUCE's list box would make itself and its viewport opaque from its own
    // background colour and fill them with it, a colour of its own beside the
    // look's background; so neither claims any pixel the bank component draws.
    setOpaque(false);
    if (juce::Viewport* viewport = getViewport())
        viewport->setOpaque(false);
    repaint();
}

bool OPEBankComponent::BankListBox::isInterestedInDragSource(const SourceDetails& details)
{
    // Only drags that start on this list are accepted, so the drop mark and movePatch only ever
    // see row indices from getDragSourceDescription.
    return details.sourceComponent.get() == this;
}

int OPEBankComponent::BankListBox::insertPositionAt(juce::Point<int> position)
{
    if (position.x < 0 || position.x >= getWidth())
        return -1;
    // jmax keeps the division below from dividing by zero when the row height is 0.
    const int rowHeight = juce::jmax(getRowHeight(), 1);
    int scroll = 0, viewportTop = 0;
    if (juce::Viewport* viewport = getViewport())
    {
        scroll = viewport->getViewPositionY();
        viewportTop = viewport->getY();
    }
    // Rounds to the nearest row boundary: with 20-pixel rows and no scroll, y = 29 gives (29 + 10)
    // / 20 = 1 and y = 31 gives 2; the result is clamped to 0..200.
    return juce::jlimit(0, rowCount, (position.y + scroll - viewportTop + rowHeight / 2) / rowHeight);
}

void OPEBankComponent::BankListBox::trackDrop(const SourceDetails& details)
{
    // A disabled list shows no insert mark.
    if (!owner.isEnabledWithParents())
        return;
    owner.setDropRow(insertPositionAt(details.localPosition));
}

void OPEBankComponent::BankListBox::itemDragEnter(const SourceDetails& details)
{
    trackDrop(details);
}

void OPEBankComponent::BankListBox::itemDragMove(const SourceDetails& details)
{
    trackDrop(details);
}

void OPEBankComponent::BankListBox::itemDragExit(const SourceDetails&)
{
    owner.setDropRow(-1);
}

void OPEBankComponent::BankListBox::itemDropped(const SourceDetails& details)
{
    // The marked row is kept before dropRow is reset, so its mark can still be erased.
    const int old = owner.dropRow;
    if (!owner.isEnabledWithParents())
    {
        owner.dropRow = -1;
        repaintRow(old);
        return;
    }
    // The description is the dragged row's index, as returned by getDragSourceDescription.
    const int from = details.description.isInt() ? static_cast<int>(details.description) : -1;
    int to = insertPositionAt(details.localPosition);
    owner.dropRow = -1;
    bool moved = false;
    if (from >= 0)
    {
        // Taking the source out first shifts the later positions down: dragging row 2 to insert
        // position 5 (between rows 4 and 5) puts it at index 4.
        if (from < to)
            --to;
        // Dropping at from or from + 1 (for row 2: position 2, or 3, which becomes 2) leaves the
        // order unchanged, so nothing moves.
        if (to >= 0 && to != from)
        {
            owner.delegate.movePatch(from, to);
            selectRow(to);
            moved = true;
        }
    }
    // Without a move, the row that carried the mark is repainted to erase it.
    if (!moved)
        repaintRow(old);
}

// --- component --------------------------------------------------------------------------------------

OPEBankComponent::OPEBankComponent(OPEBankComponentDelegate& delegateToUse)
    : delegate(delegateToUse), listBox(*this)
{
    // Opaque is allowed because paint fills every pixel, including those behind the transparent
    // list box.
    setOpaque(true);
    addAndMakeVisible(listBox);
    listBox.updateContent();
}

OPEBankComponent::~OPEBankComponent()
{
    // Detaches the model before the listBox member is destroyed, so the list box no longer calls
    // back into this component while it is torn down.
    listBox.setModel(nullptr);
}

bool OPEBankComponent::isEnabledWithParents() const
{
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;
    return true;
}

// The row losing the mark and the row gaining it are both repainted; an unchanged row costs
// nothing.
void OPEBankComponent::setDropRow(int row)
{
    if (row == dropRow)
        return;
    listBox.repaintRow(dropRow);
    listBox.repaintRow(row);
    dropRow = row;
}

void OPEBankComponent::refresh(bool scrollToCurrent)
{
    listBox.updateContent();
    listBox.selectRow(delegate.currentPatchIndex(), false, true);
    repaint();
    if (scrollToCurrent)
        listBox.scrollToEnsureRowIsOnscreen(listBox.getSelectedRow(0));
}

void OPEBankComponent::lookAndFeelChanged()
{
    repaint();
}

void OPEBankComponent::paint(juce::Graphics& g)
{
    // Opaque: every pixel is drawn here, the list's background included.
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    g.setColour(findColour(OPELookAndFeel::outlineColourId));
    // The 2-pixel divider is centred on the right edge, so only its inner pixel column shows;
    // resized leaves that column free of the list box.
    g.drawLine(w, 0.0f, w, h, 2.0f);
}

void OPEBankComponent::paintOverChildren(juce::Graphics& g)
{
    if (isEnabledWithParents())
        return;
    // Alpha 0x80 veils the list at half strength while it or any parent is disabled.
    g.setColour(findColour(OPELookAndFeel::backgroundColourId).withAlpha(static_cast<juce::uint8>(0x80)));
    g.fillAll();
}

void OPEBankComponent::resized()
{
    // One pixel narrower than the component, so the list never covers the divider; widths below 2
    // give the list no width.
    listBox.setBounds(0, 0, getWidth() < 2 ? 0 : getWidth() - 1, getHeight());
}

int OPEBankComponent::getNumRows()
{
    return rowCount;
}

juce::Colour OPEBankComponent::badgeOutline(int accent) noexcept
{
    return juce::Colour(OPELookAndFeel::accentColours[0][accentRow(accent)][0]);
}

juce::Colour OPEBankComponent::badgeFill(int accent) noexcept
{
    return juce::Colour(OPELookAndFeel::accentColours[0][accentRow(accent)][2]);
}

juce::Colour OPEBankComponent::badgeNumber(int accent) noexcept
{
    return juce::Colour(OPELookAndFeel::accentColours[0][accentRow(accent)][3]);
}

void OPEBankComponent::paintListBoxItem(int row, juce::Graphics& g, int w, int h, bool selected)
{
    const metapatch_name_t record = delegate.patchName(row);
    const int accent = record.color;

    if (selected)
    {
        g.setColour(findColour(OPELookAndFeel::accentLightColourId));
        g.fillRect(0, 0, w, h);
    }

    // The name field holds at most 16 bytes with no terminator guaranteed; the zeroed 17-byte
    // buffer always ends in NUL.
    char name[17] {};
    std::memcpy(name, record.name, 16);
    g.setColour(findColour(selected ? OPELookAndFeel::accentLightTextColourId : OPELookAndFeel::textColourId));
    g.setFont(juce::Font(14.0f));
    // Text starts at x = h + 1, just right of the square badge: with h = 24 the badge is 18 by 18
    // at (3, 3) and the name starts at x = 25.
    g.drawFittedText(opeFromLatin1(name), h + 1, -1, w - h + 1, h, juce::Justification::centredLeft, 1);

    // Number badge.
    const juce::Rectangle<float> badge(3.0f, 3.0f, static_cast<float>(juce::jmax(h - 6, 0)),
                                       static_cast<float>(juce::jmax(h - 6, 0)));
    g.setColour(badgeFill(accent));
    g.fillRoundedRectangle(badge, 2.0f);
    g.setColour(badgeNumber(accent));
    g.setFont(badgeFont(juce::Font::bold, -0.02f));
    g.drawFittedText(juce::String(row + 1), badge.getSmallestIntegerContainer(), juce::Justification::centred, 1);
    g.setColour(badgeOutline(accent));
    g.drawRoundedRectangle(badge, 2.0f, 1.0f);

    // "EDIT" badge on the current patch's row.
    if (row == delegate.currentPatchIndex())
    {
        // With w = 200 and h = 24 this gives x = 176 + 0 - 4 = 172, so the 24-wide badge ends 4
        // pixels short of the right edge.
        const juce::Rectangle<float> edit(static_cast<float>((w - h) + (h - 24) / 2 - 4), 3.0f, 24.0f,
                                          static_cast<float>(juce::jmax(h - 6, 0)));
        g.setColour(findColour(OPELookAndFeel::accentLightColourId));
        g.fillRoundedRectangle(edit, 2.0f);
        g.setColour(findColour(OPELookAndFeel::accentLightTextColourId));
        g.setFont(badgeFont(juce::Font::plain, -0.04f));
        g.drawText("EDIT", edit, juce::Justification::centred, false);
        g.setColour(findColour(OPELookAndFeel::accentColourId));
        g.drawRoundedRectangle(edit, 2.0f, 1.0f);
    }

    if (row == dropRow)
    {
        g.setColour(findColour(OPELookAndFeel::outlineColourId));
        g.drawRect(0, 1, w, h - 1, 2);
    }
}

void OPEBankComponent::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (!isEnabledWithParents())
        return;
    delegate.selectPatch(row);
    // The right-click menu opens only when the clicked row is the current patch once selectPatch
    // has run.
    if (event.mods.isRightButtonDown() && row == delegate.currentPatchIndex())
        delegate.bankShowPopupMenuForPatch(row, event);
}

juce::var OPEBankComponent::getDragSourceDescription(const juce::SparseSet<int>& selectedRows)
{
    // An empty var means no drag, so a drag needs a single selected row, an enabled list and the
    // left button held.
    if (selectedRows.size() != 1 || !isEnabledWithParents() ||
        !juce::ModifierKeys::currentModifiers.isLeftButtonDown())
        return {};
    const int row = selectedRows[0];
    if (row != delegate.currentPatchIndex())
        return {};
    return row;
}

juce::String OPEBankComponent::patchFileForDragOut(const juce::DragAndDropTarget::SourceDetails& details)
{
    // Only a drag carrying the current row's index exports a file, so a stale description yields
    // empty.
    if (!details.description.isInt() || static_cast<int>(details.description) != delegate.currentPatchIndex())
        return {};
    return delegate.exportPatchForDrag();
}

bool OPEBankComponent::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                                            juce::StringArray&, bool&)
{
    const juce::String file = patchFileForDragOut(details);
    // The pending flag queues one hand-over, even though JUCE asks again on each move outside; the
    // SafePointer skips it if the list has been deleted meanwhile.
    if (file.isNotEmpty() && !handOverPending)
    {
        handOverPending = true;
        juce::MessageManager::callAsync([list = juce::Component::SafePointer<OPEBankComponent>(this), file] {
            if (list != nullptr)
                list->handDragOutToDesktop(file);
        });
    }
    return false;
}

void OPEBankComponent::handDragOutToDesktop(const juce::String& file)
{
    // Cleared first, so a later exit from the windows can queue another hand-over.
    handOverPending = false;
    // Released meanwhile: the image has dropped (or is fading away) and the drag is over.
    if (dragImage == nullptr || !juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown())
        return;
    // Deleting the image ends the drag inside the window as the Escape key does:
    // the list forgets its drop mark and no drop follows the release.
    delete dragImage.getComponent();
    juce::DragAndDropContainer::performExternalDragDropOfFiles({ file }, true, &listBox);
}

void OPEBankComponent::dragOperationStarted(const juce::DragAndDropTarget::SourceDetails& details)
{
    dragImage = nullptr;
    if (details.sourceComponent.get() != &listBox)
        return;
    // JUCE has just placed the drag's image: inside this component, or (a list
    // box's drag may leave the window) on the desktop, in front of every window.
    for (juce::Component* child : getChildren())
        if (child != &listBox)
            dragImage = child;
    if (dragImage != nullptr)
        return;
    juce::Desktop& desktop = juce::Desktop::getInstance();
    if (desktop.getNumComponents() == 0)
        return;
    juce::Component* front = desktop.getComponent(desktop.getNumComponents() - 1);
    bool clicks = true, childClicks = true;
    front->getInterceptsMouseClicks(clicks, childClicks);
    // A desktop image is recognised as the front, always-on-top window that is not the editor's
    // and takes no clicks.
    if (front != getTopLevelComponent() && front->isAlwaysOnTop() && !clicks)
        dragImage = front;
}

void OPEBankComponent::dragOperationEnded(const juce::DragAndDropTarget::SourceDetails&)
{
    dragImage = nullptr;
}
