// React modulators as scripted runs: the impulse and its fall, counting with
// and without wrap-around, the time ramp and its end trigger, whole and
// fractional delays, latch, running extremes and the comparator with its
// hysteresis, triggers and gate output.
#include "engine/modulators/react.h"
#include "mod_scripts.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
