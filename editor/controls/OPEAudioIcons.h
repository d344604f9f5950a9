// The toolbar's audio-icon set: one small typeface of our own whose single
// glyph, the MIDI plug of the MIDI mappings button, is drawn as a path. The
// toolbar buttons share one instance through a juce::SharedResourcePointer:
// the first button creates it, the last one releases it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OPEAudioIcons
{
public:
    OPEAudioIcons();

    // The MIDI plug: a five-pin connector seen from the front
    // (the code point the MIDI mappings button asks for).
    static constexpr juce::juce_wchar midiPlug = 0xF158;

    const juce::Typeface::Ptr& getTypeface() const noexcept { return typeface; }
    const juce::Font& getFont() const noexcept { return font; }

    // The glyph's outline in a unit square (x and y from 0 to 1, y downwards).
    static juce::Path midiPlugOutline();

private:
    juce::Typeface::Ptr typeface;
    juce::Font font;
};
