/*
 * Tests the status bar's delayed help repaint, its packing of child components and its help text,
 * then the bank list. FakeBank stands in as the bank list's delegate: it serves 200 named patches
 * and records each select, menu and move call as a string. The bank-list tests drive drags, drops,
 * clicks and row painting through OPEBankComponent and its BankListBox, then check the recorded
 * calls, the selection and the drawn pixels. The last test renders the whole list in each of the
 * four looks to check that only the look's background shows.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPEBankComponent.h"
#include "editor/controls/OPEStatusBarComponent.h"

#include <cstring>

// --- status bar -----------------------------------------------------------------------------------------

TEST_F(EditorTest, StatusBarShowsTheLatestHelpOneRepaintLater)
{
    OPEStatusBarComponent bar;
    bar.setSize(600, 24);
    bar.showHelp("Volume", "The output level");
    // Both showHelp and clearHelp leave a repaint pending instead of painting at once. clearHelp
    // empties the text straight away.
    EXPECT_TRUE(bar.isHelpRepaintPending());
    bar.clearHelp();
    EXPECT_TRUE(bar.isHelpRepaintPending());
    EXPECT_TRUE(bar.helpTitle.isEmpty());
    EXPECT_TRUE(bar.helpText.isEmpty());
    // One repaint about 100 ms later (a busy machine may take longer).
    for (int waited = 0; bar.isHelpRepaintPending() && waited < 2000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_FALSE(bar.isHelpRepaintPending());

    // The help line in the dark accent's text colour, at the left end.
    bar.showHelp("Volume", "The output level");
    const juce::Image image = render(bar);
    int ink = 0;
    const juce::Colour text = lookAndFeel->findColour(OPELookAndFeel::accentDarkTextColourId);
    // Counts pixels exactly in the dark accent's text colour in the left 200 columns of rows 5 to
    // 18.
    for (int x = 0; x < 200; ++x)
        for (int y = 5; y < 19; ++y)
            ink += image.getPixelAt(x, y) == text ? 1 : 0;
    EXPECT_GT(ink, 20);
}

TEST_F(EditorTest, StatusBarPacksItsVisibleChildren)
{
    struct Case
    {
        bool textOnRight;
        int width;
        std::vector<int> childWidths;
        std::vector<bool> visible;
        std::vector<int> xs; // -1: keeps its bounds
        int usedWidth;
    } cases[] = {
        { false, 104, { 42, 4, 22 }, { true, true, true }, { 60, 56, 34 }, 2 },
        { true, 104, { 32, 32, 32 }, { true, false, true }, { 2, -1, 34 }, 66 },
        { true, 60, { 32, 32, 32 }, { true, true, true }, { 2, 34, 58 }, 58 }, // wider than the room left
    };
    for (const Case& c : cases)
    {
        OPEStatusBarComponent bar;
        bar.textOnRight = c.textOnRight;
        std::vector<std::unique_ptr<juce::Component>> children;
        for (size_t i = 0; i < c.childWidths.size(); ++i)
        {
            children.push_back(std::make_unique<juce::Component>());
            // The children start well off the bar, so any child that packing left alone still
            // shows its original bounds.
            children.back()->setBounds(500, 500, c.childWidths[i], 5);
            bar.addChildComponent(*children.back());
            children.back()->setVisible(c.visible[i]);
        }
        bar.setSize(c.width, 32);
        bar.resized();
        for (size_t i = 0; i < children.size(); ++i)
        {
            const juce::Rectangle<int> b = children[i]->getBounds();
            if (c.xs[i] < 0)
                EXPECT_EQ(b, juce::Rectangle<int>(500, 500, c.childWidths[i], 5));
            else
                EXPECT_EQ(b, juce::Rectangle<int>(c.xs[i], 2, c.childWidths[i], 28)) << i;
        }
        EXPECT_EQ(bar.usedWidth, c.usedWidth);
    }
}

// --- bank list ----------------------------------------------------------------------------------------

namespace
{
struct FakeBank : OPEBankComponentDelegate
{
    // The names are 1-based ("Patch 1" is index 0), and the colours cycle through 0..9.
    FakeBank()
    {
        for (int i = 0; i < 200; ++i)
        {
            std::snprintf(names[i].name, sizeof names[i].name, "Patch %d", i + 1);
            names[i].color = uint8_t(i % 10);
        }
    }
    metapatch_name_t patchName(int index) override
    {
        // An index outside 0..199 gets a zeroed name.
        return index >= 0 && index < 200 ? names[index] : metapatch_name_t {};
    }
    void selectPatch(int index) override
    {
        calls.push_back("select " + std::to_string(index));
        current = index;
    }
    int currentPatchIndex() override { return current; }
    void bankShowPopupMenuForPatch(int row, const juce::MouseEvent&) override
    {
        calls.push_back("menu " + std::to_string(row));
    }
    void movePatch(int from, int to) override
    {
        calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        // A move makes the destination the current patch, so the test can check that the selection
        // follows it.
        current = to;
    }
    juce::String exportPatchForDrag() override { return exportPath; }

    metapatch_name_t names[200] {};
    int current = 0;
    juce::String exportPath = "/tmp/006-Patch 6.orvanevesk-patch";
    std::vector<std::string> calls;
};

// Builds drag details carrying the row as the description, the given source component and the
// position.
juce::DragAndDropTarget::SourceDetails dragOf(juce::Component& source, int row, int x, int y)
{
    return { juce::var(row), &source, { x, y } };
}
} // namespace

TEST_F(EditorTest, BankListMovesTheDraggedRow)
{
    FakeBank bank;
    OPEBankComponent list(bank);
    // The list is 210 rows of 22 pixels high, so all 200 rows fit without scrolling.
    list.setSize(194, 22 * 210);
    OPEBankComponent::BankListBox& box = list.getListBox();
    struct Case
    {
        const char* what;
        int from, insertAt, x;
        const char* move; // nothing when null
    } cases[] = {
        { "down", 5, 8, 20, "move 5 7" },
        { "up", 8, 5, 20, "move 8 5" },
        { "past the last row", 5, 200, 20, "move 5 199" },
        { "its own place", 5, 5, 20, nullptr },
        { "just below itself", 5, 6, 20, nullptr },
        { "beside the list", 5, 8, 300, nullptr },
    };
    for (const Case& c : cases)
    {
        bank.calls.clear();
        bank.current = c.from;
        // For insertAt 8, y = 176 - 11 + 3 = 168. That is 3 pixels below the middle of row 7
        // (154..176), so it rounds to the boundary at 176.
        const int y = c.insertAt * 22 - 11 + 3; // the insert position rounds to the nearest row boundary
        box.itemDragEnter(dragOf(box, c.from, c.x, y));
        // The drop indicator appears only for x within the first 193 pixels.
        EXPECT_EQ(list.getDropRow(), c.x < 193 ? c.insertAt : -1) << c.what;
        box.itemDropped(dragOf(box, c.from, c.x, y));
        // A drop always clears the indicator, whether or not a move was made.
        EXPECT_EQ(list.getDropRow(), -1) << c.what;
        if (c.move == nullptr)
            EXPECT_TRUE(bank.calls.empty()) << c.what;
        else
        {
            ASSERT_EQ(bank.calls.size(), 1u) << c.what;
            EXPECT_EQ(bank.calls[0], c.move) << c.what;
            EXPECT_TRUE(box.isRowSelected(bank.current)) << c.what;
        }
    }

    // Only drags of this list are taken, and none while the list is disabled.
    juce::Component elsewhere;
    // A drag whose source is another component is refused.
    EXPECT_FALSE(box.isInterestedInDragSource(dragOf(elsewhere, 5, 20, 100)));
    EXPECT_TRUE(box.isInterestedInDragSource(dragOf(box, 5, 20, 100)));
    bank.calls.clear();
    list.setEnabled(false);
    // While the list is disabled, a drop that would otherwise move row 5 makes no call.
    box.itemDropped(dragOf(box, 5, 20, 8 * 22));
    EXPECT_TRUE(bank.calls.empty());
}

TEST_F(EditorTest, BankListDragsOnlyTheCurrentRowAndWritesItsFileOnTheWayOut)
{
    FakeBank bank;
    OPEBankComponent list(bank);
    list.setSize(194, 400);
    bank.current = 5;
    juce::SparseSet<int> rows;
    rows.addRange({ 5, 6 });
    const juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // A drag starts only when the selected rows are just the current patch and the left button is
    // down. Its description is the row number.
    EXPECT_EQ(list.getDragSourceDescription(rows), juce::var(5));
    juce::SparseSet<int> other;
    other.addRange({ 6, 7 });
    EXPECT_TRUE(list.getDragSourceDescription(other).isVoid());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_TRUE(list.getDragSourceDescription(rows).isVoid());
    juce::ModifierKeys::currentModifiers = saved;

    EXPECT_EQ(list.patchFileForDragOut(dragOf(list.getListBox(), 5, 0, 0)), bank.exportPath);
    // Row 4 is not the current patch, so no file is exported for it.
    EXPECT_EQ(list.patchFileForDragOut(dragOf(list.getListBox(), 4, 0, 0)), juce::String());
    // JUCE's drag image is never told to take the file itself (the list hands the
    // drag over once the image's handler has returned), so it gets no file list.
    juce::StringArray files;
    bool canMove = false;
    EXPECT_FALSE(list.shouldDropFilesWhenDraggedExternally(dragOf(list.getListBox(), 5, 0, 0), files, canMove));
    EXPECT_TRUE(files.isEmpty());
    bank.exportPath = {};
    // An empty export path gives no file.
    EXPECT_EQ(list.patchFileForDragOut(dragOf(list.getListBox(), 5, 0, 0)), juce::String());
}

TEST_F(EditorTest, BankListClicksSelectAndARightClickOpensTheRowsMenu)
{
    FakeBank bank;
    OPEBankComponent list(bank);
    list.setSize(194, 400);
    // A left click selects the row. A right click selects its row and then opens that row's menu.
    list.listBoxItemClicked(7, Mouse::at(list, { 10.0f, 10.0f }, Mouse::left(), { 10.0f, 10.0f }));
    list.listBoxItemClicked(9, Mouse::at(list, { 10.0f, 10.0f }, Mouse::right(), { 10.0f, 10.0f }));
    EXPECT_EQ(bank.calls, (std::vector<std::string> { "select 7", "select 9", "menu 9" }));
    bank.calls.clear();
    list.setEnabled(false);
    // A disabled list ignores clicks.
    list.listBoxItemClicked(3, Mouse::at(list, { 10.0f, 10.0f }, Mouse::right(), { 10.0f, 10.0f }));
    EXPECT_TRUE(bank.calls.empty());
}

TEST_F(EditorTest, BankListRowsShowNumberEditBadgeAndColour)
{
    FakeBank bank;
    bank.current = 3;
    bank.names[3].color = 3;  // yellow
    bank.names[4].color = 12; // outside the accents: grey
    OPEBankComponent list(bank);
    juce::Image row(juce::Image::ARGB, 193, 22, true);
    const auto paintRow = [&](int index, bool selected) {
        row.clear(row.getBounds());
        juce::Graphics g(row);
        list.paintListBoxItem(index, g, 193, 22, selected);
    };
    paintRow(3, true);
    // The selected current row fills its number badge with the badge colour for its patch colour.
    EXPECT_EQ(row.getPixelAt(5, 10), OPEBankComponent::badgeFill(3)); // inside the number badge
    EXPECT_EQ(row.getPixelAt(100, 1), lookAndFeel->findColour(OPELookAndFeel::accentLightColourId));
    // The "EDIT" badge near the right end.
    const int editX = (193 - 22) + (22 - 24) / 2 - 4;
    EXPECT_EQ(row.getPixelAt(editX + 2, 4), lookAndFeel->findColour(OPELookAndFeel::accentLightColourId));
    paintRow(4, false);
    // A colour outside the accents falls back to the fill for colour 0.
    EXPECT_EQ(row.getPixelAt(5, 10), OPEBankComponent::badgeFill(0));
    // Only the current row has the badge, so the same spot stays transparent on row 4.
    EXPECT_EQ(row.getPixelAt(editX + 2, 4).getAlpha(), 0); // no badge on another row
}

// The list is drawn against the look's background and nothing else: JUCE's own
// list-box colour (in the look-and-feel, or set on the list box) never shows,
// and the opaque list leaves no pixel undrawn, in each of the four looks.
TEST_F(EditorTest, BankListDrawsItsWholeAreaInTheLooksBackground)
{
    FakeBank bank;
    OPEBankComponent list(bank);
    list.setBounds(0, 0, 194, 300);
    OPEBankComponent::BankListBox& box = list.getListBox();
    const int rowHeight = box.getRowHeight();
    // A marker colour that three of the cases below feed in as JUCE's list background.
    const juce::Colour stray(0xFFFF00FFu);
    const struct
    {
        const char* what;
        std::function<void()> set, undo;
    } disagreements[] = {
        { "JUCE's list colour agrees", [] {}, [] {} },
        { "in the look-and-feel", [&] { lookAndFeel->setColour(juce::ListBox::backgroundColourId, stray); }, [] {} },
        { "on the list box", [&] { box.setColour(juce::ListBox::backgroundColourId, stray); },
          [&] { box.removeColour(juce::ListBox::backgroundColourId); } },
        { "transparent", [&] { box.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack); },
          [&] { box.removeColour(juce::ListBox::backgroundColourId); } },
    };
    for (uint32_t look = 0; look < 4; ++look)
        for (const auto& d : disagreements)
        {
            SCOPED_TRACE(std::string("look ") + std::to_string(look) + ", " + d.what);
            lookAndFeel->setAppearance(opeMakeAppearance(look, 1));
            d.set();
            // Makes the list take up the new appearance and colours before it is painted.
            list.sendLookAndFeelChange();
            const juce::Colour background = lookAndFeel->findColour(OPELookAndFeel::backgroundColourId);
            // Painted on a transparent image: whatever the list leaves undrawn stays transparent.
            juce::Image shot(juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
            {
                juce::Graphics g(shot);
                list.paintEntireComponent(g, true);
            }
            int undrawn = 0;
            for (int y = 0; y < shot.getHeight(); ++y)
                for (int x = 0; x < shot.getWidth(); ++x)
                    undrawn += shot.getPixelAt(x, y).getAlpha() != 0xFF ? 1 : 0;
            EXPECT_EQ(undrawn, 0);
            // Two plain rows on their top line (clear of names and badges), and
            // the scroll bar's track below its thumb.
            for (const juce::Point<int> at : { juce::Point<int>(10, 3 * rowHeight + 1),
                                               juce::Point<int>(100, 9 * rowHeight + 1),
                                               juce::Point<int>(box.getWidth() - 2, 280) })
                EXPECT_EQ(shot.getPixelAt(at.x, at.y).toDisplayString(true), background.toDisplayString(true))
                    << at.toString();
            // Removes any colour the case set on the list box before the next case.
            d.undo();
        }
}
