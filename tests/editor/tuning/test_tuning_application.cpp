// Turning tuning definitions into slot tables, and slot names.
#include "editor/tuning/OPETuningDefinition.h"
#include "tuning_pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
TuningDefinition equalDivisions(uint32_t n)
{
    TuningDefinition d;
    d.kind = TuningKind::EqualDivisions;
    d.divisions = n;
    return d;
}

TuningDefinition scaleOf(std::initializer_list<TuningEntry> tones)
{
    TuningDefinition d;
    d.kind = TuningKind::Scale;
    for (const TuningEntry& e : tones)
        d.entries[d.toneCount++] = e;
    return d;
}

bool isIdentity(const TuningTable& t)
{
    for (int n = 0; n < 128; ++n)
        if (t.semitones[n] != n || t.fractions[n] != 0)
            return false;
    return true;
}

std::string nameOf(const OrvaneUserTuning& slot)
{
    return std::string(reinterpret_cast<const char*>(slot.name), strnlen(reinterpret_cast<const char*>(slot.name), 16));
}
} // namespace

TEST(TuningTable, IdentityAndEqualTemperament)
{
    TuningDefinition d;
    EXPECT_TRUE(isIdentity(computeTuningTable(d)));
    d.kind = static_cast<TuningKind>(9); // an unknown kind gives the identity too
    EXPECT_TRUE(isIdentity(computeTuningTable(d)));

    // A4 = 440 Hz through the reference-tone path is the identity: the reference term is exactly 0.
    d.kind = TuningKind::EqualTemperament;
    EXPECT_TRUE(isIdentity(computeTuningTable(d)));

    d.referenceFrequency = 432000;
    const TuningTable t432 = computeTuningTable(d);
    EXPECT_EQ(t432.semitones[69], 68);
    EXPECT_EQ(t432.fractions[69], 11179);
    EXPECT_EQ(t432.semitones[60], 59);
    EXPECT_EQ(t432.fractions[60], 11179);
    EXPECT_NEAR(pitchOf(t432, 69), 69 - 0.3176, 1e-4);

    // The reference note moves the whole table: note 60 at 440 Hz puts note 69 nine semitones up.
    d.referenceFrequency = 440000;
    d.referenceNote = 60;
    const TuningTable t60 = computeTuningTable(d);
    EXPECT_EQ(t60.semitones[60], 69);
    EXPECT_EQ(t60.semitones[69], 78);
    EXPECT_EQ(t60.semitones[127], 127); // held at the top
    EXPECT_EQ(t60.semitones[0], 9);

    // The highest typed frequency, 15999 Hz, and a frequency of 0 stay inside 0..127.
    for (const uint32_t f : {15999000u, 0u, 1000u})
    {
        d.referenceFrequency = f;
        d.referenceNote = 69;
        const TuningTable t = computeTuningTable(d);
        for (int n = 0; n < 128; ++n)
        {
            ASSERT_LE(t.semitones[n], 127);
            ASSERT_LT(t.fractions[n], 16384);
        }
    }
}

TEST(TuningTable, EqualDivisions)
{
    const TuningTable t19 = computeTuningTable(equalDivisions(19));
    EXPECT_EQ(t19.semitones[69], 69);
    EXPECT_EQ(t19.fractions[69], 0);
    EXPECT_NEAR(pitchOf(t19, 70) - pitchOf(t19, 69), 12.0 / 19.0, 1e-3);

    // 53 divisions reach neither bound.
    const TuningTable t53 = computeTuningTable(equalDivisions(53));
    EXPECT_NEAR(pitchOf(t53, 0), 53.4, 0.05);
    EXPECT_NEAR(pitchOf(t53, 127), 82.1, 0.05);

    // 5 divisions: 2.4 semitones apart, note 69 at 440 Hz, held at both ends.
    const TuningTable t5 = computeTuningTable(equalDivisions(5));
    EXPECT_EQ(t5.semitones[69], 69);
    EXPECT_EQ(t5.fractions[69], 0);
    EXPECT_NEAR(pitchOf(t5, 70) - pitchOf(t5, 69), 2.4, 1e-3);
    for (int n = 0; n < 128; ++n)
    {
        SCOPED_TRACE(n);
        if (n >= 94)
        {
            EXPECT_EQ(t5.semitones[n], 127);
            EXPECT_EQ(t5.fractions[n], 0);
        }
        if (n <= 40)
        {
            EXPECT_EQ(t5.semitones[n], 0);
            EXPECT_EQ(t5.fractions[n], 0);
        }
    }

    const TuningTable t0 = computeTuningTable(equalDivisions(0));
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(t0.semitones[n] + t0.fractions[n], 0);
    // 12 divisions are the identity within a unit of the fraction (the table is built in float).
    const TuningTable t12 = computeTuningTable(equalDivisions(12));
    for (int n = 0; n < 128; ++n)
        ASSERT_NEAR(pitchOf(t12, n), n, 2.0 / 16384);
}

TEST(TuningTable, ScaleRecordsWalkFromTheReferenceNote)
{
    // A just major scale: degree 0 on note 60, 440 Hz on note 69.
    const TuningDefinition yaman = scaleOf({tuningRatio(9, 8), tuningRatio(5, 4), tuningRatio(45, 32), tuningRatio(3, 2),
                                            tuningRatio(27, 16), tuningRatio(15, 8), tuningRatio(2, 1)});
    const TuningTable t = computeTuningTable(yaman);
    EXPECT_EQ(t.semitones[69], 69);
    EXPECT_EQ(t.fractions[69], 0); // note 69 is degree 2 (5/4) and sounds at 440 Hz
    // Note 67 is degree 0 seven keys above note 60, one period up; note 69 two degrees above it.
    const double degree0 = 69 - 12 * std::log2(5.0 / 4.0);
    EXPECT_NEAR(pitchOf(t, 67), degree0, 1e-3);
    EXPECT_NEAR(pitchOf(t, 60), degree0 - 12, 1e-3);
    EXPECT_NEAR(pitchOf(t, 74), degree0 + 12, 1e-3);
    EXPECT_NEAR(pitchOf(t, 62) - pitchOf(t, 61), 12 * std::log2((5.0 / 4) / (9.0 / 8)), 1e-3);

    // A scale of 11 tones repeats every 11 keys; a pitch entry is in 1/16384 semitone.
    const TuningDefinition eleven = scaleOf({tuningRatio(25, 24), tuningRatio(9, 8), tuningRatio(32, 27), tuningRatio(5, 4),
                                             tuningRatio(4, 3), tuningRatio(3, 2), tuningRatio(25, 16), tuningRatio(5, 3),
                                             tuningRatio(16, 9), tuningRatio(15, 8), tuningRatio(2, 1)});
    const TuningTable t11 = computeTuningTable(eleven);
    for (int n = 20; n + 11 < 110; ++n)
        ASSERT_NEAR(pitchOf(t11, n + 11) - pitchOf(t11, n), 12.0, 1e-3) << n;

    // One tone: the only step is the period. A zero numerator or denominator is pitch 0.
    const TuningTable one = computeTuningTable(scaleOf({tuningPitch(3 * 16384)}));
    EXPECT_NEAR(pitchOf(one, 70) - pitchOf(one, 69), 3.0, 1e-3);
    const TuningTable zeros = computeTuningTable(scaleOf({tuningRatio(0, 5), tuningRatio(7, 0), tuningRatio(2, 1)}));
    EXPECT_NEAR(pitchOf(zeros, 61), pitchOf(zeros, 60), 1e-3);
    EXPECT_NEAR(pitchOf(zeros, 62), pitchOf(zeros, 60), 1e-3);
    EXPECT_NEAR(pitchOf(zeros, 63), pitchOf(zeros, 60) + 12, 1e-3);

    // No tones gives zeros; a count beyond the 47 entries reads no further than them.
    TuningDefinition none = scaleOf({});
    const TuningTable empty = computeTuningTable(none);
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(empty.semitones[n] + empty.fractions[n], 0);
    TuningDefinition overlong = scaleOf({});
    for (int k = 0; k < TUNING_MAX_TONES; ++k)
        overlong.entries[k] = tuningPitch((k + 1) * 16384);
    overlong.toneCount = 1000;
    const TuningTable forty7 = computeTuningTable(overlong);
    EXPECT_NEAR(pitchOf(forty7, 70) - pitchOf(forty7, 69), 1.0, 1e-3);
}

TEST(TuningSlot, NamesKeepThePatchCharactersAndFitTheField)
{
    struct Case
    {
        const char* name;
        const char* stored; // bytes
    };
    const Case cases[] = {
        {"  Werckmeister  ", "Werckmeister"},
        {"Caf\xC3\xA9 Tuning", "Caf Tuning"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"A4=432Hz", "A4=432Hz"},
        {"Deg\xC2\xB0" "ABCDEFGHIJKLMN", "Deg\xB0" "ABCDEFGHIJK"}, // the degree sign is one whole byte
        {"", ""},
        {"\xE2\x99\xAA\xE2\x99\xAA", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OrvaneUserTuning slot;
        std::memset(&slot, 0x5A, sizeof slot);
        applyTuningToSlot(slot, juce::String::fromUTF8(c.name), TuningDefinition{});
        EXPECT_EQ(nameOf(slot), c.stored);
        EXPECT_EQ(slot.name[15], 0);
        EXPECT_TRUE(slot.semitones[5] == 5 && slot.fractions[5] == 0);
    }
}

TEST(TuningSlot, ReferenceToneDialogValues)
{
    struct Case
    {
        const char* typed;
        uint32_t milliHertz; // 0: refused
        const char* name;
    };
    const Case cases[] = {
        {"440", 440000, "A4=440Hz"},  {"0440", 440000, "A4=440Hz"}, {"432", 432000, "A4=432Hz"},
        {"15999", 15999000, "A4=15999Hz"}, {"1", 1000, "A4=1Hz"},   {"16000", 0, ""},
        {"0", 0, ""},                 {"", 0, ""},                   {"99999", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        const OPEReferenceTone r = referenceToneTuning(c.typed);
        ASSERT_EQ(r.definition.has_value(), c.milliHertz != 0);
        if (!r.definition)
        {
            ASSERT_TRUE(r.alert.has_value());
            EXPECT_EQ(r.alert->title, "Invalid Frequency");
            continue;
        }
        EXPECT_EQ(r.definition->kind, TuningKind::EqualTemperament);
        EXPECT_EQ(r.definition->referenceFrequency, c.milliHertz);
        EXPECT_EQ(r.definition->referenceNote, 69);
        EXPECT_EQ(r.name, c.name);
    }
    // 440 Hz fills the slot with the identity table.
    EXPECT_TRUE(isIdentity(computeTuningTable(*referenceToneTuning("440").definition)));
}

TEST(TuningSlot, MenuLabels)
{
    OrvaneUserTuning slot{};
    EXPECT_EQ(tuningSlotMenuLabel(1, slot, false), "TUN2");
    storeTuningName(slot, "Pythagorean");
    EXPECT_EQ(tuningSlotMenuLabel(3, slot, true), "TUN4 Pythagorean (global)");
    EXPECT_EQ(tuningSlotMenuLabel(7, slot, false), "TUN8 Pythagorean");
    storeTuningName(slot, juce::String::fromUTF8("10\xC2\xB0 tilt"));
    EXPECT_EQ(tuningSlotMenuLabel(0, slot, false), juce::String::fromUTF8("TUN1 10\xC2\xB0 tilt"));
}
