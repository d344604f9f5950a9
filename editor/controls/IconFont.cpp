/*
 * Renders icon glyphs once into bitmaps kept in JUCE's image cache, keyed by a 64-bit hash of the
 * glyph, pixel size and colour, and afterwards only blits them, scaled down, into the centre of
 * the target rectangle. drawCentred looks in the cache first, so the shared IconFont typeface is
 * only acquired when a bitmap has to be rendered. drawGlyphCentred does the rendering and drawing
 * for any icon font. opeIconPixelSize bounds the requested size before either of them uses it.
 */
#include "editor/controls/IconFont.h"

#include "OrvaneFonts.h"
#include "editor/controls/OPEEmbeddedTypeface.h"

#include <cmath>

IconFont::IconFont()
    : typeface(opeEmbeddedTypeface(OrvaneFonts::fontawesomewebfont_ttf,
                                   static_cast<size_t>(OrvaneFonts::fontawesomewebfont_ttfSize))),
      font(typeface)
{
}

int opeIconPixelSize(float size, float scale) noexcept
{
    // For example, size 12 at scale 2 gives 24; NaN, infinity or anything under 1 gives 0, which
    // callers treat as "draw nothing".
    const float px = size * scale;
    if (!std::isfinite(px) || px < 1.0f)
        return 0;
    return static_cast<int>(std::fmin(px, 4096.0f));
}

juce::String IconFont::cacheKey(const juce::String& icon, int pixelSize, juce::Colour colour)
{
    return icon + "@" + juce::String(pixelSize) + "@" + juce::String::toHexString(static_cast<int>(colour.getARGB()));
}

void IconFont::drawGlyphCentred(juce::Graphics& g, const juce::Font& iconFont, const juce::String& keyPrefix,
                                const juce::String& icon, juce::Colour colour, juce::Rectangle<int> area,
                                float size, float scale)
{
    const int px = opeIconPixelSize(size, scale);
    // The scale test is still needed after the size check: a negative size times a negative scale
    // gives a positive px, and the drawn size below divides by scale.
    if (px <= 0 || !(scale > 0.0f))
        return;

    // The prefix goes in front of the key, so two fonts drawing the same code point at the same
    // size and colour get different images.
    const juce::int64 hash = (keyPrefix + cacheKey(icon, px, colour)).hashCode64();
    juce::Image image = juce::ImageCache::getFromHashCode(hash);
    if (!image.isValid())
    {
        const juce::Font sized = iconFont.withHeight(static_cast<float>(px));
        const float glyphWidth = sized.getStringWidthFloat(icon);
        // The image is square, at least px wide and widened to the glyph's width, which is capped
        // at 8192. For example, px 24 with a glyph 26.3 wide gives 27.
        const int k = juce::jmax(px, static_cast<int>(std::ceil(juce::jmin(glyphWidth, 8192.0f))));
        // The final true clears the image to transparent, so only the glyph's pixels are opaque.
        image = juce::Image(juce::Image::ARGB, k, k, true);
        {
            juce::Graphics ig(image);
            ig.setColour(colour);
            ig.setFont(sized);
            ig.drawText(icon, 0, 0, k, k, juce::Justification::centred, true);
        }
        juce::ImageCache::addImageToCache(image, hash);
    }

    const float k = static_cast<float>(image.getWidth());
    // The bitmap is shown at 1/scale of its size. For example, k 27 at scale 2 gives 13.5 and a
    // side of 13, and an area 20 wide gives a left offset of (20 - 13.5) / 2, truncated to 3.
    const float drawn = k / scale;
    const int side = static_cast<int>(drawn);
    const int left = area.getX() + static_cast<int>((static_cast<float>(area.getWidth()) - drawn) * 0.5f);
    const int top = area.getY() + static_cast<int>((static_cast<float>(area.getHeight()) - drawn) * 0.5f);
    g.drawImage(image, left, top, side, side, 0, 0, image.getWidth(), image.getHeight());
}

void IconFont::drawCentred(juce::Graphics& g, const char* icon, juce::Colour colour, juce::Rectangle<int> area,
                           float size, float scale)
{
    // The typeface is only needed to render an image the cache does not hold;
    // while an editor is open its look-and-feel keeps the shared instance.
    const juce::String text = icon != nullptr ? juce::String::fromUTF8(icon) : juce::String();
    const int px = opeIconPixelSize(size, scale);
    if (px <= 0)
        return;
    // This key has no prefix, the same as the empty prefix passed below. On a hit a default Font
    // is passed, because drawGlyphCentred will not render anything.
    if (juce::ImageCache::getFromHashCode(cacheKey(text, px, colour).hashCode64()).isValid())
    {
        drawGlyphCentred(g, juce::Font(), {}, text, colour, area, size, scale);
        return;
    }
    // Holding the pointer keeps the shared instance alive for this call, or creates it if no
    // holder exists.
    juce::SharedResourcePointer<IconFont> instance;
    drawGlyphCentred(g, instance->getFont(), {}, text, colour, area, size, scale);
}
