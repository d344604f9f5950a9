// The tone lists of the named tunings. A ratio is R(n, d); a bare number is a
// pitch above degree 0 in 1/16384 semitone (16384 is one equal-tempered
// semitone). Each list runs from degree 1 to the period.
#include "editor/tuning/OPENamedTunings.h"

namespace
{
// R packs the numerator and denominator through tuningRatio, so each must fit in 16 bits;
// entryPitch later turns R(3, 2) into 12 log2(1.5), about 7.02 semitones above degree 0.
constexpr TuningEntry R(uint16_t n, uint16_t d) { return tuningRatio(n, d); }
// C stores a pitch as it stands: C(16384) is one semitone, and C(19660) is 19660 / 16384, about
// 1.2 semitones above degree 0.
constexpr TuningEntry C(int32_t units) { return tuningPitch(units); }

// --- Non-Western --------------------------------------------------------------------------------
constexpr TuningEntry pelog[] = {C(19660), C(44236), C(88473), C(109772), C(128614), C(155648), C(199065)};
// Seven entries make seven degrees per period; the closing R(2, 1), 12 semitones, is the period,
// so degree 0 returns seven keys above the root.
constexpr TuningEntry ragaBageshri[] = {R(10, 9), R(32, 27), R(4, 3), R(3, 2), R(5, 3), R(16, 9), R(2, 1)};
// Eight entries here, so this record repeats every eight keys, one key later than the other ragas.
constexpr TuningEntry ragaBhairavi[] = {R(16, 15), R(9, 8), R(6, 5), R(27, 20), R(3, 2), R(8, 5), R(9, 5), R(2, 1)};
constexpr TuningEntry ragaKafi[] = {R(9, 8), R(32, 27), R(4, 3), R(3, 2), R(5, 3), R(16, 9), R(2, 1)};
constexpr TuningEntry ragaTodi[] = {R(256, 243), R(32, 27), R(45, 32), R(3, 2), R(128, 81), R(15, 8), R(2, 1)};
constexpr TuningEntry ragaYaman[] = {R(9, 8), R(5, 4), R(45, 32), R(3, 2), R(27, 16), R(15, 8), R(2, 1)};
// Twenty-two degrees to the octave, so the 2/1 lands 22 keys above the root; scaleTable steps by
// the differences of neighbouring entries, so each list climbs from its smallest tone to the
// period.
constexpr TuningEntry shruti22[] = {R(256, 243), R(16, 15), R(10, 9),  R(9, 8),   R(32, 27),  R(6, 5),
                                    R(5, 4),     R(81, 64), R(4, 3),   R(27, 20), R(45, 32),  R(729, 512),
                                    R(3, 2),     R(128, 81), R(8, 5),  R(5, 3),   R(27, 16),  R(16, 9),
                                    R(9, 5),     R(15, 8),  R(243, 128), R(2, 1)};
// The Japanese hirajoshi pentatonic in just intonation: the koto tuning
// C D Eb G Ab (1/1 9/8 6/5 3/2 8/5), five tones to the octave.
constexpr TuningEntry hirajoshi[] = {R(9, 8), R(6, 5), R(3, 2), R(8, 5), R(2, 1)};

// --- Well temperaments --------------------------------------------------------------------------
constexpr TuningEntry bachKellner[] = {C(14794),  C(31883),  C(48201),  C(63750),  C(81608),  C(96387),
                                       C(114245), C(129794), C(146112), C(163201), C(178765), R(2, 1)};
// Ratios and pitches may be mixed in one list because entryPitch converts each on its own:
// C(31490), about 1.922 semitones, sits between 256/243 (about 0.90) and 32/27 (about 2.94).
constexpr TuningEntry werckmeister3[] = {R(256, 243), C(31490),  R(32, 27),   R(783, 625),   R(4, 3),  R(1024, 729),
                                         C(114049),   R(128, 81), R(1044, 625), R(16, 9), R(2349, 1250), R(2, 1)};
constexpr TuningEntry kirnberger3[] = {R(256, 243), C(31653),   R(32, 27), R(5, 4),  R(4, 3),  R(45, 32),
                                       C(114130),   R(128, 81), C(145768), R(16, 9), R(15, 8), R(2, 1)};
// All entries but the period are pitches; C(163840) is exactly 10 semitones, since 163840 = 10 ×
// 16384.
constexpr TuningEntry vallottiYoung[] = {C(15417),  C(32129),  C(48824),  C(64258),  C(82247),  C(97026),
                                         C(114360), C(130433), C(146489), C(163840), C(178618), R(2, 1)};
constexpr TuningEntry neidhardt3[] = {C(15745),  C(32129),  C(48824),  C(64569),  R(4, 3),   C(97665),
                                      C(114360), C(130433), C(146489), C(163512), C(179585), R(2, 1)};

// --- Meantone -----------------------------------------------------------------------------------
constexpr TuningEntry meantone4[] = {C(12451), C(31653), C(50839), R(5, 4),  C(82477),  C(94945),
                                     C(114130), R(25, 16), C(145768), C(164954), C(177422), R(2, 1)};
// Ratios placed among the pitches, R(6, 5) at degree 3, R(25, 18) at degree 6 and R(5, 3) at
// degree 9, give those degrees exact ratio values while the rest stay in 1/16384 units.
constexpr TuningEntry meantone3[] = {C(10403), C(31064), R(6, 5),   C(62111),  C(82771),  R(25, 18),
                                     C(113836), C(124239), R(5, 3), C(165543), C(175947), R(2, 1)};
constexpr TuningEntry meantone5[] = {C(13697),  C(31997),  C(50298),  C(63995),  C(82296), C(95993),
                                     C(114311), C(127991), C(146309), C(164610), R(15, 8), R(2, 1)};
constexpr TuningEntry meantone6[] = {C(14516),  C(32227),  C(49954),  C(64471),  C(82182),  R(45, 32),
                                     C(114425), C(128942), C(146653), C(164380), C(178896), R(2, 1)};
// The largest parts here, 1129 and 810, still fit the 16 bits tuningRatio gives each.
constexpr TuningEntry meantone27[] = {R(25, 24), C(31391),  C(51216),  C(62783),  C(82608),  R(1129, 810),
                                      C(113999), C(125583), C(145391), C(165216), C(176799), R(2, 1)};

// --- Just intonation ----------------------------------------------------------------------------
constexpr TuningEntry pythagorean[] = {R(256, 243), R(9, 8),   R(32, 27), R(81, 64), R(4, 3),      R(1024, 729),
                                       R(3, 2),     R(128, 81), R(27, 16), R(16, 9), R(4096, 2187), R(2, 1)};
// Eleven entries: the 2/1 falls on the 11th key above the root, not the 12th, so this record
// drifts against the keyboard's octaves.
constexpr TuningEntry zarlino[] = {R(25, 24), R(9, 8),   R(32, 27), R(5, 4),  R(4, 3), R(3, 2),
                                   R(25, 16), R(5, 3),   R(16, 9),  R(15, 8), R(2, 1)};
constexpr TuningEntry harmonic[] = {R(17, 16), R(9, 8), R(19, 16), R(5, 4),  R(21, 16), R(11, 8),
                                    R(3, 2),   R(13, 8), R(27, 16), R(7, 4), R(15, 8),  R(2, 1)};
constexpr TuningEntry tritone7[] = {R(16, 15), R(9, 8), R(6, 5), R(5, 4), R(4, 3),  R(7, 5),
                                    R(3, 2),   R(8, 5), R(5, 3), R(9, 5), R(15, 8), R(2, 1)};
constexpr TuningEntry fokker[] = {R(15, 14), R(9, 8),   R(7, 6), R(5, 4), R(4, 3),  R(45, 32),
                                  R(3, 2),   R(45, 28), R(5, 3), R(7, 4), R(15, 8), R(2, 1)};
constexpr TuningEntry superJust[] = {R(17, 16), R(9, 8),  R(6, 5), R(5, 4), R(4, 3),  R(11, 8),
                                     R(3, 2),   R(13, 8), R(5, 3), R(7, 4), R(15, 8), R(2, 1)};
constexpr TuningEntry centaur[] = {R(21, 20), R(9, 8),  R(7, 6), R(5, 4), R(4, 3),  R(7, 5),
                                   R(3, 2),   R(14, 9), R(5, 3), R(7, 4), R(15, 8), R(2, 1)};
// The first tone keeps the Centaur's 21/20 (about 84 cents), so the two scales
// differ only at the degree where this one takes 11/8 for 7/5.
constexpr TuningEntry centaura[] = {R(21, 20), R(9, 8),  R(7, 6), R(5, 4), R(4, 3),  R(11, 8),
                                    R(3, 2),   R(14, 9), R(5, 3), R(7, 4), R(15, 8), R(2, 1)};
constexpr TuningEntry centauraSubharmonic[] = {R(15, 14), R(10, 9),  R(40, 33), R(5, 4),   R(4, 3),  R(10, 7),
                                               R(3, 2),   R(45, 28), R(5, 3),   R(20, 11), R(15, 8), R(2, 1)};
// Sixteen degrees, so the 2/1 repeats every 16 keys: note 76 plays degree 0 an octave above note
// 60.
constexpr TuningEntry naturalHarmonic16[] = {R(17, 16), R(9, 8),   R(19, 16), R(5, 4),  R(21, 16), R(11, 8),
                                             R(23, 16), R(3, 2),   R(25, 16), R(13, 8), R(27, 16), R(7, 4),
                                             R(29, 16), R(15, 8),  R(31, 16), R(2, 1)};

// --- Non-octave ---------------------------------------------------------------------------------
constexpr TuningEntry alpha[] = {C(12779), C(25559), C(38338),  C(51118), C(63897),
                                 C(76677), C(89456), C(102236), C(115015)};
// The period is not 2/1: the last entry, C(114982), about 7.02 semitones, is where degree 0
// returns, 11 keys up, after steps of about 10453 units (0.638 semitone).
constexpr TuningEntry beta[] = {C(10452), C(20905), C(31358), C(41811), C(52264), C(62717),
                                C(73170), C(83623), C(94076), C(104529), C(114982)};
// Thirteen equal steps of about 23970 units (1.463 semitones) up to a 3/1 period, 12 log2(3),
// about 19.02 semitones.
constexpr TuningEntry bohlenPierceEqual[] = {C(23970),  C(47940),  C(71911),  C(95881),  C(119852), C(143822), C(167793),
                                             C(191763), C(215734), C(239704), C(263675), C(287645), R(3, 1)};
// The same 3/1 period and 13 degrees as the equal version, given as ratios.
constexpr TuningEntry bohlenPierceJust[] = {R(27, 25), R(25, 21), R(9, 7),  R(7, 5),  R(75, 49), R(5, 3), R(9, 5),
                                            R(49, 25), R(15, 7),  R(7, 3),  R(63, 25), R(25, 9), R(3, 1)};

// N is taken from the array, so toneCount always equals the list's length; the static_assert
// rejects, at compile time, an empty list or one longer than the 47 entries a TuningDefinition
// holds.
template <size_t N>
constexpr OPENamedTuning scale(const char* section, const char* item, const char* slot, const TuningEntry (&tones)[N])
{
    static_assert(N >= 1 && N <= TUNING_MAX_TONES);
    return {section, item, slot, static_cast<uint32_t>(N), tones, 0};
}

// A division count is marked by toneCount 0 and a null tone list, the case namedTuningDefinition
// sends to EqualDivisions; every such entry falls under the last section.
constexpr OPENamedTuning divisions(const char* item, const char* slot, uint32_t n)
{
    return {"Equal Temperament", item, slot, 0, nullptr, n};
}

// Each section name is written once here, so the entries and the header list below use the same
// text.
constexpr const char* nonWestern = "Non-Western";
constexpr const char* well = "Well Temperament";
constexpr const char* meantone = "Meantone";
constexpr const char* just = "Just Intonation";
constexpr const char* nonOctave = "Non-Octave";
} // namespace

// The headers follow the order of the entries in opeNamedTunings: eight Non-Western, five Well
// Temperament, five Meantone, ten Just Intonation, four Non-Octave and six Equal Temperament, 38
// in all.
const char* const opeNamedTuningSections[OPE_NAMED_TUNING_SECTION_COUNT] = {
    nonWestern, well, meantone, just, nonOctave, "Equal Temperament"};

// The size is fixed by OPE_NAMED_TUNING_COUNT: extra initializers fail to compile, and missing
// ones would leave zeroed entries with null names. Every slot name is at most 15 characters, the
// most storeTuningName keeps, so the length limit cuts none of them.
const OPENamedTuning opeNamedTunings[OPE_NAMED_TUNING_COUNT] = {
    scale(nonWestern, "Pelog", "Pelog", pelog),
    scale(nonWestern, "Raga Bageshri", "Raga Bageshri", ragaBageshri),
    scale(nonWestern, "Raga Bhairavi", "Raga Bhairavi", ragaBhairavi),
    scale(nonWestern, "Raga Kafi", "Raga Kafi", ragaKafi),
    scale(nonWestern, "Raga Todi", "Raga Todi", ragaTodi),
    scale(nonWestern, "Raga Yaman", "Raga Yaman", ragaYaman),
    scale(nonWestern, "22 Shruti", "22 Shruti", shruti22),
    scale(nonWestern, "Hirajoshi", "Hirajoshi", hirajoshi),
    scale(well, "Bach-Kellner", "Bach-Kellner", bachKellner),
    scale(well, "Werckmeister III", "WerckmeisterIII", werckmeister3),
    scale(well, "Kirnberger III", "Kirnberger III", kirnberger3),
    scale(well, "Vallotti/Young", "Vallotti/Young", vallottiYoung),
    scale(well, "Neidhardt III", "Neidhardt III", neidhardt3),
    scale(meantone, "1/4 comma", "Meantone 1/4c", meantone4),
    scale(meantone, "1/3 comma (Salinas)", "Meantone 1/3c", meantone3),
    scale(meantone, "1/5 comma (Verheijen)", "Meantone 1/5c", meantone5),
    scale(meantone, "1/6 comma (tritonic)", "Meantone 1/6c", meantone6),
    scale(meantone, "2/7 comma (Zarlino)", "Meantone 2/7c", meantone27),
    scale(just, "Pythagorean", "Pythagorean", pythagorean),
    scale(just, "Zarlino", "Zarlino", zarlino),
    scale(just, "Harmonic scale", "Harmonic scale", harmonic),
    scale(just, "7-limit tritone", "7-limit tritone", tritone7),
    scale(just, "Fokker", "Fokker", fokker),
    scale(just, "SuperJust", "SuperJust", superJust),
    scale(just, "Centaur", "Centaur", centaur),
    scale(just, "Centaura", "Centaura", centaura),
    scale(just, "Centaura subh.", "Centaura subh.", centauraSubharmonic),
    scale(just, "Natural Harm. 16", "NaturalHarm.16", naturalHarmonic16),
    scale(nonOctave, "Alpha scale", "Alpha scale", alpha),
    scale(nonOctave, "Beta scale", "Beta scale", beta),
    scale(nonOctave, "Bohlen-Pierce equal", "BohlenPierceEql", bohlenPierceEqual),
    scale(nonOctave, "Bohlen-Pierce just", "Bohln-Prc.Just", bohlenPierceJust),
    divisions("Pentatonic (5edo)", "Pentatonic", 5),
    divisions("Whole-tone (6edo)", "Whole-tone", 6),
    divisions("Heptatonic (7edo)", "Heptatonic", 7),
    divisions("19edo", "19edo", 19),
    divisions("31edo", "31edo", 31),
    divisions("53edo", "53edo", 53),
};

TuningDefinition namedTuningDefinition(const OPENamedTuning& tuning)
{
    TuningDefinition d;
    // 440000 is in millihertz, so semitonesFrom440 gives 0 and note 69 plays at 440 Hz.
    d.referenceFrequency = 440000;
    d.referenceNote = 69;
    d.rootNote = 60;
    // Both fields are checked, so an entry made by divisions(), with 0 and nullptr, takes the else
    // branch.
    if (tuning.toneCount > 0 && tuning.tones != nullptr)
    {
        d.kind = TuningKind::Scale;
        d.toneCount = tuning.toneCount;
        // scale() already keeps toneCount within 47; the second bound keeps a hand-built entry
        // from writing past entries.
        for (uint32_t k = 0; k < tuning.toneCount && k < TUNING_MAX_TONES; ++k)
            d.entries[k] = tuning.tones[k];
    }
    else
    {
        // For 19edo each step is 12 / 19, about 0.632 semitone.
        d.kind = TuningKind::EqualDivisions;
        d.divisions = tuning.divisions;
    }
    return d;
}
