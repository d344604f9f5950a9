/*
 * Lays out each logo's text in the embedded Lato Bold, turns the glyphs into one outline, scales
 * it centred into the logo's size less its margin, and writes it as a single black SVG path.
 * Coordinates are rounded to hundredths and trimmed, so the text depends only on the font and the
 * logo's fields.
 */
#include "logo_svg.h"

#include "OrvaneFonts.h"

namespace logogen
{
const Logo& productLogo()
{
    static const Logo logo { "logo-orvanev.svg", "ORVANE V", 531, 179, 0.06f, 12.0f };
    return logo;
}

const Logo& makerLogo()
{
    static const Logo logo { "logo-brenvik-text.svg", "BRENVIK INSTRUMENTS", 433, 34, 0.12f, 2.0f };
    return logo;
}

namespace
{
juce::String number(float v)
{
    juce::String s(juce::roundToInt(v * 100.0f) / 100.0, 2);
    // Strips trailing zeros, then a bare dot: "12.50" becomes "12.5", "3.00" becomes "3". The dot
    // check keeps "100" intact.
    while (s.containsChar('.') && (s.endsWithChar('0') || s.endsWithChar('.')))
    {
        const bool dot = s.endsWithChar('.');
        s = s.dropLastCharacters(1);
        if (dot)
            break;
    }
    // A tiny negative value such as -0.001 rounds to "-0.00" and trims to "-0", written as "0".
    return s == "-0" ? juce::String("0") : s;
}

juce::String pathData(const juce::Path& path)
{
    juce::String d;
    auto point = [&](float x, float y) { d << number(x) << ' ' << number(y); };
    for (juce::Path::Iterator it(path); it.next();)
    {
        switch (it.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
            d << 'M';
            point(it.x1, it.y1);
            break;
        case juce::Path::Iterator::lineTo:
            d << 'L';
            point(it.x1, it.y1);
            break;
        case juce::Path::Iterator::quadraticTo:
            d << 'Q';
            point(it.x1, it.y1);
            d << ' ';
            point(it.x2, it.y2);
            break;
        case juce::Path::Iterator::cubicTo:
            d << 'C';
            point(it.x1, it.y1);
            d << ' ';
            point(it.x2, it.y2);
            d << ' ';
            point(it.x3, it.y3);
            break;
        case juce::Path::Iterator::closePath:
            d << 'Z';
            break;
        }
    }
    return d;
}
} // namespace

juce::String makeSvg(const Logo& logo)
{
    const juce::Typeface::Ptr bold =
        juce::Typeface::createSystemTypefaceFor(OrvaneFonts::LatoBold_ttf, size_t(OrvaneFonts::LatoBold_ttfSize));
    juce::Font font(bold);
    // The height only sets the layout scale; the fit below rescales the outline anyway.
    font = font.withHeight(100.0f);
    font.setExtraKerningFactor(logo.kerning);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, logo.text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath(outline);

    // For the maker logo, 433 x 34 with margin 2 gives an area of 429 x 30 at (2, 2).
    const juce::Rectangle<float> area(logo.margin, logo.margin, float(logo.width) - 2.0f * logo.margin,
                                      float(logo.height) - 2.0f * logo.margin);
    // Centred placement keeps the aspect ratio, so the outline fills the area in one direction
    // only.
    outline.applyTransform(juce::RectanglePlacement(juce::RectanglePlacement::centred)
                               .getTransformToFit(outline.getBounds(), area));

    juce::String svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << logo.width << "\" height=\"" << logo.height
        << "\" viewBox=\"0 0 " << logo.width << ' ' << logo.height << "\">\n"
        << "<path fill=\"#000000\" d=\"" << pathData(outline) << "\"/>\n"
        << "</svg>\n";
    return svg;
}
} // namespace logogen
