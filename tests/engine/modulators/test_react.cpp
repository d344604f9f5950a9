// React modulators as scripted runs: the impulse and its fall, counting with
// and without wrap-around, the time ramp and its end trigger, whole and
// fractional delays, latch, running extremes and the comparator with its
// hysteresis, triggers and gate output; the delay's held ring against its
// full read.
#include "engine/modulators/envelope.h"
#include "engine/modulators/react.h"
#include "mod_scripts.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using modscript::join;
using modscript::repeat;
using modscript::row_t;

constexpr int trigger = 6;
constexpr int reset = 3;

std::vector<float> ramp(int n, float step)
{
    std::vector<float> v;
    for (int k = 0; k < n; ++k)
        v.push_back(float(k + 1) * step);
    return v;
}

std::vector<row_t> react_rows()
{
    const float slow = std::exp(-6.91f / 5000.0f); // the pole at fall time 127
    std::vector<float> counting;
    for (int k = 0; k < 12; ++k)
        counting.push_back(float(k));
    return {
        {.name = "impulse jumps to the input and drops without fall time", .kind = 34,
         .bytes = {{1, 2}, {2, trigger}, {3, 0}}, .input = {0.5f, 0.8f, 0.9f}, .triggers = {{1, trigger}},
         .expected = {0.0f, 0.8f, 0.0f, 0.0f}},
        {.name = "impulse falls over the longest fall time", .kind = 34, .bytes = {{1, 2}, {2, trigger}, {3, 127}},
         .input = {0.8f}, .triggers = {{0, trigger}}, .expected = {0.8f, 0.8f * slow, 0.8f * slow * slow},
         .tolerance = 1e-6f},
        {.name = "count to 4 with wrap-around", .kind = 35, .bytes = {{1, trigger}, {2, 4}, {3, 1}, {5, 1}},
         .triggers = {{0, trigger}, {1, trigger}, {3, trigger}, {4, trigger}, {5, trigger}},
         .expected = {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1.0f, 0.0f, 1.0f / 3.0f}, .fired = {{4, 20}}},
        {.name = "count below 3 steps counts to 2", .kind = 35, .bytes = {{1, trigger}, {2, 1}, {3, 1}, {5, 1}},
         .triggers = {{0, trigger}, {1, trigger}, {2, trigger}}, .expected = {1.0f, 0.0f, 1.0f},
         .fired = {{1, 20}}},
        {.name = "count without wrap-around keeps rising, firing once", .kind = 35,
         .bytes = {{1, trigger}, {2, 4}, {3, 0}, {5, 2}},
         .triggers = {{0, trigger}, {1, trigger}, {2, trigger}, {3, trigger}, {4, trigger}},
         .expected = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 4.0f / 3.0f, 5.0f / 3.0f}, .fired = {{3, 21}}},
        {.name = "count reset", .kind = 35, .bytes = {{1, trigger}, {2, 4}, {3, 1}, {4, reset}},
         .triggers = {{0, trigger}, {1, reset}, {2, trigger}}, .expected = {1.0f / 3.0f, 0.0f, 1.0f / 3.0f}},
        {.name = "time 0: a ramp of 2 blocks after construction and after each trigger", .kind = 36,
         .bytes = {{1, trigger}, {2, 0}, {3, 1}}, .triggers = {{4, trigger}},
         .expected = {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 1.0f}, .fired = {{2, 20}, {6, 20}}},
        {.name = "delay of time 127 returns the input of 1000 blocks before", .kind = 37, .bytes = {{1, 2}, {2, 127}},
         .input = ramp(1003, 0.001f), .expected = join({repeat(0.0f, 1000), {0.001f, 0.002f, 0.003f}})},
        {.name = "delay of time 64 is 500 blocks", .kind = 37, .bytes = {{1, 2}, {2, 64}},
         .input = ramp(503, 0.001f), .expected = join({repeat(0.0f, 500), {0.001f, 0.002f, 0.003f}})},
        {.name = "delay of time 1 is 7.8125 blocks, interpolated", .kind = 37, .bytes = {{1, 2}, {2, 1}},
         .input = counting, .expected = join({repeat(0.0f, 8), {0.1875f, 1.1875f, 2.1875f, 3.1875f}})},
        {.name = "latch holds the input of its trigger", .kind = 38, .bytes = {{1, 2}, {2, trigger}},
         .input = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, .triggers = {{1, trigger}, {3, trigger}},
         .expected = {0.0f, 0.2f, 0.2f, 0.4f, 0.4f}},
        {.name = "minimum without a trigger holds min(0, input)", .kind = 39, .bytes = {{1, 2}, {2, trigger}},
         .input = {0.5f, -0.25f, 0.3f, -0.5f}, .expected = {0.0f, -0.25f, -0.25f, -0.5f}},
        {.name = "maximum restarts from the input on its trigger", .kind = 40, .bytes = {{1, 2}, {2, trigger}},
         .input = {0.5f, 0.2f, 0.1f, 0.3f}, .triggers = {{2, trigger}}, .expected = {0.5f, 0.5f, 0.1f, 0.3f}},
        {.name = "compare 70/57 with hysteresis", .kind = 41, .bytes = {{1, 2}, {2, 70}, {3, 57}, {6, 1}, {7, 2}},
         .input = {0.5f, 0.55f, 0.55f, 0.5f, 0.44f, 0.43f, 0.546875f, 0.547f},
         .expected = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, .fired = {{1, 20}, {4, 21}, {7, 20}}},
        {.name = "compare with swapped thresholds behaves the same", .kind = 41,
         .bytes = {{1, 2}, {2, 57}, {3, 70}, {6, 1}, {7, 2}},
         .input = {0.5f, 0.55f, 0.55f, 0.5f, 0.44f, 0.43f, 0.546875f, 0.547f},
         .expected = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, .fired = {{1, 20}, {4, 21}, {7, 20}}},
    };
}

class ReactScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(ReactScripts, OutputsAndTriggers)
{
    modscript::check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ReactScripts, ::testing::ValuesIn(react_rows()));

TEST(Compare, CombinesItsStateIntoTheGateOutput)
{
    struct
    {
        uint8_t op;
        bool gate_before;
        std::vector<uint8_t> gate; // GATE2 after each block, the input going above from block 1
    } cases[] = {
        {0, true, {0, 1, 1}},  // replace
        {2, true, {0, 0, 0}},  // AND: closed once the base closed
        {1, true, {1, 1, 1}},  // OR
        {3, false, {0, 1, 0}}, // XOR toggles against its own result
        {4, false, {1, 1, 1}}, // gate implies state
        {5, false, {1, 0, 0}}, // NOR
        {6, true, {1, 0, 1}},  // NAND
        {7, true, {0, 0, 0}},  // XNOR
        {8, true, {1, 0, 0}},  // gate and not state
        {9, true, {0, 1, 1}},  // an operation past the last replaces
    };
    for (const auto& c : cases)
    {
        rig::mod_rig r(41);
        r.params[1] = 2;
        r.params[2] = 70;
        r.params[3] = 57;
        r.params[4] = 2; // GATE2
        r.params[5] = c.op;
        r.gates[8] = c.gate_before;
        std::vector<uint8_t> gate;
        rig::script_t s;
        s.before_block = [&](int block) {
            if (block > 0)
                gate.push_back(r.gates[8]);
            r.value_sources[2] = block >= 1 ? 0.9f : 0.0f;
        };
        r.run(4, s);
        EXPECT_EQ(gate, c.gate) << "operation " << int(c.op);
    }
}

// The time ramp gives block by block what its envelope gives through the
// whole envelope step (outputs to the bit, the finished flag, the end
// trigger once a ramp): at its end held, retriggered there, at the block it
// ends and mid-ramp, with its time moving, read from a modulation slot and
// at 0.
TEST(ReactModulators, TimeRampMatchesItsEnvelopeStep)
{
    const struct
    {
        const char* name;
        uint8_t time;
        std::vector<int> triggers; // blocks
    } cases[] = {
        {"time 0, triggers at and after the end", 0, {2, 3, 10, 11, 40}},
        {"time 20, a trigger mid-ramp and a long hold", 20, {5, 200}},
        {"time 64, no trigger", 64, {}},
        {"time from a modulation slot", 130, {1, 90, 91}},
    };
    for (const auto& c : cases)
    {
        rig::mod_rig r(36);
        r.params[1] = trigger;
        r.params[3] = 4; // trigger output 4
        r.modulate(2, 2, 0.3f);
        r.params[2] = c.time;
        synth_dsp_envelope_def_t def{};
        def.segment_count = 1;
        def.segments[0] = {0.0f, 0.0f, 0.5f};
        def.end_level = 1.0f;
        def.hard_reset = 1;
        synth_dsp_envelope_t env;
        synth_dsp_envelope_init(&env, &def);
        bool fired = false;
        std::vector<uint32_t> expected;
        rig::script_t s;
        for (int b : c.triggers)
            s.triggers.push_back({b, trigger});
        s.before_block = [&](int block) {
            const bool on = std::find(c.triggers.begin(), c.triggers.end(), block) != c.triggers.end();
            if (block == 30 && c.time < 128)
                r.params[2] = uint8_t(c.time + 3); // the time moves
            if (on)
                fired = false;
            def.segments[0].time = synth_dsp_param_unit(r.params[2], &r.slots);
            const float out = synth_dsp_envelope_process(&env, true, on, nullptr);
            bool fires = false;
            if (env.finished && !fired)
                fired = fires = true;
            expected.push_back(std::bit_cast<uint32_t>(out));
            expected.push_back(fires ? 1u : 0u);
        };
        const std::vector<float> out = r.run(400, s);
        std::vector<uint32_t> got;
        for (size_t b = 0; b < out.size(); ++b)
        {
            got.push_back(std::bit_cast<uint32_t>(out[b]));
            const std::vector<uint8_t>& set = r.fired[b];
            got.push_back(std::find(set.begin(), set.end(), SYNTH_DSP_TRIGGER_OUTPUT_BASE + 4) != set.end() ? 1u : 0u);
        }
        EXPECT_EQ(got, expected) << c.name;
    }
}

// A delay whose ring holds its input everywhere reads nothing from it: the
// same outputs, to the bit, as a delay that reads its ring every block, while
// the input holds (zeros of either sign, denormals, NaN and the infinities as
// the source reads them, plain values) and moves, and the delay byte changes
// or reads a modulation slot mid-run.
TEST(Delay, HeldRingGivesWhatReadingTheRingGives)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    rig::module_memory kept_memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    rig::module_memory read_memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    synth_dsp_mod* kept = synth_dsp_mod_create(37, kept_memory.storage(), kept_memory.work());
    auto* read = static_cast<synth_dsp_mod_delay*>(synth_dsp_mod_create(37, read_memory.storage(), read_memory.work()));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(read, nullptr);
    rig::voice_inputs kept_in, read_in;
    // Each held value runs past a whole ring (the longest delay is 1000
    // blocks), then a short run of moving values.
    const float held[] = {0.0f, -0.0f, 0.25f, 1.0e-45f, -1.0e-39f, std::numeric_limits<float>::quiet_NaN(),
                          inf, -inf, 0.0f, -0.0f, 1.0e30f, -0.75f};
    const uint8_t delay_bytes[] = {127, 1, 64, 0x80, 0, 100};
    int block = 0;
    for (size_t h = 0; h < std::size(held); ++h)
        for (int k = 0; k < 1300; ++k, ++block)
        {
            const float in = k < 1100 ? held[h] : float((k * 37) % 11) / 8.0f - 0.5f;
            for (rig::voice_inputs* v : {&kept_in, &read_in})
            {
                v->params[1] = 2;
                v->params[2] = delay_bytes[(block / 700) % std::size(delay_bytes)];
                v->slots.values[0] = float(block % 128);
                v->value_sources[2] = in;
            }
            const float* zero = synth_dsp_zero_block;
            synth_dsp_mod_context_t kc = kept_in.mod_context(zero, zero, zero, zero);
            synth_dsp_mod_context_t rc = read_in.mod_context(zero, zero, zero, zero);
            kept->process(&kc);
            read->held_count = 0; // reads its ring
            read->process(&rc);
            ASSERT_EQ(std::bit_cast<uint32_t>(rc.output), std::bit_cast<uint32_t>(kc.output))
                << "block " << block << ", input " << in;
        }
    EXPECT_EQ(0, std::memcmp(kept_memory.work(), read_memory.work(), sizeof(float) * synth_dsp_mod_delay::length));
    synth_dsp_mod_destroy(kept);
    synth_dsp_mod_destroy(read);
}

} // namespace
