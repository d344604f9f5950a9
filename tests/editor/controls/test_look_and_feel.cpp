/*
 * Checks OPELookAndFeel from outside. It tests that each look and accent pair made by
 * opeMakeAppearance yields the expected ARGB for its own colour ids and for the JUCE ids it sets,
 * and that JUCE's file browser stays readable by a WCAG contrast measure. It also tests which Lato
 * typeface a style string picks, text button sizing, the text editor outline, and how instances
 * give back the JUCE default look and feel and share typefaces. Each test builds its own instance
 * through create, so the only state carried between tests is the JUCE default look and feel and
 * the shared resource counts.
 */
#include "editor_test_rig.h"

#include "editor/controls/IconFont.h"

namespace
{
using L = OPELookAndFeel;

// One expected cell. look and accent go to opeMakeAppearance, id is the colour id asked of
// findColour, and argb is the full 32-bit value it must return, with alpha in the top byte.
struct ColourCase
{
    uint32_t look, accent;
    int id;
    uint32_t argb;
};

// Cells of the two colour tables and of the JUCE ids that follow them.
const ColourCase colourCases[] = {
    {0, 0, L::backgroundColourId, 0xFFFFFFFF},
    {1, 0, L::backgroundColourId, 0xFF3A3A3A},
    {1, 4, L::secondaryTextColourId, 0xFFCCCCCC},
    {0, 1, L::accentColourId, 0xFFA40905},
    {0, 7, L::modulatedValueFillColourId, 0xFFF69244},
    {1, 5, L::valueFillColourId, 0xFF05A5B0},
    {2, 6, L::accentLightTextColourId, 0xFFFFFFFF},
    {3, 8, L::modulatedValueFillColourId, 0xFFFFFF00},
    {2, 0, L::accentDarkColourId, 0xFFFFFFFF}, // high-contrast light: white menu bar...
    {2, 0, L::accentDarkTextColourId, 0xFF000000}, // ... with black text
    {3, 0, L::accentDarkColourId, 0xFF000000}, // high-contrast dark: black menu bar...
    {3, 0, L::accentDarkTextColourId, 0xFFFFFFFF}, // ... with white text
    {0, 2, juce::PopupMenu::highlightedBackgroundColourId, 0xFFF69244},
    {0, 2, juce::PopupMenu::highlightedTextColourId, 0xFFFFFFFF},
    {1, 0, juce::ScrollBar::thumbColourId, 0xFFCCCCCC},
    {1, 0, juce::PopupMenu::headerTextColourId, 0xFFCCCCCC},
    {0, 6, juce::Slider::rotarySliderFillColourId, 0xFF00B1FF},
    {1, 3, juce::CaretComponent::caretColourId, 0xFFFFCC00},
    {0, 0, juce::AlertWindow::backgroundColourId, 0x00FFFFFF},
    {1, 1, juce::AlertWindow::outlineColourId, 0xFFA40905},
    {3, 0, juce::ComboBox::outlineColourId, 0xFFFFFFFF},
};
} // namespace

// One instance walks every row in order, so each setAppearance call must replace the whole colour
// set. The last row leaves look 3 and accent 0, which the final check reads back.
TEST(LookAndFeelColours, EveryAppearanceGivesTheTableColours)
{
    auto lf = OPELookAndFeel::create(0);
    for (const ColourCase& c : colourCases)
    {
        lf->setAppearance(opeMakeAppearance(c.look, c.accent));
        EXPECT_EQ(lf->findColour(c.id).getARGB(), c.argb)
            << "look " << c.look << " accent " << c.accent << " id " << std::hex << c.id;
    }
    EXPECT_EQ(lf->getAppearance(), opeMakeAppearance(3, 0));
}

// Looks 0 and 1 with accents 0 to 8: both accent text ids must be black exactly when the accent is
// 3 and not black for the other eight accents.
TEST(LookAndFeelColours, OnlyYellowHasBlackTextOnTheAccentInTheNormalLooks)
{
    auto lf = OPELookAndFeel::create(0);
    for (uint32_t look = 0; look < 2; ++look)
        for (uint32_t accent = 0; accent < 9; ++accent)
        {
            lf->setAppearance(opeMakeAppearance(look, accent));
            for (int id : {L::accentTextColourId, L::accentLightTextColourId})
                EXPECT_EQ(lf->findColour(id) == juce::Colours::black, accent == 3) << look << " " << accent;
        }
}

namespace
{
// WCAG contrast ratio of two opaque colours, 1 (same) to 21 (black on white).
double contrast(juce::Colour a, juce::Colour b)
{
    // Relative luminance: each channel is linearised from its sRGB value, then weighted with green
    // counting most.
    const auto luminance = [](juce::Colour c) {
        // At or below 0.03928 a channel is scaled down linearly, above it goes through the 2.4
        // power curve; for example 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
        const auto linear = [](float v) { return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.getFloatRed()) + 0.7152 * linear(c.getFloatGreen()) + 0.0722 * linear(c.getFloatBlue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both sides keeps black finite: white (1.0) on black (0.0) gives 1.05 /
    // 0.05 = 21. Alpha is never read, hence the opaque precondition.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Searches direct children only, not deeper descendants, and returns the first that casts to T, or
// null when none does.
template <typename T>
T* findChild(juce::Component& parent)
{
    for (juce::Component* c : parent.getChildren())
        if (auto* found = dynamic_cast<T*>(c))
            return found;
    return nullptr;
}
} // namespace

// JUCE's own chooser (on a desktop without one) over every look and accent: the
// folder list, the path box, the file name box and the title stay readable.
TEST(LookAndFeelColours, FileChooserTextReadsOnItsBackgroundInEveryAppearance)
{
    auto lf = OPELookAndFeel::create(0);
    juce::FileBrowserComponent browser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                       juce::File(), nullptr, nullptr);
    auto* list = findChild<juce::FileListComponent>(browser);
    auto* pathBox = findChild<juce::ComboBox>(browser);
    auto* nameBox = findChild<juce::TextEditor>(browser);
    // Stops here if the browser lacks any of the three, since the loop dereferences them all.
    ASSERT_TRUE(list != nullptr && pathBox != nullptr && nameBox != nullptr);
    // Unlike the table test, this runs up to lookCount and accentCount, so every declared
    // appearance is covered.
    for (int look = 0; look < OPELookAndFeel::lookCount; ++look)
        for (int accent = 0; accent < OPELookAndFeel::accentCount; ++accent)
        {
            lf->setAppearance(opeMakeAppearance(static_cast<uint32_t>(look), static_cast<uint32_t>(accent)));
            // Setting the same pointer again would not count as a change, so it is cleared first
            // to make the browser and its children pick up the new colours.
            browser.setLookAndFeel(nullptr);
            browser.setLookAndFeel(lf.get()); // as the chooser opens: it takes the colours then
            // The alert background can have zero alpha (see the first table row), and contrast
            // ignores alpha, so it is forced opaque before the title is measured against it.
            const juce::Colour dialog = lf->findColour(juce::AlertWindow::backgroundColourId).withAlpha(1.0f);
            // Each row pairs a text colour with what it is drawn on and the least ratio accepted:
            // 4.5 for plain text, 2.0 for the selected row.
            const struct
            {
                const char* what;
                juce::Colour text, background;
                double least;
            } pairs[] = {
                {"folder names", list->findColour(juce::DirectoryContentsDisplayComponent::textColourId),
                 list->findColour(juce::ListBox::backgroundColourId), 4.5},
                {"selected name", list->findColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId),
                 list->findColour(juce::DirectoryContentsDisplayComponent::highlightColourId), 2.0},
                {"path", pathBox->findColour(juce::ComboBox::textColourId),
                 pathBox->findColour(juce::ComboBox::backgroundColourId), 4.5},
                {"path arrow", pathBox->findColour(juce::ComboBox::arrowColourId),
                 pathBox->findColour(juce::ComboBox::backgroundColourId), 4.5},
                {"file name", nameBox->findColour(juce::TextEditor::textColourId),
                 nameBox->findColour(juce::TextEditor::backgroundColourId), 4.5},
                {"title", lf->findColour(juce::FileChooserDialogBox::titleTextColourId), dialog, 4.5},
            };
            for (const auto& pair : pairs)
                EXPECT_GE(contrast(pair.text, pair.background), pair.least)
                    << pair.what << ", look " << look << " accent " << accent;
        }
    // Detaches the browser from lf before the two go out of scope.
    browser.setLookAndFeel(nullptr);
}

// Look 7 and accent 12 are past both tables. getAppearance still returns the value as given, while
// the colour lookup must land on 0xFF666666.
TEST(LookAndFeelColours, AppearanceOutsideTheTablesFallsBackToTheFirstRows)
{
    auto lf = OPELookAndFeel::create(opeMakeAppearance(7, 12));
    EXPECT_EQ(lf->getAppearance(), opeMakeAppearance(7, 12));
    EXPECT_EQ(lf->findColour(L::accentColourId).getARGB(), 0xFF666666u);
}

// Style strings match by whole words in any case: Bold, Italic and Oblique pick the Lato faces,
// while SemiBold, being one word, falls to regular like Regular.
TEST(LookAndFeelFonts, TypefaceFollowsTheWholeWordsOfTheStyle)
{
    auto lf = OPELookAndFeel::create(0);
    // SharedResourcePointer hands out the one shared OPELatoTypefaces, so typefaces can be
    // compared by pointer identity.
    juce::SharedResourcePointer<OPELatoTypefaces> lato;
    const juce::Typeface::Ptr regular = lato->get(OPELatoTypefaces::regular);
    struct Case
    {
        const char* style;
        juce::Typeface::Ptr expected;
    } cases[] = {
        {"Bold", lato->get(OPELatoTypefaces::bold)},
        {"bold italic", lato->get(OPELatoTypefaces::boldItalic)},
        {"Bold Oblique", lato->get(OPELatoTypefaces::boldItalic)},
        {"Italic", lato->get(OPELatoTypefaces::italic)},
        {"SemiBold", regular},
        {"Regular", regular},
    };
    for (const Case& c : cases)
    {
        const juce::Font f(juce::Font::getDefaultSansSerifFontName(), c.style, 12.0f);
        EXPECT_EQ(lf->getTypefaceForFont(f).get(), c.expected.get()) << c.style;
    }
    EXPECT_EQ(regular->getName(), "Lato");
    // A font that names its own typeface is left to JUCE.
    const juce::Font named("DejaVu Sans", "Bold", 12.0f);
    // Only that JUCE's face is not Lato bold is checked; which face it is stays open.
    EXPECT_NE(lf->getTypefaceForFont(named).get(), lato->get(OPELatoTypefaces::bold).get());
}

// Width is the rounded-up text width plus the height from 14 pixels up, else plus 10: at height 12
// the pad is 10, at 20 it is 20.
TEST(LookAndFeelSizes, TextButtonWidthAddsTheHeightFrom14Pixels)
{
    auto lf = OPELookAndFeel::create(0);
    juce::TextButton button("Import");
    for (int height : {12, 20})
    {
        const int text = static_cast<int>(std::ceil(lf->getTextButtonFont(button, height).getStringWidthFloat("Import")));
        EXPECT_EQ(lf->getTextButtonWidthToFitText(button, height), text + (height >= 14 ? height : 10));
    }
    // A 40-pixel button still gets a 15-pixel font.
    EXPECT_FLOAT_EQ(lf->getTextButtonFont(button, 40).getHeight(), 15.0f);
}

TEST(LookAndFeelDrawing, TextEditorWithoutFocusOrDisabledOrReadOnlyHasNoOutline)
{
    auto lf = OPELookAndFeel::create(0);
    juce::TextEditor editor;
    editor.setSize(60, 20);
    // Variant 0 is enabled and editable, 1 disabled, 2 read-only; the editor is never shown, so
    // none of them has focus.
    for (int variant = 0; variant < 3; ++variant)
    {
        editor.setEnabled(variant != 1);
        editor.setReadOnly(variant == 2);
        // The image starts fully transparent, so any pixel the outline draws shows non-zero alpha.
        juce::Image image(juce::Image::ARGB, 60, 20, true);
        juce::Graphics g(image);
        lf->drawTextEditorOutline(g, 60, 20, editor);
        // ASSERT stops at the first drawn pixel instead of reporting up to 1200 failures.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << variant;
    }
}

// An instance resets the default on destruction only if the default is still that instance.
TEST(LookAndFeelLife, DefaultIsGivenBackOnlyWhileItIsStillOurs)
{
    // Two editors in one process: the first to close must not take the second's look away.
    auto first = OPELookAndFeel::create(0);
    juce::LookAndFeel::setDefaultLookAndFeel(first.get());
    auto second = OPELookAndFeel::create(opeMakeAppearance(1, 0));
    juce::LookAndFeel::setDefaultLookAndFeel(second.get());
    // first is no longer the default, so its destruction must leave second in place.
    first.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), second.get());
    second.reset();
    // With the last instance gone, the default is no OPELookAndFeel; which object JUCE falls back
    // to is not checked.
    EXPECT_EQ(dynamic_cast<OPELookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// Creating one instance adds exactly one holder of the IconFont resource, and destroying it
// removes that holder.
TEST(LookAndFeelLife, SharedTypefacesLiveAsLongAsTheirHolders)
{
    juce::SharedResourcePointer<IconFont> probe;
    // The probe keeps the resource alive, so the baseline count stays meaningful across the inner
    // scope.
    const int alone = probe.getReferenceCount();
    {
        auto lf = OPELookAndFeel::create(0);
        EXPECT_EQ(probe.getReferenceCount(), alone + 1);
    }
    EXPECT_EQ(probe.getReferenceCount(), alone);
}
