// The bank list: the 200 patches of the bank, one row each. A click selects
// the current patch, a right click on the current row opens its menu, the
// current row can be dragged to another place in the bank or out of the window
// as a patch file. The list knows the bank only through its delegate.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/catalogue/patch_types.h"

#include <cstdint>

class OPEBankComponentDelegate
{
public:
    // Name (16 characters at most, NUL-terminated) and colour (0..8) of a bank entry.
    virtual metapatch_name_t patchName(int index) = 0;
    virtual void selectPatch(int index) = 0;
    virtual int currentPatchIndex() = 0;
    virtual void bankShowPopupMenuForPatch(int index, const juce::MouseEvent& event) = 0;
    virtual void movePatch(int from, int to) = 0;
    // Writes the current patch as a file for a drag out of the window; its full path, or empty.
    virtual juce::String exportPatchForDrag() = 0;

protected:
    // Not deleted through this interface.
    ~OPEBankComponentDelegate() = default;
};

class OPEBankComponent : public juce::Component, public juce::ListBoxModel, public juce::DragAndDropContainer
{
public:
    static constexpr int rowCount = 200;

    class BankListBox : public juce::ListBox, public juce::DragAndDropTarget
    {
    public:
        explicit BankListBox(OPEBankComponent& owner);

        bool isInterestedInDragSource(const SourceDetails& details) override;
        void itemDragEnter(const SourceDetails& details) override;
        void itemDragMove(const SourceDetails& details) override;
        void itemDragExit(const SourceDetails& details) override;
        void itemDropped(const SourceDetails& details) override;

        // The insert position (0..200) for a point in the list box's coordinates; -1 beside it.
        int insertPositionAt(juce::Point<int> position);

        // The list box draws no background of its own and is never opaque: the
        // bank component beneath it fills the whole list in the look's
        // background, the colour its rows are drawn against.
        void paint(juce::Graphics&) override {}
        void colourChanged() override;

    private:
        void trackDrop(const SourceDetails& details);
        OPEBankComponent& owner;
    };

    explicit OPEBankComponent(OPEBankComponentDelegate& delegate);
    ~OPEBankComponent() override;

    BankListBox& getListBox() noexcept { return listBox; }
    int getDropRow() const noexcept { return dropRow; }
    // Updates the rows, selects the current patch's row (deselecting the others) and repaints.
    void refresh(bool scrollToCurrent);

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& selectedRows) override;

    // The patch file a drag carries out of the window: written for the current
    // row's drag, else (another row, or the file cannot be written) empty.
    juce::String patchFileForDragOut(const juce::DragAndDropTarget::SourceDetails& details);
    // Asked by JUCE's drag image, from inside its own mouse handler, once the
    // pointer has left every window of the program. A "yes" would make JUCE delete
    // that image there and then go on calling it, so the answer is always no: the
    // list hands the drag over itself, once that handler has returned.
    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                              juce::StringArray& files, bool& canMoveFiles) override;
    void dragOperationStarted(const juce::DragAndDropTarget::SourceDetails& details) override;
    void dragOperationEnded(const juce::DragAndDropTarget::SourceDetails& details) override;

    // Badge colours of the accents (outline, fill, number), light look.
    static juce::Colour badgeOutline(int accent) noexcept;
    static juce::Colour badgeFill(int accent) noexcept;
    static juce::Colour badgeNumber(int accent) noexcept;

private:
    friend class BankListBox;
    bool isEnabledWithParents() const;
    void setDropRow(int row);
    // Ends the drag inside the window and starts the desktop's drag of `file`,
    // while the button that began the drag is still held.
    void handDragOutToDesktop(const juce::String& file);

    OPEBankComponentDelegate& delegate;
    BankListBox listBox;
    int dropRow = -1;
    // The image of the list's live drag (JUCE owns it); null when no drag is live.
    juce::Component::SafePointer<juce::Component> dragImage;
    bool handOverPending = false;
};
