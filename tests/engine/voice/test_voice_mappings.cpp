// Modulation mappings: input range, curves, smoothing, amount, sidechain and
// scale, slot sharing, the order in which mappings see each other, skipped
// mappings, and the restore of the modulated bytes.
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_mappings.h"
#include "support/reference_patches.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr uint8_t MODULE_PATCH = 0;
constexpr uint8_t MODULE_MATRIX = 5;
constexpr uint8_t MODULE_OSC1 = 8;
constexpr uint8_t MODULE_MAPPING1 = 32;
constexpr uint8_t SOURCE_CTRL_A = METAPATCH_VALUE_SOURCE_CTRL1;
constexpr uint8_t SOURCE_BEND = METAPATCH_VALUE_SOURCE_BEND;
constexpr uint8_t SOURCE_CONSTANT = METAPATCH_VALUE_SOURCE_CONSTANT;

// Index in a kind's destination list of `entry` (a parameter index, or 32 + n
// for extra destination n).
uint8_t destination_of(const metapatch_module_t& kind, uint8_t entry)
{
    for (size_t d = 0; d < kind.destination_count; ++d)
        if (kind.destinations[d] == entry)
            return uint8_t(d);
    ADD_FAILURE() << kind.id << " has no destination " << int(entry);
    return 0;
}

struct mapping_t
{
    uint8_t source = SOURCE_CONSTANT;
    uint8_t module = MODULE_PATCH;
    uint8_t destination = 0;
    uint8_t amount = 127;
    uint8_t min = 0;
    uint8_t max = 127;
    uint8_t curve = 64;
    uint8_t smoothing = 0;
    uint8_t scale = 127;
    uint8_t sidechain = 0;
    uint8_t sidechain_amount = 64;
};

class MappingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(&patch, 0, sizeof patch);
        patch.bytes[0] = 100; // Patch volume
        v->monitor.mapping_outputs = outputs;
        v->monitor.value_sources[SOURCE_CONSTANT] = 1.0f;
    }

    // Mapping slot k (0-based: mapping k + 1).
    void set_mapping(int k, const mapping_t& m)
    {
        uint8_t* b = mapping_bytes(k);
        const uint8_t bytes[METAPATCH_MAPPING_BYTES] = {m.source, m.module, m.destination, m.amount,
                                                        m.min,    m.max,    m.curve,       m.smoothing,
                                                        m.scale,  m.sidechain, m.sidechain_amount};
        std::memcpy(b, bytes, sizeof bytes);
    }
    uint8_t* mapping_bytes(int k) { return patch.bytes + METAPATCH_MAPPING_OFFSET + k * METAPATCH_MAPPING_BYTES; }

    // The Patch volume byte (Patch destination list entry 0).
    uint8_t volume_destination() { return destination_of(metapatch_general_kinds[0], 0); }
    uint8_t patch_expression_destination() { return destination_of(metapatch_general_kinds[0], 32); }
    uint8_t mapping_amount_destination() { return destination_of(metapatch_mapping_kind, METAPATCH_MAPPING_AMOUNT); }

    // One block of mappings; the slot table stays readable until the next run.
    void run()
    {
        synth_dsp_mappings_begin(&slots);
        synth_dsp_mappings_apply(v.get(), &slots, &patch);
    }
    void finish() { synth_dsp_mappings_end(v.get(), &slots, &patch); }
    void block()
    {
        run();
        finish();
    }

    // Modulated value of a parameter byte in this block.
    float value_of(const uint8_t* byte) { return synth_dsp_param_value(*byte, &slots); }
    float patch_expression() { return synth_dsp_modulation_extra_value(&slots, MODULE_PATCH, 0); }

    std::unique_ptr<synth_dsp_voice_t> v = std::make_unique<synth_dsp_voice_t>();
    metapatch_t patch;
    synth_dsp_modulation_slots_t slots;
    float outputs[METAPATCH_MAPPING_SLOTS] = {};
};

// --- shaping ---------------------------------------------------------------------------------------

TEST(MappingShape, InputRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct
    {
        float x, min, max, t;
    } cases[] = {
        {0.5f, 0, 127, 0.5f},
        {0.25f, 0, 63.5f, 0.5f},     // a modulated bound may be fractional
        {1.0f, 0, 63.5f, 1.0f},      // clamped above the range
        {0.1f, 63.5f, 127, 0.0f},    // clamped below it
        {1.0f, 100, 20, 0.0f},       // max < min inverts
        {0.0f, 100, 20, 1.0f},
        {-1.0f, 0, 127, -1.0f},      // a negative source gives a negative t
        {-0.5f, 127, 0, -0.5f},      // inverted, then negated
        {0.5f, 64, 64, 0.0f},        // equal bounds: a threshold at 64/127
        {64.0f / 127.0f, 64, 64, 1.0f},
        {nan, 0, 127, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(synth_dsp_mapping_input(c.x, c.min, c.max), c.t)
            << "x " << c.x << " min " << c.min << " max " << c.max;
}

TEST(MappingShape, CurvesBlendTheThreeTables)
{
    const float* L = synth_dsp_curve_logarithmic;
    const float* E = synth_dsp_curve_exponential;
    const float l = (L[31] + L[32]) * 0.5f; // position 31.5, |t| = 0.5
    const float e = (E[31] + E[32]) * 0.5f;
    struct
    {
        float t, curve, y;
    } cases[] = {
        {0.5f, 64, 0.5f}, // linear
        {0.3f, 64, 0.3f},
        {1.0f, 64, 1.0f},
        {0.0f, 0, 0.0f},
        {0.5f, 0, l},                        // logarithmic
        {0.5f, 127, e},                      // exponential
        {-0.5f, 127, -e},                    // sign kept
        {0.5f, 32, (l + 0.5f) * 0.5f},       // half-way between logarithmic and linear
        {0.5f, 96, (0.5f + e) * 0.5f},       // half-way between linear and exponential
        {1.0f, 0, 1.0f},
        {1.0f, 127, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(synth_dsp_mapping_curve(c.t, c.curve), c.y, 1e-6f) << "t " << c.t << " curve " << c.curve;
    EXPECT_GT(l, 0.5f);
    EXPECT_LT(e, 0.5f);
}

// --- one mapping through the slot table --------------------------------------------------------------

TEST_F(MappingTest, ExpressionToThePatchExpressionFollowsTheSource)
{
    set_mapping(0, {.source = SOURCE_CTRL_A, .destination = patch_expression_destination()});
    for (float x : {0.0f, 0.3f, 0.75f, 1.0f})
    {
        v->monitor.value_sources[SOURCE_CTRL_A] = x;
        run();
        EXPECT_FLOAT_EQ(patch_expression(), x);
        EXPECT_FLOAT_EQ(outputs[0], x);
        finish();
    }
    // An extra destination takes a slot but no patch byte.
    EXPECT_EQ(v->monitor.modulated_offsets[0], -1);
}

TEST_F(MappingTest, AmountSidechainAndScale)
{
    struct
    {
        uint8_t amount, scale, sidechain, sidechain_amount;
        float sidechain_value, contribution;
    } cases[] = {
        {127, 127, 0, 64, 0.0f, 1.0f},
        {0, 127, 0, 64, 0.0f, -1.0f},
        {96, 127, 0, 64, 0.0f, 0.5f},
        {127, 64, 0, 64, 0.0f, 0.5f},      // scale 64 halves
        {64, 127, SOURCE_CTRL_A, 96, 1.0f, 0.5f},    // no amount, half the sidechain
        {64, 127, SOURCE_CTRL_A, 96, 0.5f, 0.25f},
        {64, 127, SOURCE_CTRL_A, 0, 1.0f, -1.0f},
        {127, 127, SOURCE_CTRL_A, 127, 1.0f, 1.0f},  // clamped to 1
        {0, 127, SOURCE_CTRL_A, 0, 1.0f, -1.0f},     // clamped to -1
        {96, 127, 47, 127, 1.0f, 0.5f},              // sidechain source out of range: unused
    };
    for (const auto& c : cases)
    {
        set_mapping(0, {.destination = patch_expression_destination(),
                        .amount = c.amount,
                        .scale = c.scale,
                        .sidechain = c.sidechain,
                        .sidechain_amount = c.sidechain_amount});
        v->monitor.value_sources[SOURCE_CTRL_A] = c.sidechain_value;
        block();
        EXPECT_FLOAT_EQ(outputs[0], c.contribution)
            << "amount " << int(c.amount) << " scale " << int(c.scale) << " sidechain " << int(c.sidechain) << " "
            << int(c.sidechain_amount);
    }
}

TEST_F(MappingTest, ParameterValuesAddAndClampAfterEachMapping)
{
    // Mapping 2 (visited first) pushes the volume from 100 to the top; mapping
    // 1 then pulls it down by 127: clamping after each gives 0, not 100.
    set_mapping(1, {.destination = volume_destination(), .amount = 127});
    set_mapping(0, {.destination = volume_destination(), .amount = 0});
    run();
    EXPECT_EQ(patch.bytes[0], 0x80); // both share slot 0
    EXPECT_FLOAT_EQ(value_of(&patch.bytes[0]), 0.0f);
    EXPECT_FLOAT_EQ(outputs[1], 1.0f);
    EXPECT_FLOAT_EQ(outputs[0], -1.0f);

    // A half contribution starts from the byte's own value.
    set_mapping(0, {.source = 0});
    set_mapping(1, {.destination = volume_destination(), .amount = 127, .scale = 16});
    finish();
    run();
    EXPECT_FLOAT_EQ(value_of(&patch.bytes[0]), 100.0f + 127.0f * (16.0f / 128.0f));
    finish();
    EXPECT_EQ(patch.bytes[0], 100);
    EXPECT_EQ(v->monitor.modulated_offsets[0], 0);
    EXPECT_EQ(v->monitor.modulated_values[0], 115); // 115.875 truncated
}

TEST_F(MappingTest, SmoothingRampsLinearlyOverTheTimeTable)
{
    // Smoothing 127: 5,000 blocks from one value to the next, in equal steps.
    set_mapping(0, {.source = SOURCE_CTRL_A, .destination = patch_expression_destination(), .smoothing = 127});
    v->monitor.value_sources[SOURCE_CTRL_A] = 1.0f;
    for (int b = 1; b <= 5000; ++b)
    {
        block();
        if (b == 1 || b == 2500 || b == 4999)
        {
            EXPECT_NEAR(outputs[0], b / 5000.0f, 1e-3f) << "block " << b;
        }
    }
    EXPECT_NEAR(outputs[0], 1.0f, 1e-3f);
    block();
    EXPECT_EQ(outputs[0], 1.0f);

    // Smoothing 64 reads the time table at 63.5: 250.8 blocks, truncated to 250 steps.
    set_mapping(0, {.source = SOURCE_CTRL_A, .destination = patch_expression_destination(), .smoothing = 64});
    v->monitor.value_sources[SOURCE_CTRL_A] = 0.0f;
    block();
    EXPECT_EQ(v->mappings[0].steps_left, 249u);
    EXPECT_NEAR(outputs[0], 1.0f - 1.0f / 250.8f, 1e-4f);

    // Smoothing 0 follows at once.
    set_mapping(0, {.source = SOURCE_CTRL_A, .destination = patch_expression_destination()});
    v->monitor.value_sources[SOURCE_CTRL_A] = 0.6f;
    block();
    EXPECT_FLOAT_EQ(outputs[0], 0.6f);
}

TEST_F(MappingTest, ALaterMappingSeesTheAmountAnEarlierOneModulated)
{
    // Mapping 1: constant -> volume with amount 64 (none). Mapping 2: constant
    // -> mapping 1's amount, +127. Mapping 2 is visited first, so mapping 1
    // reads its amount at 127 and adds a full 127 to the volume.
    set_mapping(0, {.destination = volume_destination(), .amount = 64});
    set_mapping(1, {.module = MODULE_MAPPING1, .destination = mapping_amount_destination()});
    run();
    EXPECT_FLOAT_EQ(value_of(&patch.bytes[0]), 127.0f);
    finish();
    EXPECT_EQ(mapping_bytes(0)[METAPATCH_MAPPING_AMOUNT], 64);
    EXPECT_EQ(patch.bytes[0], 100);

    // The reverse: mapping 1 targets mapping 2's amount, but mapping 2 was
    // visited before the byte was taken; nothing reaches the volume.
    set_mapping(1, {.destination = volume_destination(), .amount = 64});
    set_mapping(0, {.module = MODULE_MAPPING1 + 1, .destination = mapping_amount_destination()});
    const metapatch_t before = patch;
    run();
    EXPECT_FLOAT_EQ(value_of(&patch.bytes[0]), 100.0f);
    EXPECT_FLOAT_EQ(value_of(&mapping_bytes(1)[METAPATCH_MAPPING_AMOUNT]), 127.0f);
    finish();
    EXPECT_EQ(std::memcmp(&before, &patch, sizeof patch), 0);
}

// The search of extra destinations, eight slots at a time, finds the first
// slot a plain scan finds, over tables whose bytes differ by a bit or by the
// high bit from the searched ones (where a byte-wise comparison could carry).
TEST(MappingSlots, ExtraSearchFindsTheFirstMatch)
{
    const uint8_t bytes[] = {0, 1, 2, 3, 11, 16, 32, 63, 64, 65, 127, 128, 129, 192, 255};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 2000; ++round)
    {
        synth_dsp_modulation_slots_t slots{};
        for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
        {
            const bool free = next() % 3 == 0;
            slots.modules[j] = free ? SYNTH_DSP_MODULATION_FREE : bytes[next() % std::size(bytes)];
            slots.saved[j] = bytes[next() % std::size(bytes)];
        }
        const uint8_t module = bytes[next() % std::size(bytes)];
        const uint8_t extra = bytes[next() % std::size(bytes)];
        int expected = -1;
        for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS && module != SYNTH_DSP_MODULATION_FREE; ++j)
            if (slots.modules[j] == module && slots.saved[j] == extra)
            {
                expected = j;
                break;
            }
        ASSERT_EQ(synth_dsp_modulation_find_extra(&slots, module, extra), expected) << "round " << round;
    }
}

TEST_F(MappingTest, InvalidReferencesSkipTheMapping)
{
    const metapatch_module_t& patch_kind = metapatch_general_kinds[0];
    const uint8_t past_list = uint8_t(patch_kind.destination_count);
    struct
    {
        const char* what;
        mapping_t m;
        uint8_t osc_kind;
    } cases[] = {
        {"source 0", {.source = 0}, 0},
        {"source 47", {.source = 47}, 0},
        {"module 64", {.module = 64}, 0},
        {"destination index equal to the list's count", {.destination = past_list}, 0},
        {"oscillator kind outside the catalogue", {.module = MODULE_OSC1}, 61},
    };
    for (const auto& c : cases)
    {
        patch.bytes[METAPATCH_OSC_OFFSET] = c.osc_kind;
        set_mapping(3, c.m);
        outputs[3] = 5.0f;
        const metapatch_t before = patch;
        block();
        EXPECT_EQ(outputs[3], 0.0f) << c.what;
        for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
            EXPECT_EQ(slots.modules[j], SYNTH_DSP_MODULATION_FREE) << c.what;
        EXPECT_EQ(std::memcmp(&before, &patch, sizeof patch), 0) << c.what;
    }
}

TEST_F(MappingTest, SlotsFollowTheOrderDestinationsAreReached)
{
    // Mapping 32 reaches the volume first (slot 0), mapping 31 the Matrix CC
    // Out 2 (slot 1), mapping 1 the first oscillator's expression (slot 2).
    const uint8_t sine = 34;
    patch.bytes[METAPATCH_OSC_OFFSET] = sine;
    set_mapping(31, {.destination = volume_destination(), .amount = 96});
    set_mapping(30, {.module = MODULE_MATRIX, .destination = destination_of(metapatch_general_kinds[6], 33)});
    set_mapping(0, {.module = MODULE_OSC1, .destination = destination_of(metapatch_osc_kinds[sine], 32), .amount = 0});
    run();
    EXPECT_EQ(patch.bytes[0], 0x80);
    EXPECT_EQ(synth_dsp_modulation_find_extra(&slots, MODULE_MATRIX, 1), 1);
    EXPECT_EQ(synth_dsp_modulation_find_extra(&slots, MODULE_OSC1, 0), 2);
    EXPECT_EQ(synth_dsp_modulation_find_extra(&slots, MODULE_MATRIX, 0), -1);
    EXPECT_FLOAT_EQ(synth_dsp_modulation_extra_value(&slots, MODULE_OSC1, 0), -1.0f); // extra values are not clamped
    EXPECT_EQ(synth_dsp_modulation_extra_value(&slots, MODULE_OSC1 + 1, 0), SYNTH_DSP_EXTRA_ABSENT);
    finish();
    EXPECT_EQ(patch.bytes[0], 100);
    EXPECT_EQ(v->monitor.modulated_offsets[0], 0);
    EXPECT_EQ(v->monitor.modulated_values[0], 127); // 100 + 63.5, clamped
    EXPECT_EQ(v->monitor.modulated_offsets[1], -1);
    EXPECT_EQ(v->monitor.modulated_offsets[2], -1);
    for (int j = 3; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
        EXPECT_EQ(v->monitor.modulated_offsets[j], -1);
}

// A damaged patch whose bytes already carry references renders and comes back unchanged.
TEST_F(MappingTest, StrayReferencesInThePatchAreRestored)
{
    patch.bytes[0] = 0x85;
    std::memset(mapping_bytes(5), 0xC0, METAPATCH_MAPPING_BYTES);
    set_mapping(0, {.destination = volume_destination(), .amount = 96});
    const metapatch_t before = patch;
    run();
    EXPECT_TRUE(std::isfinite(value_of(&patch.bytes[0])));
    finish();
    EXPECT_EQ(std::memcmp(&before, &patch, sizeof patch), 0);
}


// --- the voice's plan ------------------------------------------------------------------------------

// A voice running a patch's mappings block after block (through its plan when
// it may) gives, to the bit, what resolving every mapping in every block
// gives: slot table, rewritten bytes, contributions, smoothing states and the
// restored patch. The patches change on the way: a mapping's byte, the kind
// of a slot a mapping reaches, a modulated byte's value, and a stray reference
// in a modulated byte.
struct plan_case_t
{
    const char* what;
    void (*make)(metapatch_t*);
    bool usable; // the plan runs the patch's blocks
};

void plan_shapes_patch(metapatch_t* p)
{
    reference::costly_ladder_patch(p);
    uint8_t* m = p->bytes + METAPATCH_MAPPING_OFFSET;
    const uint8_t shapes[][METAPATCH_MAPPING_BYTES - 3] = {
        // amount, min, max, curve, smoothing, scale, sidechain, sidechain amount
        {100, 20, 90, 0, 0, 127, 0, 64},  {30, 90, 20, 127, 40, 100, 0, 64}, {127, 50, 50, 30, 0, 127, 0, 64},
        {64, 0, 127, 100, 127, 64, 3, 90}, {10, 0, 127, 64, 12, 127, 46, 20}, {127, 127, 0, 64, 0, 127, 0, 64},
    };
    for (size_t k = 1; k < 20; ++k)
        std::memcpy(m + k * METAPATCH_MAPPING_BYTES + 3, shapes[k % 6], sizeof shapes[0]);
    // Two mappings onto one byte (mapping 11's, the first ladder's cutoff),
    // extra destinations (the Patch's expression, the Matrix's CC outputs)
    // shared and not.
    reference::costly::mapping(p, 20, METAPATCH_VALUE_SOURCE_MOD1 + 5, 11, 1);
    reference::costly::mapping(p, 21, METAPATCH_VALUE_SOURCE_MOD1 + 6, 0, destination_of(metapatch_general_kinds[0], 32));
    reference::costly::mapping(p, 22, METAPATCH_VALUE_SOURCE_MOD1 + 7, MODULE_MATRIX, destination_of(metapatch_general_kinds[6], 33));
    reference::costly::mapping(p, 23, METAPATCH_VALUE_SOURCE_MOD1 + 8, MODULE_MATRIX, destination_of(metapatch_general_kinds[6], 32));
    reference::costly::mapping(p, 24, METAPATCH_VALUE_SOURCE_MOD1 + 9, MODULE_MATRIX, destination_of(metapatch_general_kinds[6], 33));
}

void plan_mapping_on_mapping_patch(metapatch_t* p)
{
    plan_shapes_patch(p);
    reference::costly::mapping(p, 25, METAPATCH_VALUE_SOURCE_MOD1 + 4, MODULE_MAPPING1 + 3,
                               destination_of(metapatch_mapping_kind, METAPATCH_MAPPING_AMOUNT));
}

void plan_stray_patch(metapatch_t* p)
{
    reference::costly_ladder_patch(p);
    p->bytes[METAPATCH_FX_OFFSET + 4] = 0x83; // the first ladder's cutoff, which mapping 11 reaches
}

TEST(MappingPlan, GivesWhatResolvingEveryBlockGives)
{
    const plan_case_t cases[] = {
        {"the costly ladder patch", reference::costly_ladder_patch, true},
        {"every shape, shared and extra destinations", plan_shapes_patch, true},
        {"a mapping modulating a mapping", plan_mapping_on_mapping_patch, false},
        {"a stray reference", plan_stray_patch, false},
    };
    constexpr int BLOCKS = 60;
    for (const plan_case_t& c : cases)
    {
        struct run_t
        {
            std::unique_ptr<synth_dsp_voice_t> v = std::make_unique<synth_dsp_voice_t>();
            metapatch_t patch;
            synth_dsp_modulation_slots_t slots;
            float outputs[METAPATCH_MAPPING_SLOTS] = {};
        } planned, each;
        for (run_t* r : {&planned, &each})
        {
            c.make(&r->patch);
            r->v->monitor.mapping_outputs = r->outputs;
        }
        for (int b = 0; b < BLOCKS; ++b)
        {
            const std::string at = std::string(c.what) + ", block " + std::to_string(b);
            for (run_t* r : {&planned, &each})
            {
                uint8_t* bytes = r->patch.bytes;
                if (b == 20) // a mapping's curve
                    bytes[METAPATCH_MAPPING_OFFSET + 5 * METAPATCH_MAPPING_BYTES + METAPATCH_MAPPING_CURVE] = 90;
                if (b == 30) // the first oscillator's kind: mappings 5 and 15 reach nothing, then other bytes
                    bytes[METAPATCH_OSC_OFFSET] = 61;
                if (b == 35)
                    reference::costly::oscillator(&r->patch, 0, 37);
                if (b == 40) // a modulated byte's own value (the second ladder's cutoff)
                    bytes[METAPATCH_FX_OFFSET + METAPATCH_FX_BYTES + 4] = 7;
                if (b == 50) // a stray reference in a modulated byte, gone again after a block
                    bytes[METAPATCH_FX_OFFSET + 2 * METAPATCH_FX_BYTES + 4] = 0x81;
                if (b == 51)
                    bytes[METAPATCH_FX_OFFSET + 2 * METAPATCH_FX_BYTES + 4] = 60;
                float* sources = r->v->monitor.value_sources;
                for (int i = 1; i < SYNTH_DSP_VALUE_SOURCES; ++i)
                    sources[i] = std::sin(0.37f * float(b) + 1.3f * float(i)) * (i % 3 == 0 ? 1.6f : 1.0f);
                if (b % 7 == 3)
                    sources[METAPATCH_VALUE_SOURCE_MOD1 + 9] = std::numeric_limits<float>::quiet_NaN();
                synth_dsp_mappings_begin(&r->slots);
            }
            synth_dsp_mappings_apply(planned.v.get(), &planned.slots, &planned.patch);
            synth_dsp_mappings_apply_each(each.v.get(), &each.slots, &each.patch);
            if (b == 1)
            {
                EXPECT_TRUE(planned.v->mapping_plan.made) << at;
                EXPECT_EQ(planned.v->mapping_plan.usable, c.usable) << at;
            }

            EXPECT_EQ(std::memcmp(&planned.patch, &each.patch, sizeof planned.patch), 0) << at;
            for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
            {
                EXPECT_EQ(std::bit_cast<uint32_t>(planned.slots.values[j]), std::bit_cast<uint32_t>(each.slots.values[j]))
                    << at << ", slot " << j;
                EXPECT_EQ(planned.slots.targets[j] == nullptr, each.slots.targets[j] == nullptr) << at;
                if (planned.slots.targets[j] != nullptr && each.slots.targets[j] != nullptr)
                {
                    EXPECT_EQ(planned.slots.targets[j] - planned.patch.bytes, each.slots.targets[j] - each.patch.bytes)
                        << at;
                }
                EXPECT_EQ(planned.slots.saved[j], each.slots.saved[j]) << at;
                EXPECT_EQ(planned.slots.modules[j], each.slots.modules[j]) << at;
            }
            for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
            {
                EXPECT_EQ(std::bit_cast<uint32_t>(planned.outputs[k]), std::bit_cast<uint32_t>(each.outputs[k]))
                    << at << ", mapping " << k;
                const synth_dsp_timed_ramp_t& p = planned.v->mappings[k];
                const synth_dsp_timed_ramp_t& e = each.v->mappings[k];
                EXPECT_TRUE(std::bit_cast<uint32_t>(p.current) == std::bit_cast<uint32_t>(e.current) &&
                            std::bit_cast<uint32_t>(p.step) == std::bit_cast<uint32_t>(e.step) &&
                            p.steps_left == e.steps_left && p.last_amount == e.last_amount && p.target == e.target)
                    << at << ", mapping " << k;
            }
            synth_dsp_mappings_end(planned.v.get(), &planned.slots, &planned.patch);
            synth_dsp_mappings_end(each.v.get(), &each.slots, &each.patch);
            EXPECT_EQ(std::memcmp(&planned.patch, &each.patch, sizeof planned.patch), 0) << at;
            EXPECT_EQ(std::memcmp(&planned.v->monitor, &each.v->monitor, offsetof(synth_dsp_monitor_block_t, mapping_outputs)), 0) << at;
        }
    }
}

} // namespace
