// Processing-cost estimate.
#include "engine/catalogue/catalogue_cost.h"

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "support/reference_patches.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Factor between the summed component costs these tests write down and the value
// metapatch_estimate_cpu_load returns: every expected estimate is a raw sum times kScale, e.g.
// 24.7701 × 1.0638298 ≈ 26.35 for the empty patch.
constexpr float kScale = 1.0638298f;

// Returns a record filled by metapatch_init_empty by value, so each test starts from the same
// empty patch and can change its image freely.
metapatch_record_t empty_patch()
{
    metapatch_record_t r;
    metapatch_init_empty(&r);
    return r;
}

// Tests write slot bytes through this pointer as offsets from the slot's first byte; byte 0 holds
// the kind in the cost rows below.
uint8_t* slot_of(metapatch_t& image, uint8_t section, uint8_t slot)
{
    return metapatch_find_slot_bytes(&image, section, slot);
}

TEST(CostEstimate, CanonicalEmptyPatch)
{
    metapatch_record_t r = empty_patch();
    // Patch 7.6 + reverb 13 + sine 2.67 + simple LFO 0.25 + three used mappings.
    EXPECT_NEAR(metapatch_estimate_cpu_load(&r.image), 24.7701f * kScale, 1e-3f);
    // The same estimate checked against its rounded figure, so a change to either kScale or a
    // component cost shows up here too.
    EXPECT_NEAR(metapatch_estimate_cpu_load(&r.image), 26.35f, 0.01f);

    // A 1 in the reverb slot's first byte takes the reverb's 13 out of the sum: 24.7701 - 13 =
    // 11.7701.
    slot_of(r.image, METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_REVERB)[0] = 1; // bypass
    EXPECT_NEAR(metapatch_estimate_cpu_load(&r.image), 11.7701f * kScale, 1e-3f);

    // A null image is reported as 100 rather than as a small or zero cost.
    EXPECT_EQ(metapatch_estimate_cpu_load(nullptr), 100.0f);
}

// The patch benchmarks' constructed patches: ones a user can build (at most
// 100 %), as close to the limit as the benchmark rows name them.
TEST(CostEstimate, BenchmarkPatchesStayWithinTheLimit)
{
    // Each case pairs a reference builder, which fills a raw metapatch_t in place, with the
    // estimate that patch should get.
    const struct
    {
        void (*make)(metapatch_t*);
        float estimate;
    } cases[] = {
        {reference::costly_electrofuse_patch, 99.96f},
        {reference::costly_ventaro_patch, 99.61f},
        {reference::costly_ladder_patch, 82.07f},
    };
    for (const auto& c : cases)
    {
        metapatch_t patch;
        c.make(&patch);
        const float estimate = metapatch_estimate_cpu_load(&patch);
        // The patch must stay at or under 100 and within 0.01 of its listed figure, so a cost
        // change that pushes a buildable patch over the limit fails here.
        EXPECT_LE(estimate, 100.0f);
        EXPECT_NEAR(estimate, c.estimate, 0.01f);
    }
}

TEST(CostEstimate, ReplicantsRepeatTheOscillatorBefore)
{
    metapatch_record_t r = empty_patch();
    const float base = metapatch_estimate_cpu_load(&r.image);
    // The test treats osc[20] and osc[40] as the kind bytes of the two oscillator slots after slot
    // 0.
    uint8_t* osc = slot_of(r.image, METAPATCH_SECTION_OSC, 0);
    osc[20] = 60;
    osc[40] = 60;
    // Kind 60 in both later slots repeats slot 0's sine, so the raw sum rises by 2 × 2.67.
    EXPECT_NEAR(metapatch_estimate_cpu_load(&r.image), base + 2 * 2.67f * kScale, 1e-3f);

    // A replicant first costs nothing, and so do the replicants after it.
    osc[0] = 60;
    // Slot 0 now has no slot before it to repeat, and slots 1 and 2 repeat its zero: base loses
    // the sine's 2.67.
    EXPECT_NEAR(metapatch_estimate_cpu_load(&r.image), base - 2.67f * kScale, 1e-3f);

    // A slot whose byte names no kind is skipped and passes no cost on.
    osc[0] = 37; // sawtooth, 2.34
    osc[20] = 200;
    // Slot 0 costs 2.34, slot 1 (kind 200) is skipped, and slot 2 repeats nothing: base - 2.67 +
    // 2.34.
    EXPECT_NEAR(metapatch_estimate_cpu_load(&r.image), base + (-2.67f + 2.34f) * kScale, 1e-3f);
}

TEST(CostEstimate, CostFunctions)
{
    // Each row writes kind into byte 0 of slot 0 of its section, value at byte and, unless byte2
    // is 0xFF, value2 at byte2; cost is the raw amount the estimate should rise by. For example
    // "osc modal q4 v3" puts kind 13 in an oscillator slot, 4 at byte 9 and 3 at byte 8, and
    // expects 67.
    struct Row
    {
        const char* what;
        uint8_t section, kind, byte, value, byte2, value2;
        float cost;
    };
    // byte2 = 0xFF: no second byte.
    const Row rows[] = {
        {"osc modal q0 v1", 1, 13, 9, 0, 8, 1, 12},      {"osc modal q4 v3", 1, 13, 9, 4, 8, 3, 67},
        {"osc modal q2 v2", 1, 13, 9, 2, 8, 2, 29},      {"osc modal q9 v7", 1, 13, 9, 9, 8, 7, 12},
        {"osc string v3 s0", 1, 14, 8, 3, 4, 0, 39},     {"osc string v3 s1", 1, 14, 8, 3, 4, 1, 40},
        {"osc string v2 s5", 1, 14, 8, 2, 4, 5, 29},     {"osc string v1 s0", 1, 14, 8, 1, 4, 0, 17},
        {"melodica 1x", 1, 26, 6, 0, 0xFF, 0, 5.67f},    {"melodica on", 1, 26, 6, 1, 0xFF, 0, 17.34f},
        {"x3 saw", 1, 45, 6, 1, 0xFF, 0, 6.5f},          {"x3 ring", 1, 45, 6, 4, 0xFF, 0, 4.0f},
        {"x3 square", 1, 45, 6, 0, 0xFF, 0, 8.34f},      {"fx modal q3 v3", 2, 1, 12, 3, 8, 3, 50},
        {"fx modal q0 v2", 2, 1, 12, 0, 8, 2, 19},       {"fx string v3 s1", 2, 2, 8, 3, 4, 1, 41},
        {"fx string v0 s1", 2, 2, 8, 0, 4, 1, 19},       {"grains low", 2, 35, 6, 25, 0xFF, 0, 13},
        {"grains mid", 2, 35, 6, 51, 0xFF, 0, 15},
        {"grains 127", 2, 35, 6, 127, 0xFF, 0, 50.6993f - 16.7902f + 14.2867f},
        {"fm 2x", 2, 29, 11, 1, 0xFF, 0, 34.5f},         {"fm other", 2, 29, 11, 7, 0xFF, 0, 10.8f},
        {"crossfolder 4x", 2, 21, 6, 2, 0xFF, 0, 36.5f}, {"ringmod 2x", 2, 22, 7, 1, 0xFF, 0, 32.5f},
        {"xormod 4x", 2, 23, 6, 2, 0xFF, 0, 38},         {"cmpmod 2x", 2, 24, 6, 1, 0xFF, 0, 32},
        {"xfader drive 1x", 2, 16, 6, 0, 0xFF, 0, 5.6f}, {"amplifier 4x", 2, 18, 4, 2, 0xFF, 0, 20.5f},
        {"drive 2x", 2, 19, 4, 1, 0xFF, 0, 16},          {"compressor lookahead", 2, 13, 10, 1, 0xFF, 0, 8.2f},
        {"compressor none", 2, 13, 10, 0, 0xFF, 0, 6.0f}, {"gate lookahead", 2, 12, 11, 2, 0xFF, 0, 7.6f},
        {"reverb effect", 2, 34, 1, 0, 0xFF, 0, 13},
    };
    for (const Row& row : rows)
    {
        metapatch_t image{};
        metapatch_set_defaults(&image);
        // With the reverb bypassed its 13 stays out of base, so only the row's slot changes
        // between the two readings.
        slot_of(image, METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_REVERB)[0] = 1;
        // Dividing by kScale turns both readings back into raw sums, so the rows can state raw
        // costs.
        const float base = metapatch_estimate_cpu_load(&image) / kScale; // the Patch alone: 7.6
        uint8_t* slot = slot_of(image, row.section, 0);
        slot[0] = row.kind;
        slot[row.byte] = row.value;
        if (row.byte2 != 0xFF)
            slot[row.byte2] = row.value2;
        EXPECT_NEAR(metapatch_estimate_cpu_load(&image) / kScale - base, row.cost, 1e-3f) << row.what;
    }
    // The granular curve above 0.4: x = 64/128.
    uint8_t grains[20] = {35};
    grains[6] = 64;
    // A 20-byte slot with kind 35 and grain byte 64 gives x = 0.5: (50.6993 × 0.5 - 16.7902) × 0.5
    // + 14.2867 ≈ 18.5664. The 127 row above expects the same curve at x = 1, while bytes 25 and
    // 51 expect the flat 13 and 15.
    EXPECT_NEAR(metapatch_cost_fx_granular_processor(grains, nullptr), (50.6993f * 0.5f - 16.7902f) * 0.5f + 14.2867f,
                1e-4f);
}

// Each oscillator and effect kind entry must hold the same function the by-kind lookup returns,
// and the reverb and mapping entries their own functions, so the catalogue table and the lookups
// cannot drift apart.
TEST(CostEstimate, EveryFunctionKindHasItsFunction)
{
    for (uint8_t k = 0; k < METAPATCH_OSC_KIND_COUNT; ++k)
        EXPECT_EQ(metapatch_osc_kinds[k].cost_function, metapatch_osc_cost_function(k)) << int(k);
    for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
        EXPECT_EQ(metapatch_fx_kinds[k].cost_function, metapatch_fx_cost_function(k)) << int(k);
    EXPECT_EQ(metapatch_general_kinds[METAPATCH_GENERAL_REVERB].cost_function, metapatch_cost_general_reverb);
    EXPECT_EQ(metapatch_mapping_kind.cost_function, metapatch_cost_mapping);
}

} // namespace
