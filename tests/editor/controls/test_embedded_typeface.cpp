// The editor's typeface for its embedded fonts against JUCE's typeface for the
// same data, which the editor used before: for every embedded font, the names
// and metrics, and for every character the font maps (every thirteenth on ARM,
// every fourth under the sanitizers) its outline and advance; the kerning of
// every pair of printable ASCII characters; and characters none of the fonts
// holds, which both draw from the system's fallback typeface.
#include "OrvaneFonts.h"
#include "editor/controls/OPEEmbeddedTypeface.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace
{
// The characters the font's Unicode map holds.
std::vector<juce::juce_wchar> mappedCharacters(const char* data, int size)
{
    std::vector<juce::juce_wchar> characters;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return characters;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data), size, 0, &face) == 0)
    {
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
        {
            FT_UInt glyph = 0;
            for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
                characters.push_back(static_cast<juce::juce_wchar>(c));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return characters;
}
} // namespace

TEST(EmbeddedTypeface, MeasuresAndDrawsEveryCharacterAsJuceDoes)
{
    const struct
    {
        const char* name;
        const char* data;
        int size;
    } fonts[] = {
        {"Lato Regular", OrvaneFonts::LatoRegular_ttf, OrvaneFonts::LatoRegular_ttfSize},
        {"Lato Bold", OrvaneFonts::LatoBold_ttf, OrvaneFonts::LatoBold_ttfSize},
        {"Lato Italic", OrvaneFonts::LatoItalic_ttf, OrvaneFonts::LatoItalic_ttfSize},
        {"Lato Bold Italic", OrvaneFonts::LatoBoldItalic_ttf, OrvaneFonts::LatoBoldItalic_ttfSize},
        {"FontAwesome", OrvaneFonts::fontawesomewebfont_ttf, OrvaneFonts::fontawesomewebfont_ttfSize},
    };
    // None of the embedded fonts holds these: both typefaces take them from the fallback.
    const juce::juce_wchar unheld[] = {0x4E2D, 0x0E01, 0x05D0, 0x1F3B9};
    for (const auto& f : fonts)
    {
        SCOPED_TRACE(f.name);
        const juce::Typeface::Ptr ours = opeEmbeddedTypeface(f.data, static_cast<size_t>(f.size));
        const juce::Typeface::Ptr theirs = juce::Typeface::createSystemTypefaceFor(f.data, static_cast<size_t>(f.size));
        ASSERT_NE(ours, nullptr);
        EXPECT_NE(dynamic_cast<juce::CustomTypeface*>(ours.get()), nullptr);
        EXPECT_EQ(ours->getName(), theirs->getName());
        EXPECT_EQ(ours->getStyle(), theirs->getStyle());
        EXPECT_EQ(ours->getAscent(), theirs->getAscent());
        EXPECT_EQ(ours->getDescent(), theirs->getDescent());
        EXPECT_EQ(ours->getHeightToPointsFactor(), theirs->getHeightToPointsFactor());

        std::vector<juce::juce_wchar> characters = mappedCharacters(f.data, f.size);
        ASSERT_GT(characters.size(), 200u);
        characters.insert(characters.end(), std::begin(unheld), std::end(unheld));
        int differing = 0;
        for (size_t i = 0; i < characters.size(); ++i)
        {
            if (!sweep::take(i) && i < characters.size() - std::size(unheld))
                continue;
            const juce::juce_wchar c = characters[i];
            const juce::String text = juce::String::charToString(c);
            juce::Path ourShape, theirShape;
            const bool ourOutline = ours->getOutlineForGlyph(static_cast<int>(c), ourShape);
            const bool theirOutline = theirs->getOutlineForGlyph(static_cast<int>(c), theirShape);
            if (ourOutline != theirOutline || !(ourShape == theirShape) ||
                ours->getStringWidth(text) != theirs->getStringWidth(text))
                if (++differing <= 5)
                    ADD_FAILURE() << "U+" << juce::String::toHexString(static_cast<int>(c)).toUpperCase();
        }
        EXPECT_EQ(differing, 0);

        for (juce::juce_wchar left = 32; left < 127; ++left)
            for (juce::juce_wchar right = 32; right < 127; ++right)
            {
                const juce::String pair = juce::String::charToString(left) + juce::String::charToString(right);
                ASSERT_EQ(ours->getStringWidth(pair), theirs->getStringWidth(pair)) << pair;
            }
    }
}
