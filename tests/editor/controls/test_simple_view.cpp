// The simple view: its geometry, the two matrix pages and their accents, and
// its refresh through OPEEditorView. The row icons are what tools/icongen writes.
#include "editor_test_rig.h"

#include "OrvaneImages.h"
#include "editor/controls/OPEParamKnob.h"
#include "editor/controls/OPESimpleViewComponent.h"
#include "tools/icongen/matrix_icons_gen.h"

#include <cstring>

namespace
{
// Returns the high 32 bits of an appearance word, which the checks below compare with the accent
// given as opeMakeAppearance's second argument.
uint32_t accentOf(uint64_t appearance)
{
    return static_cast<uint32_t>(appearance >> 32);
}
} // namespace

// At 1000 x 400 the 700 x 340 board sits centred, so ox = (1000 - 700) / 2 = 150 and oy = (400 -
// 340) / 2 = 30.
TEST_F(EditorTest, SimpleViewGeometryAt1000By400)
{
    OPESimpleViewComponent view(editor);
    view.setSize(1000, 400);
    const OPESimpleViewComponent::Layout& l = view.getLayout();
    // The two arrays pair up by index, and a failure reports the index of the layout value that
    // differs.
    const int got[] = {l.bw, l.bh, l.pad, l.fw, l.fh, l.lh, l.th, l.lw, l.g, l.mh, l.cw, l.ch, l.ml, l.kh};
    const int want[] = {700, 340, 16, 105, 34, 18, 52, 210, 6, 264, 122, 66, 16, 44};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(got[i], want[i]) << "value " << i;
    EXPECT_EQ(l.ox, 150);
    EXPECT_EQ(l.oy, 30);

    // Top row: Volume first, at (ox + pad, oy); the page switch at the right end.
    EXPECT_EQ(view.getTopControl(0)->getBounds(), juce::Rectangle<int>(166, 30, 73, 34));
    // The top row's controls do not map to consecutive parameters: control 0 is parameter 0 but
    // control 4 is parameter 7. Control 0's x of 166 is ox + pad, 150 + 16.
    EXPECT_EQ(view.getTopControl(0)->getCoords().param, 0);
    EXPECT_EQ(view.getTopControl(4)->getCoords().param, 7);
    // The switch's right edge, 745 + 105 = 850, is the board's right edge, ox + bw.
    EXPECT_EQ(view.getPageSwitch().getBounds(), juce::Rectangle<int>(745, 30, 105, 25));
    // The grid: "Timbre" at cell (0, 0), "FX 2" at (3, 3), the Morph at (0, 3).
    EXPECT_EQ(view.getMainControl(0)->getBounds(), juce::Rectangle<int>(l.x0, l.y0, 122, 44));
    // Cells step by cw = 122 across and ch = 66 down, and each control is kh = 44 high.
    EXPECT_EQ(view.getMainControl(13)->getBounds(), juce::Rectangle<int>(l.x0 + 3 * 122, l.y0 + 3 * 66, 122, 44));
    EXPECT_EQ(view.getAltControl(13)->getBounds(), view.getMainControl(13)->getBounds());
    // The Morph sits in row 3, so its y is y0 + 3 * 66 = y0 + 198.
    EXPECT_EQ(view.getMorphControl()->getBounds(), juce::Rectangle<int>(l.x0, l.y0 + 198, 122, 44));
    // The label starts right under the Morph knob (198 + 44 = 242) and is ml = 16 high.
    EXPECT_EQ(view.getMorphLabel()->getBounds(), juce::Rectangle<int>(l.x0, l.y0 + 242, 122, 16));
    // 360 is ox + lw, 150 + 210.
    EXPECT_EQ(l.x0, 360);
    // 30 + 52 + 9 + 9 + 6 gives y0 = 106.
    EXPECT_EQ(l.y0, 30 + 52 + 9 + 9 + 6);

    auto* morph = dynamic_cast<OPEParamKnob*>(view.getMorphControl());
    ASSERT_NE(morph, nullptr);
    EXPECT_TRUE(morph->morphStyle);
    auto* macro = dynamic_cast<OPEParamKnob*>(view.getMainControl(0));
    ASSERT_NE(macro, nullptr);
    EXPECT_TRUE(macro->macroDisplay);
    EXPECT_EQ(view.getMainControl(11)->getCoords().param, 12); // "Source 2" follows the Morph's place
}

TEST_F(EditorTest, SimpleViewPagesTakeTheAlternateAccent)
{
    OPESimpleViewComponent view(editor);
    view.setSize(1000, 400);
    view.setLookAndFeel(lookAndFeel.get());
    // Patch colour Red (1): the alternate page is Green (4).
    view.appearance = opeMakeAppearance(1, 1);
    // showPage applies the current page and its accent to the view's own look-and-feel and to the
    // visibility of the two control sets.
    view.showPage();
    EXPECT_EQ(accentOf(view.getOwnLookAndFeel().getAppearance()), 1u);
    EXPECT_TRUE(view.getMainControl(0)->isVisible());
    EXPECT_FALSE(view.getAltControl(0)->isVisible());
    EXPECT_FALSE(view.getPageSwitch().toggled);

    // An enter, press and release on the switch together make a click, which flips
    // editor.simpleMatrixAlternate.
    Mouse::enter(view.getPageSwitch(), {5.0f, 5.0f});
    Mouse::press(view.getPageSwitch(), {5.0f, 5.0f});
    Mouse::release(view.getPageSwitch(), {5.0f, 5.0f}, {5.0f, 5.0f});
    EXPECT_TRUE(editor.simpleMatrixAlternate);
    EXPECT_EQ(view.getOwnLookAndFeel().getAppearance(), opeMakeAppearance(1, 4));
    EXPECT_FALSE(view.getMainControl(0)->isVisible());
    EXPECT_TRUE(view.getAltControl(0)->isVisible());
    EXPECT_TRUE(view.getPageSwitch().toggled);
    // The alternate controls and the Morph label draw with the view's own look-and-feel, while the
    // main controls keep the shared one set at the top.
    EXPECT_EQ(&view.getAltControl(0)->getLookAndFeel(), &view.getOwnLookAndFeel());
    EXPECT_EQ(&view.getMorphLabel()->getLookAndFeel(), &view.getOwnLookAndFeel());
    EXPECT_EQ(&view.getMainControl(0)->getLookAndFeel(), lookAndFeel.get());

    // Every accent has its partner.
    const uint32_t partners[9] = {6, 4, 7, 6, 1, 8, 3, 2, 5};
    // The alternate page is still showing here. For example, accent 1 maps to 4 and accent 4 back
    // to 1.
    for (uint32_t accent = 0; accent < 9; ++accent)
    {
        view.appearance = opeMakeAppearance(0, accent);
        view.showPage();
        EXPECT_EQ(accentOf(view.getOwnLookAndFeel().getAppearance()), partners[accent]) << accent;
    }
    // With the main page back, the own look-and-feel holds the patch's accent, 8 from the loop's
    // last pass, rather than its partner 5.
    editor.simpleMatrixAlternate = false;
    view.showPage();
    EXPECT_EQ(accentOf(view.getOwnLookAndFeel().getAppearance()), 8u);

    // The icons take the value colour at 60% of its alpha.
    const juce::Colour value = lookAndFeel->findColour(OPELookAndFeel::valueColourId);
    // 153 is 60% of 255.
    EXPECT_EQ(view.getIconColour(), value.withAlpha(static_cast<uint8_t>(153)));
    // Detaches the fixture's look-and-feel before the view is destroyed at the end of the test.
    view.setLookAndFeel(nullptr);
}

TEST_F(EditorTest, SimpleViewRefreshesBothPages)
{
    OPESimpleViewComponent view(editor);
    view.setSize(1000, 400);
    // A change to the alternate matrix alone reaches the hidden alternate control.
    editor.set(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MACROS2, 3, 99);
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    // After clearing, exactly one entry of the change map is set, so patchChanged sees only this
    // change.
    map.entries[7] = 3;
    view.patchChanged(map);
    auto* alt = dynamic_cast<OPEParamKnob*>(view.getAltControl(3));
    ASSERT_NE(alt, nullptr);
    EXPECT_FALSE(alt->isVisible());
    // The hidden alternate control still takes the new value.
    EXPECT_EQ(alt->getValue(), 99);
    auto* main = dynamic_cast<OPEParamKnob*>(view.getMainControl(3));
    // The main control with the same index is left untouched.
    EXPECT_NE(main->getValue(), 99);
}

TEST_F(EditorTest, MatrixIconsAreWhatTheGeneratorWrites)
{
    // The four resources are listed in the order in which icongen::matrixIcons() returns its
    // icons.
    struct Embedded
    {
        const char* data;
        int size;
    } embedded[] = {{OrvaneImages::matrixexcite_svg, OrvaneImages::matrixexcite_svgSize},
                    {OrvaneImages::matrixvibrate_svg, OrvaneImages::matrixvibrate_svgSize},
                    {OrvaneImages::matrixdiffuse_svg, OrvaneImages::matrixdiffuse_svgSize},
                    {OrvaneImages::matrixglobal_svg, OrvaneImages::matrixglobal_svgSize}};
    const auto icons = icongen::matrixIcons();
    for (size_t i = 0; i < icons.size(); ++i)
    {
        SCOPED_TRACE(icons[i].name);
        // The sizes are compared first and fatally, so memcmp never reads past either buffer.
        ASSERT_EQ(static_cast<size_t>(embedded[i].size), icons[i].svg.size())
            << "run orvane_icongen resources/images";
        EXPECT_EQ(std::memcmp(embedded[i].data, icons[i].svg.data(), icons[i].svg.size()), 0);
        // An 18 x 18 drawing of opaque black only, which the view recolours.
        auto drawable = juce::Drawable::createFromImageData(embedded[i].data, static_cast<size_t>(embedded[i].size));
        ASSERT_NE(drawable, nullptr);
        const juce::Rectangle<float> bounds = drawable->getDrawableBounds();
        EXPECT_GE(bounds.getX(), 0.0f);
        EXPECT_GE(bounds.getY(), 0.0f);
        EXPECT_LE(bounds.getRight(), 18.0f);
        EXPECT_LE(bounds.getBottom(), 18.0f);
        // replaceColour returns true only if the drawing contains opaque black.
        EXPECT_TRUE(drawable->replaceColour(juce::Colour(0xFF000000), juce::Colours::red));
        // The image starts fully transparent, so only the pixels the icon paints gain alpha.
        juce::Image image(juce::Image::ARGB, 18, 18, true);
        {
            juce::Graphics g(image);
            drawable->draw(g, 1.0f);
        }
        int painted = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x)
                if (const juce::Colour c = image.getPixelAt(x, y); c.getAlpha() > 0)
                {
                    ++painted;
                    // Every painted pixel has no green or blue after the recolour to red, so black
                    // was the only colour drawn.
                    EXPECT_EQ(c.getGreen(), 0);
                    EXPECT_EQ(c.getBlue(), 0);
                }
        EXPECT_GT(painted, 20);
    }
}

TEST_F(EditorTest, SimpleViewsOwnLookAndFeelNeverStandsInAsTheDefault)
{
    auto view = std::make_unique<OPESimpleViewComponent>(editor);
    // The editor's look-and-feel goes before the view (as when the window closes).
    lookAndFeel.reset();
    // The view's own look-and-feel must not become JUCE's default while the shared one is gone.
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), &view->getOwnLookAndFeel());
    view.reset(); // its own look-and-feel goes without telling the desktop of a change
}
