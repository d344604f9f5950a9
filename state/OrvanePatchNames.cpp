/*
 * Converts names between juce::String and fixed byte fields, one byte per character below 256, and
 * filters typed names to the patch character set.
 */
#include "state/OrvanePatchNames.h"

#include <cstring>

const char* const orvanePatchCharacterSet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_+()[]{}!.;,:=+$*%@#&\"'\xC2\xB0/\\?| ";

juce::String orvaneFilterPatchName(const juce::String& text)
{
    static const juce::String allowed = juce::String::fromUTF8(orvanePatchCharacterSet);
    return text.retainCharacters(allowed);
}

juce::String orvaneNameFromBytes(const uint8_t* bytes, size_t maxBytes)
{
    juce::String name;
    // A field without a terminating 0 yields exactly maxBytes characters.
    for (size_t k = 0; k < maxBytes && bytes[k] != 0; ++k)
        name += juce::String::charToString(juce::juce_wchar(bytes[k]));
    return name;
}

size_t orvaneStoreName(uint8_t* field, size_t fieldSize, size_t maxChars, const juce::String& name)
{
    size_t n = 0;
    for (auto p = name.getCharPointer(); !p.isEmpty() && n < maxChars && n < fieldSize;)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        // Skipped characters do not count towards maxChars.
        if (c > 0 && c < 256)
            field[n++] = uint8_t(c);
    }
    // When n reaches fieldSize this clears nothing, leaving no terminating 0.
    std::memset(field + n, 0, fieldSize - n);
    return n;
}
