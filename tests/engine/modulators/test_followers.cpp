// Audio followers: the envelope follower's level, floor and gain as scripted
// runs, its coefficient table, the timbre follower's brightness and cutoff,
// the drum trigger's hit detection, and all three on hostile samples.
#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/followers.h"
#include "mod_scripts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using modscript::repeat;
using modscript::row_t;

// The drum-trigger test sets its output byte (position 6) to 3 and expects this trigger index
// alone to fire; output 1 is index 20.
constexpr int hit_trigger = 22; // trigger output 3

// ---- envelope follower ----------------------------------------------------------------------------

TEST(FollowerTables, PerSampleCoefficientsOfTheGlideTimes)
{
    // Entry 0 is 0, so the follower jumps at once; entries 1 to 127 are exp(-6.91 / (48 x time)),
    // and since e^-6.91 is about 1/1000, the pole raised to 48 x time samples leaves a thousandth
    // of a step.
    const auto& t = synth_dsp_follower_sample_poles;
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_NEAR(t[1], 0.955322f, 1e-6f);
    // The table ends with a repeat of entry 127 at 128 and a zero at 129.
    EXPECT_EQ(t[128], t[127]);
    for (int i = 1; i < 128; ++i)
        EXPECT_NEAR(t[size_t(i)], std::exp(-6.91 / (48.0 * double(synth_dsp_time_table[i]))), 2e-7) << i;
    EXPECT_EQ(t[129], 0.0f);
}

// Bytes map parameter positions to values, and expected holds one output per block. A DC level of
// 0.25 reads as sqrt 0.25 = 0.5 with gain byte 32, and gain byte 64 doubles that to 1.0. Floor
// byte 64 subtracts 0.4995 and rescales: (0.5 - 0.4995) / (1 - 0.4995).
std::vector<row_t> follower_rows()
{
    return {
        {.name = "envelope follower: a constant 0.25 reads as its square root at once", .kind = 11,
         .bytes = {{1, 1}, {2, 0}, {3, 95}, {4, 0}, {5, 32}}, .expected = repeat(0.5f, 3),
         .audio = rig::signal::dc, .amplitude = 0.25f},
        {.name = "envelope follower: the right input, gain x2", .kind = 11,
         .bytes = {{1, 2}, {2, 0}, {3, 95}, {4, 0}, {5, 64}}, .expected = repeat(1.0f, 3),
         .audio = rig::signal::dc, .amplitude = 0.25f},
        {.name = "envelope follower: a floor of half the level", .kind = 11,
         .bytes = {{1, 3}, {2, 0}, {3, 95}, {4, 64}, {5, 32}},
         .expected = repeat((0.5f - 0.4995f) / (1.0f - 0.4995f), 2), .audio = rig::signal::dc,
         .amplitude = 0.25f, .tolerance = 1e-6f},
        {.name = "envelope follower: input None reads silence", .kind = 11, .bytes = {{1, 0}, {5, 127}},
         .expected = repeat(0.0f, 3), .audio = rig::signal::dc, .amplitude = 0.25f},
        {.name = "timbre follower: silence is dark", .kind = 12, .bytes = {{1, 1}, {4, 0}, {5, 127}, {6, 64}},
         .expected = repeat(0.0f, 5)},
        {.name = "drum trigger: silence never fires", .kind = 13, .bytes = {{1, 1}, {4, 0}, {5, 127}, {6, 3}},
         .expected = repeat(0.0f, 5)},
    };
}

// Each row becomes one test instance, run and checked by modscript::check.
class FollowerScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(FollowerScripts, OutputsAndTriggers)
{
    modscript::check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, FollowerScripts, ::testing::ValuesIn(follower_rows()));

TEST(EnvelopeFollower, RisesAndFallsOverItsTimes)
{
    rig::mod_rig r(11);
    r.params[1] = 1;
    r.params[2] = 32; // rise
    r.params[3] = 64; // fall
    // Gain byte 32 gives unity, as in the constant-level rows.
    r.params[5] = 32;
    rig::script_t on;
    on.input = rig::signal::dc;
    on.amplitude = 1.0f;
    // 400 blocks of full-scale DC; the time-32 rise should cover all but a thousandth by about
    // block 101.
    const auto rise = r.run(400, on);
    // The per-sample pole of time 32 covers all but a thousandth in about 101 blocks.
    EXPECT_LT(rise[9], 0.5f);
    EXPECT_GT(rise[150], 0.99f);
    // The level never dips while the input is held.
    for (size_t b = 1; b < rise.size(); ++b)
        EXPECT_GE(rise[b], rise[b - 1]);
    // Fall 64 (position 63.5, about 251 blocks) leaves a thousandth of the level.
    const auto fall = r.run(400);
    EXPECT_NEAR(fall[250], 0.001f, 0.0002f);
}

TEST(EnvelopeFollower, AnUnknownInputGivesZeroAndKeepsTheLevel)
{
    rig::mod_rig r(11);
    r.params[1] = 1;
    r.params[3] = 95;
    r.params[5] = 32;
    rig::script_t dc;
    dc.input = rig::signal::dc;
    dc.amplitude = 0.25f;
    r.run(5, dc);
    // Byte 7 names no input. The output reads 0, but the follower's level is kept rather than
    // cleared.
    r.params[1] = 7;
    EXPECT_EQ(r.run(5, dc), repeat(0.0f, 5));
    r.params[1] = 1;
    // After 5 blocks at 0.25, the level is near 0.5; fall 95 is slow enough that one silent block
    // stays above 0.45.
    EXPECT_GT(r.run(1)[0], 0.45f); // back on silence, falling from where it was
}

// ---- timbre follower ------------------------------------------------------------------------------

TEST(TimbreFollower, BrightnessRisesWithFrequency)
{
    // A fresh rig on each call, so every frequency starts from silence; a quiet sine for 800
    // blocks, returning the settled last output.
    auto brightness = [](float hz) {
        rig::mod_rig r(12);
        r.params[1] = 1;
        r.params[5] = 32;
        r.params[6] = 64;
        rig::script_t s;
        s.input = rig::signal::sine;
        s.amplitude = 0.02f;
        s.frequency = hz;
        return r.run(800, s).back();
    };
    EXPECT_LT(brightness(60.0f), 0.001f); // far below the cutoff: almost 0
    float last = 0.0f;
    // Each higher frequency must read brighter than the one below it.
    for (float hz : {150.0f, 400.0f, 8000.0f})
    {
        const float b = brightness(hz);
        EXPECT_GT(b, last) << hz << " Hz";
        last = b;
    }
    EXPECT_GT(last, 0.05f);
}

TEST(TimbreFollower, CutoffNoteFollowsItsArithmeticAtTheTop)
{
    // 120.65 - 0.59531254 x 127 = note 45.045 (a fraction of 0.045 reads
    // fraction entry 11), 1.5 times its frequency.
    EXPECT_FLOAT_EQ(synth_dsp_timbre_cutoff(127.0f), synth_dsp_note_table[45] * synth_dsp_fraction_table[11] * 1.5f);
    // At 0, the note is 120.65: entry 120, and 0.65 x 256 = 166.4 truncates to fraction entry 166,
    // as 0.045 x 256 = 11.52 gives 11 above.
    EXPECT_FLOAT_EQ(synth_dsp_timbre_cutoff(0.0f), synth_dsp_note_table[120] * synth_dsp_fraction_table[166] * 1.5f);
}

TEST(TimbreFollower, NoiseFloorGatesQuietSamples)
{
    rig::mod_rig r(12);
    r.params[1] = 1;
    r.params[4] = 127; // every sample below full scale counts as 0
    r.params[5] = 127;
    rig::script_t s;
    s.input = rig::signal::noise;
    s.amplitude = 0.9f;
    // Noise peaking at 0.9 never reaches full scale, so every block is 0.
    EXPECT_EQ(r.run(50, s), repeat(0.0f, 50));
}

// ---- drum trigger -----------------------------------------------------------------------------------

TEST(DrumTrigger, FiresWhileTheDetectionRisesThenShowsIt)
{
    rig::mod_rig r(13);
    r.params[1] = 1;
    r.params[2] = 32; // attack: about 4 blocks
    r.params[3] = 64; // release
    r.params[4] = 0;
    r.params[5] = 32;
    r.params[6] = 3;
    rig::script_t hit; // a hit of 10 blocks of noise
    hit.input = rig::signal::noise;
    hit.amplitude = 0.5f;
    // r.fired gathers one entry per block over both runs, so the outputs are joined to line up
    // with it.
    const auto burst = r.run(10, hit);
    const auto after = r.run(200);
    std::vector<float> out = burst;
    out.insert(out.end(), after.begin(), after.end());

    size_t first_shown = 0;
    // first_shown is the first block after block 0 that does not fire; every firing block must
    // come before it.
    for (size_t b = 0; b < out.size(); ++b)
    {
        const bool fired = !r.fired[b].empty();
        if (fired)
        {
            EXPECT_EQ(r.fired[b], std::vector<uint8_t>{hit_trigger}) << b;
            EXPECT_EQ(out[b], 0.0f) << "the output stays 0 while the level rises, block " << b;
            EXPECT_EQ(first_shown, 0u) << "fired again after the peak, block " << b;
        }
        else if (first_shown == 0 && b > 0)
        {
            first_shown = b;
        }
    }
    // Firing lasts at least through the 10 noise blocks.
    ASSERT_GE(first_shown, 10u); // the level rose through the whole hit
    EXPECT_TRUE(!r.fired[0].empty());
    EXPECT_GT(out[first_shown], 0.1f); // the level from the first block it no longer rises
    for (size_t b = first_shown + 1; b < out.size(); ++b)
        EXPECT_LE(out[b], out[b - 1]) << b;
    EXPECT_LT(out.back(), out[first_shown]);
}

// ---- hostile samples ---------------------------------------------------------------------------------

TEST(Followers, NaNAndHugeSamplesLeaveThemFiniteAndTheyRecover)
{
    // Each block cycles NaN, +1e30 and -1e30.
    alignas(16) float bad[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bad[n] = n % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (n % 3 == 1 ? 1e30f : -1e30f);
    for (uint8_t kind : {11, 12, 13})
    {
        rig::module_memory memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
        synth_dsp_mod* m = synth_dsp_mod_create(kind, memory.storage(), memory.work());
        ASSERT_NE(m, nullptr);
        // Input byte 3 with the remaining bytes as in the scripted rows. Only main_bus ever
        // carries the bad samples.
        uint8_t params[SYNTH_DSP_SLOT_BYTES] = {kind, 3, 0, 0, 0, 127, 64};
        uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES] = {};
        synth_dsp_mod_context_t ctx = {};
        ctx.params = params;
        ctx.zero_block = ctx.input_left = ctx.input_right = ctx.aux_bus = synth_dsp_zero_block;
        ctx.triggers = triggers;
        for (int b = 0; b < 20000; ++b)
        {
            // The bad block is fed for the first 10 blocks, then silence for the rest of the
            // 20000.
            ctx.main_bus = b < 10 ? bad : synth_dsp_zero_block;
            m->process(&ctx);
            ASSERT_TRUE(std::isfinite(ctx.output)) << "kind " << int(kind) << " block " << b;
        }
        // After the long silence, each follower must settle to exactly 0, not just to a finite
        // value.
        EXPECT_EQ(ctx.output, 0.0f) << "kind " << int(kind) << " back to silence";
        synth_dsp_mod_destroy(m);
    }
}

} // namespace
