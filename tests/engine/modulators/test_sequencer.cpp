// Step, euclidean and hexadecimal sequencers and the lookup table: step
// orders after reset, beat placement, the pattern length of the hex digits,
// table sizes and interpolation, and step counts outside their range.
#include "engine/modulators/sequencer.h"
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

constexpr int advance_trigger = 6;
constexpr int sequencer_reset_trigger = 2;
constexpr int beat_trigger = 21; // trigger output 2

bool fired(const rig::mod_rig& r, size_t block, int trigger)
{
    const auto& f = r.fired[block];
    return std::find(f.begin(), f.end(), trigger) != f.end();
}

// ---- step sequencer ----------------------------------------------------------------------------

// Step i holds the value byte 7 (i + 1) (at most 112: no byte is modulated).
void number_the_steps(rig::mod_rig& r)
{
    for (int i = 0; i < 16; ++i)
        r.params[4 + i] = uint8_t(7 * (i + 1));
}

// The step (1-based) shown by each block.
std::vector<int> steps_of(const std::vector<float>& out)
{
    std::vector<int> steps;
    for (float v : out)
        steps.push_back(int(std::lround(v * 128.0f / 7.0f)));
    return steps;
}

TEST(StepSequencer, FourStepsAfterReset)
{
    rig::mod_rig r(8);
    r.params[1] = 4;
    r.params[2] = advance_trigger;
    r.params[3] = sequencer_reset_trigger;
    number_the_steps(r);
    rig::script_t s;
    s.triggers = {{1, sequencer_reset_trigger}, {2, advance_trigger}, {4, advance_trigger}, {5, advance_trigger},
                  {6, advance_trigger}, {7, advance_trigger}, {8, sequencer_reset_trigger}, {8, advance_trigger}};
    const auto out = r.run(10, s);
    // Block 0 starts the sequence on step 1; reset shows step 1; five advances
    // play 2, 3, 4, 1, 2; reset with an advance lands on step 2.
    EXPECT_EQ(steps_of(out), (std::vector<int>{1, 1, 2, 2, 3, 4, 1, 2, 2, 2}));
}

TEST(StepSequencer, AStepValueIsReadWhenTheStepIsEntered)
{
    rig::mod_rig r(8);
    r.params[1] = 4;
    r.params[2] = advance_trigger;
    number_the_steps(r);
    r.run(1);
    r.params[4] = 100; // step 1 changes while it plays
    EXPECT_EQ(steps_of(r.run(1)), std::vector<int>{1});
    r.params[5] = 120; // step 2 changes before it is entered
    rig::script_t s;
    s.triggers = {{0, advance_trigger}};
    EXPECT_FLOAT_EQ(r.run(1, s)[0], 120.0f / 128.0f);
    EXPECT_FLOAT_EQ(r.run(1)[0], 120.0f / 128.0f);
}

// Step counts outside 1..16 (an imported patch can carry them) never read
// past the sixteen steps: 0 stays on step 1, anything above 16 plays 16.
TEST(StepSequencer, StepCountOutsideItsRange)
{
    struct
    {
        uint8_t steps;
        int length;
    } cases[] = {{0, 1}, {1, 1}, {16, 16}, {17, 16}, {127, 16}, {200, 16}};
    for (const auto& c : cases)
    {
        rig::mod_rig r(8);
        r.params[1] = c.steps;
        r.params[2] = advance_trigger;
        number_the_steps(r);
        rig::script_t s;
        for (int b = 1; b < 40; ++b)
            s.triggers.push_back({b, advance_trigger});
        const auto steps = steps_of(r.run(40, s));
        for (size_t b = 0; b < steps.size(); ++b)
            ASSERT_EQ(steps[b], int(b) % c.length + 1) << "steps byte " << int(c.steps) << ", block " << b;
    }
}

// ---- euclidean sequencer -----------------------------------------------------------------------

struct euclid_t
{
    uint8_t beats, steps, rotation;
};

// Beat pattern over `count` advances from the start.
std::vector<int> euclid_pattern(const euclid_t& e, int count, rig::mod_rig** keep = nullptr)
{
    rig::mod_rig r(9);
    r.params[1] = e.beats;
    r.params[2] = e.steps;
    r.params[3] = advance_trigger;
    r.params[4] = e.rotation;
    r.params[5] = sequencer_reset_trigger;
    r.params[6] = 2;
    rig::script_t s;
    for (int b = 0; b < count; ++b)
        s.triggers.push_back({b, advance_trigger});
    const auto out = r.run(count, s);
    std::vector<int> pattern;
    for (size_t b = 0; b < out.size(); ++b)
    {
        pattern.push_back(int(out[b]));
        EXPECT_EQ(fired(r, b, beat_trigger), out[b] == 1.0f) << b;
    }
    return pattern;
}

TEST(EuclideanSequencer, ThreeBeatsInEightSteps)
{
    // steps 13: int(0.484375 x 13 + 2) = 8; beats 48: int(0.375 x 8) = 3.
    std::vector<int> expected;
    for (int c = 0; c < 16; ++c)
        expected.push_back((3 * (8 + c)) % 8 < (3 * (7 + c)) % 8 ? 1 : 0);
    EXPECT_EQ(euclid_pattern({48, 13, 0}, 16), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.begin() + 8, 1), 3);

    // Rotation 32 (a quarter of the steps: 2) shifts the pattern by two steps.
    std::vector<int> rotated;
    for (int c = 0; c < 16; ++c)
        rotated.push_back(expected[size_t((c + 2) % 8)]);
    EXPECT_EQ(euclid_pattern({48, 13, 32}, 16), rotated);
}

TEST(EuclideanSequencer, BeatCountExtremes)
{
    // Steps 127: 64 steps. Beats 0: none; beats 127: every step.
    const auto none = euclid_pattern({0, 127, 0}, 70);
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
    const auto all = euclid_pattern({127, 127, 0}, 70);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1), 70);
    // Beats 64 of 64 steps: 32 beats every 64 steps.
    const auto half = euclid_pattern({64, 127, 0}, 128);
    EXPECT_EQ(std::count(half.begin(), half.begin() + 64, 1), 32);
    EXPECT_EQ(std::vector<int>(half.begin(), half.begin() + 64), std::vector<int>(half.begin() + 64, half.end()));
}

TEST(EuclideanSequencer, HoldsBetweenAdvancesAndResetRestarts)
{
    rig::mod_rig r(9);
    r.params[1] = 48;
    r.params[2] = 13;
    r.params[3] = advance_trigger;
    r.params[5] = sequencer_reset_trigger;
    rig::script_t s;
    s.triggers = {{0, advance_trigger}, {3, advance_trigger}, {6, sequencer_reset_trigger}};
    const auto out = r.run(8, s);
    // Counter 0: (3 x 8) mod 8 = 0 < (3 x 7) mod 8 = 5: a beat; counter 1:
    // 3 < 0 is false. The reset forces an advance from counter 0 again.
    EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 0, 0, 0, 1, 1}));
}

TEST(EuclideanSequencer, HeldBlocksAndStepsFollowTheStepRule)
{
    // Over random trigger sources (in range, 0 and beyond the last), advances,
    // resets, both at once, and beat, step and rotation bytes that change
    // mid-run (some read from a modulation slot): each block's output and
    // beat trigger are those of the rule below, its state carried from block
    // to block; a block with neither trigger holds the last step's output.
    rig::module_memory memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    synth_dsp_mod* m = synth_dsp_mod_create(9, memory.storage(), memory.work());
    ASSERT_NE(m, nullptr);
    rig::voice_inputs in;
    const float* zero = synth_dsp_zero_block;
    uint32_t noise = 0x13579BDFu;
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    const uint8_t sources[] = {0, 1, 2, 6, 25, 26, 200};
    uint8_t bytes[8] = {9, 31, 13, 6, 0, 2, 2, 0};
    int32_t counter = 0;
    bool beat = false;
    for (int block = 0; block < 40000; ++block)
    {
        if (block % 37 == 0)
        {
            const int byte = 1 + int(next() % 6);
            const uint32_t r = next();
            bytes[byte] = byte == 3 || byte == 5 ? sources[r % 7] : uint8_t(r % 6 == 0 ? 0x80 : r % 128);
        }
        std::memcpy(in.params, bytes, sizeof bytes);
        in.slots.values[0] = float(next() % 128);
        for (int t = 0; t < SYNTH_DSP_TRIGGER_SOURCES; ++t)
            in.triggers[t] = t != 0 && next() % 5 == 0 ? 1 : 0;
        uint8_t expected_triggers[SYNTH_DSP_TRIGGER_SOURCES];
        std::memcpy(expected_triggers, in.triggers, sizeof expected_triggers);
        synth_dsp_mod_context_t ctx = in.mod_context(zero, zero, zero, zero);
        m->process(&ctx);

        const auto on = [&](uint8_t source) { return source >= 1 && source < 26 && in.triggers[source] != 0; };
        const auto unit = [&](uint8_t b) { return synth_dsp_param_unit(b, &in.slots); };
        if (on(bytes[3]) || on(bytes[5]))
        {
            if (on(bytes[5]))
                counter = 0;
            const float steps_value = synth_dsp_param_value(bytes[2], &in.slots);
            const int32_t n = steps_value < 127.0f ? int32_t(0.484375f * steps_value + 2.0f) : 64;
            const int32_t k = int32_t(unit(bytes[1]) * float(n));
            const int32_t w = n + counter + int32_t(unit(bytes[4]) * float(n));
            beat = k >= n || (k * w) % n < (k * (w - 1)) % n;
            if (beat && bytes[6] >= 1 && bytes[6] <= 6)
                expected_triggers[SYNTH_DSP_TRIGGER_OUTPUT_BASE + bytes[6]] = 1;
            counter = (counter + 1) % n;
        }
        ASSERT_EQ(std::bit_cast<uint32_t>(ctx.output), std::bit_cast<uint32_t>(beat ? 1.0f : 0.0f)) << "block " << block;
        ASSERT_EQ(0, std::memcmp(in.triggers, expected_triggers, sizeof expected_triggers)) << "block " << block;
    }
    synth_dsp_mod_destroy(m);
}

// ---- hexadecimal sequencer -----------------------------------------------------------------------

TEST(HexSequencer, PatternLengthIsTheBitLength)
{
    EXPECT_EQ(synth_dsp_hex_pattern_length(0), 1);
    std::vector<uint32_t> values;
    for (uint32_t b = 0; b < 24; ++b)
        for (int64_t d : {-1, 0, 1})
            if (int64_t(1u << b) + d > 0)
                values.push_back(uint32_t(int64_t(1u << b) + d));
    for (uint32_t h = 1; h < 70000; h += 7)
        values.push_back(h);
    for (uint32_t h : values)
        ASSERT_EQ(synth_dsp_hex_pattern_length(h), int32_t(std::bit_width(h))) << h;
    // Beyond 2^24 the float rounding may add one, never more.
    for (uint32_t h : {0x01FFFFFFu, 0x12345678u, 0xF0000000u, 0xFFFFFFFFu})
    {
        const int32_t length = synth_dsp_hex_pattern_length(h);
        EXPECT_GE(length, int32_t(std::bit_width(h))) << h;
        EXPECT_LE(length, int32_t(std::bit_width(h)) + 1) << h;
    }
}

// Digit bytes in digit order.
constexpr int digit_byte[8] = {1, 2, 4, 5, 8, 9, 10, 11};

std::vector<float> hex_run(const uint8_t (&digits)[8], const rig::script_t& s, int blocks)
{
    rig::mod_rig r(10);
    for (int d = 0; d < 8; ++d)
        r.params[digit_byte[d]] = digits[d];
    r.params[3] = advance_trigger;
    r.params[6] = sequencer_reset_trigger;
    r.params[7] = 2;
    const auto out = r.run(blocks, s);
    for (size_t b = 0; b < out.size(); ++b)
        EXPECT_EQ(fired(r, b, beat_trigger), out[b] == 1.0f && !s.triggers.empty() &&
                                                  std::any_of(s.triggers.begin(), s.triggers.end(),
                                                              [&](auto t) { return t.first == int(b); }))
            << b;
    return out;
}

TEST(HexSequencer, PlaysTheDigitsBits)
{
    rig::script_t every;
    for (int b = 0; b < 32; ++b)
        every.triggers.push_back({b, advance_trigger});

    // Digit 0 = 1 (value 8): h = 1, one step long: a beat on every step.
    const auto ones = hex_run({8, 0, 0, 0, 0, 0, 0, 0}, every, 12);
    EXPECT_EQ(std::count(ones.begin(), ones.end(), 1.0f), 12);

    // Digit 0 = 0xA (value 80): bits 1 and 3 of four; the first step after
    // construction plays bit 1.
    EXPECT_EQ(hex_run({80, 0, 0, 0, 0, 0, 0, 0}, every, 8), (std::vector<float>{1, 0, 1, 0, 1, 0, 1, 0}));

    // Digit 1 = 0x3 (value 24), digit 0 = 0: h = 0x30, six steps long.
    EXPECT_EQ(hex_run({0, 24, 0, 0, 0, 0, 0, 0}, every, 7), (std::vector<float>{0, 0, 0, 1, 1, 0, 0}));

    // Digit 7 = 0xF (value 127): the top bits play too.
    const auto top = hex_run({0, 0, 0, 0, 0, 0, 0, 127}, every, 32);
    EXPECT_EQ(std::count(top.begin(), top.end(), 1.0f), 4);
}

TEST(HexSequencer, ResetPlaysBitOneAndHoldsBetweenSteps)
{
    rig::script_t s;
    s.triggers = {{0, advance_trigger}, {1, advance_trigger}, {4, sequencer_reset_trigger}};
    // h = 0b0110 (digit 0 value 48): bits 1 and 2, three steps long.
    EXPECT_EQ(hex_run({48, 0, 0, 0, 0, 0, 0, 0}, s, 6), (std::vector<float>{1, 1, 1, 1, 1, 1}));
    s.triggers = {{0, advance_trigger}, {1, advance_trigger}, {2, advance_trigger}, {4, sequencer_reset_trigger}};
    EXPECT_EQ(hex_run({48, 0, 0, 0, 0, 0, 0, 0}, s, 6), (std::vector<float>{1, 1, 0, 0, 1, 1}));
}

// ---- lookup table ------------------------------------------------------------------------------

struct lut_case
{
    uint8_t size, lerp;
    float input;
    float expected; // value i + 1 (1..16); the step bytes are 7 (i + 1)
};

TEST(LookupTable, SizesAndInterpolation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const lut_case cases[] = {
        {1, 1, 0.7f, 1.0f},   // size 1: always value 1
        {16, 0, 1.0f, 16.0f}, // size 16 without interpolation: input 1 gives value 16
        {16, 0, 0.5f, 8.0f},  // t = 7.5: value 8
        {16, 1, 0.5f, 8.5f},  // interpolated halfway between values 8 and 9
        {16, 2, 0.5f, 8.0f},  // only 1 interpolates
        {4, 1, 1.0f, 4.0f},   // the last value of the table
        {4, 1, 0.5f, 2.5f},
        {4, 1, 2.0f, 4.0f},   // inputs clamp to 0..1
        {4, 1, -3.0f, 1.0f},
        {4, 1, nan, 1.0f},
        {0, 1, 1.0f, 1.0f},   // sizes outside 1..16 read the nearest end
        {200, 0, 1.0f, 16.0f},
    };
    for (const lut_case& c : cases)
    {
        rig::mod_rig r(20);
        r.params[1] = 12; // the value source of modulator slot 1
        r.params[2] = c.size;
        r.params[3] = c.lerp;
        for (int i = 0; i < 16; ++i)
            r.params[4 + i] = uint8_t(7 * (i + 1));
        r.slot = 3; // the lookup table's own output goes elsewhere
        r.value_sources[12] = c.input;
        EXPECT_NEAR(r.run(1)[0] * 128.0f / 7.0f, c.expected, 1e-5f) << "size " << int(c.size) << ", input " << c.input;
    }
}

TEST(LookupTable, InputBeyondTheValueSourcesReadsZero)
{
    rig::mod_rig r(20);
    r.params[1] = 47;
    r.params[2] = 16;
    r.params[4] = 40;
    for (float& v : r.value_sources)
        v = 1.0f;
    EXPECT_FLOAT_EQ(r.run(1)[0], 40.0f / 128.0f);
}

} // namespace
