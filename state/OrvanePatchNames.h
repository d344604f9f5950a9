// Names typed, imported or restored: the patch character set and the one
// encoding rule for name bytes.
//
// Encoding rule: a stored name (patch or tuning) is a byte string in which
// every byte is one Latin-1 character. Bytes become characters of the same
// code (128..255 as Latin-1) when read, and characters become the byte of
// their code when stored. Every character of the patch character set lies
// below 256, so a filtered name always stores losslessly, "°" as the single
// byte 0xB0, and survives a trip through the host state's XML.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The characters that names typed or restored may keep, as UTF-8.
extern const char* const orvanePatchCharacterSet;

// `text` without the characters outside the patch character set.
juce::String orvaneFilterPatchName(const juce::String& text);

// The name stored in `bytes`: the bytes up to the first 0, at most `maxBytes`,
// each as the Latin-1 character of that code.
juce::String orvaneNameFromBytes(const uint8_t* bytes, size_t maxBytes);

// Stores `name` into a field of `fieldSize` bytes: at most `maxChars`
// characters, one byte each (characters above 255 are skipped), then zeros up
// to the end of the field. Returns the number of bytes written before the zeros.
size_t orvaneStoreName(uint8_t* field, size_t fieldSize, size_t maxChars, const juce::String& name);
