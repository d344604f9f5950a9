/*
 * Builds JUCE typefaces straight from font data in memory through FreeType, and hands data
 * FreeType refuses to JUCE's own loader. create opens a FreeType library and face that the
 * typeface owns until it is destroyed. Glyphs are converted one at a time in loadGlyphIfPossible,
 * which turns the unscaled outline into a path, records the advance and adds the kerning pairs
 * that start with that character. Every size is divided by the face's ascender-to-descender
 * height, so that height becomes 1.
 */
#include "editor/controls/OPEEmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// Glyph outlines come from FreeType as JUCE's own typeface takes them (unscaled,
// unhinted, in units of the face's ascender-to-descender height, y downwards),
// so text measures and draws the same as it did through JUCE.
class EmbeddedTypeface : public juce::CustomTypeface
{
public:
    static juce::Typeface::Ptr create(const void* data, size_t size)
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return nullptr;
        FT_Face face = nullptr;
        // A height of zero or less is refused because it becomes the divisor for every size.
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) != 0 ||
            face->ascender - face->descender <= 0)
        {
            if (face != nullptr)
                FT_Done_Face(face);
            FT_Done_FreeType(library);
            return nullptr;
        }
        // Without a Unicode map the face's first map is used, so characters are looked up by that
        // map's codes.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap(face, face->charmaps[0]);
        return new EmbeddedTypeface(library, face);
    }

    // The face is released before the library, since the face belongs to the library.
    ~EmbeddedTypeface() override
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

protected:
    bool loadGlyphIfPossible(juce::juce_wchar character) override
    {
        const FT_UInt glyphIndex = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
        if (FT_Load_Glyph(face, glyphIndex,
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        juce::Path shape;
        // With ascender 800 and descender -200 the height is 1000, so a point at y 500 lands at
        // -0.5 and an advance of 550 becomes 0.55.
        if (!outline(shape, face->glyph->outline, unit))
            return false;
        addGlyph(character, shape, static_cast<float>(face->glyph->metrics.horiAdvance) * unit);
        if (FT_HAS_KERNING(face))
            addKerningAfter(character, glyphIndex);
        return true;
    }

private:
    // height must stay declared before unit, because unit's initializer reads it.
    EmbeddedTypeface(FT_Library lib, FT_Face f)
        : library(lib), face(f), height(static_cast<float>(f->ascender - f->descender)), unit(1.0f / height)
    {
        setCharacteristics(f->family_name, f->style_name, static_cast<float>(f->ascender) / height, L' ');
    }

    // The outline's contours as a path; false for a cubic segment that does not
    // end on an on-curve point.
    static bool outline(juce::Path& path, const FT_Outline& o, float scale)
    {
        // y is negated because FreeType's y grows upwards and JUCE's grows downwards.
        const auto at = [&](int i) { return juce::Point<float>(scale * o.points[i].x, -scale * o.points[i].y); };
        const auto tag = [&](int i) { return FT_CURVE_TAG(o.tags[i]); };
        for (int c = 0; c < o.n_contours; ++c)
        {
            // contours holds the index of each contour's last point, so a contour starts right
            // after the previous one ends.
            const int first = c == 0 ? 0 : o.contours[c - 1] + 1;
            const int last = o.contours[c];
            for (int p = first; p <= last; ++p)
            {
                const juce::Point<float> point = at(p);
                if (p == first)
                {
                    // When a contour opens on a control point, it starts at its last point if that
                    // is on the curve, or else midway between the two.
                    if (tag(p) == FT_CURVE_TAG_CONIC)
                        path.startNewSubPath(tag(last) != FT_CURVE_TAG_ON ? (point + at(last)) * 0.5f : at(last));
                    else
                        path.startNewSubPath(point);
                }
                if (tag(p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        path.lineTo(point);
                }
                else if (tag(p) == FT_CURVE_TAG_CONIC)
                {
                    const int next = p == last ? first : p + 1;
                    juce::Point<float> end = at(next);
                    // Two control points in a row imply an on-curve point midway between them.
                    // Otherwise the next point ends the curve and is consumed here, so no line is
                    // drawn to it.
                    if (tag(next) == FT_CURVE_TAG_CONIC)
                        end = (point + end) * 0.5f;
                    else
                        ++p;
                    path.quadraticTo(point, end);
                }
                else if (tag(p) == FT_CURVE_TAG_CUBIC)
                {
                    // A cubic needs two control points and then an on-curve end, which may wrap to
                    // the first point.
                    const int next1 = p + 1;
                    const int next2 = p == last - 1 ? first : p + 2;
                    if (p >= last || tag(next1) != FT_CURVE_TAG_CUBIC || tag(next2) != FT_CURVE_TAG_ON)
                        return false;
                    path.cubicTo(point, at(next1), at(next2));
                    p += 2;
                }
            }
            path.closeSubPath();
        }
        return true;
    }

    // Every kerning pair with `character` on the left.
    void addKerningAfter(juce::juce_wchar character, FT_UInt glyphIndex)
    {
        // Scans the whole character map, making one kerning query per mapped character for each
        // glyph loaded; the walk ends when FreeType reports glyph 0.
        FT_UInt rightGlyph = 0;
        for (FT_ULong right = FT_Get_First_Char(face, &rightGlyph); rightGlyph != 0;
             right = FT_Get_Next_Char(face, right, &rightGlyph))
        {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, glyphIndex, rightGlyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair(character, static_cast<juce::juce_wchar>(right), static_cast<float>(kerning.x) / height);
        }
    }

    FT_Library library;
    FT_Face face;
    const float height; // from the ascender to the descender, in font units: 1 in JUCE's units
    const float unit;   // 1 / height
};
} // namespace

juce::Typeface::Ptr opeEmbeddedTypeface(const void* data, size_t size)
{
    if (juce::Typeface::Ptr face = EmbeddedTypeface::create(data, size))
        return face;
    return juce::Typeface::createSystemTypefaceFor(data, size); // JUCE's, which also takes data FreeType refused
}
