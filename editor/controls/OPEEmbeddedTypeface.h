// A typeface read from font data the program carries (the embedded Lato and
// FontAwesome files).
//
// JUCE's own typeface for font data draws the same glyphs but first builds
// JUCE's list of the system's fonts, opening every font file installed: tens of
// milliseconds, more on a busy machine, before the window's first frame. This
// one reads only its own data; the list is still built by JUCE, the first time
// a system font is needed (a character none of these fonts holds is drawn from
// the system's fallback typeface, as before).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// `data` must stay valid as long as the typeface lives (data compiled into the
// program does). Data FreeType cannot read goes to JUCE's own typeface.
juce::Typeface::Ptr opeEmbeddedTypeface(const void* data, size_t size);
