// Logic modulators: the operations' truth tables, and as scripted runs the
// gate and trigger combinators, gate to trigger with its flash output, and
// the gate and trigger delays with their times.
#include "engine/modulators/logic.h"
#include "mod_scripts.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using modscript::join;
using modscript::repeat;
using modscript::row_t;

// One block after a flash of 1.0 the output reads d1, and two blocks after it reads d2, as the
// expected rows below show.
constexpr float d1 = SYNTH_DSP_FLASH_DECAY;
constexpr float d2 = d1 * d1;
// Rows and tests that set parameter byte 1 to 1 read and write this slot of r.gates.
constexpr int gate1 = 7; // GATE1 is gate 6 + 1

// Each operation byte 0..255 is checked in three call forms. Left out, the fourth argument behaves
// like 255: operations 0..8, the rest replace. With 4, only operations 0..4 apply and every higher
// byte replaces.
TEST(LogicOperations, TruthTables)
{
    // Results for (a, x) = (0, 0), (0, 1), (1, 0), (1, 1).
    const bool table[9][4] = {
        {0, 1, 0, 1}, // replace
        {0, 1, 1, 1}, // OR
        {0, 0, 0, 1}, // AND
        {0, 1, 1, 0}, // XOR
        {1, 1, 0, 1}, // IMPLY
        {1, 0, 0, 0}, // NOR
        {1, 1, 1, 0}, // NAND
        {1, 0, 0, 1}, // XNOR
        {0, 0, 1, 0}, // NIMPLY
    };
    for (int op = 0; op < 256; ++op)
        for (int i = 0; i < 4; ++i)
        {
            // i carries (a, x) as two bits in the table's column order: i = 2 gives a = 1, x = 0.
            const bool a = i >= 2, x = i & 1;
            // Replace returns x, so every operation from 9 up is expected to give x.
            const bool gate = op < 9 ? table[op][i] : x;    // unknown operations replace
            const bool trigger = op < 5 ? table[op][i] : x; // triggers offer operations 0..4
            EXPECT_EQ(synth_dsp_logic_operation(uint8_t(op), a, x), gate) << op << " " << i;
            EXPECT_EQ(synth_dsp_logic_operation(uint8_t(op), a, x, 4), trigger) << op << " " << i;
            EXPECT_EQ(synth_dsp_logic_operation(uint8_t(op), a, x, 255), gate) << op << " " << i;
        }
}

// Each row scripts one run of a modulator kind with its parameter bytes, the triggers and gates
// fed in, the output expected per block, the triggers it should fire, and a hook run before each
// block.
std::vector<row_t> logic_rows()
{
    // The gate is set only before block 0, so every later open or closed state comes from what the
    // modulator itself writes back to the channel.
    auto keep_gate1 = [](bool open) {
        return [open](rig::mod_rig& r, int block) {
            if (block == 0)
                r.gates[gate1] = open;
        };
    };
    // NOR row traced: at block 0 the base is closed and the input closed, NOR(0, 0) = 1, and that
    // 1 becomes the base. At block 1 NOR(1, 0) = 0, and so on, giving 1, 0, 1, 0. In the trigger
    // delay rows a trigger at block 5 delayed 23 blocks fires at 28.
    return {
        {.name = "gate combinator with no inputs keeps its channel", .kind = 29, .bytes = {{1, 1}},
         .expected = repeat(1.0f, 3), .before = keep_gate1(true)},
        {.name = "gate combinator NOR of a closed base and a closed input opens, then toggles", .kind = 29,
         .bytes = {{1, 1}, {2, 5}, {3, 3}}, .expected = {1.0f, 0.0f, 1.0f, 0.0f}, .before = keep_gate1(false)},
        {.name = "gate combinator: controller AND hold pedal, OR chord note 1", .kind = 29,
         .bytes = {{1, 2}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 1}, {7, 4}},
         .expected = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f}, .gate_on = 1, .gate_off = 3,
         .before = [](rig::mod_rig& r, int block) {
             // Traced: the controller is open on blocks 1..2 and the pedal from block 2, so AND is
             // 1 only at block 2. Block 3 gives 0, and at block 4 chord note 1 makes the OR 1.
             r.gates[3] = block >= 2; // hold pedal
             r.gates[4] = block == 4; // chord note 1
         }},
        {.name = "trigger combinator = 'Note played' fires on those blocks only", .kind = 30,
         .bytes = {{1, 1}, {2, 0}, {3, 3}}, .triggers = {{2, 3}, {5, 3}},
         .expected = {0.0f, 0.0f, 1.0f, d1, d2, 1.0f, d1}, .fired = {{2, 20}, {5, 20}}},
        {.name = "trigger combinator: 1/16 AND 1/32", .kind = 30, .bytes = {{1, 2}, {2, 0}, {3, 16}, {4, 2}, {5, 18}},
         .triggers = {{1, 16}, {2, 18}, {3, 16}, {3, 18}}, .expected = {0.0f, 0.0f, 0.0f, 1.0f},
         .fired = {{3, 21}}},
        {.name = "trigger combinator without a channel only decays", .kind = 30, .bytes = {{1, 0}, {3, 3}},
         .triggers = {{0, 3}}, .expected = repeat(0.0f, 2)},
        {.name = "gate to trigger fires on both edges", .kind = 31, .bytes = {{1, 1}, {2, 1}, {3, 2}},
         .expected = {0.0f, 0.0f, 1.0f, d1, d2, 1.0f, d1, d2}, .fired = {{2, 20}, {5, 21}}, .gate_on = 2,
         .gate_off = 5},
        {.name = "gate delay of time 64 opens its channel 500 blocks late", .kind = 32, .bytes = {{1, 1}, {2, 64}},
         .expected = join({repeat(0.0f, 500), {1.0f, 1.0f}}),
         .before = [](rig::mod_rig& r, int) { r.gates[gate1] = 1; }},
        {.name = "gate delay of time 127 is exactly 1000 blocks", .kind = 32, .bytes = {{1, 1}, {2, 127}},
         .expected = join({repeat(0.0f, 1000), {1.0f, 0.0f}}),
         .before = [](rig::mod_rig& r, int block) { r.gates[gate1] = block == 0; }},
        {.name = "trigger delay of time 3 (23.4 blocks) rounds to 23", .kind = 33, .bytes = {{1, 1}, {2, 3}},
         .triggers = {{5, 20}}, .expected = join({repeat(0.0f, 28), {1.0f, d1}}), .fired = {{28, 20}}},
        {.name = "trigger delay of time 1 (7.8 blocks) rounds to 8", .kind = 33, .bytes = {{1, 6}, {2, 1}},
         .triggers = {{0, 25}}, .expected = join({repeat(0.0f, 8), {1.0f}}), .fired = {{8, 25}}},
    };
}

class LogicScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(LogicScripts, OutputsAndTriggers)
{
    // Runs the row's script and checks outputs, fired triggers and gates against it.
    modscript::check(GetParam());
}

// One test instance per row of logic_rows().
INSTANTIATE_TEST_SUITE_P(Rows, LogicScripts, ::testing::ValuesIn(logic_rows()));

TEST(GateDelay, ReplacesItsChannelWithTheDelayedCopy)
{
    // Rig built for kind 32, the gate delay.
    rig::mod_rig r(32);
    r.params[1] = 3;   // GATE3
    r.params[2] = 8;   // 62.5 blocks: a half reads the newer entry, 62
    rig::script_t s;
    std::vector<uint8_t> channel;
    // The hook reads gates[9] before overwriting it. The value pushed at block b + 1 is therefore
    // what block b's processing left in the channel, which is why channel[b] is block b's result.
    s.before_block = [&](int block) {
        if (block > 0)
            channel.push_back(r.gates[9]);
        r.gates[9] = block >= 10 && block < 20; // what an earlier slot writes
    };
    r.run(100, s);
    // The input is open on blocks 10..19, and with the 62-block delay the channel opens at 10 + 62
    // = 72 and closes after 19 + 62 = 81.
    for (size_t b = 0; b < channel.size(); ++b) // channel[b] is block b's result
        EXPECT_EQ(channel[b], b >= 72 && b < 82) << b;
}

TEST(ChannelDelays, InvalidChannelsWriteNothing)
{
    // Both channel delays are given a channel byte they do not accept: 5 for the gate delay, 7 for
    // the trigger delay.
    for (uint8_t kind : {32, 33})
    {
        rig::mod_rig r(kind);
        r.params[1] = kind == 32 ? 5 : 7;
        r.params[2] = 1;
        r.gates[gate1] = 1;
        rig::script_t s;
        // Two trigger sources fire at block 0, so the delay gets input whichever source it would
        // read.
        s.triggers = {{0, 20}, {0, 25}};
        const auto out = r.run(20, s);
        EXPECT_EQ(out, repeat(0.0f, 20)) << int(kind);
        // gate1 keeps the 1 set before the run: with an invalid channel the delay writes no gate
        // at all.
        EXPECT_EQ(r.gates[gate1], 1) << int(kind);
    }
}

} // namespace
