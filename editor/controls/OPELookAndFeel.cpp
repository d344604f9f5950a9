/*
 * Turns an appearance word into a colour scheme and draws JUCE's stock widgets in the editor's
 * style. setAppearance splits the word into a look (low 32 bits) and an accent (high 32 bits),
 * copies the matching table rows onto the class's own colour ids, then onto the JUCE ids listed in
 * the word tables, so the drawing methods read scheme colours through findColour. Fonts from
 * font() keep the default sans-serif name, which getTypefaceForFont routes to the embedded faces
 * cached by OPELatoTypefaces. Look-and-feels made default by installAsDefault go into a list, so
 * destroying one hands the default to the newest one still alive.
 */
#include "editor/controls/OPELookAndFeel.h"

#include "OrvaneFonts.h"
#include "editor/controls/OPEEmbeddedTypeface.h"

#include <algorithm>
#include <cmath>
#include <vector>

// --- colour tables --------------------------------------------------------------------------------

const int OPELookAndFeel::lookColourIds[lookColourCount] = {
    backgroundColourId, backgroundPressedColourId, outlineColourId, overBudgetColourId,
    lookShade4ColourId, lookShade5ColourId,        textColourId,    secondaryTextColourId,
    lookShade8ColourId, lookShade9ColourId,        lookShade10ColourId,
};

// Column i of an accent row is written to accentColourIds[i], just as column i of a look row goes
// to lookColourIds[i].
const int OPELookAndFeel::accentColourIds[accentColourCount] = {
    accentColourId,   accentTextColourId,     accentLightColourId, accentLightTextColourId, accentDarkColourId,
    accentDarkTextColourId, valueColourId,    valueFillColourId,   modulatedValueColourId,  modulatedValueFillColourId,
};

// One row per look, chosen by the low half of the appearance. The third and fourth rows, which
// opeIsHighContrast counts as high contrast, use only black, white and one grey.
const uint32_t OPELookAndFeel::lookColours[lookCount][lookColourCount] = {
    {0xFFFFFFFF, 0xFFEEEEEE, 0xFFCCCCCC, 0xFFD8D8D8, 0xFF888888, 0xFFD6D6D6, 0xFF000000, 0xFF444444, 0xFFAAAAAA, 0xFFCCCCCC, 0xFF888888},
    {0xFF3A3A3A, 0xFF444444, 0xFF666666, 0xFF555555, 0xFF888888, 0xFF666666, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF666666, 0xFF666666, 0xFFCCCCCC},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF888888, 0xFF888888, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF888888, 0xFF000000},
    {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF888888, 0xFF888888, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF888888, 0xFFFFFFFF},
};

// Indexed [look][accent][column], so the same accent can take different shades under each look.
const uint32_t OPELookAndFeel::accentColours[lookCount][accentCount][accentColourCount] = {
    {
        {0xFF666666, 0xFFFFFFFF, 0xFF888888, 0xFFFFFFFF, 0xFF444444, 0xFFFFFFFF, 0xFF888888, 0xFF333333, 0xFF000033, 0xFF000088},
        {0xFFA40905, 0xFFFFFFFF, 0xFFDF6461, 0xFFFFFFFF, 0xFF440200, 0xFFFFFFFF, 0xFFBB1611, 0xFFFF8B88, 0xFF1C804C, 0xFF42A772},
        {0xFFDA4600, 0xFFFFFFFF, 0xFFF69244, 0xFFFFFFFF, 0xFF7E2C03, 0xFFFFFFFF, 0xFFBC5303, 0xFFF69244, 0xFF4C2292, 0xFF9B68F0},
        {0xFFFFCC00, 0xFF000000, 0xFFFFE785, 0xFF000000, 0xFF7A4400, 0xFFFFFFFF, 0xFFAB6000, 0xFFFFCC00, 0xFF0081BA, 0xFF00B1FF},
        {0xFF1C804C, 0xFFFFFFFF, 0xFF42A772, 0xFFFFFFFF, 0xFF194F33, 0xFFFFFFFF, 0xFF1C804C, 0xFF42A772, 0xFFBB1611, 0xFFFF8B88},
        {0xFF016F77, 0xFFFFFFFF, 0xFF05B5C1, 0xFFFFFFFF, 0xFF00393D, 0xFFFFFFFF, 0xFF0A9DA7, 0xFF80E1E7, 0xFF9E1172, 0xFFE851B9},
        {0xFF006D9D, 0xFFFFFFFF, 0xFF008ECD, 0xFFFFFFFF, 0xFF003E59, 0xFFFFFFFF, 0xFF0081BA, 0xFF00B1FF, 0xFFAB6000, 0xFFFFCC00},
        {0xFF4C2292, 0xFFFFFFFF, 0xFF7746C9, 0xFFFFFFFF, 0xFF2B1058, 0xFFFFFFFF, 0xFF4C2292, 0xFF9B68F0, 0xFFBC5303, 0xFFF69244},
        {0xFF9E1172, 0xFFFFFFFF, 0xFFE851B9, 0xFFFFFFFF, 0xFF42052F, 0xFFFFFFFF, 0xFF9E1172, 0xFFE851B9, 0xFF0A9DA7, 0xFF80E1E7},
    },
    {
        {0xFF888888, 0xFFFFFFFF, 0xFF666666, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFDEDEDE, 0xFFDEDEDE, 0xFFC0C0C0},
        {0xFFA40905, 0xFFFFFFFF, 0xFFDF6461, 0xFFFFFFFF, 0xFF440200, 0xFFFFFFFF, 0xFFFFA6A4, 0xFFD73935, 0xFF7FF6B7, 0xFF1EB365},
        {0xFFDA4600, 0xFFFFFFFF, 0xFFF69244, 0xFFFFFFFF, 0xFF7E2C03, 0xFFFFFFFF, 0xFFFFC190, 0xFFF78048, 0xFFC6A5FF, 0xFF8E4FF8},
        {0xFFFFCC00, 0xFF000000, 0xFFFFE785, 0xFF000000, 0xFF7A4400, 0xFFFFFFFF, 0xFFFFF1B7, 0xFFFFCC00, 0xFF9AE0FF, 0xFF00B1FF},
        {0xFF1C804C, 0xFFFFFFFF, 0xFF42A772, 0xFFFFFFFF, 0xFF194F33, 0xFFFFFFFF, 0xFF7FF6B7, 0xFF1EB365, 0xFFFFA6A4, 0xFFD73935},
        {0xFF016F77, 0xFFFFFFFF, 0xFF05B5C1, 0xFFFFFFFF, 0xFF00393D, 0xFFFFFFFF, 0xFF45EBF6, 0xFF05A5B0, 0xFFFFAFE6, 0xFFD33AA4},
        {0xFF006D9D, 0xFFFFFFFF, 0xFF008ECD, 0xFFFFFFFF, 0xFF003E59, 0xFFFFFFFF, 0xFF9AE0FF, 0xFF00B1FF, 0xFFFFF1B7, 0xFFFFCC00},
        {0xFF4C2292, 0xFFFFFFFF, 0xFF7746C9, 0xFFFFFFFF, 0xFF2B1058, 0xFFFFFFFF, 0xFFC6A5FF, 0xFF8E4FF8, 0xFFFFC190, 0xFFF78048},
        {0xFF9E1172, 0xFFFFFFFF, 0xFFE851B9, 0xFFFFFFFF, 0xFF42052F, 0xFFFFFFFF, 0xFFFFAFE6, 0xFFD33AA4, 0xFF45EBF6, 0xFF05A5B0},
    },
    {
        {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF444444},
        {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF000000, 0xFF00C400},
        {0xFF000000, 0xFFFFFFFF, 0xFFFF8800, 0xFF000000, 0xFFFF8800, 0xFF000000, 0xFF000000, 0xFFFF8800, 0xFF000000, 0xFF8800FF},
        {0xFF000000, 0xFFFFFFFF, 0xFFFFD500, 0xFF000000, 0xFFFFD500, 0xFF000000, 0xFF000000, 0xFFFFD500, 0xFF000000, 0xFF0000FF},
        {0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFF000000, 0xFF00FF00, 0xFF000000, 0xFF000000, 0xFF00C400, 0xFF000000, 0xFFFF0000},
        {0xFF000000, 0xFFFFFFFF, 0xFF00FFFF, 0xFF000000, 0xFF00FFFF, 0xFF000000, 0xFF000000, 0xFF00BFBF, 0xFF000000, 0xFFFF00FF},
        {0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF0000FF, 0xFF000000, 0xFFFFD500},
        {0xFF000000, 0xFFFFFFFF, 0xFF8800FF, 0xFFFFFFFF, 0xFF8800FF, 0xFFFFFFFF, 0xFF000000, 0xFF8800FF, 0xFF000000, 0xFFFF8800},
        {0xFF000000, 0xFFFFFFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFF000000, 0xFFFF00FF, 0xFF000000, 0xFF00BFBF},
    },
    {
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFAAAAAA},
        {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0xFF00FF00},
        {0xFFFFFFFF, 0xFF000000, 0xFFFF8800, 0xFF000000, 0xFFFF8800, 0xFF000000, 0xFFFFFFFF, 0xFFFF8800, 0xFFFFFFFF, 0xFF9B41FF},
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFF00, 0xFF000000, 0xFFFFFF00, 0xFF000000, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF6969FF},
        {0xFFFFFFFF, 0xFF000000, 0xFF00FF00, 0xFF000000, 0xFF00FF00, 0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFFFFFFFF, 0xFFFF0000},
        {0xFFFFFFFF, 0xFF000000, 0xFF00FFFF, 0xFF000000, 0xFF00FFFF, 0xFF000000, 0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFFFF, 0xFFFF00FF},
        {0xFFFFFFFF, 0xFF000000, 0xFF0000FF, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF6969FF, 0xFFFFFFFF, 0xFFFF8800},
        {0xFFFFFFFF, 0xFF000000, 0xFF8800FF, 0xFFFFFFFF, 0xFF8800FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF9B41FF, 0xFFFFFFFF, 0xFF00FFFF},
        {0xFFFFFFFF, 0xFF000000, 0xFFFF00FF, 0xFFFFFFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFFFFFF00},
    },
};

namespace
{
// JUCE colour ids that follow the scheme, with the table word each receives.
struct JuceColourWord
{
    int id;
    bool fromAccent; // accent table, else look table
    // Index into the chosen row; it must stay below lookColourCount or accentColourCount, and
    // apply does not check it.
    int column;
    // Keeps the colour's RGB but sets alpha to 0; here only the alert window background uses it.
    bool transparent;
};

// Many JUCE ids share one column: column 0 of a look row backs the backgrounds and column 6 the
// text colours.
constexpr JuceColourWord juceColourWords[] = {
    {juce::ResizableWindow::backgroundColourId, false, 0, false},
    {juce::ComboBox::backgroundColourId, false, 0, false},
    {juce::PopupMenu::backgroundColourId, false, 0, false},
    {juce::Slider::textBoxBackgroundColourId, false, 0, false},
    {juce::TooltipWindow::backgroundColourId, false, 0, false},
    {juce::BubbleComponent::backgroundColourId, false, 0, false},
    {juce::ListBox::backgroundColourId, false, 0, false},
    {juce::TextEditor::backgroundColourId, false, 0, false},
    {juce::TextEditor::shadowColourId, false, 0, false},
    {juce::TextButton::buttonColourId, false, 0, false},
    {juce::TextButton::buttonOnColourId, false, 0, false},
    {juce::AlertWindow::backgroundColourId, false, 0, true},
    {juce::ComboBox::outlineColourId, false, 2, false},
    {juce::ComboBox::focusedOutlineColourId, false, 2, false},
    {juce::BubbleComponent::outlineColourId, false, 2, false},
    {juce::ListBox::outlineColourId, false, 2, false},
    {juce::ToggleButton::tickDisabledColourId, false, 2, false},
    {juce::TextEditor::outlineColourId, false, 2, false},
    {juce::ComboBox::arrowColourId, false, 3, false},
    {juce::Slider::rotarySliderOutlineColourId, false, 3, false},
    {juce::Slider::textBoxOutlineColourId, false, 3, false},
    {juce::TooltipWindow::outlineColourId, false, 3, false},
    {juce::Label::textColourId, false, 6, false},
    {juce::ComboBox::textColourId, false, 6, false},
    {juce::PopupMenu::textColourId, false, 6, false},
    {juce::Slider::textBoxTextColourId, false, 6, false},
    {juce::TooltipWindow::textColourId, false, 6, false},
    {juce::ListBox::textColourId, false, 6, false},
    {juce::ToggleButton::tickColourId, false, 6, false},
    {juce::TextEditor::textColourId, false, 6, false},
    {juce::TextButton::textColourOffId, false, 6, false},
    {juce::TextButton::textColourOnId, false, 6, false},
    {juce::AlertWindow::textColourId, false, 6, false},
    {juce::PopupMenu::headerTextColourId, false, 7, false},
    {juce::ScrollBar::thumbColourId, false, 10, false},
    {juce::AlertWindow::outlineColourId, true, 0, false},
    {juce::ProgressBar::backgroundColourId, true, 0, false},
    {juce::ProgressBar::foregroundColourId, true, 1, false},
    {juce::PopupMenu::highlightedBackgroundColourId, true, 2, false},
    {juce::TextEditor::highlightColourId, true, 2, false},
    {0x1005003, true, 2, false}, // MidiKeyboardComponent::mouseOverKeyOverlayColourId
    {0x1005004, true, 2, false}, // MidiKeyboardComponent::keyDownOverlayColourId
    {juce::PopupMenu::highlightedTextColourId, true, 3, false},
    {juce::TextEditor::highlightedTextColourId, true, 3, false},
    {0x1004000, true, 4, false}, // KeyboardComponentBase::upDownButtonBackgroundColourId
    {0x1004001, true, 5, false}, // KeyboardComponentBase::upDownButtonArrowColourId
    {juce::Slider::thumbColourId, true, 6, false},
    {juce::Slider::rotarySliderFillColourId, true, 7, false},
    {juce::TextEditor::focusedOutlineColourId, true, 7, false},
    {juce::CaretComponent::caretColourId, true, 7, false},
};
// Adding or removing an entry fails the build until this count is changed as well.
static_assert(std::size(juceColourWords) == 50);

// JUCE's own file chooser (shown where the desktop offers none) keeps JUCE's dark
// default scheme for its list, path box and title unless told otherwise, which
// writes white on the white of the light looks: these follow the look too.
constexpr JuceColourWord fileChooserColourWords[] = {
    {juce::FileChooserDialogBox::titleTextColourId, false, 6, false},
    {juce::DirectoryContentsDisplayComponent::textColourId, false, 6, false},
    {juce::DirectoryContentsDisplayComponent::highlightColourId, true, 2, false},
    {juce::DirectoryContentsDisplayComponent::highlightedTextColourId, true, 3, false},
    {juce::FileBrowserComponent::currentPathBoxBackgroundColourId, false, 0, false},
    {juce::FileBrowserComponent::currentPathBoxTextColourId, false, 6, false},
    {juce::FileBrowserComponent::currentPathBoxArrowColourId, false, 6, false},
    {juce::FileBrowserComponent::filenameBoxBackgroundColourId, false, 0, false},
    {juce::FileBrowserComponent::filenameBoxTextColourId, false, 6, false},
};

// Whether a space-separated style string holds the word, ignoring case.
bool styleHasWord(const juce::String& style, const char* word)
{
    // Hyphens and commas split words too, so "Bold-Italic" holds Bold, but "SemiBold" is a single
    // word and does not.
    const juce::StringArray words = juce::StringArray::fromTokens(style, " ,-", "");
    for (const juce::String& w : words)
        if (w.equalsIgnoreCase(word))
            return true;
    return false;
}

// A rectangle shrunk by n on every side, never below zero size.
juce::Rectangle<float> reduced(juce::Rectangle<float> r, float dx, float dy)
{
    // Each side moves in by dx or dy, so the size drops by twice that: width 3 with dx 1 gives 1,
    // and width 1 gives 0 rather than -1.
    return {r.getX() + dx, r.getY() + dy, juce::jmax(0.0f, r.getWidth() - 2.0f * dx),
            juce::jmax(0.0f, r.getHeight() - 2.0f * dy)};
}
} // namespace

// --- typefaces ------------------------------------------------------------------------------------

juce::Typeface::Ptr OPELatoTypefaces::get(Style style)
{
    // The lock guards the cache, so concurrent first calls for one style build a single typeface.
    const juce::ScopedLock sl(lock);
    // This is a reference into the cache, so the assignment below keeps the face for later calls;
    // a failed load stays null and is tried again on the next call.
    juce::Typeface::Ptr& face = faces[style];
    if (face == nullptr)
    {
        const char* data = nullptr;
        int size = 0;
        switch (style)
        {
        case regular:
            data = OrvaneFonts::LatoRegular_ttf;
            size = OrvaneFonts::LatoRegular_ttfSize;
            break;
        case bold:
            data = OrvaneFonts::LatoBold_ttf;
            size = OrvaneFonts::LatoBold_ttfSize;
            break;
        case italic:
            data = OrvaneFonts::LatoItalic_ttf;
            size = OrvaneFonts::LatoItalic_ttfSize;
            break;
        case boldItalic:
            data = OrvaneFonts::LatoBoldItalic_ttf;
            size = OrvaneFonts::LatoBoldItalic_ttfSize;
            break;
        }
        // Font data compiled into the program lives as long as the program does, which
        // opeEmbeddedTypeface requires.
        face = opeEmbeddedTypeface(data, static_cast<size_t>(size));
    }
    return face;
}

bool opeIsHighContrast(const juce::Component& component)
{
    // A component under any other look-and-feel is never high contrast.
    const auto* lookAndFeel = dynamic_cast<const OPELookAndFeelBase*>(&component.getLookAndFeel());
    // Only the low 32 bits, the look half, count here, and looks 2 and up are high contrast.
    return lookAndFeel != nullptr && static_cast<uint32_t>(lookAndFeel->getAppearance()) >= 2;
}

// --- life -----------------------------------------------------------------------------------------

namespace
{
// The look-and-feels installed as JUCE's default by installAsDefault, oldest
// first (message thread only): when the default one goes, the newest of the
// others takes its place, so a second editor open in the same process keeps
// its menus and alerts in style.
std::vector<OPELookAndFeel*>& installedLookAndFeels()
{
    // A function-local static is built on first use, so it exists before any look-and-feel
    // registers.
    static std::vector<OPELookAndFeel*> installed;
    return installed;
}
} // namespace

std::unique_ptr<OPELookAndFeel> OPELookAndFeel::create(uint64_t appearance)
{
    std::unique_ptr<OPELookAndFeel> lf(new OPELookAndFeel());
    // The regular embedded face becomes the default sans-serif typeface, which plain fonts reach
    // when getTypefaceForFont passes them to the base class.
    lf->setDefaultSansSerifTypeface(lf->typefaces->get(OPELatoTypefaces::regular));
    // Fills the scheme's colour ids from the tables before the caller can draw with the new
    // look-and-feel.
    lf->setAppearance(appearance);
    return lf;
}

void OPELookAndFeel::installAsDefault()
{
    auto& installed = installedLookAndFeels();
    // Removing first keeps each look-and-feel in the list only once and moves a reinstalled one to
    // the newest end.
    installed.erase(std::remove(installed.begin(), installed.end(), this), installed.end());
    installed.push_back(this);
    juce::LookAndFeel::setDefaultLookAndFeel(this);
}

OPELookAndFeel::~OPELookAndFeel()
{
    auto& installed = installedLookAndFeels();
    // It leaves the list before a successor is chosen, so the one being destroyed can never be
    // picked.
    installed.erase(std::remove(installed.begin(), installed.end(), this), installed.end());
    // Only the current default needs replacing; with nothing left, nullptr hands the default back
    // to JUCE's own.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(installed.empty() ? nullptr : installed.back());
}

void OPELookAndFeel::setAppearance(uint64_t newAppearance)
{
    // The word is stored whole, including halves that are out of range.
    appearance = newAppearance;
    // Neither half is limited by the callers' contract; out-of-range halves fall
    // back to the first row rather than reading outside the tables.
    const uint32_t lookWord = static_cast<uint32_t>(newAppearance);
    const uint32_t accentWord = static_cast<uint32_t>(newAppearance >> 32);
    // For example, appearance 0x0000000300000001 gives look 1 and accent 3, while a look half of 7
    // would use look 0.
    const int look = lookWord < lookCount ? static_cast<int>(lookWord) : 0;
    const int accent = accentWord < accentCount ? static_cast<int>(accentWord) : 0;

    const uint32_t* lookRow = lookColours[look];
    const uint32_t* accentRow = accentColours[look][accent];
    // Own ids are set first; the JUCE ids below take their colours from the same rows rather than
    // reading them back.
    for (int i = 0; i < lookColourCount; ++i)
        setColour(lookColourIds[i], juce::Colour(lookRow[i]));
    for (int i = 0; i < accentColourCount; ++i)
        setColour(accentColourIds[i], juce::Colour(accentRow[i]));
    const auto apply = [&](const JuceColourWord& w) {
        // Takes the column from whichever row the entry names.
        const juce::Colour c(w.fromAccent ? accentRow[w.column] : lookRow[w.column]);
        setColour(w.id, w.transparent ? c.withAlpha(static_cast<juce::uint8>(0)) : c);
    };
    // Both word tables go through the same rule, but only the first is counted by the
    // static_assert.
    for (const JuceColourWord& w : juceColourWords)
        apply(w);
    for (const JuceColourWord& w : fileChooserColourWords)
        apply(w);
}

juce::Font OPELookAndFeel::font(float height, int styleFlags, float kerning)
{
    // Font(height, flags) keeps the default sans-serif name, which is what sends it to the
    // embedded faces in getTypefaceForFont.
    juce::Font f(height, styleFlags);
    // Extra kerning is a fraction of the height: -0.03 at 14 px pulls each character about 0.42 px
    // closer.
    f.setExtraKerningFactor(kerning);
    return f;
}

juce::Typeface::Ptr OPELookAndFeel::getTypefaceForFont(const juce::Font& f)
{
    // A font naming any other typeface goes to JUCE unchanged.
    if (f.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return juce::LookAndFeel::getTypefaceForFont(f);
    const juce::String style = f.getTypefaceStyle();
    // Style words are matched whole, as styleHasWord splits them.
    const bool bold = styleHasWord(style, "Bold");
    const bool italic = styleHasWord(style, "Italic") || styleHasWord(style, "Oblique");
    if (bold && italic)
        return typefaces->get(OPELatoTypefaces::boldItalic);
    if (bold)
        return typefaces->get(OPELatoTypefaces::bold);
    if (italic)
        return typefaces->get(OPELatoTypefaces::italic);
    // The plain style reaches the base class, which returns the default sans-serif typeface set in
    // create.
    return juce::LookAndFeel::getTypefaceForFont(f);
}

// --- buttons --------------------------------------------------------------------------------------

void OPELookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Focus on the button or one of its children raises saturation by 30%, capped at 1, so 0.8
    // becomes 1.0 rather than 1.04; without focus saturation drops by 10%.
    const float saturationFactor = button.hasKeyboardFocus(true) ? 1.3f : 0.9f;
    juce::Colour base = backgroundColour.withSaturation(juce::jmin(1.0f, backgroundColour.getSaturation() * saturationFactor))
                            .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
    // Pressed outranks hover, and contrasting moves the colour toward black or white by the given
    // amount.
    if (shouldDrawButtonAsDown)
        base = base.contrasting(0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting(0.05f);

    // The 2 px outline is centred on the edge, so insetting by 1 keeps its outer half inside the
    // component.
    const auto bounds = reduced(button.getLocalBounds().toFloat(), 1.0f, 1.0f);
    constexpr float corner = 4.0f;
    // The outline colour is looked up on the button first, so a colour set on the button overrides
    // the scheme.
    const juce::Colour outline = button.findColour(juce::ComboBox::outlineColourId);

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    g.setColour(base);
    // A free-standing button gets the plain rounded rectangle.
    if (!(left || right || top || bottom))
    {
        g.fillRoundedRectangle(bounds, corner);
        g.setColour(outline);
        g.drawRoundedRectangle(bounds, corner, 2.0f);
        return;
    }
    juce::Path path;
    // A corner stays round only when neither edge meeting there is connected: a connection on the
    // left squares the top-left and bottom-left corners.
    path.addRoundedRectangle(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), corner, corner,
                             !(left || top), !(right || top), !(left || bottom), !(right || bottom));
    g.fillPath(path);
    g.setColour(outline);
    g.strokePath(path, juce::PathStrokeType(2.0f));
}

juce::Font OPELookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // The height is 60% of the button height, treating anything under 8 as 8 and capping at 15:
    // height 20 gives 12, 30 gives 15 and 5 gives 4.8.
    const float h = juce::jmin(0.6f * static_cast<float>(juce::jmax(buttonHeight, 8)), 15.0f);
    return font(h, juce::Font::bold, -0.04f);
}

int OPELookAndFeel::getTextButtonWidthToFitText(juce::TextButton& button, int buttonHeight)
{
    const float textWidth = getTextButtonFont(button, buttonHeight).getStringWidthFloat(button.getButtonText());
    // The padding is the button height from 14 up, else 10: text 41.3 wide on a button 24 high
    // gives 42 + 24 = 66.
    return static_cast<int>(std::ceil(textWidth)) + (buttonHeight >= 14 ? buttonHeight : 10);
}

// --- alert windows --------------------------------------------------------------------------------

void OPELookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                  juce::TextLayout& layout)
{
    const int w = alert.getWidth(), h = alert.getHeight();
    // The corner radius is 2.5% of the shorter side but at least 10, and p is a quarter of the
    // radius but at least 2. For a 400 by 200 window, 5 is raised to 10 and p is 2.
    const int corner = juce::jmax(static_cast<int>(0.025f * static_cast<float>(juce::jmin(w, h))), 10);
    const int p = juce::jmax(static_cast<int>(0.25f * static_cast<float>(corner)), 2);
    // The box sits 2p in from each edge, which is 4 in that example, leaving 392 by 192.
    const juce::Rectangle<float> box(static_cast<float>(2 * p), static_cast<float>(2 * p),
                                     static_cast<float>(w - 4 * p), static_cast<float>(h - 4 * p));
    const juce::Colour bg = findColour(backgroundColourId);
    // The fill is drawn at 70% opacity and the 2p-wide border at full colour.
    g.setColour(bg.withMultipliedAlpha(0.7f));
    g.fillRoundedRectangle(box, static_cast<float>(corner));
    g.setColour(bg);
    g.drawRoundedRectangle(box, static_cast<float>(corner), static_cast<float>(2 * p));

    g.setColour(findColour(textColourId));
    // Centres the text area in the width left after a 20 px margin: w 400 and text width 300 give
    // x = 20 + (380 - 300) / 2 = 60.
    const int x = 20 + (juce::jmax(w - 20, 0) - textArea.getWidth()) / 2;
    // Width and height each lose 20, with 20 as their floor before that, so they never go
    // negative.
    layout.draw(g, juce::Rectangle<int>(x, 20, juce::jmax(textArea.getWidth(), 20) - 20,
                                        juce::jmax(textArea.getHeight(), 20) - 20)
                       .toFloat());
}

// The button height and the alert fonts are fixed and do not depend on the window size.
int OPELookAndFeel::getAlertWindowButtonHeight() { return 32; }
juce::Font OPELookAndFeel::getAlertWindowTitleFont() { return font(16.0f, juce::Font::bold, -0.03f); }
juce::Font OPELookAndFeel::getAlertWindowMessageFont() { return font(15.0f, juce::Font::plain, -0.02f); }

// --- text editors ---------------------------------------------------------------------------------

void OPELookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // Inset 1 px with radius 4, the same shape as the outline drawn in drawTextEditorOutline.
    g.setColour(findColour(backgroundColourId));
    g.fillRoundedRectangle(1.0f, 1.0f, static_cast<float>(width - 2), static_cast<float>(height - 2), 4.0f);
}

void OPELookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The accent outline marks only an editor that can be typed in now: enabled, not read-only,
    // and focused itself or through a child.
    if (!editor.isEnabled() || editor.isReadOnly() || !editor.hasKeyboardFocus(true))
        return;
    g.setColour(findColour(accentLightColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, static_cast<float>(width - 2), static_cast<float>(height - 2), 4.0f, 2.0f);
}

// --- popup menus ----------------------------------------------------------------------------------

void OPELookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    // The rounded corners show only because preparePopupMenuWindow makes the window non-opaque.
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 4.0f);
}

void OPELookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcutKeyText,
                                       const juce::Drawable*, const juce::Colour* textColourToUse)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        // The separator is a dark line with a light line just below it, 5 px in from each side. A
        // height of 10 puts them on rows 4 and 5, and widths under 11 draw nothing.
        const int v = h / 2 - 1;
        const float lineWidth = w < 11 ? 0.0f : static_cast<float>(w - 10);
        g.setColour(juce::Colour(0x33000000));
        g.fillRect(static_cast<float>(x + 5), static_cast<float>(y + v), lineWidth, 1.0f);
        g.setColour(juce::Colour(0x66FFFFFF));
        g.fillRect(static_cast<float>(x + 5), static_cast<float>(y + v + 1), lineWidth, 1.0f);
        return;
    }

    // The item area is inset 2 px at the sides and 1 px at the top and bottom, and never goes
    // negative.
    const juce::Rectangle<int> r(x + 2, y + 1, juce::jmax(0, w - 4), juce::jmax(0, h - 2));
    juce::Colour textColour =
        textColourToUse != nullptr ? *textColourToUse : findColour(juce::PopupMenu::textColourId);
    if (isHighlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle(r.toFloat().translated(0.5f, 0.0f).withTrimmedRight(1.0f), 4.0f);
        textColour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    // Dimming comes after the highlight colour is chosen, so an inactive item is dimmed even when
    // highlighted.
    if (!isActive)
        textColour = textColour.withMultipliedAlpha(0.5f);

    const juce::Font baseFont = getPopupMenuFont();
    juce::Font itemFont = baseFont;
    // The text height is capped at the area height divided by 1.3: an area 16 high allows about
    // 12.3, so the 14 px menu font shrinks.
    const float maxHeight = static_cast<float>(r.getHeight()) / 1.3f;
    if (itemFont.getHeight() > maxHeight)
        itemFont.setHeight(maxHeight);

    // The tick column and arrow sizes come from the unshrunk font, so they keep their size when
    // the text shrinks.
    const float a = 0.6f * baseFont.getAscent();
    const int margin = juce::jmin(6, r.getWidth());
    const int tickLeft = r.getX() + margin;
    // The tick column is 6 px plus a wide, and the text starts right after it.
    const int tickWidth = static_cast<int>(6.0f + a);
    const int textLeft = tickLeft + tickWidth;
    int textWidth = r.getRight() - textLeft;

    g.setColour(textColour);
    if (isTicked)
        IconFont::drawCentred(g, IconFont::check, textColour,
                              {tickLeft, y + 3, static_cast<int>(a), h - 4}, static_cast<float>(h - 2) / 2.0f,
                              2.0f * juce::Desktop::getInstance().getGlobalScaleFactor());

    if (hasSubMenu)
    {
        // Reserves 4 px plus the arrow width at the right end of the text span.
        textWidth -= 4;
        // The arrow is never wider than what remains of the span.
        const int arrowWidth = juce::jmin(textWidth, static_cast<int>(a));
        const float x0 = static_cast<float>(textLeft + textWidth - arrowWidth);
        const float cy = static_cast<float>(r.getCentreY());
        const float ascent = baseFont.getAscent();
        juce::Path arrow;
        // A right-pointing triangle 0.6 ascent tall and 0.36 ascent deep, centred vertically on
        // the item.
        arrow.addTriangle(x0, cy - 0.3f * ascent, x0, cy + 0.3f * ascent, x0 + 0.36f * ascent, cy);
        g.fillPath(arrow);
        textWidth -= arrowWidth;
    }

    g.setFont(itemFont);
    // Drawn on one line, fitted by drawFittedText, with 3 px kept clear at the right.
    g.drawFittedText(text, textLeft, r.getY(), textWidth - 3, r.getHeight(), juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        juce::Font shortcutFont = itemFont;
        // The shortcut is 75% as tall and 5% narrower, right-aligned over the label's span shifted
        // 4 px left.
        shortcutFont.setHeight(itemFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale(0.95f);
        g.setFont(shortcutFont);
        g.drawText(shortcutKeyText, textLeft - 4, r.getY(), textWidth - 3, r.getHeight(),
                   juce::Justification::centredRight, true);
    }
}

void OPELookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName)
{
    juce::Font headerFont = getPopupMenuFont();
    headerFont.setBold(true);
    // The header text is drawn at 80% of the header colour's opacity, and the rule after it uses
    // the same colour.
    const juce::Colour colour = findColour(juce::PopupMenu::headerTextColourId).withMultipliedAlpha(0.8f);
    g.setColour(colour);
    g.setFont(headerFont);
    g.drawFittedText(sectionName, area.getX() + 3, area.getY(), area.getWidth(), area.getHeight(),
                     juce::Justification::centredLeft, 1);
    // The rule starts 11 px after the name's width and ends 6 px before the right edge, one pixel
    // below the middle; it is skipped when there is no room between those points.
    const float nameWidth = std::ceil(getPopupMenuFont().getStringWidthFloat(sectionName));
    const float x0 = static_cast<float>(area.getX()) + nameWidth + 11.0f;
    const float x1 = static_cast<float>(area.getX() + area.getWidth() - 6);
    if (x1 > x0)
        g.fillRect(x0, static_cast<float>(area.getY() + area.getHeight() / 2 + 1), x1 - x0, 1.0f);
}

juce::Font OPELookAndFeel::getPopupMenuFont() { return font(14.0f, juce::Font::bold, -0.03f); }

void OPELookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight)
{
    // Starts from LookAndFeel_V4's size, then adds 1 px of width and 1 px of height for a
    // separator or 4 px for an item.
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth,
                                                    idealHeight);
    idealWidth += 1;
    idealHeight += isSeparator ? 1 : 4;
}

void OPELookAndFeel::preparePopupMenuWindow(juce::Component& window)
{
    // Non-opaque, so the area outside the rounded background is composited instead of being
    // assumed painted.
    window.setOpaque(false);
}

// --- menu bar -------------------------------------------------------------------------------------

void OPELookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    // The bar fills with the dark accent, which each item also uses when idle.
    g.setColour(findColour(accentDarkColourId));
    g.fillRect(0, 0, width, height);
}

int OPELookAndFeel::getDefaultMenuBarHeight() { return 24; }

void OPELookAndFeel::drawMenuBarItem(juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                     bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    // An item whose menu is open takes the light accent even under the pointer; hover alone takes
    // the plain accent.
    int fill = accentDarkColourId, text = accentDarkTextColourId;
    if (isMenuOpen)
    {
        fill = accentLightColourId;
        text = accentLightTextColourId;
    }
    else if (isMouseOverItem)
    {
        fill = accentColourId;
        text = accentTextColourId;
    }
    // Inset 2 px on every side, with radius 4.
    const juce::Rectangle<float> r(2.0f, 2.0f, static_cast<float>(width - 4), static_cast<float>(height - 4));
    g.setColour(findColour(fill));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(findColour(text));
    g.setFont(font(13.0f, juce::Font::bold, -0.03f));
    g.drawFittedText(itemText, r.toNearestInt(), juce::Justification::centred, 1);
}

int OPELookAndFeel::getPopupMenuBorderSize() { return 2; }

// --- combo boxes ----------------------------------------------------------------------------------

void OPELookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                  juce::ComboBox& box)
{
    // A pressed box uses the look's pressed background; colours are read from the box, so a colour
    // set on the box overrides the scheme.
    g.setColour(box.findColour(isButtonDown ? static_cast<int>(backgroundPressedColourId)
                                            : static_cast<int>(juce::ComboBox::backgroundColourId)));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 3.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, static_cast<float>(width - 2), static_cast<float>(height - 2), 3.0f, 2.0f);

    // The integer division happens first, so height 25 gives 12 rather than 12.5 and the arrow
    // sits on whole pixels.
    const float half = static_cast<float>(height / 2);
    const float w = static_cast<float>(width);
    juce::Path arrow;
    // A downward triangle 8 px wide and 5 px tall, 9 px in from the right edge.
    arrow.startNewSubPath(w - 17.0f, half - 2.0f);
    arrow.lineTo(w - 13.0f, half + 3.0f);
    arrow.lineTo(w - 9.0f, half - 2.0f);
    arrow.closeSubPath();
    // The alpha byte is replaced rather than multiplied, so any alpha set on the arrow colour is
    // ignored.
    g.setColour(box.findColour(juce::ComboBox::arrowColourId)
                    .withAlpha(static_cast<juce::uint8>(box.isEnabled() ? 0xE6 : 0x33)));
    g.fillPath(arrow);
}

juce::Font OPELookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // 60% of the box height, capped at 16: a box 24 high gives 14.4.
    return font(juce::jmin(0.6f * static_cast<float>(box.getHeight()), 16.0f), juce::Font::bold, -0.02f);
}

void OPELookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves 25 px at the right for the arrow, which spans from 17 to 9 px in from the edge.
    label.setBounds(1, 1, box.getWidth() - 25, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

// The value popup uses the same bold, slightly tightened style as the menus.
juce::Font OPELookAndFeel::getSliderPopupFont(juce::Slider&) { return font(14.0f, juce::Font::bold, -0.02f); }

// --- tooltips -------------------------------------------------------------------------------------

void OPELookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Square corners, unlike the rounded menus.
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRect(0, 0, width, height);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    // The half-pixel inset puts the 1 px outline exactly on the outermost pixels instead of
    // spreading it across two.
    g.drawRect(juce::Rectangle<float>(0.5f, 0.5f, static_cast<float>(width - 1), static_cast<float>(height - 1)), 1.0f);

    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    // The font is built directly rather than through font(), so it has no extra kerning, but its
    // default sans-serif name still maps it to the embedded bold face.
    s.append(text, juce::Font(14.0f, juce::Font::bold), findColour(juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    // Lines wrap at 400 px with balanced lengths, and the layout is then centred in the whole
    // tooltip.
    layout.createLayoutWithBalancedLineLengths(s, 400.0f);
    layout.draw(g, {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
}
