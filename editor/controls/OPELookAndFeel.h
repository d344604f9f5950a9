// The editor's look-and-feel: the colour scheme (four looks, nine accents), the
// Lato typefaces and the drawing of the stock JUCE parts the editor shows.
// Every own control takes its colours from the colour ids below, so a change of
// appearance is one setAppearance call followed by JUCE's look-and-feel change.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/controls/IconFont.h"

#include <cstdint>
#include <memory>

// The appearance word: the look (0 light, 1 dark, 2 high-contrast light,
// 3 high-contrast dark) in the low 32 bits, the accent (the patch colour option
// 0..8) in the high 32 bits.
constexpr uint64_t opeMakeAppearance(uint32_t look, uint32_t accent)
{
    return static_cast<uint64_t>(look) | (static_cast<uint64_t>(accent) << 32);
}

class OPELookAndFeelBase : public juce::LookAndFeel_V4
{
public:
    virtual void setAppearance(uint64_t appearance) = 0;
    virtual uint64_t getAppearance() const = 0;
};

// Whether a component draws in one of the two high-contrast looks. There an
// accent fill and its light and dark variants can share one colour, so a text
// or mark on a fill takes that fill's own text colour.
bool opeIsHighContrast(const juce::Component& component);

// The four Lato typefaces, shared by every look-and-feel alive: created when
// first needed, released with the last holder.
class OPELatoTypefaces
{
public:
    enum Style
    {
        regular = 0,
        bold = 1,
        italic = 2,
        boldItalic = 3,
    };

    juce::Typeface::Ptr get(Style style);

private:
    juce::CriticalSection lock;
    juce::Typeface::Ptr faces[4];
};

class OPELookAndFeel : public OPELookAndFeelBase
{
public:
    enum ColourIds
    {
        // Accent colours: depend on the look and the accent.
        accentColourId = 0x0FEF2110,
        accentTextColourId = 0x0FEF2111,
        accentLightColourId = 0x0FEF2112,
        accentLightTextColourId = 0x0FEF2113,
        accentDarkColourId = 0x0FEF2114,
        accentDarkTextColourId = 0x0FEF2115,
        valueColourId = 0x0FEF2116,
        valueFillColourId = 0x0FEF2117,
        modulatedValueColourId = 0x0FEF2123,
        modulatedValueFillColourId = 0x0FEF2134,
        // Look colours: depend on the look alone.
        backgroundColourId = 0x0FEF2118,
        backgroundPressedColourId = 0x0FEF2119,
        outlineColourId = 0x0FEF211A,
        overBudgetColourId = 0x0FEF211B,
        lookShade4ColourId = 0x0FEF211C, // set, read by no component
        lookShade5ColourId = 0x0FEF211D, // set, read by no component
        textColourId = 0x0FEF211E,
        secondaryTextColourId = 0x0FEF211F,
        lookShade8ColourId = 0x0FEF2120, // set, read by no component
        lookShade9ColourId = 0x0FEF2121, // set, read by no component
        lookShade10ColourId = 0x0FEF2122, // set, read by no component
    };

    static constexpr int lookCount = 4;
    static constexpr int accentCount = 9;
    static constexpr int lookColourCount = 11;
    static constexpr int accentColourCount = 10;

    // The own colour ids in the order of the tables' columns.
    static const int lookColourIds[lookColourCount];
    static const int accentColourIds[accentColourCount];
    // ARGB words of the tables: [look][column] and [look][accent][column].
    static const uint32_t lookColours[lookCount][lookColourCount];
    static const uint32_t accentColours[lookCount][accentCount][accentColourCount];

    // A new look-and-feel with Lato Regular as its sans-serif typeface and the
    // given appearance. Each call makes a new object; the typefaces are shared.
    static std::unique_ptr<OPELookAndFeel> create(uint64_t appearance);

    // Makes this JUCE's default look-and-feel (an editor window does so for
    // its popup menus and alerts).
    void installAsDefault();

    // Gives JUCE's default look-and-feel back only while it is still this one
    // (another editor in the same process may have installed its own since),
    // to the newest other installed one that is still alive.
    ~OPELookAndFeel() override;

    void setAppearance(uint64_t appearance) override;
    uint64_t getAppearance() const override { return appearance; }

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    int getTextButtonWidthToFitText(juce::TextButton&, int buttonHeight) override;

    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    void preparePopupMenuWindow(juce::Component& window) override;

    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;
    int getDefaultMenuBarHeight() override;
    void drawMenuBarItem(juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                         juce::MenuBarComponent&) override;
    int getPopupMenuBorderSize() override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    juce::Font getSliderPopupFont(juce::Slider&) override;

    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    OPELookAndFeel() = default;

    // Font of the given height and style with an extra kerning factor.
    static juce::Font font(float height, int styleFlags, float kerning);

    juce::SharedResourcePointer<OPELatoTypefaces> typefaces;
    juce::SharedResourcePointer<IconFont> iconFont; // keeps the icon typeface while the editor lives
    uint64_t appearance = 0;
};
