/*
 * Tests the popup menus OPEParamMenus builds and the OPEPopupMenuItem components in them, using
 * the EditorTest fixture's editor and its empty patch. itemComponent casts an item's custom
 * component, and titles collects the top-level titles, skipping items without such a component.
 * The tests check titles, item ids, ticks and submenus of the colour, value, destination and
 * mapping menus, plus the item's ideal size.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPEParamMenus.h"

namespace
{
// Null when the item has no custom component or one of another type, so callers can skip such
// items.
const OPEPopupMenuItem* itemComponent(const juce::PopupMenu::Item& item)
{
    return dynamic_cast<const OPEPopupMenuItem*>(item.customComponent.get());
}

std::vector<std::string> titles(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    // The iterator walks only this menu's own items, not its submenus.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (const OPEPopupMenuItem* c = itemComponent(it.getItem()))
            out.push_back(c->getTitle().toStdString());
    return out;
}
} // namespace

// The ideal height is 20 without a description and 34 with one, so the description adds 14 pixels.
TEST_F(EditorTest, MenuItemHeightFollowsTheDescription)
{
    OPEPopupMenuItem plain("Sine", "SINE", {}, OPEPopupMenuItem::noColour);
    OPEPopupMenuItem described("Sine", "SINE", "A pure tone", OPEPopupMenuItem::noColour);
    int w = 0, h = 0;
    plain.getIdealSize(w, h);
    EXPECT_EQ(h, 20);
    described.getIdealSize(w, h);
    EXPECT_EQ(h, 34);
}

// Current value 4 ticks the fifth swatch. Item ids are the index plus 256 (swatch 4 is 260), and
// each colour index equals its position.
TEST_F(EditorTest, ColourListShowsNineSwatchesTickedOnTheCurrentColour)
{
    const juce::PopupMenu menu = OPEParamMenus::buildValueMenu(metapatch_type_color, 4, &editor.patch.image);
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++items)
    {
        const OPEPopupMenuItem* c = itemComponent(it.getItem());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getColourIndex(), items);
        EXPECT_EQ(it.getItem().itemID, items + 256);
        EXPECT_EQ(it.getItem().isTicked, items == 4);
    }
    EXPECT_EQ(items, 9);
}

TEST_F(EditorTest, ValueMenuTicksTheCategoryOfTheCurrentValue)
{
    // The third macro, counted from MACRO1.
    const int macro3 = METAPATCH_VALUE_SOURCE_MACRO1 + 2;
    const juce::PopupMenu menu = OPEParamMenus::buildValueMenu(metapatch_type_value_source, macro3, nullptr, "Off");
    // "Off" is the option passed as the fourth argument and comes first; the sources follow as
    // categories.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Off", "Controller", "Modulators", "Matrix", "Paraphonic", "Other"}));
    const juce::PopupMenu::Item* matrix = findItem(menu, "Matrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->isTicked);
    // A category opens a submenu and carries no value id of its own.
    EXPECT_EQ(matrix->itemID, -1);
    EXPECT_FALSE(findItem(menu, "Controller")->isTicked);
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it(*matrix->subMenu); it.next();)
        if (it.getItem().isTicked)
        {
            ++ticked;
            EXPECT_EQ(it.getItem().itemID, macro3 + 256);
        }
    // Exactly one submenu entry is ticked, with the value's id, macro3 + 256.
    EXPECT_EQ(ticked, 1);
    // The macros are grouped by separators.
    const std::vector<std::string> macros = itemTexts(*matrix->subMenu);
    EXPECT_EQ(std::count(macros.begin(), macros.end(), "---"), 3);
    // An option whose short name equals its name shows it once: the value text is only drawn when it differs.
    const OPEPopupMenuItem* off = itemComponent(*findItem(menu, "Off"));
    // Both empty means the item shows its title alone.
    EXPECT_TRUE(off->getValueText().isEmpty() && off->getDescription().isEmpty());
}

// Section 0, slot 0: General is ticked as the current category. Its Patch submenu opens with OSC
// Expression at id 0x10000, ticked as the current parameter, and Volume at 0x10001.
TEST_F(EditorTest, DestinationMenuOfTheEmptyPatch)
{
    const juce::PopupMenu menu = OPEParamMenus::buildParameterMenu(0, 0, editor.patch.image);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"General", "Oscillators", "Modulators", "Mappings"}));
    EXPECT_TRUE(findItem(menu, "General")->isTicked);
    EXPECT_EQ(titles(*subMenu(menu, "Oscillators")), (std::vector<std::string>{"OSC1 (Sine wave)"}));
    EXPECT_EQ(titles(*subMenu(menu, "Mappings")), (std::vector<std::string>{"Mapping 1", "Mapping 2", "Mapping 3"}));
    const juce::PopupMenu* patch = subMenu(*subMenu(menu, "General"), "Patch");
    ASSERT_NE(patch, nullptr);
    juce::PopupMenu::MenuItemIterator it(*patch);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(itemComponent(it.getItem())->getTitle(), "OSC Expression");
    EXPECT_EQ(it.getItem().itemID, 0x10000);
    EXPECT_TRUE(it.getItem().isTicked);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(itemComponent(it.getItem())->getTitle(), "Volume");
    EXPECT_EQ(it.getItem().itemID, 0x10001);
}

// Ids carry a flag in the upper bits and the mapping index below: Mapping 3 (index 2) is 0x40002
// in the source menu and 0x20002 in the to-parameter menu.
TEST_F(EditorTest, MappingMenusFindTargetsAndSources)
{
    // Mapping 3 of the empty patch: Control B to the Patch's destination 3, sidechain MOD1.
    const juce::PopupMenu fromMod1 = OPEParamMenus::buildMappingMenu(METAPATCH_VALUE_SOURCE_MOD1, editor.patch.image);
    EXPECT_EQ(titles(fromMod1), (std::vector<std::string>{"Mapping 3"}));
    EXPECT_EQ(itemComponent(*findItem(fromMod1, "Mapping 3"))->getValueText(), "Patch");
    EXPECT_EQ(findItem(fromMod1, "Mapping 3")->itemID, 0x40002);
    // Source 47 drives no mapping of the empty patch, so the menu has no items.
    EXPECT_EQ(OPEParamMenus::buildMappingMenu(47, editor.patch.image).getNumItems(), 0);

    const metapatch_module_t* patchKind = metapatch_find_slot_kind(&editor.patch.image, 0, 0);
    // The target byte is read from the Patch kind rather than written out, so the check follows
    // the catalogue.
    const uint8_t target = patchKind->destinations[3];
    const juce::PopupMenu toParam = OPEParamMenus::buildMappingsToParameterMenu(0, 0, target, editor.patch.image);
    EXPECT_EQ(titles(toParam), (std::vector<std::string>{"Mapping 3"}));
    EXPECT_EQ(itemComponent(*findItem(toParam, "Mapping 3"))->getValueText(), "Control B");
    EXPECT_EQ(findItem(toParam, "Mapping 3")->itemID, 0x20002);
}

// Each pair, including a one-letter title with a wide value, must leave at least valueGap pixels
// between title and value within the ideal width.
TEST_F(EditorTest, MenuItemValueKeepsAGapToItsTitleAtTheIdealWidth)
{
    for (const auto& [title, value] : std::initializer_list<std::pair<const char*, const char*>> {
             { "Frequency", "FREQ" }, { "Velocity Envelope", "VelEnv" }, { "W", "WWWWWWWW" } })
    {
        OPEPopupMenuItem item(title, value, {}, OPEPopupMenuItem::noColour);
        int w = 0, h = 0;
        item.getIdealSize(w, h);
        // The fonts are rebuilt as the test expects the item to draw them: a 14 bold title and a
        // 12 bold value, both kerned by -0.03.
        juce::Font titleFont(14.0f, juce::Font::bold);
        titleFont.setExtraKerningFactor(-0.03f);
        juce::Font valueFont(12.0f, juce::Font::bold);
        valueFont.setExtraKerningFactor(-0.03f);
        const int room = w - 31; // the text column
        // Each width is rounded up, so the measured gap is a lower bound.
        const int used = int(std::ceil(titleFont.getStringWidthFloat(title))) +
                         int(std::ceil(valueFont.getStringWidthFloat(value)));
        EXPECT_GE(room - used, OPEPopupMenuItem::valueGap) << title;
    }
}
