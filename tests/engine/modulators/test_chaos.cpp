// Chaos modulators as scripted runs: fixed points and exact orbits of the
// logistic, tent and circle maps, the chaotic map's first steps, the
// cellular automaton's generations and watched cells; the logistic map's top
// parameter, the rule table's index, the seeded random rings and every rule's
// generations against the rule applied cell by cell.
#include "engine/modulators/chaos.h"
#include "mod_scripts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

using modscript::repeat;
using modscript::row_t;

// The trigger sources the rows wire into byte 1 (reset) and byte 3 (advance), and that the scripts
// then set in chosen blocks.
constexpr int reset_trigger = 2;
constexpr int advance = 6;

// Advances in blocks `from`..`to` - 1.
std::vector<std::pair<int, int>> advances(int from, int to)
{
    // One (block, advance) pair per block, so advances(1, 4) gives advances in blocks 1, 2 and 3,
    // and from >= to gives none.
    std::vector<std::pair<int, int>> t;
    for (int b = from; b < to; ++b)
        t.push_back({b, advance});
    return t;
}

// Packs the listed cell indices (each 0..31) into a 32-bit mask and scales it by 2^-32, the way
// the automaton's output is read. For example, cells({16}) is 65536 / 2^32 = 1/65536, and a
// repeated index sets its bit only once.
float cells(std::initializer_list<int> set)
{
    uint32_t bits = 0;
    for (int c : set)
        bits |= 1u << c;
    return float(bits) * (1.0f / 4294967296.0f);
}

std::vector<row_t> chaos_rows()
{
    // The r that byte 2 = 127 is expected to read. The row builds its outputs from it and compares
    // within a tolerance.
    const float r_top = 3.9999001f;
    // Advances in blocks 0, 1 and 2, starting from 0.5, give r/4 and then one more iterate.
    auto with_reset = advances(0, 3);
    // The expected value for block 2 is r/4 again. So the reset puts x back to 0.5 before the same
    // block's advance steps it once.
    with_reset.push_back({2, reset_trigger}); // a reset, then this block's advance
    // Members a row leaves out keep row_t's defaults: no input, silence, exact comparison, no gate
    // and no fired triggers expected.
    return {
        {.name = "logistic map at r = 2 stays on its fixed point, centred at 0", .kind = 24,
         .bytes = {{1, reset_trigger}, {2, 0}, {3, advance}, {4, 1}}, .triggers = advances(0, 5),
         .expected = repeat(0.0f, 5)},
        {.name = "logistic map at r = 2.5", .kind = 24, .bytes = {{1, reset_trigger}, {2, 16}, {3, advance}, {4, 0}},
         .triggers = advances(1, 4), .expected = {0.5f, 0.625f, 0.5859375f, 0.606536865234375f}},
        {.name = "logistic map at the top parameter reads the last r alone (never past its table), reset back to 0.5", .kind = 24,
         .bytes = {{1, reset_trigger}, {2, 127}, {3, advance}, {4, 0}}, .triggers = with_reset,
         .expected = {r_top * 0.25f, r_top * (r_top * 0.25f) * (1.0f - r_top * 0.25f), r_top * 0.25f},
         .tolerance = 1e-6f},
        {.name = "tent map at mu = 1 keeps 0.5", .kind = 25, .bytes = {{1, reset_trigger}, {2, 0}, {3, advance}},
         .triggers = advances(0, 4), .expected = repeat(0.5f, 4)},
        {.name = "tent map at mu = 1.999, centred", .kind = 25,
         .bytes = {{1, reset_trigger}, {2, 127}, {3, advance}, {4, 1}}, .triggers = advances(0, 2),
         .expected = {0.9995f - 1.999f / 2.999f, 0.0009995f - 1.999f / 2.999f}, .tolerance = 1e-6f},
        {.name = "circle map without coupling advances by omega, wrapping at 1", .kind = 26,
         .bytes = {{1, reset_trigger}, {2, 0}, {3, advance}, {4, 42}}, .triggers = advances(1, 4),
         .expected = {0.5f, 0.828125f, 0.15625f, 0.484375f}},
        {.name = "circle map with coupling, from a reset", .kind = 26,
         .bytes = {{1, reset_trigger}, {2, 64}, {3, advance}, {4, 32}}, .triggers = {{0, advance}, {1, reset_trigger}},
         // sin(2 pi 0.5) = 0: x = 0.5 + 0.25.
         .expected = {0.75f, 0.5f}, .tolerance = 1e-7f},
        {.name = "chaotic map takes its initial value at once, then Duffing", .kind = 27,
         .bytes = {{1, reset_trigger}, {2, 0}, {3, advance}, {4, 64}}, .triggers = advances(1, 3),
         .expected = {0.5f, 0.75f, 0.359375f}},
        {.name = "chaotic map returns to its initial value on a reset", .kind = 27,
         .bytes = {{1, reset_trigger}, {2, 0}, {3, advance}, {4, 64}},
         .triggers = {{1, advance}, {2, reset_trigger}}, .expected = {0.5f, 0.75f, 0.5f}},
        {.name = "chaotic map at 127 is Henon", .kind = 27, .bytes = {{1, reset_trigger}, {2, 127}, {3, advance}, {4, 64}},
         .triggers = advances(1, 2), .expected = {0.5f, 0.8f}, .tolerance = 1e-6f},
        {.name = "cellular automaton, rule 90 from cell 16, watched cells", .kind = 28,
         .bytes = {{1, reset_trigger}, {2, 76}, {3, advance}, {4, 16}, {5, 66}, {6, 1}, {7, 70}, {8, 2}, {9, 0}, {10, 3}},
         .triggers = advances(1, 3),
         .expected = {cells({16}), cells({15, 17}), cells({14, 18})},
         .fired = {{1, 20}, {1, 21}, {2, 21}}},
        {.name = "cellular automaton restarts on a reset", .kind = 28,
         .bytes = {{1, reset_trigger}, {2, 76}, {3, advance}, {4, 3}}, .triggers = {{1, advance}, {2, reset_trigger}},
         .expected = {cells({3}), cells({2, 4}), cells({3})}},
    };
}

// Each parameter is a whole row, and the fixture adds nothing.
class ChaosScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(ChaosScripts, OutputsAndTriggers)
{
    // Builds the kind, runs the row's blocks and reports every output and fired-trigger difference
    // under the row's name.
    modscript::check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ChaosScripts, ::testing::ValuesIn(chaos_rows()));

TEST(CellularAutomaton, RuleReadsTheEntryItsDisplayShows)
{
    // int(0.7265625 x value): 76 -> 55 (rule 90), 126 -> 91 (220); 127 reaches
    // the last entry (232), as does a modulated value beyond it: the same entry
    // the rule's display shows.
    EXPECT_EQ(synth_dsp_cellular_automaton_rule(0.0f), 0);
    EXPECT_EQ(synth_dsp_cellular_automaton_rule(76.0f), 90);
    EXPECT_EQ(synth_dsp_cellular_automaton_rule(126.0f), 220);
    EXPECT_EQ(synth_dsp_cellular_automaton_rule(127.0f), 232);
    // A value past 127 reads the last entry and never one beyond the table.
    EXPECT_EQ(synth_dsp_cellular_automaton_rule(200.0f), 232);
    // A negative value reads the first entry, as 0 does.
    EXPECT_EQ(synth_dsp_cellular_automaton_rule(-3.0f), 0);
}

TEST(CellularAutomaton, SeededRandomRings)
{
    // Seed bytes at 32 and above are the ones that take the random ring here.
    for (uint8_t seed : {32, 33, 100, 127})
    {
        rig::mod_rig r(28);
        r.params[4] = seed;
        // Builds the expected ring from the seed byte with a 32-bit linear congruential step,
        // which wraps through unsigned overflow. Each step sets cell i when bit 2 of the state is
        // 0.
        uint32_t h = seed, bits = 0;
        for (int i = 0; i < 32; ++i)
        {
            h = h * 1664525u + 1013904223u;
            bits |= (1u - ((h >> 2) & 1u)) << i;
        }
        // A single block with no triggers shows the seeded ring before any generation.
        EXPECT_EQ(r.run(1)[0], float(bits) * (1.0f / 4294967296.0f)) << int(seed);
    }
}

TEST(CellularAutomaton, EveryRuleStepsAsItsCellsSay)
{
    // Each cell takes bit (left << 2 | cell << 1 | right) of the rule, the
    // left neighbour being cell i - 1 on the ring: from single cells at both
    // ends and seeded random rings, 40 generations of every rule a value reads.
    constexpr int generations = 40;
    // Every byte value is covered, so each rule entry a value can read gets stepped.
    for (int value = 0; value <= 127; ++value)
    {
        const uint8_t rule = synth_dsp_cellular_automaton_rule(float(value));
        // Per the comment above, starts 0 and 31 are single cells at the ring's two ends, and 45
        // and 127 are seeded random rings.
        for (uint8_t start : {0, 31, 45, 127})
        {
            rig::mod_rig r(28);
            r.params[1] = reset_trigger;
            r.params[2] = uint8_t(value);
            r.params[3] = advance;
            r.params[4] = start;
            rig::script_t s;
            s.triggers = advances(0, generations);
            // One block without advances, so the starting ring can be read from the module's cells
            // before any generation.
            r.run(1);
            uint32_t expected = static_cast<synth_dsp_mod_cellular_automaton*>(r.module())->cells;
            // 40 advances, one per block, give 40 generations.
            r.run(generations, s);
            for (int g = 0; g < generations; ++g)
            {
                uint32_t next = 0;
                for (int i = 0; i < 32; ++i)
                {
                    // (i + 31) % 32 is i - 1 on the ring, so cell 0's left neighbour is cell 31,
                    // and cell 31's right neighbour is cell 0.
                    const uint32_t left = (expected >> ((i + 31) % 32)) & 1u, cell = (expected >> i) & 1u,
                                   right = (expected >> ((i + 1) % 32)) & 1u;
                    // Rule 90 has bits 1, 3, 4 and 6 set. A cell whose left neighbour alone is set
                    // reads index 4 and turns on, so cell 16 gives cells 15 and 17.
                    next |= uint32_t((rule >> (left << 2 | cell << 1 | right)) & 1u) << i;
                }
                expected = next;
            }
            // Only the ring after all 40 generations is compared, not each step.
            EXPECT_EQ(static_cast<synth_dsp_mod_cellular_automaton*>(r.module())->cells, expected)
                << "value " << value << " (rule " << int(rule) << "), start " << int(start);
        }
    }
}

TEST(ChaoticMap, StaysWithinZeroAndOneForEveryEquation)
{
    // Equations 0, 7, ... 126, stepping by 7 so 127 is not reached.
    for (int equation = 0; equation <= 127; equation += 7)
    {
        rig::mod_rig r(27);
        r.params[1] = reset_trigger;
        r.params[2] = uint8_t(equation);
        r.params[3] = advance;
        // Byte 4 is the same fixed value for every equation.
        r.params[4] = 40;
        rig::script_t s;
        // An advance in each of the 500 blocks, so every output is a fresh iterate.
        s.triggers = advances(0, 500);
        for (float v : r.run(500, s))
        {
            // ASSERT stops the test at the first value out of range, naming the equation.
            ASSERT_GE(v, 0.0f) << equation;
            ASSERT_LE(v, 1.0f) << equation;
        }
    }
}

} // namespace
