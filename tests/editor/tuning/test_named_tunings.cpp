// The 38 named tunings: the menu's rows, and the tones checked against what
// each tuning is (its period, its shape, the published values it follows).
#include "editor/tuning/OPENamedTunings.h"
#include "tuning_pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
double centsOf(const TuningEntry& e)
{
    if (e.isRatio == 0)
        return e.value * 100.0 / 16384.0;
    const uint32_t packed = static_cast<uint32_t>(e.value);
    return 1200.0 * std::log2(double(packed & 0xFFFF) / double(packed >> 16));
}

const OPENamedTuning& namedTuning(const std::string& item)
{
    for (const OPENamedTuning& t : opeNamedTunings)
        if (item == t.menuItem)
            return t;
    throw std::runtime_error("no tuning " + item);
}
} // namespace

TEST(NamedTunings, MenuRowsInOrder)
{
    struct Row
    {
        const char* section;
        const char* item;
        const char* slot;
        uint32_t tones; // or divisions
    };
    const Row rows[] = {
        {"Non-Western", "Pelog", "Pelog", 7},
        {"Non-Western", "Raga Bageshri", "Raga Bageshri", 7},
        {"Non-Western", "Raga Bhairavi", "Raga Bhairavi", 8},
        {"Non-Western", "Raga Kafi", "Raga Kafi", 7},
        {"Non-Western", "Raga Todi", "Raga Todi", 7},
        {"Non-Western", "Raga Yaman", "Raga Yaman", 7},
        {"Non-Western", "22 Shruti", "22 Shruti", 22},
        {"Non-Western", "Hirajoshi", "Hirajoshi", 5},
        {"Well Temperament", "Bach-Kellner", "Bach-Kellner", 12},
        {"Well Temperament", "Werckmeister III", "WerckmeisterIII", 12},
        {"Well Temperament", "Kirnberger III", "Kirnberger III", 12},
        {"Well Temperament", "Vallotti/Young", "Vallotti/Young", 12},
        {"Well Temperament", "Neidhardt III", "Neidhardt III", 12},
        {"Meantone", "1/4 comma", "Meantone 1/4c", 12},
        {"Meantone", "1/3 comma (Salinas)", "Meantone 1/3c", 12},
        {"Meantone", "1/5 comma (Verheijen)", "Meantone 1/5c", 12},
        {"Meantone", "1/6 comma (tritonic)", "Meantone 1/6c", 12},
        {"Meantone", "2/7 comma (Zarlino)", "Meantone 2/7c", 12},
        {"Just Intonation", "Pythagorean", "Pythagorean", 12},
        {"Just Intonation", "Zarlino", "Zarlino", 11},
        {"Just Intonation", "Harmonic scale", "Harmonic scale", 12},
        {"Just Intonation", "7-limit tritone", "7-limit tritone", 12},
        {"Just Intonation", "Fokker", "Fokker", 12},
        {"Just Intonation", "SuperJust", "SuperJust", 12},
        {"Just Intonation", "Centaur", "Centaur", 12},
        {"Just Intonation", "Centaura", "Centaura", 12},
        {"Just Intonation", "Centaura subh.", "Centaura subh.", 12},
        {"Just Intonation", "Natural Harm. 16", "NaturalHarm.16", 16},
        {"Non-Octave", "Alpha scale", "Alpha scale", 9},
        {"Non-Octave", "Beta scale", "Beta scale", 11},
        {"Non-Octave", "Bohlen-Pierce equal", "BohlenPierceEql", 13},
        {"Non-Octave", "Bohlen-Pierce just", "Bohln-Prc.Just", 13},
        {"Equal Temperament", "Pentatonic (5edo)", "Pentatonic", 5},
        {"Equal Temperament", "Whole-tone (6edo)", "Whole-tone", 6},
        {"Equal Temperament", "Heptatonic (7edo)", "Heptatonic", 7},
        {"Equal Temperament", "19edo", "19edo", 19},
        {"Equal Temperament", "31edo", "31edo", 31},
        {"Equal Temperament", "53edo", "53edo", 53},
    };
    static_assert(std::size(rows) == OPE_NAMED_TUNING_COUNT);
    std::string lastSection;
    size_t sectionIndex = 0;
    for (size_t i = 0; i < OPE_NAMED_TUNING_COUNT; ++i)
    {
        const OPENamedTuning& t = opeNamedTunings[i];
        SCOPED_TRACE(t.menuItem);
        EXPECT_STREQ(t.section, rows[i].section);
        EXPECT_STREQ(t.menuItem, rows[i].item);
        EXPECT_STREQ(t.slotName, rows[i].slot);
        EXPECT_LE(std::strlen(t.slotName), 15u);
        const bool divisions = std::string(t.section) == "Equal Temperament";
        EXPECT_EQ(divisions ? t.divisions : t.toneCount, rows[i].tones);
        if (lastSection != t.section)
        {
            ASSERT_LT(sectionIndex, OPE_NAMED_TUNING_SECTION_COUNT);
            EXPECT_STREQ(opeNamedTuningSections[sectionIndex++], t.section);
            lastSection = t.section;
        }
        const TuningDefinition d = namedTuningDefinition(t);
        EXPECT_EQ(d.kind, divisions ? TuningKind::EqualDivisions : TuningKind::Scale);
        EXPECT_EQ(d.referenceFrequency, 440000u);
        EXPECT_EQ(d.referenceNote, 69);
        EXPECT_EQ(d.rootNote, 60);
        // Every named tuning keeps A4 at 440 Hz (the divisions, built in float eight notes at a
        // time, within a unit of the fraction).
        const TuningTable table = computeTuningTable(d);
        EXPECT_NEAR(pitchOf(table, 69), 69.0, 1.0 / 16384);
    }
    EXPECT_EQ(sectionIndex, OPE_NAMED_TUNING_SECTION_COUNT);
}

TEST(NamedTunings, TonesRiseToTheirPeriod)
{
    for (const OPENamedTuning& t : opeNamedTunings)
    {
        if (t.toneCount == 0)
            continue;
        SCOPED_TRACE(t.menuItem);
        const std::string section = t.section;
        double previous = 0.0;
        for (uint32_t k = 0; k < t.toneCount; ++k)
        {
            const double c = centsOf(t.tones[k]);
            EXPECT_GT(c, previous + 10.0) << "tone " << k + 1;
            previous = c;
        }
        const TuningEntry& last = t.tones[t.toneCount - 1];
        if (section == "Non-Octave")
            continue;
        // The octave, 2/1; the gamelan's pelog repeats at a slightly stretched one.
        if (last.isRatio != 0)
        {
            EXPECT_EQ(last.value, tuningRatio(2, 1).value);
        }
        else
        {
            EXPECT_NEAR(centsOf(last), 1200.0, 15.0);
        }
        // The twelve-tone scales stay near the equal-tempered degrees (a digit lost or swapped
        // in a tone would show here).
        for (uint32_t k = 0; t.toneCount == 12 && k < 12; ++k)
            EXPECT_NEAR(centsOf(t.tones[k]), 100.0 * (k + 1), 60.0) << "tone " << k + 1;
    }
}

TEST(NamedTunings, PublishedTemperaments)
{
    // The fifth (degree 7) of each meantone: 1/n syntonic comma narrower than 3/2.
    const double comma = 1200 * std::log2(81.0 / 80.0), fifth = 1200 * std::log2(1.5);
    const struct
    {
        const char* item;
        double part;
    } meantones[] = {{"1/4 comma", 1 / 4.0}, {"1/3 comma (Salinas)", 1 / 3.0}, {"1/5 comma (Verheijen)", 1 / 5.0},
                     {"1/6 comma (tritonic)", 1 / 6.0}, {"2/7 comma (Zarlino)", 2 / 7.0}};
    for (const auto& m : meantones)
        EXPECT_NEAR(centsOf(namedTuning(m.item).tones[6]), fifth - m.part * comma, 0.1) << m.item;

    // Non-octave scales: equal steps of the Alpha, Beta and equal Bohlen-Pierce scales, periods.
    struct Period
    {
        const char* item;
        double step;   // cents of one step, 0 when unequal
        double period; // cents
    };
    const Period periods[] = {
        {"Alpha scale", 78.0, 9 * 78.0},
        {"Beta scale", 63.8, 11 * 63.8},
        {"Bohlen-Pierce equal", 1200 * std::log2(3.0) / 13, 1200 * std::log2(3.0)},
        {"Bohlen-Pierce just", 0, 1200 * std::log2(3.0)},
    };
    for (const Period& p : periods)
    {
        const OPENamedTuning& t = namedTuning(p.item);
        EXPECT_NEAR(centsOf(t.tones[t.toneCount - 1]), p.period, 0.5) << p.item;
        for (uint32_t k = 1; p.step > 0 && k < t.toneCount; ++k)
            EXPECT_NEAR(centsOf(t.tones[k]) - centsOf(t.tones[k - 1]), p.step, 0.2) << p.item << " " << k;
    }

    // Pythagorean: every tone a ratio of powers of 2 and 3.
    for (uint32_t k = 0; k < 12; ++k)
    {
        uint32_t packed = static_cast<uint32_t>(namedTuning("Pythagorean").tones[k].value);
        for (uint32_t v : {packed & 0xFFFF, packed >> 16})
        {
            while (v % 2 == 0)
                v /= 2;
            while (v % 3 == 0)
                v /= 3;
            EXPECT_EQ(v, 1u) << "tone " << k + 1;
        }
    }
}

TEST(NamedTunings, ChosenTonesAndTheirTables)
{
    // Hirajoshi: a five-tone just scale with a semitone above the third degree and above the fifth.
    const OPENamedTuning& hira = namedTuning("Hirajoshi");
    ASSERT_EQ(hira.toneCount, 5u);
    const double expected[] = {203.9, 315.6, 702.0, 813.7, 1200.0};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_NEAR(centsOf(hira.tones[k]), expected[k], 0.1);

    // Centaura's first tone lies between 1/1 and its second tone 9/8.
    const OPENamedTuning& centaura = namedTuning("Centaura");
    EXPECT_GT(centsOf(centaura.tones[0]), 0.0);
    EXPECT_LT(centsOf(centaura.tones[0]), centsOf(centaura.tones[1]));

    // Zarlino repeats every 11 keys; Pentatonic spaces the keys 2.4 semitones apart.
    const TuningTable zarlino = computeTuningTable(namedTuningDefinition(namedTuning("Zarlino")));
    EXPECT_NEAR(pitchOf(zarlino, 71) - pitchOf(zarlino, 60), 12.0, 1e-3);
    const TuningTable penta = computeTuningTable(namedTuningDefinition(namedTuning("Pentatonic (5edo)")));
    EXPECT_NEAR(pitchOf(penta, 70) - pitchOf(penta, 69), 2.4, 1e-3);
    // The Bohlen-Pierce scales repeat every 13 keys at the twelfth.
    const TuningTable bp = computeTuningTable(namedTuningDefinition(namedTuning("Bohlen-Pierce just")));
    EXPECT_NEAR(pitchOf(bp, 73) - pitchOf(bp, 60), 12 * std::log2(3.0), 1e-3);
}
