#include "editor/controls/OPEAudioIcons.h"

#include <cmath>

namespace
{
// Glyph metrics of the typeface, in font heights: the glyph stands on the
// baseline and fills the ascent.
constexpr float ascent = 0.86f;

juce::Typeface::Ptr makeTypeface()
{
    auto* face = new juce::CustomTypeface();
    face->setCharacteristics("Orvane Audio Icons", ascent, false, false, L' ');
    juce::Path glyph = OPEAudioIcons::midiPlugOutline();
    // Unit square -> glyph space: 0.84 of the height, the baseline at the bottom.
    glyph.applyTransform(juce::AffineTransform::scale(0.84f).translated(0.01f, -ascent + 0.01f));
    face->addGlyph(OPEAudioIcons::midiPlug, glyph, 0.86f);
    face->addGlyph(L' ', juce::Path(), 0.3f);
    return juce::Typeface::Ptr(face);
}
} // namespace

OPEAudioIcons::OPEAudioIcons() : typeface(makeTypeface()), font(typeface)
{
}

juce::Path OPEAudioIcons::midiPlugOutline()
{
    const juce::Point<float> centre(0.5f, 0.5f);
    juce::Path shell;
    shell.addEllipse(0.06f, 0.06f, 0.88f, 0.88f);
    juce::Path outline;
    juce::PathStrokeType(0.09f).createStrokedPath(outline, shell);

    // Five pins on the upper half circle, 45 degrees apart, and the key notch below.
    constexpr float pinRadius = 0.062f;
    constexpr float pinDistance = 0.24f;
    for (int i = 0; i < 5; ++i)
    {
        const float angle = juce::MathConstants<float>::pi * (1.0f + 0.25f * static_cast<float>(i));
        const float x = centre.x + pinDistance * std::cos(angle);
        const float y = centre.y + pinDistance * std::sin(angle) + 0.04f;
        outline.addEllipse(x - pinRadius, y - pinRadius, 2.0f * pinRadius, 2.0f * pinRadius);
    }
    outline.addRoundedRectangle(0.43f, 0.70f, 0.14f, 0.12f, 0.02f);
    return outline;
}
