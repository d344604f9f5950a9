// The icon font: FontAwesome 4.7, embedded. Icons are single glyphs of it,
// rendered once per (glyph, pixel size, colour) into JUCE's image cache and then
// only blitted.
//
// The typeface lives in a JUCE shared resource: every holder of a
// juce::SharedResourcePointer<IconFont> (each look-and-feel, so each open
// editor) keeps it; the last one to go releases it, and the next draw after
// that makes a fresh one. Nothing of it is left to process exit.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class IconFont
{
public:
    IconFont();

    const juce::Typeface::Ptr& getTypeface() const noexcept { return typeface; }
    const juce::Font& getFont() const noexcept { return font; }

    // FontAwesome 4.7 code points the editor draws.
    static constexpr const char* check = "\xef\x80\x8c"; // U+F00C
    static constexpr const char* star = "\xef\x80\x85";  // U+F005

    // Draws an icon (one glyph as UTF-8; null draws nothing) centred in area, size
    // logical pixels high, rendered at `scale` times that (callers pass twice the
    // desktop scale) and drawn scaled down.
    static void drawCentred(juce::Graphics& g, const char* icon, juce::Colour colour, juce::Rectangle<int> area,
                            float size, float scale);

    // The same for a glyph of another icon typeface; keyPrefix keeps its cached
    // images apart from those of this font.
    static void drawGlyphCentred(juce::Graphics& g, const juce::Font& iconFont, const juce::String& keyPrefix,
                                 const juce::String& icon, juce::Colour colour, juce::Rectangle<int> area,
                                 float size, float scale);

    // The image-cache key of an icon: icon "@" pixel size "@" ARGB in lower-case hex.
    static juce::String cacheKey(const juce::String& icon, int pixelSize, juce::Colour colour);

private:
    juce::Typeface::Ptr typeface;
    juce::Font font;
};

// Pixel size of an icon: size x scale, truncated; 0 for anything not finite or
// not positive, and never more than 4096.
int opeIconPixelSize(float size, float scale) noexcept;
