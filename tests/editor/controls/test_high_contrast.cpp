// Marks drawn on an accent fill stay visible in every look and accent: in the
// high-contrast looks an accent and its light and dark variants can share a
// colour, so the captions, the volume pointer and a selected module-kind tab
// take their fill's text colour.
#include "editor_test_rig.h"

#include "editor/controls/OPEParamSelector.h"
#include "editor/controls/OPESmallWidgets.h"
#include "editor/controls/OPEToolbarButton.h"

#include <cmath>
#include <set>

namespace
{
// Pixels of the image in none of the given colours.
int pixelsOutside(const juce::Image& image, juce::Rectangle<int> area, const std::set<juce::uint32>& colours)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colours.count(image.getPixelAt(x, y).getARGB()) == 0 ? 1 : 0;
    return n;
}
} // namespace

TEST_F(EditorTest, CaptionsAndTheVolumePointerShowInEveryLookAndAccent)
{
    OPEValueMeterComponent meter(editor);
    meter.setSize(22, 22);
    meter.text = "PB";
    OPECPULoadComponent load(editor);
    load.setSize(42, 22);
    load.load = 30;
    load.text = "30%";
    OPEToolbarKnob knob(&editor);
    knob.setSize(32, 32);
    knob.setValue(160);
    // The kind tab of a module box, selected as its box is ("Sine wave" in oscillator 1).
    OPEParamSelector kindTab(editor, metapatch_param_coords_t{METAPATCH_SECTION_OSC, 0, 0},
                             metapatch_families[METAPATCH_SECTION_OSC].kinds[0].params[0]);
    kindTab.setSize(63, 34);
    kindTab.setDisplayedValue(editor.byte(METAPATCH_SECTION_OSC, 0, 0), 0);
    kindTab.setSelected(true);
    for (uint32_t look = 0; look < 4; ++look)
        for (uint32_t accent = 0; accent < 9; ++accent)
        {
            SCOPED_TRACE("look " + std::to_string(look) + ", accent " + std::to_string(accent));
            lookAndFeel->setAppearance(opeMakeAppearance(look, accent));
            const auto c = [&](int id) { return lookAndFeel->findColour(id).getARGB(); };
            const std::set<juce::uint32> fills { c(OPELookAndFeel::accentDarkColourId),
                                                 c(OPELookAndFeel::accentColourId),
                                                 c(OPELookAndFeel::accentLightColourId) };
            EXPECT_GT(pixelsOutside(render(meter), { 1, 2, 20, 18 }, fills), 8) << "meter caption";
            EXPECT_GT(pixelsOutside(render(load), { 4, 2, 34, 18 }, fills), 8) << "load caption";
            EXPECT_GT(pixelsOutside(render(kindTab), { 7, 2, 40, 16 }, fills), 8) << "selected kind tab";

            const juce::Image k = render(knob);
            const float a = 0.7f * juce::MathConstants<float>::pi + 160.0f * 0.019711953f;
            const juce::Point<int> mid(juce::roundToInt(16.0f + std::cos(a) * 0.21f * 26.0f),
                                       juce::roundToInt(16.0f + std::sin(a) * 0.21f * 26.0f));
            EXPECT_NE(k.getPixelAt(mid.x, mid.y).getARGB(), c(OPELookAndFeel::accentColourId)) << "pointer";
        }
}
