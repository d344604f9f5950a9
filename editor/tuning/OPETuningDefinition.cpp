/*
 * Turns a TuningDefinition into the 128-note table a user tuning slot holds, and performs the slot
 * steps around it: reading a typed reference tone, labelling a slot's submenu, storing a name, and
 * writing name and table into a slot. computeTuningTable picks a builder by kind. Every computed
 * pitch passes through storePitch, which holds it to 0..127 and splits it into a semitone and a
 * fraction, while a Table definition is returned as given. The reference frequency enters each
 * builder as r, its distance in semitones from 440 Hz.
 */
#include "editor/tuning/OPETuningDefinition.h"

#include "state/OrvanePatchNames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// 1/440000 as a float: the reference's distance from 440 Hz in semitones is
// 12 log2(frequency x this), exactly 0 for 440000 mHz.
constexpr float perMilliHertzOf440 = 2.2727272e-6f;

float semitonesFrom440(uint32_t referenceFrequency)
{
    // 880000 mHz gives 12 log2(2) = 12; 432000 gives about -0.318.
    return 12.0f * std::log2(static_cast<float>(referenceFrequency) * perMilliHertzOf440);
}

// Stores a pitch v (MIDI note scale) for note n: held to 0..127, then split
// into the whole semitone and the fraction in 1/16384. A value that is not a
// number stores 0.
void storePitch(TuningTable& t, int n, float v)
{
    v = std::min(v, 127.0f);
    // NaN fails every comparison, so std::min keeps it, and this test turns it into 0, as it does
    // any negative value.
    if (!(v > 0.0f))
        v = 0.0f;
    const float whole = std::trunc(v);
    t.semitones[n] = static_cast<uint8_t>(whole);
    // 69.5 stores semitone 69 and fraction 0.5 × 16384 = 8192; the cast truncates, so the fraction
    // stays below 16384.
    t.fractions[n] = static_cast<uint16_t>((v - whole) * 16384.0f);
}

TuningTable identityTable()
{
    TuningTable t;
    for (int n = 0; n < TUNING_NOTES; ++n)
    {
        t.semitones[n] = static_cast<uint8_t>(n);
        t.fractions[n] = 0;
    }
    return t;
}

// Pitch of a scale entry in semitones.
float entryPitch(const TuningEntry& e)
{
    if (e.isRatio == 0)
        return static_cast<float>(e.value) * (1.0f / 16384.0f);
    const uint32_t packed = static_cast<uint32_t>(e.value);
    const uint32_t numerator = packed & 0xFFFF;
    const uint32_t denominator = packed >> 16;
    // A zero part would leave the logarithm undefined, so such a tone gets degree 0's pitch.
    if (numerator == 0 || denominator == 0)
        return 0.0f;
    return 12.0f * std::log2(static_cast<float>(numerator) / static_cast<float>(denominator));
}

TuningTable equalDivisionsTable(const TuningDefinition& d, float r)
{
    TuningTable t{};
    if (d.divisions == 0)
        return t;
    const float step = 12.0f / static_cast<float>(d.divisions);
    // base is note 0's pitch, chosen so that referenceNote lands on r + 69; for 19 divisions and
    // reference 69, step is 0.6316 and base = 69 - 43.58 = 25.42.
    const float base = r + 69.0f - step * static_cast<float>(d.referenceNote);
    // Groups of eight: the first from base, every later one from the group
    // before it plus eight steps.
    float group[8];
    for (int k = 0; k < 8; ++k)
        group[k] = base + step * static_cast<float>(k);
    const float eightSteps = 8.0f * step;
    // 128 is a multiple of 8, so the groups cover every note. Each group adds to the one before it
    // rather than computing base + step × n, and changing that order may change the low bits of
    // the stored fractions.
    for (int n = 0; n < TUNING_NOTES; n += 8)
    {
        if (n > 0)
            for (float& v : group)
                v += eightSteps;
        for (int k = 0; k < 8; ++k)
            storePitch(t, n + k, group[k]);
    }
    return t;
}

TuningTable scaleTable(const TuningDefinition& d, float r)
{
    TuningTable t{};
    // A record holds at most 47 tones; a larger count reads no further.
    const int K = static_cast<int>(std::min<uint32_t>(d.toneCount, TUNING_MAX_TONES));
    if (K == 0)
        return t;
    float P[TUNING_MAX_TONES + 1];
    P[0] = 0.0f;
    for (int k = 1; k <= K; ++k)
        P[k] = entryPitch(d.entries[k - 1]);
    float step[TUNING_MAX_TONES];
    for (int k = 1; k < K; ++k)
        step[k] = P[k] - P[k - 1];
    // step[k] is the rise into degree k; step[0] wraps around to the rise from the last degree to
    // the period. With K = 1 it is the whole period, so each key climbs one period.
    step[0] = P[K] - P[K - 1];

    const int referenceNote = std::min<int>(d.referenceNote, TUNING_NOTES - 1);
    // The reference note's degree counted from rootNote, kept in 0..K-1 even when the reference
    // lies below the root: note 69, root 60 and K = 5 give 4.
    const int startDegree = ((referenceNote - static_cast<int>(d.rootNote)) % K + K) % K;
    const float start = r + 69.0f;

    float v = start;
    int D = startDegree;
    // Going up, each note is stored and then the walk moves to the next degree and adds the rise
    // into it. Going down, it subtracts the rise into the current degree before stepping back, so
    // both walks store the reference note with the same value.
    for (int n = referenceNote; n < TUNING_NOTES; ++n)
    {
        storePitch(t, n, v);
        D = (D + 1) % K;
        v = v + step[D];
    }
    v = start;
    D = startDegree;
    for (int n = referenceNote; n >= 0; --n)
    {
        storePitch(t, n, v);
        v = v - step[D];
        D = D == 0 ? K - 1 : D - 1;
    }
    return t;
}
} // namespace

TuningTable computeTuningTable(const TuningDefinition& d)
{
    switch (d.kind)
    {
    case TuningKind::EqualTemperament:
    {
        TuningTable t;
        // With 440000 and note 69 the offset is 0, giving the identity; A4 = 432 Hz gives an
        // offset of about -0.318, so note 69 stores semitone 68 and a fraction near 11180.
        const float offset = static_cast<float>(69 - static_cast<int>(d.referenceNote)) + semitonesFrom440(d.referenceFrequency);
        for (int n = 0; n < TUNING_NOTES; ++n)
            storePitch(t, n, static_cast<float>(n) + offset);
        return t;
    }
    case TuningKind::Table:
        return d.table;
    case TuningKind::Scale:
        return scaleTable(d, semitonesFrom440(d.referenceFrequency));
    case TuningKind::EqualDivisions:
        return equalDivisionsTable(d, semitonesFrom440(d.referenceFrequency));
    case TuningKind::Identity:
    default:
        return identityTable();
    }
}

OPEReferenceTone referenceToneTuning(const juce::String& typed)
{
    OPEReferenceTone result;
    const std::string text = typed.toStdString();
    // strtol reads leading digits only: "440Hz" gives 440, text with no digits gives 0, and a
    // number beyond long's range saturates; every value outside 1..15999 meets the alert.
    const long f = std::strtol(text.c_str(), nullptr, 10);
    if (f < 1 || f > 15999)
    {
        result.alert = OPEAlertText{"Invalid Frequency", "Enter a frequency for A4 from 1 to 15999 Hz."};
        return result;
    }
    TuningDefinition d;
    d.kind = TuningKind::EqualTemperament;
    d.referenceFrequency = static_cast<uint32_t>(f) * 1000;
    d.referenceNote = 69;
    d.rootNote = 60;
    result.definition = d;
    result.name = "A4=" + juce::String(f) + "Hz";
    return result;
}

juce::String tuningSlotMenuLabel(int slot, const OrvaneUserTuning& tuning, bool isGlobal)
{
    juce::String label = "TUN" + juce::String(slot + 1);
    const juce::String name = orvaneNameFromBytes(tuning.name, sizeof tuning.name);
    if (name.isNotEmpty())
        label += " " + name;
    if (isGlobal)
        label += " (global)";
    return label;
}

void storeTuningName(OrvaneUserTuning& slot, const juce::String& name)
{
    const juce::String kept = orvaneFilterPatchName(name).trim();
    orvaneStoreName(slot.name, sizeof slot.name, sizeof slot.name - 1, kept);
}

void applyTuningToSlot(OrvaneUserTuning& slot, const juce::String& name, const TuningDefinition& definition)
{
    storeTuningName(slot, name);
    const TuningTable t = computeTuningTable(definition);
    std::memcpy(slot.semitones, t.semitones, sizeof slot.semitones);
    std::memcpy(slot.fractions, t.fractions, sizeof slot.fractions);
}
