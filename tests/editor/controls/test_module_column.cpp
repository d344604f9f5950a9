// The module column and the advanced view: header buttons, layout, keeping the
// selected box in view, and the view's refresh through OPEEditorView.
#include "editor_test_rig.h"

#include "editor/controls/OPEAdvancedViewComponent.h"
#include "editor/controls/OPEModuleColumnComponent.h"

#include <memory>

namespace
{

// Builds a standalone box for one section and slot; the caller owns it until it is passed to
// addModule.
std::unique_ptr<OPEModuleComponent> newBox(FakeEditor& editor, uint8_t section, uint8_t slot)
{
    return std::make_unique<OPEModuleComponent>(editor, metapatch_make_module_coords(section, slot));
}

// Sets every entry of a change map to the same value, so mapOf(whole) marks all modules with whole
// and mapOf(METAPATCH_CHANGE_NONE) marks none.
metapatch_change_map_t mapOf(uint8_t entry)
{
    metapatch_change_map_t map;
    for (uint8_t& e : map.entries)
        e = entry;
    return map;
}
} // namespace

TEST_F(EditorTest, ColumnHeaderButtonsShareTheWidth)
{
    OPEModuleColumnComponent column(editor, "OSCILLATORS", false, true);
    for (uint8_t slot = 0; slot < 3; ++slot)
        column.addModule(newBox(editor, METAPATCH_SECTION_OSC, slot));
    column.setSize(264, 400);
    // 263 pixels (one is the separator) in thirds of 87.67: 88, 87, 88.
    const int widths[] = {88, 87, 88};
    for (int i = 0; i < 3; ++i)
    {
        // Buttons sit at y 24, under the title, and are 20 high: the viewport begins at 44 and
        // takes the remaining 400 - 44 = 356 rows over the 263-pixel width.
        EXPECT_EQ(column.getHeaderButton(i)->getWidth(), widths[i]);
        EXPECT_EQ(column.getHeaderButton(i)->getY(), 24);
        EXPECT_EQ(column.getHeaderButton(i)->text, juce::String("OSC") + juce::String(i + 1));
    }
    EXPECT_EQ(column.getViewport().getBounds(), juce::Rectangle<int>(0, 44, 263, 356));

    // Without a title the buttons start at the top; modulators and mappings are numbered.
    OPEModuleColumnComponent row(editor, "", true, false);
    for (uint8_t slot = 0; slot < 2; ++slot)
        row.addModule(newBox(editor, METAPATCH_SECTION_MAPPINGS, slot));
    // At 146 high the buttons take rows 0 to 19 and the viewport starts at 20 with 125 rows, so
    // one of the 146 rows lies outside it.
    row.setSize(500, 146);
    EXPECT_EQ(row.getHeaderButton(1)->getY(), 0);
    EXPECT_EQ(row.getHeaderButton(1)->text, "2");
    EXPECT_EQ(row.getHeaderButton(1)->helpTitle, "Mapping 2");
    EXPECT_EQ(row.getViewport().getBounds(), juce::Rectangle<int>(0, 20, 500, 125));

    // A header button selects its box.
    editor.clearLog();
    // Enter, press and release at one point make a full click on the third button.
    Mouse::enter(*column.getHeaderButton(2), {5.0f, 5.0f});
    Mouse::press(*column.getHeaderButton(2), {5.0f, 5.0f});
    Mouse::release(*column.getHeaderButton(2), {5.0f, 5.0f}, {5.0f, 5.0f});
    // The editor's selection becomes OSC slot 2, the slot of the clicked button.
    EXPECT_EQ(editor.selection, metapatch_make_module_coords(METAPATCH_SECTION_OSC, 2));
}

TEST_F(EditorTest, SelectingABoxScrollsItJustIntoView)
{
    // Five empty effect boxes of 70 pixels in a viewport 150 high.
    OPEModuleColumnComponent column(editor, "EFFECTS", false, true);
    for (uint8_t slot = 0; slot < 5; ++slot)
        column.addModule(newBox(editor, METAPATCH_SECTION_FX, slot));
    // 194 pixels: 24 title rows and 20 button rows leave a viewport exactly 150 high.
    column.setSize(264, 24 + 20 + 150);
    // A whole refresh gives each empty box its 70-pixel height, so five boxes stack to 350 and box
    // 4 starts at 4 * 70 = 280.
    for (int i = 0; i < 5; ++i)
        column.getModule(i)->patchChanged(whole, column.getHeaderButton(i));
    ASSERT_EQ(column.getContents().getHeight(), 350);
    EXPECT_EQ(column.getModule(4)->getY(), 280);
    // The boxes make room for the scroll bar that now shows.
    EXPECT_EQ(column.getModule(0)->getWidth(), 263 - column.getViewport().getScrollBarThickness());

    struct Case
    {
        int slot, viewY;
    } cases[] = {{4, 200},  // below: its bottom meets the view's bottom
                 {3, 200},  // visible: no scroll
                 {0, 0},    // above: its top meets the view's top
                 {2, 60}};  // below again
    // Each selection scrolls only as far as needed, starting from where the previous case left the
    // view. Box 4 spans 280 to 350, so its bottom meets a 150-high view at 350 - 150 = 200. Box 3
    // spans 210 to 280 and is already inside 200 to 350. Box 0 pulls the view up to 0. Box 2 ends
    // at 210, giving 210 - 150 = 60.
    for (const Case& c : cases)
    {
        column.selectModule(metapatch_make_module_coords(METAPATCH_SECTION_FX, static_cast<uint8_t>(c.slot)));
        EXPECT_EQ(column.getViewport().getViewPositionY(), c.viewY) << "slot " << c.slot;
        for (int i = 0; i < 5; ++i)
        {
            // After each call exactly one box and its header button are marked selected.
            EXPECT_EQ(column.getModule(i)->isSelected(), i == c.slot);
            EXPECT_EQ(column.getHeaderButton(i)->selected, i == c.slot);
        }
    }

    // Hiding a box closes the gap.
    column.getModule(1)->setVisible(false);
    // With box 1 hidden, box 2 moves up from 140 to 70 and the contents shrink to four boxes, 280
    // pixels.
    EXPECT_EQ(column.getModule(2)->getY(), 70);
    EXPECT_EQ(column.getContents().getHeight(), 280);
}

TEST_F(EditorTest, BackgroundDragsScrollAColumnAndGoOnToTheView)
{
    OPEAdvancedViewComponent view(editor);
    view.setSize(700, 560);
    // A whole refresh fills the boxes. The modulator column, column 3, must then be taller than
    // its viewport so that a vertical scroll is possible, and the assertion checks this first.
    view.patchChanged(mapOf(whole));
    OPEModuleColumnComponent& modulators = view.getColumn(3);
    auto& contents = modulators.getContents();
    ASSERT_GT(contents.getHeight(), modulators.getViewport().getHeight());

    // Mainly vertical: the column scrolls; mainly sideways: the view does.
    Mouse::press(contents, {100.0f, 200.0f});
    // This drag moves 2 pixels sideways and 50 up, so it is mostly vertical and the column's own
    // viewport scrolls.
    Mouse::drag(contents, {100.0f, 200.0f}, {102.0f, 150.0f});
    EXPECT_GT(modulators.getViewport().getViewPositionY(), 0);
    const int columnY = modulators.getViewport().getViewPositionY();
    // The view is put back at x 0 so the sideways drag below is measured from the start.
    view.getViewport().setViewPosition(0, 0);
    Mouse::press(contents, {100.0f, 200.0f});
    // This move is 200 pixels left and 1 down, mostly sideways: the column keeps the position from
    // the first drag while the outer view scrolls right.
    Mouse::drag(contents, {100.0f, 200.0f}, {-100.0f, 201.0f});
    EXPECT_EQ(modulators.getViewport().getViewPositionY(), columnY);
    EXPECT_GT(view.getViewport().getViewPositionX(), 0);
    // Never further than one visible width.
    Mouse::drag(contents, {100.0f, 200.0f}, {-5000.0f, 201.0f});
    EXPECT_LE(view.getViewport().getViewPositionX(), view.getViewport().getViewWidth());
}

TEST_F(EditorTest, AdvancedViewLaysOutItsColumnsAndRefreshesTheMarkedBoxes)
{
    OPEAdvancedViewComponent view(editor);
    // At 1056 by 560 the mapping row takes the bottom 146 rows from y 414. The four columns share
    // the 414 rows above it, each 1056 / 4 = 264 wide.
    view.setSize(1056, 560);
    EXPECT_EQ(view.getMappingRow().getBounds(), juce::Rectangle<int>(0, 414, 1056, 146));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.getColumn(i).getBounds(), juce::Rectangle<int>(264 * i, 0, 264, 414));
    EXPECT_EQ(view.getColumn(0).getTitle(), "GENERAL");
    EXPECT_EQ(view.getColumn(0).getNumModules(), 8);
    // Box 5 of the General column is the velocity envelope slot, and the mapping row holds 32
    // boxes.
    EXPECT_EQ(view.getColumn(0).getModule(5)->getCoords(),
              metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_VELOCITY_ENVELOPE));
    EXPECT_EQ(view.getMappingRow().getNumModules(), 32);

    view.patchChanged(mapOf(whole));
    OPEModuleComponent* osc2 = view.findModule(metapatch_make_module_coords(METAPATCH_SECTION_OSC, 1));
    ASSERT_NE(osc2, nullptr);
    // After a whole refresh of the fixture's patch, OSC slot 1 shows a single control.
    EXPECT_EQ(osc2->getControls().size(), 1u);

    // Only marked boxes are visited: a kind change in a slot whose entry is ' ' is not seen.
    editor.set(METAPATCH_SECTION_OSC, 1, 0, 34);
    view.patchChanged(mapOf(METAPATCH_CHANGE_NONE));
    EXPECT_EQ(osc2->getControls().size(), 1u);
    metapatch_change_map_t map = mapOf(METAPATCH_CHANGE_NONE);
    // Entry 9 is the entry that reaches OSC slot 1 here; marking it rebuilds the box with the new
    // kind's controls.
    map.entries[9] = whole;
    view.patchChanged(map);
    EXPECT_GT(osc2->getControls().size(), 1u);
    EXPECT_EQ(view.getColumn(1).getModule(2)->getY(), osc2->getBottom()); // the column laid out again

    // Selecting mapping 20 scrolls the mapping row to it and highlights its button.
    view.selectionChanged(metapatch_make_module_coords(METAPATCH_SECTION_MAPPINGS, 19));
    OPEModuleColumnComponent& row = view.getMappingRow();
    // The visible area of the row's viewport must hold all of box 19, and its button reads 20
    // because buttons count from 1.
    const juce::Rectangle<int> shown = row.getViewport().getViewArea();
    EXPECT_TRUE(shown.contains(row.getModule(19)->getBounds()));
    EXPECT_TRUE(row.getHeaderButton(19)->selected);
    EXPECT_EQ(row.getHeaderButton(19)->text, "20");

    // Below 146 pixels the mapping row takes the whole height.
    view.setSize(1056, 120);
    EXPECT_EQ(view.getMappingRow().getBounds(), juce::Rectangle<int>(0, 0, 1056, 120));
    // The column viewport is left with no height at all.
    EXPECT_EQ(view.getViewport().getHeight(), 0);
}

TEST_F(EditorTest, SelectedHeaderButtonTextShowsInEveryLook)
{
    OPETextButton button(editor);
    button.text = "OSC1";
    button.selected = true;
    button.setSize(80, 20);
    // This makes twelve renders, four looks times three accents. Each counts the pixels that
    // differ from the accent colour the selected fill is compared against. More than 20 such
    // pixels on the 80 by 20 image means the text stands out.
    for (uint32_t look = 0; look < 4; ++look)
        for (uint32_t accent : {0u, 2u, 6u})
        {
            lookAndFeel->setAppearance(opeMakeAppearance(look, accent));
            const juce::Image image = render(button);
            const juce::Colour fill = lookAndFeel->findColour(OPELookAndFeel::accentColourId);
            int text = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 80; ++x)
                    text += image.getPixelAt(x, y) != fill;
            EXPECT_GT(text, 20) << "look " << look << " accent " << accent;
        }
}

TEST_F(EditorTest, EveryKindsBoxFitsItsCaptions)
{
    OPEAdvancedViewComponent view(editor);
    view.setSize(1056, 560);
    metapatch_change_map_t map;
    // The map is cleared once only, so entries marked for earlier sections stay whole and their
    // slot-0 boxes are rebuilt again on later passes.
    metapatch_change_map_clear(&map);
    for (uint8_t section : {METAPATCH_SECTION_OSC, METAPATCH_SECTION_FX, METAPATCH_SECTION_MOD})
    {
        OPEModuleComponent* box = view.findModule(metapatch_make_module_coords(section, 0));
        const uint8_t position = metapatch_change_map_position(section, 0);
        // Kinds run from 1 to kind_count - 1. For each one, slot 0 gets the kind in its byte 0 and
        // its own position is marked before the refresh.
        for (uint8_t kind = 1; kind < metapatch_families[section].kind_count; ++kind)
        {
            editor.set(section, 0, 0, kind);
            map.entries[position] = whole;
            view.patchChanged(map);
            // The box must hold one control per parameter of the kind before its captions and
            // control edges are checked against the box width.
            ASSERT_EQ(box->getControls().size(), metapatch_families[section].kinds[kind].param_count);
            for (const auto& label : box->getLabels())
                EXPECT_LE(label->textFont().getStringWidthFloat(label->text), static_cast<float>(label->getWidth()))
                    << int(section) << "/" << int(kind) << " " << label->text;
            for (const auto& control : box->getControls())
                EXPECT_LE(control->getRight(), box->getWidth()) << int(section) << "/" << int(kind);
        }
    }
}
