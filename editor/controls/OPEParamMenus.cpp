/*
 * Builds the popup menus of the parameter controls: option lists for a value, a catalogue of
 * modulation destinations, and lists of the mappings that reach a parameter or come from a source.
 * Each builder reads the patch and the metapatch tables without changing them, and returns a
 * juce::PopupMenu whose leaf IDs are an index plus a flag constant (valueFlag, destinationFlag,
 * mappingToParameterFlag, mappingFromSourceFlag), so the caller can tell which builder an ID came
 * from. Every item is drawn by an OPEPopupMenuItem: a title, a dimmed right-aligned value, an
 * optional description line, an optional colour swatch and a tick.
 */
#include "editor/controls/OPEParamMenus.h"

#include "editor/controls/IconFont.h"
#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

#include <cmath>

namespace
{
// A negative extra kerning factor tightens the letters; getIdealSize and paint use the same three
// fonts below, so the width that is measured matches the text that is drawn.
juce::Font itemFont(float height, int style, float kerning)
{
    juce::Font f(height, style);
    f.setExtraKerningFactor(kerning);
    return f;
}

juce::Font titleFont() { return itemFont(14.0f, juce::Font::bold, -0.03f); }
juce::Font valueFont() { return itemFont(12.0f, juce::Font::bold, -0.03f); }
juce::Font descriptionFont() { return itemFont(11.0f, juce::Font::plain, -0.02f); }

// The menu item takes the new component through its reference-counted customComponent pointer, so
// nothing here deletes it.
void addCatalogueItem(juce::PopupMenu& menu, int id, const juce::String& title, const juce::String& valueText,
                      const juce::String& description, int colourIndex, bool ticked)
{
    juce::PopupMenu::Item item(title);
    item.itemID = id;
    item.isEnabled = true;
    item.isTicked = ticked;
    item.customComponent = new OPEPopupMenuItem(title, valueText, description, colourIndex);
    menu.addItem(std::move(item));
}

// The branch entry has item ID -1 and draws no value text or swatch. Callers tick it when the
// current choice lies somewhere inside its submenu.
void addSubMenuItem(juce::PopupMenu& menu, juce::PopupMenu subMenu, const juce::String& title,
                    const juce::String& description, bool ticked)
{
    juce::PopupMenu::Item item(title);
    item.itemID = -1;
    item.isEnabled = true;
    item.isTicked = ticked;
    item.subMenu = std::make_unique<juce::PopupMenu>(std::move(subMenu));
    item.customComponent = new OPEPopupMenuItem(title, {}, description, OPEPopupMenuItem::noColour);
    menu.addItem(std::move(item));
}

// Only numeric 7-bit parameters are offered as mapping targets. A null parameter or a null type
// yields false before anything is dereferenced.
bool isModulatable7Bit(const metapatch_param_t* param)
{
    return param != nullptr && param->type != nullptr && param->type->value_kind == METAPATCH_VALUE_7BIT &&
           param->type->numeric != 0;
}

// Returns an empty string when the value source has no option, so the menu item then shows no
// value text.
juce::String valueSourceName(uint8_t source)
{
    const metapatch_option_t* option = metapatch_find_option(&metapatch_type_value_source, source);
    return option != nullptr ? opeFromLatin1(option->name) : juce::String();
}
} // namespace

// --- item component -------------------------------------------------------------------------------

OPEPopupMenuItem::OPEPopupMenuItem(const juce::String& titleToShow, const juce::String& valueTextToShow,
                                   const juce::String& descriptionToShow, int colour)
    : juce::PopupMenu::CustomComponent(true), title(titleToShow), valueText(valueTextToShow),
      description(descriptionToShow), colourIndex(colour)
{
}

// Returns false while the component has no item attached.
bool OPEPopupMenuItem::opensSubMenu() const
{
    const juce::PopupMenu::Item* item = getItem();
    return item != nullptr && item->subMenu != nullptr;
}

// Example without a description: a title 40 px wide and a value 20 px wide give 40+20+12+16 = 88,
// and the gap rule raises this to 40+20+6+31 = 97. A description switches the height from 20 to 34
// and can widen the item further.
void OPEPopupMenuItem::getIdealSize(int& idealWidth, int& idealHeight)
{
    const bool twoLines = description.isNotEmpty();
    idealHeight = twoLines ? 34 : 20;
    const int titleWidth = static_cast<int>(std::ceil(titleFont().getStringWidthFloat(title)));
    const int valueWidth = static_cast<int>(std::ceil(valueFont().getStringWidthFloat(valueText)));
    int width = titleWidth + valueWidth + 12;
    if (twoLines)
        width = juce::jmax(width, static_cast<int>(std::ceil(descriptionFont().getStringWidthFloat(description))) + 4);
    if (opensSubMenu())
        width += 16;
    idealWidth = width + 16;
    // The title and the right-aligned value share the text column (x 20, width
    // w - 31): a value shown beside its title gets the pixels that keep a gap of
    // 6 between them.
    if (valueText.isNotEmpty() && valueText != title)
        idealWidth = juce::jmax(idealWidth, titleWidth + valueWidth + valueGap + 31);
}

// Drawing uses a fixed layout: the text column starts at x 20, the title runs y 3–15, the value y
// 6–14 and the description from y 19. H, at least 6, sets the vertical centring of the swatch and
// the submenu arrow.
void OPEPopupMenuItem::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int H = juce::jmax(h, 6);
    const juce::PopupMenu::Item* item = getItem();
    const bool ticked = item != nullptr && item->isTicked;

    juce::Colour text = findColour(OPELookAndFeel::textColourId);
    const juce::Rectangle<float> background(0.5f, 1.0f, static_cast<float>(juce::jmax(w - 1, 0)),
                                            static_cast<float>(juce::jmax(h - 2, 0)));
    if (isItemHighlighted())
    {
        g.setColour(findColour(OPELookAndFeel::accentLightColourId));
        g.fillRoundedRectangle(background, 4.0f);
        text = findColour(OPELookAndFeel::accentLightTextColourId);
    }
    else if (ticked)
    {
        // A ticked item that is not highlighted gets the accent colour at alpha 0x33 (about 20%).
        // A highlighted item takes the light accent colour and its text colour instead.
        g.setColour(findColour(OPELookAndFeel::accentColourId).withAlpha(static_cast<juce::uint8>(0x33)));
        g.fillRoundedRectangle(background, 4.0f);
    }

    // Only colour indexes 0..8 draw a swatch, taken from the first accent table: entry 2 fills it,
    // entry 0 outlines it and entry 1 colours its tick. For h = 20 the cell sits at y (20-14)/2+3
    // = 6, and for h = 34 at y 13.
    const bool swatch = colourIndex >= 0 && colourIndex <= 8;
    const int cellY = (H - 14) / 2 + 3;
    if (swatch)
    {
        const uint32_t* row = OPELookAndFeel::accentColours[0][colourIndex];
        const juce::Rectangle<float> cell(7.0f, static_cast<float>(cellY), 8.0f, 8.0f);
        g.setColour(juce::Colour(row[2]));
        g.fillRoundedRectangle(cell, 2.0f);
        g.setColour(juce::Colour(row[0]));
        g.drawRoundedRectangle(cell, 2.0f, 1.0f);
    }

    const bool twoLines = description.isNotEmpty();
    if (ticked)
    {
        const juce::Colour tick = swatch ? juce::Colour(OPELookAndFeel::accentColours[0][colourIndex][1]) : text;
        // On two-line items the tick moves 8 px up, level with the title (34 px high: y 5 instead
        // of 13). Its stroke width follows the desktop scale factor.
        IconFont::drawCentred(g, IconFont::check, tick, {7, twoLines ? cellY - 8 : cellY, 8, 8}, 8.0f,
                              2.0f * juce::Desktop::getInstance().getGlobalScaleFactor());
    }

    const int textWidth = w - 31;
    g.setColour(text);
    g.setFont(titleFont());
    g.drawText(title, 20, 3, textWidth, 12, juce::Justification::centredLeft, true);

    int descriptionWidth = textWidth;
    // The arrow is centred at c, which is 10 for a 20-px item and 17 for a 34-px one. The
    // description column loses 16 px so its text stays clear of the arrow.
    if (opensSubMenu())
    {
        const float c = static_cast<float>((H - 18) / 2 + 9);
        juce::Path arrow;
        arrow.addTriangle(static_cast<float>(w - 15), c - 3.0f, static_cast<float>(w - 15), c + 3.0f,
                          static_cast<float>(w - 11), c);
        g.fillPath(arrow);
        descriptionWidth -= 16;
    }

    // The value is skipped when it repeats the title, so an option whose short name equals its
    // name is not printed twice.
    if (valueText != title)
    {
        g.setColour(text.withMultipliedAlpha(0.5f));
        g.setFont(valueFont());
        g.drawText(valueText, 20, 6, textWidth, 8, juce::Justification::centredRight, true);
    }

    if (twoLines)
    {
        g.setColour(text.withMultipliedAlpha(0.75f));
        g.setFont(descriptionFont());
        // The description is fitted to one line of height min(H-18, 12), which is 12 for a 34-px
        // item.
        g.drawFittedText(description, 20, 19, descriptionWidth, juce::jmin(H - 18, 12),
                         juce::Justification::centredLeft, 1);
    }
}

// --- builders -------------------------------------------------------------------------------------

namespace OPEParamMenus
{
juce::String moduleDisplayName(int moduleNumber)
{
    // Numbers outside 0..255 cannot become the uint8_t the lookup takes, so they give an empty
    // name, as an unknown module does.
    if (moduleNumber < 0 || moduleNumber > 255)
        return {};
    const metapatch_option_t* option =
        metapatch_find_option(&metapatch_type_module_list, static_cast<uint8_t>(moduleNumber));
    return option != nullptr ? opeFromLatin1(option->name) : juce::String();
}

// The title comes from the option name unless the type's describer reports a valid title. The last
// byte of that title is set to 0 first, so the conversion stops inside the buffer. A non-empty
// replacementTitle overrides the title and clears the value and the description. The leaf ID is
// option.index + valueFlag, and the item is ticked when the index equals currentValue.
void addOptionItem(juce::PopupMenu& menu, const metapatch_option_t& option, const metapatch_type_t& type,
                   int currentValue, const metapatch_t* describeContext, const juce::String& replacementTitle)
{
    juce::String title = opeFromLatin1(option.name);
    if (type.describer != nullptr)
    {
        metapatch_value_source_description_t described{};
        type.describer(&described, option.index, nullptr, describeContext);
        if (described.valid != 0)
        {
            described.title[sizeof described.title - 1] = 0;
            title = opeFromLatin1(described.title);
        }
    }
    juce::String valueText = opeFromLatin1(option.short_name);
    juce::String description = opeFromLatin1(option.description);
    if (replacementTitle.isNotEmpty())
    {
        title = replacementTitle;
        valueText = {};
        description = {};
    }
    // Swatches are used only for types of style 4, and only for options with index 0..8.
    const int colour = type.style == 4 && option.index <= 8 ? option.index : OPEPopupMenuItem::noColour;
    addCatalogueItem(menu, option.index + valueFlag, title, valueText, description, colour,
                     option.index == currentValue);
}

// An option whose category is 255, or not below the category count, is listed at the top level;
// any other option appears only in its category's submenu. replacementTitle is applied to the
// first top-level item only.
juce::PopupMenu buildValueMenu(const metapatch_type_t& type, int currentValue, const metapatch_t* describeContext,
                               const juce::String& replacementTitle)
{
    juce::PopupMenu menu;
    const uint64_t categoryCount = type.categories != nullptr ? type.category_count : 0;
    bool first = true;
    for (uint64_t i = 0; i < type.option_count; ++i)
    {
        const metapatch_option_t& option = type.options[i];
        if (option.category != 255 && option.category < categoryCount)
            continue;
        // A marked option starts a new group: the separator goes before it.
        if (option.flag_marked != 0)
            menu.addSeparator();
        addOptionItem(menu, option, type, currentValue, describeContext, first ? replacementTitle : juce::String());
        first = false;
    }

    // A currentValue outside 0..255 finds no option, so no category submenu is ticked.
    const metapatch_option_t* current =
        currentValue >= 0 && currentValue < 256 ? metapatch_find_option(&type, static_cast<uint8_t>(currentValue))
                                                 : nullptr;
    for (uint64_t c = 0; c < categoryCount; ++c)
    {
        const metapatch_category_t& category = type.categories[c];
        juce::PopupMenu subMenu;
        // Reading stops at the category's count or at the byte size of its member array, whichever
        // is smaller. Members that name no option are skipped, and a category left with no items
        // adds no submenu.
        for (uint64_t m = 0; m < category.count && m < sizeof category.members; ++m)
        {
            const metapatch_option_t* option = metapatch_find_option(&type, category.members[m]);
            if (option == nullptr)
                continue;
            if (option->flag_marked != 0)
                subMenu.addSeparator();
            addOptionItem(subMenu, *option, type, currentValue, describeContext);
        }
        if (subMenu.getNumItems() == 0)
            continue;
        addSubMenuItem(menu, std::move(subMenu), opeFromLatin1(category.name), opeFromLatin1(category.unused1),
                       current != nullptr && current->category == c);
    }
    return menu;
}

// Builds three levels: section, module, destination. A section is skipped if its family has no
// slots, and a slot is skipped if it has no kind. Slots of typed families are skipped when their
// kind has at most one parameter, and mapping slots are skipped when their source is 0. Ticks
// spread upward from the current module.
juce::PopupMenu buildParameterMenu(int currentModule, int currentDestination, const metapatch_t& patch)
{
    juce::PopupMenu menu;
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
    {
        const metapatch_family_t& family = metapatch_families[section];
        if (family.slot_count == 0)
            continue;
        juce::PopupMenu sectionMenu;
        bool sectionTicked = false;
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
        {
            const uint8_t* bytes = metapatch_find_slot_bytes(&patch, section, slot);
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            if (kind == nullptr)
                continue;
            if (family.has_type_byte != 0 && kind->param_count <= 1)
                continue;
            if (section == METAPATCH_SECTION_MAPPINGS && bytes[METAPATCH_MAPPING_SOURCE] == 0)
                continue;
            const int module = metapatch_module_index(section, slot);

            juce::PopupMenu moduleMenu;
            for (uint64_t j = 0; j < kind->destination_count; ++j)
            {
                // Entries at or above METAPATCH_DESTINATION_EXTRA index the kind's extras, and
                // entries beyond extra_count are dropped. Lower entries are parameter indexes,
                // kept only if they are modulatable 7-bit parameters.
                const uint8_t entry = kind->destinations[j];
                const char *name = nullptr, *shortName = nullptr, *description = nullptr;
                if (entry >= METAPATCH_DESTINATION_EXTRA)
                {
                    const uint64_t extra = entry - METAPATCH_DESTINATION_EXTRA;
                    if (extra >= kind->extra_count)
                        continue;
                    name = kind->extras[extra].name;
                    shortName = kind->extras[extra].short_name;
                    description = kind->extras[extra].description;
                }
                else
                {
                    const metapatch_param_t* param = metapatch_find_param(kind, entry);
                    if (!isModulatable7Bit(param))
                        continue;
                    name = param->name;
                    shortName = param->short_name;
                    description = param->description;
                }
                // The ID encodes the module and the destination's position j in the list, not the
                // parameter index. For example, module 3 with j = 5 gives destinationFlag + 3*256
                // + 5 = destinationFlag + 773.
                addCatalogueItem(moduleMenu, destinationFlag + module * 256 + static_cast<int>(j),
                                 opeFromLatin1(name), opeFromLatin1(shortName), opeFromLatin1(description),
                                 OPEPopupMenuItem::noColour,
                                 module == currentModule && static_cast<int>(j) == currentDestination);
            }
            if (moduleMenu.getNumItems() == 0)
                continue;
            juce::String title = moduleDisplayName(module);
            if (family.has_type_byte != 0)
                title << " (" << opeFromLatin1(kind->name) << ")";
            addSubMenuItem(sectionMenu, std::move(moduleMenu), title, {}, module == currentModule);
            sectionTicked = sectionTicked || module == currentModule;
        }
        if (sectionMenu.getNumItems() == 0)
            continue;
        addSubMenuItem(menu, std::move(sectionMenu), opeFromLatin1(family.label), {}, sectionTicked);
    }
    return menu;
}

// Returns an empty menu when the slot has no kind or the parameter cannot be modulated. Otherwise
// it lists used mappings whose destination module is this slot and whose destination position,
// looked up in the kind's destination list, resolves to parameterIndex. A position past
// destination_count is skipped.
juce::PopupMenu buildMappingsToParameterMenu(uint8_t section, uint8_t slot, uint8_t parameterIndex,
                                             const metapatch_t& patch)
{
    juce::PopupMenu menu;
    const metapatch_module_t* kind = metapatch_find_slot_kind(&patch, section, slot);
    if (kind == nullptr || !isModulatable7Bit(metapatch_find_param(kind, parameterIndex)))
        return menu;
    const uint8_t module = metapatch_module_index(section, slot);
    for (uint8_t i = 0; i < METAPATCH_MAPPING_SLOTS; ++i)
    {
        const uint8_t* mapping = metapatch_find_slot_bytes(&patch, METAPATCH_SECTION_MAPPINGS, i);
        if (mapping[METAPATCH_MAPPING_SOURCE] == 0 || mapping[METAPATCH_MAPPING_DESTINATION_MODULE] != module)
            continue;
        const uint8_t destination = mapping[METAPATCH_MAPPING_DESTINATION_PARAM];
        if (destination >= kind->destination_count || kind->destinations[destination] != parameterIndex)
            continue;
        // Mappings are numbered from 1 for display while the ID keeps the 0-based slot, so
        // "Mapping 1" carries mappingToParameterFlag + 0. The value column names the mapping's
        // source.
        addCatalogueItem(menu, mappingToParameterFlag + i, "Mapping " + juce::String(i + 1),
                         valueSourceName(mapping[METAPATCH_MAPPING_SOURCE]), {}, OPEPopupMenuItem::noColour, false);
    }
    return menu;
}

// A mapping is listed when either its main source or its sidechain equals valueSource, and the
// value column names the destination module. A valueSource outside
// 0..METAPATCH_VALUE_SOURCE_COUNT-1 gives an empty menu.
juce::PopupMenu buildMappingMenu(int valueSource, const metapatch_t& patch)
{
    juce::PopupMenu menu;
    if (valueSource < 0 || valueSource >= METAPATCH_VALUE_SOURCE_COUNT)
        return menu;
    for (uint8_t i = 0; i < METAPATCH_MAPPING_SLOTS; ++i)
    {
        const uint8_t* mapping = metapatch_find_slot_bytes(&patch, METAPATCH_SECTION_MAPPINGS, i);
        if (mapping[METAPATCH_MAPPING_SOURCE] != valueSource && mapping[METAPATCH_MAPPING_SIDECHAIN] != valueSource)
            continue;
        addCatalogueItem(menu, mappingFromSourceFlag + i, "Mapping " + juce::String(i + 1),
                         moduleDisplayName(mapping[METAPATCH_MAPPING_DESTINATION_MODULE]), {},
                         OPEPopupMenuItem::noColour, false);
    }
    return menu;
}
} // namespace OPEParamMenus
