// Every change the editor makes to a user tuning slot: a compact description
// of a tuning (TuningDefinition) turned into the slot's 128-note table, and
// the slot's name.
//
// A note's pitch is semitones[n] + fractions[n] / 16384 on the MIDI note
// scale, 69.0 being 440 Hz. All table arithmetic is 32-bit float, so tables
// come out the same on every build.
#pragma once

#include "editor/files/OPEFileAccess.h"
#include "state/OrvaneStateBlock.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// One tone of a scale record: with isRatio 0, value is the pitch above degree
// 0 in 1/16384 semitone; with isRatio 1, the numerator in the low 16 bits and
// the denominator in the high 16 bits.
struct TuningEntry
{
    int32_t value;
    uint8_t isRatio;
};

constexpr TuningEntry tuningPitch(int32_t units) { return {units, 0}; }
constexpr TuningEntry tuningRatio(uint16_t numerator, uint16_t denominator)
{
    return {static_cast<int32_t>(static_cast<uint32_t>(numerator) | (static_cast<uint32_t>(denominator) << 16)), 1};
}

enum class TuningKind : uint8_t
{
    Identity = 0,          // 12-tone equal temperament, A4 = 440 Hz (also any unknown kind)
    EqualTemperament = 1,  // 12 equal semitones, referenceNote at referenceFrequency
    Table = 2,             // the table, copied unchanged
    Scale = 3,             // a scale record repeated at its period, walked from the reference note
    EqualDivisions = 4,    // N equal steps per octave, referenceNote at referenceFrequency
};

constexpr int TUNING_MAX_TONES = 47;
constexpr int TUNING_NOTES = 128;

struct TuningTable
{
    uint8_t semitones[TUNING_NOTES];
    uint16_t fractions[TUNING_NOTES];
};

struct TuningDefinition
{
    // Payload, by kind.
    TuningEntry entries[TUNING_MAX_TONES] {}; // Scale: degrees 1..toneCount, the last is the period
    uint32_t toneCount = 0;                   // Scale: 1..47
    TuningTable table {};                     // Table
    uint32_t divisions = 0;                   // EqualDivisions
    // Reference: referenceNote sounds at referenceFrequency (mHz); rootNote carries degree 0.
    uint32_t referenceFrequency = 440000;
    uint8_t referenceNote = 69;
    uint8_t rootNote = 60;
    TuningKind kind = TuningKind::Identity;
};

// The 128-note table of a definition.
TuningTable computeTuningTable(const TuningDefinition& definition);

// Stores a name into a slot's 16-byte name field: only the patch-name
// characters, trimmed, at most 15 of them, one byte each (the state's name
// encoding, so "°" is the single byte 0xB0 and no character is ever split),
// zeros after it. An empty name leaves the slot unnamed.
void storeTuningName(OrvaneUserTuning& slot, const juce::String& name);

// The fill of "12edo with reference tone (A4)...": the typed text read as a
// decimal integer f (as strtol reads it; an empty text is 0). For f in
// 1..15999 an equal temperament with A4 at f Hz named "A4=<f>Hz"; otherwise
// the "Invalid Frequency" alert.
struct OPEReferenceTone
{
    std::optional<TuningDefinition> definition;
    juce::String name;
    std::optional<OPEAlertText> alert;
};
OPEReferenceTone referenceToneTuning(const juce::String& typed);

// The label of a slot's submenu in the tuning menu: "TUN<slot + 1>", then a
// space and the slot's name when it has one, then " (global)" for the global slot.
juce::String tuningSlotMenuLabel(int slot, const OrvaneUserTuning& tuning, bool isGlobal);

// Writes a definition's table and a name into a slot (the slot write of
// applying a tuning; the undo step and the window's refresh are the caller's).
void applyTuningToSlot(OrvaneUserTuning& slot, const juce::String& name, const TuningDefinition& definition);
