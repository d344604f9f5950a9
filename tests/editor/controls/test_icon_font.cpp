/*
 * Checks how icon glyphs are drawn and cached: drawing a glyph at a point size and scale renders
 * it once into JUCE's ImageCache at the product pixel size (11 at scale 2 gives 22), and later
 * draws look the image up through the hash of IconFont::cacheKey. The tests then cover wide
 * glyphs, areas smaller than the icon, a shared IconFont instance released before drawing, and
 * invalid sizes. A last test draws the audio-icon typeface through the same centring path.
 */
#include "editor_test_rig.h"

#include "editor/controls/IconFont.h"
#include "editor/controls/OPEAudioIcons.h"

namespace
{
// Bounds of the pixels an image has drawn (alpha above a quarter).
juce::Rectangle<int> inkBounds(const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 64)
            {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                // The flag lets the first inked pixel start the bounds, so an image with no ink
                // returns an empty rectangle, which the tests check with isEmpty.
                bounds = any ? bounds.getUnion(pixel) : pixel;
                any = true;
            }
    return bounds;
}

// Returns an invalid image when drawCentred has stored nothing under that text, pixel size and
// colour.
juce::Image cached(const char* icon, int px, juce::Colour colour)
{
    return juce::ImageCache::getFromHashCode(IconFont::cacheKey(juce::String::fromUTF8(icon), px, colour).hashCode64());
}
} // namespace

TEST(IconFont, EachGlyphSizeAndColourIsRenderedOnceIntoTheCache)
{
    juce::SharedResourcePointer<IconFont> font;
    juce::Image target(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(target);
    IconFont::drawCentred(g, IconFont::check, juce::Colours::red, {0, 0, 40, 40}, 11.0f, 2.0f);
    const juce::Image first = cached(IconFont::check, 22, juce::Colours::red);
    ASSERT_TRUE(first.isValid());
    IconFont::drawCentred(g, IconFont::check, juce::Colours::red, {0, 0, 40, 40}, 11.0f, 2.0f);
    // Equal pixel-data pointers show the second draw reused the cached image rather than rendering
    // a new one.
    EXPECT_EQ(cached(IconFont::check, 22, juce::Colours::red).getPixelData(), first.getPixelData());

    IconFont::drawCentred(g, IconFont::check, juce::Colours::blue, {0, 0, 40, 40}, 11.0f, 2.0f);
    IconFont::drawCentred(g, IconFont::check, juce::Colours::red, {0, 0, 40, 40}, 12.0f, 2.0f);
    EXPECT_TRUE(cached(IconFont::check, 22, juce::Colours::blue).isValid());
    EXPECT_TRUE(cached(IconFont::check, 24, juce::Colours::red).isValid());
    // The colour goes into the key as lowercase hex ARGB without leading zeros, so 0x0A0B0C0D
    // becomes a0b0c0d.
    EXPECT_EQ(IconFont::cacheKey("x", 22, juce::Colour(0x0A0B0C0D)), "x@22@a0b0c0d");
}

TEST(IconFont, WideGlyphGivesASquareImageAsWideAsTheGlyph)
{
    juce::SharedResourcePointer<IconFont> font;
    const char* twoChecks = "\xef\x80\x8c\xef\x80\x8c";
    juce::Image target(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(target);
    IconFont::drawCentred(g, twoChecks, juce::Colours::green, {0, 0, 40, 40}, 10.0f, 1.0f);
    const juce::Image image = cached(twoChecks, 10, juce::Colours::green);
    ASSERT_TRUE(image.isValid());
    // At 10 px the text is wider than it is tall, yet the cached image stays square, sized to the
    // width.
    EXPECT_EQ(image.getWidth(), image.getHeight());
    EXPECT_GT(image.getWidth(), 10);
}

TEST(IconFont, AreaSmallerThanTheIconStillCentresIt)
{
    juce::SharedResourcePointer<IconFont> font;
    juce::Image target(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(target);
        IconFont::drawCentred(g, IconFont::check, juce::Colours::black, {45, 45, 10, 10}, 30.0f, 1.0f);
    }
    const juce::Rectangle<int> ink = inkBounds(target);
    ASSERT_FALSE(ink.isEmpty());
    // The area spans 45 to 55, and a 30-point icon is wider than that.
    EXPECT_LT(ink.getX(), 45); // overflows the area on both sides...
    EXPECT_GT(ink.getRight(), 55);
    EXPECT_NEAR(ink.getCentreX(), 50, 2); // ... equally
    EXPECT_NEAR(ink.getCentreY(), 50, 3);
}

TEST(IconFont, ReleasedInstanceIsRecreatedWorkingOnTheNextDraw)
{
    {
        // The instance is released before drawing, so drawCentred has to work again with no
        // IconFont held.
        juce::SharedResourcePointer<IconFont> font;
    }
    juce::Image target(juce::Image::ARGB, 30, 30, true);
    {
        juce::Graphics g(target);
        IconFont::drawCentred(g, IconFont::star, juce::Colour(0xFF123456), {0, 0, 30, 30}, 20.0f, 1.0f);
    }
    EXPECT_FALSE(inkBounds(target).isEmpty());
}

TEST(IconFont, NonsenseSizesDrawNothing)
{
    juce::Image target(juce::Image::ARGB, 30, 30, true);
    juce::Graphics g(target);
    for (float size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        IconFont::drawCentred(g, IconFont::star, juce::Colours::black, {0, 0, 30, 30}, size, 2.0f);
    // Zero, negative, NaN and infinite sizes all leave the target untouched.
    EXPECT_TRUE(inkBounds(target).isEmpty());
    // A huge size is clamped to 4096 pixels.
    EXPECT_EQ(opeIconPixelSize(1.0e9f, 1.0f), 4096);
}

TEST(AudioIcons, MidiPlugGlyphIsDrawnFromTheSharedTypeface)
{
    juce::SharedResourcePointer<OPEAudioIcons> icons;
    juce::Image target(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(target);
        IconFont::drawGlyphCentred(g, icons->getFont(), "audio:", juce::String::charToString(OPEAudioIcons::midiPlug),
                                   juce::Colours::black, {0, 0, 40, 40}, 30.0f, 1.0f);
    }
    const juce::Rectangle<int> ink = inkBounds(target);
    EXPECT_GT(ink.getWidth(), 18);
    EXPECT_GT(ink.getHeight(), 18);
    // The shell is a ring: its centre is empty.
    EXPECT_LT(target.getPixelAt(ink.getCentreX(), ink.getCentreY() + 2).getAlpha(), 64);
}
