// The context menus of the parameter controls: the item component that shows a
// catalogue entry, and the builders that fill a juce::PopupMenu from the
// catalogue and the current patch. The builders change nothing; the callers act
// on the chosen item's identifier:
//   value + 256                                   a value of a list parameter
//   0x10000 + module number * 256 + destination   a mapping destination
//   0x20000 + mapping index                       a mapping that targets the given parameter
//   0x40000 + mapping index                       a mapping that uses the given value source
//   -1                                            an item that only opens a submenu
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/patch_types.h"

#include <cstdint>

class OPEPopupMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    static constexpr int noColour = 9;
    static constexpr int valueGap = 6; // pixels kept between a title and its value text

    OPEPopupMenuItem(const juce::String& title, const juce::String& valueText, const juce::String& description,
                     int colourIndex);

    void getIdealSize(int& idealWidth, int& idealHeight) override;
    void paint(juce::Graphics& g) override;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getValueText() const noexcept { return valueText; }
    const juce::String& getDescription() const noexcept { return description; }
    int getColourIndex() const noexcept { return colourIndex; }

private:
    bool opensSubMenu() const;

    juce::String title, valueText, description;
    int colourIndex;
};

namespace OPEParamMenus
{
constexpr int valueFlag = 0x100;
constexpr int destinationFlag = 0x10000;
constexpr int mappingToParameterFlag = 0x20000;
constexpr int mappingFromSourceFlag = 0x40000;
constexpr int noValue = -1; // current value of a menu that ticks none

// Appends one option of a list type (unless the type's describer hides it).
void addOptionItem(juce::PopupMenu& menu, const metapatch_option_t& option, const metapatch_type_t& type,
                   int currentValue, const metapatch_t* describeContext, const juce::String& replacementTitle = {});
// The options of a list type: those without a category, then one submenu per category.
juce::PopupMenu buildValueMenu(const metapatch_type_t& type, int currentValue, const metapatch_t* describeContext,
                               const juce::String& replacementTitle = {});
// Every mapping destination of the patch, by section and module (255: no current one).
juce::PopupMenu buildParameterMenu(int currentModule, int currentDestination, const metapatch_t& patch);
// The mappings that target a parameter.
juce::PopupMenu buildMappingsToParameterMenu(uint8_t section, uint8_t slot, uint8_t parameterIndex,
                                             const metapatch_t& patch);
// The mappings whose source or sidechain is a value source.
juce::PopupMenu buildMappingMenu(int valueSource, const metapatch_t& patch);

// The display name of a module number: "Patch" ... "OSC1" ... "Mapping 32".
juce::String moduleDisplayName(int moduleNumber);
} // namespace OPEParamMenus
