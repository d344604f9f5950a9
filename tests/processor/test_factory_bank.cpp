// The factory bank as a player meets it: every designed patch, loaded into a
// fresh processor, is heard only when played, stays finite, sits at a level a
// player can trust, leaves headroom for a full chord, carries no DC, is wide
// or centred as its kind asks, bounces its ping-pong echoes between the
// sides, and falls back to exact silence after its release; the bank's patches
// fit the processing budget and use every kind there is.
#include "processor_rig.h"
#include "tools/bankaudition/bank_phrase.h"
#include "support/sweep_sample.h"

#include "engine/catalogue/catalogue.h"
#include "engine/effects/fx.h"
#include "engine/modulators/mod.h"
#include "engine/oscillators/osc.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/catalogue/catalogue_cost.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <cstring>

namespace
{

std::vector<bank_phrase::entry_t> bank_index()
{
    return bank_phrase::read_index(ORVANE_FACTORY_BANK_INDEX);
}

std::vector<metapatch_record_t> factory_records()
{
    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    EXPECT_EQ(metapatch_load_factory_bank(records.data()), METAPATCH_BANK_PATCHES);
    return records;
}

TEST(FactoryBank, IndexMatchesTheBuiltBankInCategoryOrder)
{
    const auto index = bank_index();
    const auto records = factory_records();
    ASSERT_EQ(index.size(), size_t(METAPATCH_BANK_PATCHES));
    std::set<std::string> finished; // categories already left behind
    for (size_t i = 0; i < index.size(); ++i)
    {
        SCOPED_TRACE(index[i].name);
        EXPECT_EQ(index[i].number, int(i + 1));
        const auto* name = reinterpret_cast<const char*>(records[i].name);
        EXPECT_EQ(index[i].name, std::string(name, strnlen(name, METAPATCH_NAME_MAX)));
        EXPECT_NE(index[i].category, "none") << "every entry belongs to a category";
        if (i > 0 && index[i].category != index[i - 1].category)
        {
            finished.insert(index[i - 1].category);
            EXPECT_EQ(finished.count(index[i].category), 0u) << "a category is laid out in one run";
        }
    }
}

// Chord instruments must not depend on the global voice mode, which is
// monophonic in a fresh state; every patch fits the budget.
TEST(FactoryBank, PolyphonyAndCost)
{
    const auto index = bank_index();
    const auto records = factory_records();
    ASSERT_EQ(index.size(), records.size());
    const std::set<std::string> chordCategories = {"pads", "keys", "strings"};
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (metapatch_is_empty(&records[i]))
            continue;
        SCOPED_TRACE(index[i].name);
        EXPECT_LE(metapatch_estimate_cpu_load(&records[i].image), 100.0f);
        if (chordCategories.count(index[i].category) != 0)
        {
            EXPECT_EQ(records[i].image.bytes[7], 1) << "a chord patch sets its polyphony to polyphonic";
        }
    }
}

// Every kind the module factories build appears in some patch; kinds not yet
// built are listed.
TEST(FactoryBank, EveryBuiltKindIsUsed)
{
    const auto records = factory_records();
    struct family_t
    {
        uint8_t section;
        bool (*built)(uint8_t kind);
    };
    alignas(64) static uint8_t storage[1 << 16];
    static uint8_t work[1 << 22];
    static_assert(sizeof storage >= SYNTH_DSP_OSC_STORAGE_SIZE && sizeof storage >= SYNTH_DSP_FX_STORAGE_SIZE &&
                  sizeof storage >= SYNTH_DSP_MOD_STORAGE_SIZE);
    static_assert(sizeof work >= SYNTH_DSP_OSC_WORK_SIZE && sizeof work >= SYNTH_DSP_FX_WORK_SIZE &&
                  sizeof work >= SYNTH_DSP_MOD_WORK_SIZE);
    const family_t families[] = {
        {METAPATCH_SECTION_OSC,
         [](uint8_t k) {
             // The voice plays a replicant with its source slot's object.
             if (std::strcmp(metapatch_families[METAPATCH_SECTION_OSC].kinds[k].id, "replicant") == 0)
                 return true;
             synth_dsp_osc* m = synth_dsp_osc_create(k, storage, work);
             synth_dsp_osc_destroy(m);
             return m != nullptr;
         }},
        {METAPATCH_SECTION_FX,
         [](uint8_t k) {
             synth_dsp_fx* m = synth_dsp_fx_create(k, storage, work);
             synth_dsp_fx_destroy(m);
             return m != nullptr;
         }},
        {METAPATCH_SECTION_MOD,
         [](uint8_t k) {
             synth_dsp_mod* m = synth_dsp_mod_create(k, storage, work);
             synth_dsp_mod_destroy(m);
             return m != nullptr;
         }},
    };
    std::string waiting;
    for (const family_t& f : families)
    {
        const metapatch_family_t& family = metapatch_families[f.section];
        std::set<uint8_t> used;
        for (const metapatch_record_t& r : records)
            for (uint8_t slot = 0; slot < family.slot_count; ++slot)
                used.insert(r.image.bytes[metapatch_section_offsets[f.section] + slot * family.bytes_per_slot]);
        for (uint8_t k = 1; k < family.kind_count; ++k)
        {
            if (!f.built(k))
                waiting += std::string(" ") + family.kinds[k].id;
            else
                EXPECT_EQ(used.count(k), 1u) << family.id << " kind " << family.kinds[k].id << " is in no patch";
        }
    }
    std::printf("Kinds not built yet, in no patch:%s\n", waiting.c_str());
}

// How far the level of a held note dips between its loudest and quietest 20 ms
// (in dB), after its first beat: a sequence that plays a rhythm dips deeply.
double pulse_depth(const bank_phrase::segment_t& s, double hold_seconds)
{
    const size_t window = size_t(0.02 * bank_phrase::RATE);
    const size_t end = std::min(s.left.size(), size_t(hold_seconds * bank_phrase::RATE));
    double loudest = 0.0, quietest = 1e9;
    for (size_t at = size_t(0.5 * bank_phrase::RATE); at + window <= end; at += window)
    {
        double peak = 0.0;
        for (size_t i = at; i < at + window; ++i)
            peak = std::max({peak, double(std::fabs(s.left[i])), double(std::fabs(s.right[i]))});
        loudest = std::max(loudest, peak);
        quietest = std::min(quietest, peak);
    }
    return bank_phrase::decibels(loudest) - bank_phrase::decibels(std::max(quietest, 1e-9));
}

// The bank's categories in bank order; the level test runs one category per
// test so the bank plays in parallel.
const char* const bank_categories[] = {"basses", "leads",   "pads",       "keys",      "plucks",  "bells",
                                       "strings", "winds", "percussion", "sequences", "textures"};

TEST(FactoryBank, CategoriesAreTheKnownOnesInBankOrder)
{
    std::vector<std::string> seen;
    for (const auto& e : bank_index())
        if (seen.empty() || seen.back() != e.category)
            seen.push_back(e.category);
    EXPECT_EQ(seen, std::vector<std::string>(std::begin(bank_categories), std::end(bank_categories)));
}

// Categories a musician expects to hear wide (their chords spread over the
// stereo field); basses and kicks stay centred (the low end is mono). Mallets,
// plucks and sequences place each note by its pitch (a chord or an arpeggio
// spreads out), less widely; a sequence that plays a kick keeps it centred.
const std::set<std::string> wide_categories = {"pads", "keys", "strings", "textures"};
const std::set<std::string> spread_categories = {"bells", "plucks", "sequences"};

bool stays_centred(const bank_phrase::entry_t& e)
{
    return e.category == "basses" || e.name.find("Kick") != std::string::npos;
}
constexpr double WIDE_FLOOR = -15.0;      // side over mid of the held chord (dB)
constexpr double SPREAD_FLOOR = -20.0;    // the same, for notes placed by pitch
constexpr double CENTRED_CEILING = -30.0; // side over mid of the held note (dB)

// Whether a slot of the family holds a kind whose id starts with `id`.
bool uses_kind(const metapatch_record_t& r, uint8_t section, const char* id)
{
    const metapatch_family_t& family = metapatch_families[section];
    for (uint8_t slot = 0; slot < family.slot_count; ++slot)
    {
        const uint8_t kind = r.image.bytes[metapatch_section_offsets[section] + slot * family.bytes_per_slot];
        if (kind < family.kind_count && std::strncmp(family.kinds[kind].id, id, std::strlen(id)) == 0)
            return true;
    }
    return false;
}

// Level rules: a single note at full velocity peaks between -18 and -6 dBFS, a
// four-note chord stays below full scale (sixteen-note chords are held in
// test_factory_bank_range.cpp), and the patches of one category lie within
// 6 dB of each other. The held note's mean stays
// within 5% of its RMS. Wide categories spread their chords, mallets, plucks
// and sequences their notes; basses and kicks keep the note in the middle; a
// ping-pong delay's echoes land on one side, then the other, around the
// centred note.
class FactoryBankCategory : public ::testing::TestWithParam<const char*>
{
};

TEST_P(FactoryBankCategory, EveryPatchPlaysCleanlyAtATrustedLevel)
{
    prig::ensureJuce();
    const std::string category = GetParam();
    const auto index = bank_index();
    const auto records = factory_records();
    ASSERT_EQ(index.size(), records.size());
    double lowest = 0.0, highest = -400.0; // single-note peaks (dB)
    int played = 0;
    size_t in_category = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (metapatch_is_empty(&records[i]) || index[i].category != category)
            continue;
        // An emulated or sanitized run takes its sample of the category's patches
        // (support/sweep_sample.h); the level spread is then held over that sample.
        if (!sweep::take(in_category++))
            continue;
        const bank_phrase::entry_t& e = index[i];
        SCOPED_TRACE(e.name);
        const bank_phrase::phrase_t phrase = bank_phrase::play(e);
        ++played;
        for (const bank_phrase::segment_t* s : {&phrase.before, &phrase.note, &phrase.chord})
            ASSERT_TRUE(s->finite());
        if (!bank_phrase::is_drone(e))
        {
            EXPECT_EQ(phrase.before.peak(), 0.0) << "sounds before a note";
        }
        const double note = bank_phrase::decibels(phrase.note.peak());
        const double chord = bank_phrase::decibels(phrase.chord.peak());
        EXPECT_GE(note, -18.0);
        EXPECT_LE(note, -6.0);
        EXPECT_LT(chord, 0.0);
        const double hold = phrase.hold_seconds;
        const double dc = phrase.note.dc_ratio(0.05, hold);
        EXPECT_LE(dc, 0.05) << "the held note carries DC";
        const double width = phrase.chord.width(0.05, hold);
        if (wide_categories.count(category) != 0)
        {
            EXPECT_GE(width, WIDE_FLOOR) << "the chord sounds mono";
        }
        if (spread_categories.count(category) != 0 && !uses_kind(records[i], METAPATCH_SECTION_OSC, "quorin_kick"))
        {
            EXPECT_GE(width, SPREAD_FLOOR) << "the chord's notes are not spread";
        }
        if (stays_centred(e))
        {
            EXPECT_LE(phrase.note.width(0.05, hold), CENTRED_CEILING) << "the note leaves the centre";
        }
        if (uses_kind(records[i], METAPATCH_SECTION_FX, "pingpong_delay"))
        {
            const auto swing = phrase.note.balance(0.05, hold + 2.0);
            EXPECT_LE(swing.lowest, -0.5) << "no echo on the right";
            EXPECT_GE(swing.highest, 0.5) << "no echo on the left";
        }
        for (const bank_phrase::segment_t* s : {&phrase.note, &phrase.chord})
        {
            const double silent = s->silent_after();
            // A drum is a one-shot: it may die away while its key is still down.
            if (category != "percussion")
            {
                EXPECT_GE(silent, phrase.hold_seconds) << "silent while held";
            }
            EXPECT_GE(silent, 0.0) << "still sounding long after the release";
        }
        if (bank_phrase::is_sequence(e))
        {
            EXPECT_GE(pulse_depth(phrase.note, phrase.hold_seconds), 12.0) << "a held note does not pulse";
        }
        lowest = played == 1 ? note : std::min(lowest, note);
        highest = std::max(highest, note);
        std::printf("%3d %-10s %-16s note %6.1f dB  chord %6.1f dB  DC %.3f  width %6.1f dB  "
                    "silent after %.2f s  pulse %5.1f dB\n",
                    e.number, e.category.c_str(), e.name.c_str(), note, chord, dc, width,
                    phrase.note.silent_after(), pulse_depth(phrase.note, phrase.hold_seconds));
    }
    EXPECT_GT(played, 0) << "a category with no patch";
    EXPECT_LE(highest - lowest, 6.0) << "single-note peaks of the category spread too far";
}

INSTANTIATE_TEST_SUITE_P(Bank, FactoryBankCategory, ::testing::ValuesIn(bank_categories),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
