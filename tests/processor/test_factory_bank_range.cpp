// The factory bank as a musician plays it: across the whole keyboard, on the
// drum keys, and with full chords held. Every pitched patch is in tune on
// every note of its range, every drum sounds on the keys a drum map gives it,
// and every polyphonic patch keeps its headroom and its balance for any
// sixteen-note chord, held and released.
//
// Each rule lists the patches that do not keep it yet, as exactly the set
// that fails: a patch mended leaves the list, a patch broken shows.
#include "bank_measures.h"
#include "processor_rig.h"
#include "tests/support/dsp_analysis.h"
#include "tests/support/sweep_sample.h"
#include "tools/bankaudition/bank_phrase.h"

#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace bank_range
{

using bank_phrase::entry_t;
using bank_phrase::segment_t;
using names_t = std::set<std::string>;

struct patch_t
{
    entry_t entry;
    bool polyphonic = false;
};

std::vector<patch_t> designed_patches()
{
    const auto index = bank_phrase::read_index(ORVANE_FACTORY_BANK_INDEX);
    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    EXPECT_EQ(metapatch_load_factory_bank(records.data()), METAPATCH_BANK_PATCHES);
    EXPECT_EQ(index.size(), records.size());
    std::vector<patch_t> patches;
    for (size_t i = 0; i < std::min(index.size(), records.size()); ++i)
        if (!metapatch_is_empty(&records[i]))
            patches.push_back({index[i], records[i].image.bytes[7] == 1});
    return patches;
}

const patch_t* find(const std::vector<patch_t>& patches, const std::string& name)
{
    for (const patch_t& p : patches)
        if (p.entry.name == name)
            return &p;
    ADD_FAILURE() << "no patch named " << name;
    return nullptr;
}

std::string listed(const names_t& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? "(none)" : text;
}

// The patches that broke a rule against those listed as not keeping it yet:
// the two sets must be equal. Under a sample only the patches played count,
// and a listed patch may pass there (its failing notes or chord not taken).
void expect_failing_set(const names_t& failed, const names_t& listed_as_failing, const names_t& played)
{
    names_t expected;
    for (const std::string& n : listed_as_failing)
        if (played.count(n) != 0)
            expected.insert(n);
    names_t mended, broken;
    std::set_difference(expected.begin(), expected.end(), failed.begin(), failed.end(),
                        std::inserter(mended, mended.end()));
    std::set_difference(failed.begin(), failed.end(), expected.begin(), expected.end(),
                        std::inserter(broken, broken.end()));
    EXPECT_TRUE(broken.empty()) << "newly failing: " << listed(broken);
    if (sweep::stride() == 1)
    {
        EXPECT_TRUE(mended.empty()) << "now passing, to be taken off the list: " << listed(mended);
    }
}

// ---- tuning over the range -----------------------------------------------------------------

const char* const pitched_categories[] = {"basses", "leads", "pads",    "keys",      "plucks",
                                          "bells",  "strings", "winds", "percussion"};

// Percussion that plays a pitch from the key; the rest of the category are
// drums, heard on their drum keys instead (below).
const names_t pitched_percussion = {"Timpani", "Steel Drum", "Log Drum"};

// Patches whose partials are not a harmonic series by design (bells, bars,
// plates, struck and ring-modulated metal): their tuning is the place of their
// strongest partial against the key, as designed at middle C (or of the partial
// their design names, below), on every note.
const names_t inharmonic = {
    "Ring Mod Bell", "Struck Metal", "FM Bell",     "Church Bell", "Gamelan",  "Singing Bowl", "Handbells",
    "Glass Bells",   "Octave Bells", "Tubular Bell", "Music Box",   "Celesta",  "Glockenspiel", "Xor Digital Bell",
    "Wire Bell",     "Crotales",     "Echo Bells",  "Frozen Bells", "Kalimba",  "Xylophone",    "Modal Marimba",
    "Vibraphone",    "Timpani",      "Steel Drum",  "Gong",
};

// Inharmonic patches whose design names the partial that carries the note,
// as a ratio to the key, where the strongest at middle C is not it (one of a
// beating pair of partials, which no single peak places, a mode that fades on
// the high keys, or an overtone whose place moves with the note): a handbell's
// hum at the note, a tubular bell's hum an octave under it, a timpani body's
// lowest mode an octave under the key, a singing bowl's hum at the key (its
// overtones louder at the tap), the prime of the frozen bells at the key
// and of the church bell an octave under it (their hum louder at middle C), a
// wire bell's string an octave above it.
const std::map<std::string, double> named_partial = {
    {"Handbells", 1.0},
    {"Tubular Bell", 0.5},
    {"Timpani", 0.5},
    {"Frozen Bells", 1.0},
    {"Church Bell", 0.5},
    {"Wire Bell", 2.0},
    {"Singing Bowl", 1.0},
};

// Pitched patches not yet in tune over their range.
const names_t out_of_tune = {};

constexpr int LOWEST_NOTE = 36;  // C2
constexpr int HIGHEST_NOTE = 84; // C6

// Patches of instruments that do not play all of C2 to C6, each over the
// range its design note states: the notes of it that C2 to C6 holds.
struct range_t
{
    int lowest, highest;
};
const std::map<std::string, range_t> playable_ranges = {
    {"Trumpet", {52, 84}},        // E3
    {"Muted Trumpet", {52, 84}},  // E3
    {"French Horn", {47, 84}},    // B2
    {"Wooden Flute", {48, 84}},   // C3
    {"Reed Clarinet", {50, 84}},  // D3
    {"Alto Sax", {49, 80}},       // C#3 to G#5
    {"Tenor Sax", {52, 76}},      // E3 to E5
    {"Highland Pipes", {60, 84}}, // C4
    {"Solo Violin", {55, 84}},    // G3
    {"Xylophone", {53, 84}},      // F3
    {"Timpani", {50, 84}},        // D3
    {"Church Bell", {48, 84}},    // C3
    {"Bowed Cello", {36, 81}},    // C2 to A5
};
constexpr double NOTE_SECONDS = 0.6;
constexpr double FROM = 0.1; // the strike and the attack left out
constexpr double TUNING_CENTS = 10.0;

// Patches whose level moves faster than the spectrum over the span resolves,
// heard by the period of their waveform instead of by their partials: a
// tremolo as fast as the spacing of a low note's partials splits each into
// sidebands that no single peak places, a fully wet chorus whose moving taps
// beat against each other swings a low note's fundamental in and out within
// the span (its peak leans by most of a bin while the other partials and the
// period sit on the key), a string bowed by noise leans its partials by the
// noise's draw while it builds up over the span (the period, and the peaks
// over a longer span, sit on the key), and a stroke that is over before the
// span starts leaves only the reverb's tail there. A stroke is measured over
// the stroke itself, from the key down.
const names_t heard_by_period = {"Tremolo Strings", "Spiccato", "Wave Map Pad", "Bowed Cello"};
const std::map<std::string, double> stroke_seconds = {{"Spiccato", FROM}};

// How one note sounds: the octave (from the key) whose harmonic series the
// note's partials fit, and the pitch of that fit (octave 99: no series); for an inharmonic patch the
// ratio of the strongest partial to the key and the partials themselves.
struct heard_t
{
    int octave = 99;
    double cents = 0.0;
    double strongest_ratio = 0.0;
    std::vector<bank_measure::peak_t> peaks;
};

// Patches that play over drones: a drone holds the pitch class of the note
// that started the phrase, an octave or two under the key with a fifth, and
// forms a series of its own under the melody's. The note is heard from the
// partials from the key up; the drone is left out.
const names_t over_drones = {"Highland Pipes"};

heard_t hear(const segment_t& s, int note, bool droned = false)
{
    heard_t h;
    h.peaks = bank_measure::peaks(s, FROM, NOTE_SECONDS, -40.0);
    const double key = rig::note_hz(note);
    if (droned)
        std::erase_if(h.peaks, [&](const bank_measure::peak_t& p) { return p.centroid_hz < 0.9 * key; });
    if (h.peaks.empty())
        return h;
    const auto loudest = std::max_element(h.peaks.begin(), h.peaks.end(),
                                          [](const auto& a, const auto& b) { return a.magnitude < b.magnitude; });
    h.strongest_ratio = loudest->hz / key;
    // The pitch heard is the lowest whose series holds most of the power with
    // some of it on the odd multiples: below it only the even ones would
    // sound, and a note an octave high has no odd multiples of its key. A
    // pitch below the key is heard from its own low partials, or from odd
    // multiples holding a good part of all the power wherever they lie (a
    // bright sound whose low partials are weak still repeats at that period):
    // stray lines (a swarm's detuned copies, a crusher's aliases) near its
    // higher odd multiples hold a few percent at most and do not make it.
    for (int octave = -3; octave <= 2; ++octave)
    {
        const bank_measure::harmonic_fit_t fit = bank_measure::harmonic_fit(h.peaks, key * std::exp2(octave));
        const bool odd_heard = octave < 0 ? fit.low_odd >= 0.02 || fit.odd >= 0.25 : fit.odd >= 0.02;
        if (fit.harmonic >= 0.75 && odd_heard)
        {
            h.octave = octave;
            h.cents = fit.cents;
            break;
        }
    }
    return h;
}

// The same from the period of the mid channel over [from, to): the octave of
// the key it lies nearest to, and its pitch against that octave.
heard_t hear_period(const segment_t& s, int note, double from, double to)
{
    heard_t h;
    const std::vector<float> m = bank_measure::mid(s, from, to);
    const double key = rig::note_hz(note);
    const double hz = rig::frequency_autocorrelation(m, key / 2.2, key * 2.2, bank_measure::RATE);
    if (!(hz > 0.0))
        return h;
    const double octaves = std::log2(hz / key);
    h.octave = int(std::lround(octaves));
    h.cents = 1200.0 * (octaves - h.octave);
    return h;
}

// Cents from `ratio` × the key to the nearest peak within 20 dB of the
// strongest.
double nearest_partial_cents(const heard_t& h, int note, double ratio)
{
    double loudest = 0.0;
    for (const auto& p : h.peaks)
        loudest = std::max(loudest, p.magnitude);
    const double target = rig::note_hz(note) * ratio;
    double best = 1e9;
    for (const auto& p : h.peaks)
        if (p.magnitude >= 0.1 * loudest)
        {
            const double c = rig::cents(p.hz, target);
            if (std::fabs(c) < std::fabs(best))
                best = c;
        }
    return best;
}

class FactoryBankTuning : public ::testing::TestWithParam<const char*>
{
};

TEST_P(FactoryBankTuning, EveryPitchedPatchIsInTuneOverItsRange)
{
    prig::ensureJuce();
    const std::string category = GetParam();
    names_t failed, played;
    size_t in_category = 0;
    for (const patch_t& p : designed_patches())
    {
        if (p.entry.category != category ||
            (category == "percussion" && pitched_percussion.count(p.entry.name) == 0))
            continue;
        if (!sweep::take(in_category++))
            continue;
        played.insert(p.entry.name);
        // Every note natively; under a sample, middle C (the inharmonic
        // patches' design) and every stride-th note, from a start that moves
        // with the patch so the sample covers the range.
        const auto range = playable_ranges.find(p.entry.name);
        const range_t r = range != playable_ranges.end() ? range->second : range_t{LOWEST_NOTE, HIGHEST_NOTE};
        std::vector<int> notes;
        for (int n = r.lowest; n <= r.highest; ++n)
            if (n == 60 || sweep::take(size_t(n - r.lowest) + in_category / size_t(sweep::stride())))
                notes.push_back(n);
        const std::vector<segment_t> segments = bank_phrase::hold_each(p.entry, notes, NOTE_SECONDS);
        std::vector<heard_t> heard;
        const bool by_period = heard_by_period.count(p.entry.name) != 0;
        const auto stroke = stroke_seconds.find(p.entry.name);
        const double from = stroke != stroke_seconds.end() ? 0.0 : FROM;
        const double to = stroke != stroke_seconds.end() ? stroke->second : NOTE_SECONDS;
        for (size_t i = 0; i < notes.size(); ++i)
            heard.push_back(by_period ? hear_period(segments[i], notes[i], from, to)
                                      : hear(segments[i], notes[i], over_drones.count(p.entry.name) != 0));
        int off = 0;
        std::string worst;
        double worst_cents = 0.0;
        const auto note_off = [&](int note, double cents, const char* what) {
            ++off;
            if (std::fabs(cents) >= std::fabs(worst_cents))
            {
                worst_cents = cents;
                worst = std::to_string(note) + " " + what;
            }
        };
        if (inharmonic.count(p.entry.name) != 0)
        {
            const size_t middle_c = size_t(std::find(notes.begin(), notes.end(), 60) - notes.begin());
            const auto named = named_partial.find(p.entry.name);
            const double design = named != named_partial.end() ? named->second : heard[middle_c].strongest_ratio;
            for (size_t i = 0; i < notes.size(); ++i)
            {
                const double c = nearest_partial_cents(heard[i], notes[i], design);
                if (!(std::fabs(c) <= TUNING_CENTS))
                    note_off(notes[i], c, "partial");
            }
            std::printf("%-16s inharmonic, %s partial %.3f x the key: %d of %zu notes off (worst %s "
                        "%+.0f cents)\n",
                        p.entry.name.c_str(), named != named_partial.end() ? "named" : "strongest (at C4)", design,
                        off, notes.size(), worst.c_str(), worst_cents);
        }
        else
        {
            // The patch's octave is the one most of its notes sound in.
            std::map<int, int> octaves;
            for (const heard_t& h : heard)
                ++octaves[h.octave];
            const int octave = std::max_element(octaves.begin(), octaves.end(), [](const auto& a, const auto& b) {
                                   return a.second < b.second;
                               })->first;
            for (size_t i = 0; i < notes.size(); ++i)
            {
                if (heard[i].octave == 99 || heard[i].octave != octave)
                    note_off(notes[i], 1200.0 * (heard[i].octave - octave), "octave");
                else if (!(std::fabs(heard[i].cents) <= TUNING_CENTS))
                    note_off(notes[i], heard[i].cents, "");
            }
            std::printf("%-16s octave %+d: %d of %zu notes off (worst %s %+.0f cents)\n", p.entry.name.c_str(),
                        octave, off, notes.size(), worst.c_str(), worst_cents);
        }
        if (off > 0)
            failed.insert(p.entry.name);
    }
    expect_failing_set(failed, out_of_tune, played);
}

INSTANTIATE_TEST_SUITE_P(Bank, FactoryBankTuning, ::testing::ValuesIn(pitched_categories),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- drums on the drum keys ----------------------------------------------------------------

// The keys a drum map gives each instrument, and the frequency above which
// most of its energy lies: a kick is heard above 30 Hz, a hat's hiss above
// 2 kHz.
struct drum_t
{
    const char* name;
    std::vector<int> keys;
    double energy_above_hz;
};

const drum_t drums[] = {
    {"Analog Kick", {35, 36}, 30.0},           {"Crushed Kick", {35, 36}, 30.0},
    {"Noise Snare", {38, 40}, 150.0},          {"Analog Snare", {38, 40}, 150.0},
    {"Rim Shot", {37}, 300.0},                 {"Hand Clap", {39}, 300.0},
    {"Metal Hi-Hat", {42, 44, 46}, 2000.0},    {"Open Hi-Hat", {42, 44, 46}, 2000.0},
    {"Tuned Tom", {41, 43, 45, 47, 48, 50}, 40.0}, {"Zap Tom", {41, 43, 45, 47, 48, 50}, 40.0},
    {"Cowbell", {56}, 300.0},
};

// Drums not yet heard as their instrument on their keys.
const names_t off_the_drum_keys = {};

constexpr double DRUM_SECONDS = 0.5;
constexpr double AUDIBLE_DB = -24.0; // peak

double energy_share_above(const segment_t& s, double hz)
{
    const std::vector<double> m = bank_measure::spectrum(s, 0.0, DRUM_SECONDS);
    double above = 0.0, total = 0.0;
    for (size_t k = 1; k < m.size(); ++k)
    {
        total += m[k] * m[k];
        above += bank_measure::bin_hz(m, double(k)) >= hz ? m[k] * m[k] : 0.0;
    }
    return total > 0.0 ? above / total : 0.0;
}

TEST(FactoryBankDrums, EveryDrumSoundsOnItsDrumKeys)
{
    prig::ensureJuce();
    const auto patches = designed_patches();
    names_t failed, played;
    for (size_t index = 0; index < std::size(drums); ++index)
    {
        if (!sweep::take(index))
            continue;
        const drum_t& d = drums[index];
        const patch_t* p = find(patches, d.name);
        if (p == nullptr)
            continue;
        played.insert(d.name);
        const std::vector<segment_t> hits = bank_phrase::hold_each(p->entry, d.keys, DRUM_SECONDS);
        bool heard = true;
        std::printf("%-14s", d.name);
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const double peak = bank_phrase::decibels(hits[i].peak());
            const double share = energy_share_above(hits[i], d.energy_above_hz);
            std::printf("  key %d: %.1f dBFS, %.0f%% above %.0f Hz", d.keys[i], peak, 100.0 * share,
                        d.energy_above_hz);
            heard = heard && peak >= AUDIBLE_DB && share >= 0.5;
        }
        std::printf("\n");
        if (!heard)
            failed.insert(d.name);
    }
    expect_failing_set(failed, off_the_drum_keys, played);
}

// ---- headroom for any chord ----------------------------------------------------------------

const char* const chord_categories[] = {"basses", "leads",   "pads",  "keys",       "plucks",    "bells",
                                        "strings", "winds",  "percussion", "sequences", "textures"};

constexpr double CEILING_DB = -0.5;
constexpr double DC_RATIO = 0.05;
constexpr double CHORD_TAIL = 8.0; // seconds of release followed at most

// Polyphonic patches whose sixteen-note chords clip or carry DC.
const names_t without_headroom = {};

class FactoryBankChords : public ::testing::TestWithParam<const char*>
{
};

TEST_P(FactoryBankChords, EveryPolyphonicPatchKeepsHeadroomForAnyChord)
{
    prig::ensureJuce();
    const std::string category = GetParam();
    names_t failed, played;
    size_t in_category = 0;
    for (const patch_t& p : designed_patches())
    {
        if (p.entry.category != category || !p.polyphonic)
            continue;
        if (!sweep::take(in_category++))
            continue;
        played.insert(p.entry.name);
        bool kept = true;
        std::printf("%-16s", p.entry.name.c_str());
        const std::vector<int>* voicings[] = {&bank_phrase::OPEN_VOICING, &bank_phrase::THIRDS_VOICING};
        for (size_t v = 0; v < std::size(voicings); ++v)
        {
            // Under a sample a patch holds one of the two, by turns.
            if (sweep::stride() > 1 && v != (in_category / size_t(sweep::stride())) % 2)
                continue;
            const std::vector<int>* voicing = voicings[v];
            const segment_t s = bank_phrase::chord(p.entry, *voicing, bank_phrase::FULL_CHORD_VELOCITY,
                                                   bank_phrase::FULL_CHORD_HOLD, CHORD_TAIL);
            ASSERT_TRUE(s.finite()) << p.entry.name;
            const double peak = bank_phrase::decibels(s.peak());
            const double dc = s.dc_ratio(0.05, bank_phrase::FULL_CHORD_HOLD);
            std::printf("  peak %6.2f dBFS, DC %.3f", peak, dc);
            kept = kept && peak <= CEILING_DB && dc <= DC_RATIO;
        }
        std::printf("\n");
        if (!kept)
            failed.insert(p.entry.name);
    }
    expect_failing_set(failed, without_headroom, played);
}

INSTANTIATE_TEST_SUITE_P(Bank, FactoryBankChords, ::testing::ValuesIn(chord_categories),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace bank_range
} // namespace
