// The kind scan's table and the worst patches generated from it: the table
// holds every kind the factories build at a setting the catalogue allows and
// at the cost the catalogue gives there now; the committed patches are what
// the generator makes of the table; each fills the estimate up to its limit
// without passing it and sounds in all 16 voices of the benchmark's chord.
#include "bench/scan/chord_engine.h"
#include "bench/scan/worst_gen.h"
#include "bench/scan/scan_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

TEST(KindScanTable, HoldsEveryBuiltKindAtAValidSettingAndItsPresentCost)
{
    const auto kinds = scan::built_kinds();
    for (const auto& [section, k] : kinds)
    {
        size_t found = 0;
        for (size_t i = 0; i < scan::row_count; ++i)
            found += scan::rows[i].section == section && scan::rows[i].kind == k ? 1 : 0;
        EXPECT_EQ(found, 1u) << scan::section_name(section) << " kind " << int(k)
                             << ": rerun orvane_kind_scan search bench/scan/data";
    }
    EXPECT_EQ(scan::row_count, kinds.size() + 1) // and the mapping
        << "rerun orvane_kind_scan search bench/scan/data";

    for (size_t i = 0; i < scan::row_count; ++i)
    {
        const scan::row_t& r = scan::rows[i];
        const metapatch_module_t& k = scan::kind_record(r.section, r.kind);
        SCOPED_TRACE(std::string(scan::section_name(r.section)) + " " + k.id);
        if (r.section != METAPATCH_SECTION_MAPPINGS)
        {
            EXPECT_EQ(r.bytes[0], r.kind);
        }
        for (size_t p = r.section == METAPATCH_SECTION_MAPPINGS ? 0 : 1; p < k.param_count; ++p)
        {
            const metapatch_type_t& type = *k.params[p].type;
            const uint8_t v = r.bytes[k.params[p].byte_position];
            const bool valid = type.value_kind == METAPATCH_VALUE_LIST    ? v < type.option_count
                               : type.value_kind == METAPATCH_VALUE_RANGE ? v >= type.min && v <= type.max
                                                                          : v < 128;
            EXPECT_TRUE(valid) << k.params[p].id << " = " << int(v);
        }
        EXPECT_EQ(r.cost, scan::slot_cost(r.section, r.kind, r.bytes))
            << "the cost changed: rerun orvane_kind_scan search bench/scan/data";
        EXPECT_TRUE(std::isfinite(r.ns_defaults) && std::isfinite(r.ns_costliest));
    }
}

TEST(WorstPatches, CommittedPatchesAreTheGeneratorsOutput)
{
    const std::vector<worst::generated_t> made = worst::generate(scan::rows, scan::row_count);
    ASSERT_EQ(made.size(), worst::PATCH_COUNT);
    for (size_t n = 0; n < worst::PATCH_COUNT; ++n)
    {
        EXPECT_EQ(made[n].label, worst::patches[n].label) << "patch " << n;
        for (size_t i = 0; i < METAPATCH_IMAGE_SIZE; ++i)
            ASSERT_EQ(made[n].image.bytes[i], worst::patches[n].image.bytes[i])
                << "patch " << n << ", byte " << i << ": run orvane_kind_scan generate bench/scan/data";
    }
}

TEST(WorstPatches, FillTheEstimateAndSoundInEveryVoice)
{
    for (const worst::patch_t& p : worst::patches)
    {
        SCOPED_TRACE(p.label);
        const float estimate = metapatch_estimate_cpu_load(&p.image);
        EXPECT_LE(estimate, 100.0f);
        EXPECT_GE(estimate, 99.0f);

        chord::chord_engine_t c(p.image);
        ASSERT_NE(c.engine, nullptr);
        alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
        // Every voice sounds in every block the benchmark times, after the settling.
        int sounding = SYNTH_DSP_VOICES;
        bool finite = true;
        for (int b = 0; b < chord::SETTLE_BLOCKS + chord::TIMED_BLOCKS; ++b)
        {
            const int now = c.block(left, right, true);
            if (b >= chord::SETTLE_BLOCKS)
                sounding = std::min(sounding, now);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                finite = finite && std::isfinite(left[n]) && std::isfinite(right[n]);
        }
        EXPECT_TRUE(finite);
        EXPECT_EQ(sounding, SYNTH_DSP_VOICES);
    }
}

// The knapsack on a small table: the costliest filling wins over the greedy
// choice by time per unit, the estimate's limit holds, and a kind that did
// not sound in every voice is never placed.
TEST(WorstPatches, GeneratorFindsTheCostliestFillingThatSounds)
{
    auto row = [](uint8_t section, uint8_t kind, float ns, bool sounds) {
        scan::row_t r{};
        r.section = section;
        r.kind = kind;
        scan::default_bytes(section, kind, r.bytes);
        r.cost = scan::slot_cost(section, kind, r.bytes);
        r.ns_defaults = r.ns_costliest = ns;
        r.sounds = sounds ? 1 : 0;
        return r;
    };
    // The sine (34) is the costliest per unit but did not sound; the flute
    // (18, 65 units) at 10 ns/unit outweighs the noise (4, 1.34 units) at
    // 20 ns/unit in the slot it would take.
    const scan::row_t rows[] = {
        row(METAPATCH_SECTION_OSC, 37, 5.0f, true),
        row(METAPATCH_SECTION_OSC, 34, 500.0f, false),
        row(METAPATCH_SECTION_OSC, 18, 10.0f, true),
        row(METAPATCH_SECTION_OSC, 4, 20.0f, true),
    };
    const std::vector<worst::generated_t> made = worst::generate(rows, std::size(rows));
    const metapatch_t& p = made[0].image;
    EXPECT_LE(metapatch_estimate_cpu_load(&p), 100.0f);
    int flutes = 0, sines = 0;
    for (size_t i = 0; i < METAPATCH_OSC_SLOTS; ++i)
    {
        const uint8_t kind = scan::slot_bytes(&p, METAPATCH_SECTION_OSC, i)[0];
        flutes += kind == 18 ? 1 : 0;
        sines += kind == 34 ? 1 : 0;
    }
    EXPECT_EQ(flutes, 1) << made[0].label;
    EXPECT_EQ(sines, 0) << made[0].label;
}

} // namespace
