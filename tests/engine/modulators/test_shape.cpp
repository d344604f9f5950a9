// Shape modulators: the sigmoid curve tables (current with their generator,
// through every given value, monotone), the curve, range, ramp and rounding
// arithmetic as scripted runs, and the accumulator's overflow behaviours.
#include "engine/modulators/shape.h"
#include "engine/modulators/shape_tables.h"
#include "mod_scripts.h"
#include "support/module_rig.h"
#include "tools/curvegen/sigmoid_curves.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

using modscript::join;
using modscript::repeat;
using modscript::row_t;

// Trigger source 3, used twice: as the smoothing rows' byte 6 with a trigger scripted at block 0,
// and as the accumulator's reset source in byte 5 with a trigger scripted at block 3.
constexpr int shape_reset_trigger = 3;
// accumulate() records every block whose fired list holds 21, so a block that fired it twice would
// be listed twice.
constexpr int overflow_trigger = 21; // trigger output 2

// ---- sigmoid tables ------------------------------------------------------------------------------

TEST(SigmoidCurves, CommittedTablesAreTheGeneratorsOutput)
{
    // Both tables are rebuilt from their anchors when the test runs and compared entry by entry
    // for exact equality, so any change to the generator or its anchors fails here until the
    // committed tables are regenerated.
    const auto left = curvegen::monotone_table(curvegen::sigmoid_left_anchors);
    const auto right = curvegen::monotone_table(curvegen::sigmoid_right_anchors);
    for (size_t k = 0; k < curvegen::table_size; ++k)
    {
        EXPECT_EQ(synth_dsp_curve_sigmoid_left[k], left[k]) << "entry " << k << ": rerun tools/curvegen";
        EXPECT_EQ(synth_dsp_curve_sigmoid_right[k], right[k]) << "entry " << k << ": rerun tools/curvegen";
    }
}

// Every fourth entry, indices 0, 4, … 64, must equal a given value exactly; the whole table must
// then never decrease, and entry 63 must already be exactly 1.
TEST(SigmoidCurves, PassThroughTheGivenValuesRisingToOneAtTheEnd)
{
    const float given_left[17] = {0.0f,    0.23059f, 0.37723f, 0.45170f, 0.48467f, 0.49655f,
                                  0.49959f, 0.49999f, 0.50000f, 0.50003f, 0.50076f, 0.50523f,
                                  0.52095f, 0.56202f, 0.65121f, 0.82208f, 1.0f};
    const float given_right[17] = {0.0f,    0.00067f, 0.00193f, 0.00556f, 0.01595f, 0.04485f,
                                   0.11976f, 0.28275f, 0.53320f, 0.76795f, 0.90556f, 0.96526f,
                                   0.98773f, 0.99573f, 0.99852f, 0.99949f, 1.0f};
    for (int k = 0; k <= 16; ++k)
    {
        EXPECT_EQ(synth_dsp_curve_sigmoid_left[4 * k], given_left[k]) << 4 * k;
        EXPECT_EQ(synth_dsp_curve_sigmoid_right[4 * k], given_right[k]) << 4 * k;
    }
    for (const float* t : {synth_dsp_curve_sigmoid_left, synth_dsp_curve_sigmoid_right})
    {
        for (int k = 1; k < SYNTH_DSP_CURVE_TABLE_SIZE; ++k)
            EXPECT_GE(t[k], t[k - 1]) << k;
        EXPECT_EQ(t[63], 1.0f); // x = 1, as for the other curve tables
    }
}

// ---- the curve ------------------------------------------------------------------------------------

TEST(ApplyCurve, EndsAndMiddleOfEachType)
{
    // A tolerance of 0 demands the exact value; type 0 and 1 select the two curve families, and
    // amount runs 0..1.
    struct
    {
        float b;
        uint8_t type;
        float amount, expected, tolerance;
    } cases[] = {
        {0.3f, 0, 0.5f, 0.3f, 1e-6f},        // straight
        {0.5f, 0, 0.0f, 0.99f, 1e-3f},       // fully logarithmic
        {0.5f, 0, 1.0f, 0.0099f, 1e-4f},     // fully exponential
        {-0.5f, 0, 0.0f, -0.99f, 1e-3f},     // the sign is kept
        {0.5f, 1, 0.0f, 0.5f, 1e-4f},        // sigmoid, flat in the middle
        {0.5f, 1, 1.0f, 0.503f, 0.01f},      // steep in the middle
        {0.25f, 1, 0.0f, 0.483f, 0.005f},
        {1.0f, 1, 0.0f, 1.0f, 0.0f},         // both ends hold
        {1.0f, 1, 1.0f, 1.0f, 0.0f},
        {7.0f, 0, 0.0f, 1.0f, 0.0f},         // |b| is read within 0..1
        {std::nanf(""), 0, 0.0f, 0.0f, 0.0f},
    };
    // EXPECT_NEAR fails on a NaN result, so the NaN case passes only if the curve returns exactly
    // 0.
    for (const auto& c : cases)
        EXPECT_NEAR(synth_dsp_apply_curve(c.b, c.type, c.amount), c.expected, c.tolerance)
            << c.b << " type " << int(c.type) << " amount " << c.amount;
}

// ---- scripted runs ------------------------------------------------------------------------------

// Linear ramp of the smoothing time 32 (101.18 blocks: 101 steps of 1/101.18).
std::vector<float> ramp_32(float from, float to, int blocks)
{
    std::vector<float> v;
    // 12850 / 127 = 101.18 blocks, so each block moves 1/101.18 of the distance. The first block
    // already holds one step, e.g. 0 → 1 gives 0.00988 at block 0 and 0.99882 at block 100; block
    // 101 on is exactly `to`.
    const float step = 127.0f / 12850.0f * (to - from);
    for (int k = 0; k < blocks; ++k)
        v.push_back(k < 101 ? from + float(k + 1) * step : to);
    return v;
}

std::vector<row_t> shape_rows()
{
    // exp(-6.91) is about 0.001, so this pole leaves about a thousandth of the gap after 5000
    // blocks; the exponential row expects 1 - slow^n after n blocks of input 1.
    const float slow = std::exp(-6.91f / 5000.0f); // the pole at time 127
    // Each row names a module kind, (byte, value) settings, one input per block and the expected
    // output per block. Triggers are optional (block, source) pairs, and the tolerance is
    // optional. Worked numbers: the reversed range 100..20 gives (100 + 20)/127 - 0.2 for 0.2; 5
    // levels are 4 steps, so 0.375 → 1.5 → 2 → 0.5 and -0.3 → -1.2 → -1 → -0.25; linear smoothing
    // at 127 adds 1/5000 = 0.0002 per block.
    return {
        {.name = "xform passes a value straight through", .kind = 14, .bytes = {{1, 2}, {2, 0}, {3, 127}, {4, 64}},
         .input = {0.25f, 0.75f, 0.5f, 0.0f, 1.0f}, .expected = {0.25f, 0.75f, 0.5f, 0.0f, 1.0f}, .tolerance = 1e-6f},
        {.name = "xform mirrors the input in a reversed range, then holds it there", .kind = 14,
         .bytes = {{1, 2}, {2, 100}, {3, 20}, {4, 64}}, .input = {0.2f, 0.0f, 1.0f},
         .expected = {120.0f / 127.0f - 0.2f, 100.0f / 127.0f, 20.0f / 127.0f}, .tolerance = 1e-6f},
        {.name = "xform rises over the rise time", .kind = 14, .bytes = {{1, 2}, {3, 127}, {4, 64}, {6, 32}},
         .input = repeat(1.0f, 103), .expected = ramp_32(0.0f, 1.0f, 103), .tolerance = 1e-5f},
        {.name = "xform falls over the fall time", .kind = 14, .bytes = {{1, 2}, {3, 127}, {4, 64}, {7, 32}},
         .input = join({{1.0f}, repeat(0.0f, 102)}), .expected = join({{1.0f}, ramp_32(1.0f, 0.0f, 102)}),
         .tolerance = 1e-5f},
        {.name = "curve with its amount at 64 is straight", .kind = 15, .bytes = {{1, 2}, {3, 64}},
         .input = {0.3f, -0.6f, 1.0f}, .expected = {0.3f, -0.6f, 1.0f}, .tolerance = 1e-6f},
        {.name = "quantize to 5 levels, halves away from 0", .kind = 16, .bytes = {{1, 2}, {2, 5}},
         .input = {0.0f, 0.1f, 0.125f, 0.375f, 0.6f, 1.0f, -0.3f},
         .expected = {0.0f, 0.0f, 0.25f, 0.5f, 0.5f, 1.0f, -0.25f}},
        {.name = "quantize below 3 steps takes 2 levels", .kind = 16, .bytes = {{1, 2}, {2, 1}},
         .input = {0.49f, 0.5f, 1.0f}, .expected = {0.0f, 1.0f, 1.0f}},
        {.name = "polarize unipolar to bipolar", .kind = 17, .bytes = {{1, 2}, {2, 0}}, .input = {0.0f, 0.25f, 1.0f},
         .expected = {-1.0f, -0.5f, 1.0f}},
        {.name = "polarize bipolar to unipolar", .kind = 17, .bytes = {{1, 2}, {2, 1}}, .input = {-1.0f, 0.0f, 1.0f},
         .expected = {0.0f, 0.5f, 1.0f}},
        {.name = "smooth linear over 5000 blocks", .kind = 18, .bytes = {{1, 2}, {2, 127}, {4, 1}},
         .input = repeat(1.0f, 4), .expected = {0.0002f, 0.0004f, 0.0006f, 0.0008f}, .tolerance = 1e-7f},
        {.name = "smooth with linked times falls over the rise time", .kind = 18,
         .bytes = {{1, 2}, {2, 127}, {3, 0}, {4, 1}, {5, 1}, {6, shape_reset_trigger}},
         .input = join({{1.0f}, repeat(0.0f, 3)}), .triggers = {{0, shape_reset_trigger}},
         .expected = {1.0f, 0.9998f, 0.9996f, 0.9994f}, .tolerance = 1e-6f},
        {.name = "smooth without the link falls at once with fall time 0", .kind = 18,
         .bytes = {{1, 2}, {2, 127}, {3, 0}, {4, 1}, {6, shape_reset_trigger}}, .input = join({{1.0f}, repeat(0.0f, 2)}),
         .triggers = {{0, shape_reset_trigger}}, .expected = {1.0f, 0.0f, 0.0f}},
        {.name = "smooth exponential", .kind = 18, .bytes = {{1, 2}, {2, 127}, {4, 0}}, .input = repeat(1.0f, 3),
         .expected = {1.0f - slow, 1.0f - slow * slow, 1.0f - slow * slow * slow}, .tolerance = 1e-6f},
        {.name = "smooth exponential with time 0 follows at once", .kind = 18, .bytes = {{1, 2}, {4, 0}},
         .input = {0.5f, 1.0f, -1.0f}, .expected = {0.5f, 1.0f, -1.0f}},
        {.name = "accumulate sees nothing through a full high-pass", .kind = 19,
         .bytes = {{1, 2}, {2, 127}, {3, 127}}, .input = {1.0f, -1.0f, 0.5f, 1.0f},
         .expected = {0.0f, 0.0f, 0.0f, 0.0f}},
    };
}

// An empty fixture, present only so the rows can be run as parameters.
class ShapeScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(ShapeScripts, OutputsAndTriggers)
{
    modscript::check(GetParam());
}

// shape_rows() is evaluated once at registration, and each row becomes its own test instance.
INSTANTIATE_TEST_SUITE_P(Rows, ShapeScripts, ::testing::ValuesIn(shape_rows()));

// ---- accumulate ---------------------------------------------------------------------------------

// A constant input of 1 at gain 127 (x = 0.248) with the high-pass at its
// longest time: the magnitude d decays slowly from 0.248, so the accumulator
// overflows again and again.
struct accumulation_t
{
    // Indexed by block in the checks below, one value per block run.
    std::vector<float> out;
    std::vector<int> overflows; // blocks that fired the trigger
};

// A kind-19 slot whose input reads value source 2, held at 1.0 every block. Byte 4 selects the
// overflow behaviour, and the other bytes stay the same for every behaviour.
accumulation_t accumulate(uint8_t behaviour, int blocks)
{
    rig::mod_rig r(19);
    r.params[1] = 2;
    r.params[2] = 127;
    r.params[3] = 0;
    r.params[4] = behaviour;
    r.params[6] = 2;
    r.value_sources[2] = 1.0f;
    accumulation_t a;
    a.out = r.run(blocks);
    for (int b = 0; b < blocks; ++b)
        for (uint8_t t : r.fired[size_t(b)])
            if (t == overflow_trigger)
                a.overflows.push_back(b);
    return a;
}

TEST(Accumulate, OverflowBehaviours)
{
    // Saturate: up to 1 and held there, one trigger.
    {
        // Saturate must fire exactly once; from that block on the output is exactly 1, and before
        // it every block from 1 is strictly above the previous one.
        const auto a = accumulate(0, 60);
        ASSERT_EQ(a.overflows.size(), 1u);
        for (size_t b = size_t(a.overflows[0]); b < a.out.size(); ++b)
            EXPECT_EQ(a.out[b], 1.0f);
        for (int b = 1; b < a.overflows[0]; ++b)
            EXPECT_GT(a.out[size_t(b)], a.out[size_t(b - 1)]);
    }
    // Reset and wrap: back near 0 at every overflow, a trigger each time.
    for (uint8_t behaviour : {1, 2})
    {
        // Both behaviours must fire at least three times, and each firing block drops below the
        // block before it. Reset must land within 1e-9 of 0, while wrap may keep a remainder under
        // 0.25, consistent with the per-block step of about 0.248.
        const auto a = accumulate(behaviour, 60);
        ASSERT_GE(a.overflows.size(), 3u) << int(behaviour);
        for (int b : a.overflows)
        {
            EXPECT_LT(a.out[size_t(b)], a.out[size_t(b - 1)]) << int(behaviour) << " block " << b;
            EXPECT_LT(a.out[size_t(b)], behaviour == 1 ? 1e-9f : 0.25f);
        }
    }
    // Fold: rises to 1, falls back to 0 and reflects upward; it fires only at the top.
    {
        // A small direction tracker starts rising. A trigger block must arrive while rising and
        // turns it to falling, and a rise while falling counts as a reflection at 0. Every other
        // block must keep the current direction, and all values stay within 0..1.
        const auto a = accumulate(3, 80);
        ASSERT_GE(a.overflows.size(), 2u);
        bool rising = true;
        int bottoms = 0;
        for (size_t b = 1; b < a.out.size(); ++b)
        {
            ASSERT_GE(a.out[b], 0.0f);
            ASSERT_LE(a.out[b], 1.0f);
            if (std::count(a.overflows.begin(), a.overflows.end(), int(b)) == 1)
            {
                EXPECT_TRUE(rising) << "a trigger away from the top, block " << b;
                rising = false;
            }
            else if (!rising && a.out[b] > a.out[b - 1])
            {
                rising = true; // reflected at 0, without a trigger
                ++bottoms;
            }
            else
            {
                EXPECT_TRUE(rising ? a.out[b] >= a.out[b - 1] : a.out[b] <= a.out[b - 1]) << "block " << b;
            }
        }
        EXPECT_GE(bottoms, 1);
    }
    // An unknown behaviour neither limits nor fires.
    {
        // Behaviour 9 must never fire, and the output must exceed 5 by the last block, so nothing
        // limits it.
        const auto a = accumulate(9, 60);
        EXPECT_TRUE(a.overflows.empty());
        EXPECT_GT(a.out.back(), 5.0f);
    }
}

// The reset at block 3 must leave block 3 below block 1, since only that block's own step remains;
// the accumulation then resumes, so block 4 rises above it.
TEST(Accumulate, ResetTriggerEmptiesTheAccumulator)
{
    rig::mod_rig r(19);
    r.params[1] = 2;
    r.params[2] = 127;
    r.params[4] = 0;
    r.params[5] = shape_reset_trigger;
    r.value_sources[2] = 1.0f;
    rig::script_t s;
    s.triggers = {{3, shape_reset_trigger}};
    const auto out = r.run(5, s);
    EXPECT_GT(out[2], 0.0f);
    EXPECT_LT(out[3], out[1]); // only this block's step after the reset
    EXPECT_GT(out[4], out[3]);
}

TEST(Quantize, RoundsHalvesAwayFromZeroAsTheLibraryDoes)
{
    // Kind 16 is built directly in rig-owned memory, without the scripted harness, so the output
    // can be compared bit by bit.
    rig::module_memory memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    synth_dsp_mod* q = synth_dsp_mod_create(16, memory.storage(), memory.work());
    ASSERT_NE(q, nullptr);
    rig::voice_inputs in;
    const float* zero = synth_dsp_zero_block;
    for (const uint8_t levels : {uint8_t(2), uint8_t(3), uint8_t(5), uint8_t(64), uint8_t(127)})
    {
        // One fewer step than levels, e.g. 2 levels give 1 step, so outputs are 0 or ±1.
        const float steps = float(levels - 1);
        // Signed zeros, values near zero and values far outside the range probe the sanitising and
        // the sign of the result.
        std::vector<float> inputs = {0.0f, -0.0f, 1e-30f, -1e-30f, 1.0e4f, -1.0e4f, 2.0e4f, -3.0e4f};
        // Each half step exactly and a step of a float to either side, over -1.5..1.5.
        for (int k = -3 * int(levels); k <= 3 * int(levels); ++k)
        {
            // k / (2·steps) hits every midpoint between levels exactly. For 5 levels (4 steps), k
            // = 1 gives 0.125, which must round away from zero to 0.25; k from -3·levels to
            // 3·levels spans about -1.5..1.5.
            const float half = float(k) / (2.0f * steps);
            inputs.insert(inputs.end(), {half, std::nextafter(half, 2.0f), std::nextafter(half, -2.0f), half * 0.999f});
        }
        for (const float x : inputs)
        {
            // Bytes 0..2 are rewritten for each input: kind 16, input source 2 and the level
            // count.
            std::memcpy(in.params, std::array<uint8_t, 3>{16, 2, levels}.data(), 3);
            in.value_sources[2] = x;
            synth_dsp_mod_context_t ctx = in.mod_context(zero, zero, zero, zero);
            q->process(&ctx);
            // The expectation is std::round on the sanitised input. Because the comparison is on
            // bit patterns, a zero must also carry the same sign as the library's result.
            const float expected = std::round(synth_dsp_sanitize(x) * steps) / steps;
            ASSERT_EQ(std::bit_cast<uint32_t>(ctx.output), std::bit_cast<uint32_t>(expected))
                << int(levels) << " levels, input " << x;
        }
    }
    // Releases the module created from the rig's memory above.
    synth_dsp_mod_destroy(q);
}

} // namespace
