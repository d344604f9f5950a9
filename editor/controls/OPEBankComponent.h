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

    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                              juce::StringArray& files, bool& canMoveFiles) override;

    // Badge colours of the accents (outline, fill, number), light look.
    static juce::Colour badgeOutline(int accent) noexcept;
    static juce::Colour badgeFill(int accent) noexcept;
    static juce::Colour badgeNumber(int accent) noexcept;

private:
    friend class BankListBox;
    bool isEnabledWithParents() const;
    void setDropRow(int row);

    OPEBankComponentDelegate& delegate;
    BankListBox listBox;
    int dropRow = -1;
};
