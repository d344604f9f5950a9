// LFO core and the four LFO modulators: the rate and shape tables, rates
// measured by counting cycles, every shape and its variation, resets and the
// cycle trigger, the advanced LFO's fade, the slow LFO and the clock-synced LFO.
#include "engine/dsp/shared_random.h"
#include "engine/modulators/envelope_tables.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/lfo_tables.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <set>
#include <span>
#include <vector>

namespace
{

constexpr double two_32 = 4294967296.0;
constexpr int cycle_trigger = 20; // trigger output 1

double increment_hz(uint32_t increment)
{
    return double(increment) * 1000.0 / two_32;
}

synth_dsp_lfo_t fresh_lfo(int32_t shape, float variation)
{
    synth_dsp_seed_shared_random(1234);
    synth_dsp_lfo_t lfo;
    synth_dsp_lfo_init(&lfo);
    lfo.shape = shape;
    lfo.variation = variation;
    return lfo;
}

// One cycle of `n` steps with a fixed increment; element i is the value at
// phase (i + 1) / n of a cycle.
std::vector<float> one_cycle(synth_dsp_lfo_t& lfo, int n)
{
    const uint32_t increment = uint32_t(two_32 / n);
    std::vector<float> out;
    for (int i = 0; i < n; ++i)
        out.push_back(synth_dsp_lfo_core_step(&lfo, false, nullptr, &increment));
    return out;
}

int sign_changes(const std::vector<float>& v)
{
    int count = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if ((v[i - 1] < 0.0f) != (v[i] < 0.0f))
            ++count;
    return count;
}

// Blocks at which a modulator fired its cycle trigger.
std::vector<int> cycle_blocks(const rig::mod_rig& r)
{
    std::vector<int> blocks;
    for (size_t b = 0; b < r.fired.size(); ++b)
        if (std::find(r.fired[b].begin(), r.fired[b].end(), cycle_trigger) != r.fired[b].end())
            blocks.push_back(int(b));
    return blocks;
}

// ---- tables ------------------------------------------------------------------------------------

TEST(LfoTables, RateTablesSpanTheirRanges)
{
    EXPECT_EQ(synth_dsp_lfo_rate_table[0], 286331u); // 1/15 Hz
    EXPECT_NEAR(increment_hz(synth_dsp_lfo_rate_table[128]), std::sqrt(10.0), 1e-4);
    EXPECT_EQ(synth_dsp_lfo_rate_table[256], 644245094u); // 150 Hz
    EXPECT_NEAR(1.0 / increment_hz(synth_dsp_lfo_slow_rate_table[0]), 86400.0, 2000.0);
    EXPECT_NEAR(1.0 / increment_hz(synth_dsp_lfo_slow_rate_table[128]), 294.0, 0.5);
    EXPECT_NEAR(1.0 / increment_hz(synth_dsp_lfo_slow_rate_table[256]), 1.0, 1e-6);
    for (int k = 1; k < SYNTH_DSP_LFO_RATE_TABLE_SIZE; ++k)
    {
        EXPECT_GT(synth_dsp_lfo_rate_table[k], synth_dsp_lfo_rate_table[k - 1]) << k;
        EXPECT_GT(synth_dsp_lfo_slow_rate_table[k], synth_dsp_lfo_slow_rate_table[k - 1]) << k;
    }
}

// The interpolated lookup must rise over every one of the 65536 positions:
// at the top of the rate table the step times the fraction leaves 32 bits.
TEST(LfoTables, RateLookupRisesToThe150HzEnd)
{
    uint32_t previous = 0;
    for (int32_t c = 0; c <= 65535; ++c)
    {
        const uint32_t inc = synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, c);
        ASSERT_GE(inc, previous) << "position " << c;
        previous = inc;
    }
    EXPECT_NEAR(increment_hz(synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, 65535)), 149.98, 0.005);
    EXPECT_EQ(synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, -5), synth_dsp_lfo_rate_table[0]);
    EXPECT_EQ(synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, 70000),
              synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, 65535));
}

TEST(LfoTables, SineAndPowerTables)
{
    for (int k : {0, 100, 256, 300, 512, 700, 768, 1000})
    {
        const double expected = 32767.0 * std::sin(2.0 * std::numbers::pi * k / 1024.0);
        EXPECT_EQ(synth_dsp_lfo_sine_table[k], int16_t(std::lround(expected))) << k;
    }
    EXPECT_EQ(synth_dsp_lfo_sine_table[1024], 0);
    EXPECT_EQ(synth_dsp_lfo_power_table[0], -32767);
    EXPECT_EQ(synth_dsp_lfo_power_table[512], 0);
    EXPECT_EQ(synth_dsp_lfo_power_table[768], 256); // 32767 / 128
    EXPECT_EQ(synth_dsp_lfo_power_table[1023], 32322);
    EXPECT_EQ(synth_dsp_lfo_power_table[1024], 32322);
}

// The fold curve passes exactly through its given points, is odd around
// entry 512, and turns and crosses zero exactly where it should.
TEST(LfoTables, FoldTableHitsItsGivenShape)
{
    const int16_t upper[33] = {0,     18502, 25803, 18011, 844,   -14491, -18735, -10143, 5292,  18534, 23420,
                               19847, 12652, 7698,  8177,  13374, 20079,  25106,  27100,  26740, 25697, 25362,
                               26168, 27705, 29274, 30393, 30981, 31236,  31417,  31674,  32025, 32411, 32746};
    const int16_t* f = synth_dsp_lfo_fold_table;
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(f[512 + 16 * i], upper[i]) << "entry " << 512 + 16 * i;
    EXPECT_EQ(f[1023], 32746);
    for (int k = 1; k < 1024; ++k)
        ASSERT_EQ(f[1024 - k], -f[k]) << "entry " << k;

    std::vector<int> turns, zeros;
    for (int k = 1; k < 1023; ++k)
    {
        const int a = f[k] - f[k - 1], b = f[k + 1] - f[k];
        if ((a > 0 && b <= 0) || (a < 0 && b >= 0))
            turns.push_back(k);
    }
    for (int k = 1; k < 1024; ++k)
        if ((f[k - 1] > 0 && f[k] <= 0) || (f[k - 1] < 0 && f[k] >= 0))
            zeros.push_back(k);
    EXPECT_EQ(turns, (std::vector<int>{179, 220, 297, 352, 419, 480, 544, 605, 672, 727, 804, 845}));
    EXPECT_EQ(zeros, (std::vector<int>{390, 448, 512, 577, 635}));
}

// ---- rates, counted in cycles --------------------------------------------------------------------

struct rate_case
{
    uint8_t rate_byte;
    int blocks;
    double hz;
    double tolerance;
};

TEST(LfoRates, CyclesPerSecondFollowTheRateByte)
{
    const rate_case cases[] = {
        {0, 46000, 1.0 / 15.0, 0.0},   // a cycle in 15 s: exactly three wraps in 46 s
        {127, 100000, 149.98, 0.015},  // top of the table
        {126, 100000, 132.94, 0.02},   // u = 0.984375: near entry 252
        {64, 20000, 3.159, 0.01},      // u = 0.5
    };
    for (const rate_case& c : cases)
    {
        rig::mod_rig r(2);
        r.params[1] = c.rate_byte;
        r.params[5] = 64; // no fade
        r.params[7] = 1;  // cycle trigger on output 1
        r.run(c.blocks);
        const double wraps = double(cycle_blocks(r).size());
        if (c.tolerance == 0.0)
            EXPECT_EQ(wraps, 3.0) << "rate byte " << int(c.rate_byte);
        else
            EXPECT_NEAR(wraps * 1000.0 / c.blocks, c.hz, c.tolerance) << "rate byte " << int(c.rate_byte);
    }
}

TEST(LfoRates, CoreAtTableEntry128RunsAtSqrt10Hz)
{
    synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SINE, 0.5f);
    lfo.rate = 0.50001f; // position 32768: entry 128 exactly
    int wraps = 0;
    for (int b = 0; b < 100000; ++b)
    {
        bool wrapped = false;
        synth_dsp_lfo_core_step(&lfo, false, &wrapped, nullptr);
        wraps += wrapped;
    }
    EXPECT_EQ(lfo.last_increment, synth_dsp_lfo_rate_table[128]);
    EXPECT_NEAR(wraps / 100.0, 3.1623, 0.011);
}

TEST(LfoRates, SimpleLfoIsASineAtItsRate)
{
    rig::mod_rig r(1);
    r.params[1] = 64;
    const auto out = r.run(3000);
    // About 3.16 cycles per second.
    EXPECT_NEAR(rig::frequency_zero_crossings(out, 1000.0), 3.159, 0.02);
    EXPECT_NEAR(rig::peak(out), 1.0f, 1e-3f);
}

// ---- shapes ------------------------------------------------------------------------------------

TEST(LfoShapes, SineAtMidVariationIsTheSineTable)
{
    synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SINE, 0.5f);
    const auto v = one_cycle(lfo, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR(v[size_t(i)], std::sin(2.0 * std::numbers::pi * (i + 1) / 1000.0), 2e-4) << i;
}

// Below mid variation the sine moves toward the seventh power of a triangle
// in phase with it; the whole wave stays odd: the second half mirrors the
// first (the positive peak reads the power table's top entry, 0.986), so the
// value a quarter cycle before the end is about -1, not +1.
TEST(LfoShapes, SineTowardPowerShapeStaysOddSymmetric)
{
    for (float variation : {0.0f, 0.25f})
    {
        synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SINE, variation);
        const auto v = one_cycle(lfo, 1000);
        for (int i = 0; i < 499; ++i)
        {
            const float tolerance = std::fabs(v[size_t(i)]) < 0.9f ? 2e-3f : 0.03f;
            ASSERT_NEAR(v[size_t(i + 500)], -v[size_t(i)], tolerance) << "variation " << variation << " step " << i;
        }
        // Positive over the first half, negative over the second.
        EXPECT_GE(*std::min_element(v.begin(), v.begin() + 499), 0.0f) << variation;
        EXPECT_LE(*std::max_element(v.begin() + 500, v.begin() + 999), 0.0f) << variation;
    }
    synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SINE, 0.0f);
    const auto v = one_cycle(lfo, 1000);
    EXPECT_NEAR(v[249], 0.986f, 0.002f);  // a quarter cycle: the power shape's peak
    EXPECT_NEAR(v[749], -0.98f, 0.02f);   // three quarters: its trough
    EXPECT_NEAR(v[124], 0.0078f, 0.002f); // an eighth: (1/2)^7
    EXPECT_NEAR(v[874], -0.0078f, 0.002f);
}

TEST(LfoShapes, SineTowardFoldAddsZeroCrossings)
{
    synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SINE, 1.0f);
    const auto v = one_cycle(lfo, 4096);
    EXPECT_GE(sign_changes(v), 8);
    EXPECT_LE(rig::peak(v), 1.0f);
    for (int i = 0; i < 2047; ++i)
        ASSERT_NEAR(v[size_t(i + 2048)], -v[size_t(i)], 2e-3) << i;
}

TEST(LfoShapes, TriangleMorphsBetweenSawtooths)
{
    struct
    {
        float variation;
        float at_start, at_quarter, at_half, at_three_quarters;
    } cases[] = {
        {0.5f, -1.0f, 0.0f, 1.0f, 0.0f},   // symmetric triangle
        {0.0f, 1.0f, 0.5f, 0.0f, -0.5f},   // falling sawtooth
        {1.0f, -1.0f, -0.5f, 0.0f, 0.5f},  // rising sawtooth
    };
    for (const auto& c : cases)
    {
        synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_TRIANGLE, c.variation);
        const auto v = one_cycle(lfo, 4096);
        EXPECT_NEAR(v[4095], c.at_start, 2e-3) << c.variation;
        EXPECT_NEAR(v[1023], c.at_quarter, 2e-3) << c.variation;
        EXPECT_NEAR(v[2047], c.at_half, 2e-3) << c.variation;
        EXPECT_NEAR(v[3071], c.at_three_quarters, 2e-3) << c.variation;
    }
}

TEST(LfoShapes, SquarePulseWidthKeepsTwoStepsEachSide)
{
    const int n = 100;
    for (auto [variation, high] : {std::pair{0.5f, 50}, std::pair{0.0f, 2}, std::pair{1.0f, 98}, std::pair{0.25f, 25}})
    {
        synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SQUARE, variation);
        const auto v = one_cycle(lfo, n);
        const auto highs = std::count(v.begin(), v.end(), 1.0f);
        EXPECT_NEAR(double(highs), double(high), 1.0) << variation;
        EXPECT_EQ(highs + std::count(v.begin(), v.end(), -1.0f), n);
    }
}

TEST(LfoShapes, SteppedTriangleLevels)
{
    for (auto [variation, levels] : {std::pair{0.0f, 2}, std::pair{1.0f, 16}, std::pair{0.5f, 9}})
    {
        synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_STEPPED_TRIANGLE, variation);
        const auto v = one_cycle(lfo, 4096);
        EXPECT_EQ(std::set<float>(v.begin(), v.end()).size(), size_t(levels)) << variation;
        EXPECT_LE(rig::peak(v), 1.0001f);
    }
    // Two levels: a square in phase with the triangle's halves.
    synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_STEPPED_TRIANGLE, 0.0f);
    const auto v = one_cycle(lfo, 1000);
    EXPECT_LT(v[100], 0.0f);
    EXPECT_GT(v[400], 0.0f);
    EXPECT_GT(v[600], 0.0f);
    EXPECT_LT(v[900], 0.0f);
}

TEST(LfoShapes, NoiseIsSteppedOrInterpolated)
{
    // Stepped: a new value every half cycle, held (variation 0.5 reads as
    // 32767 / 65535, so the slope left is 1/32767 of the step).
    synth_dsp_lfo_t stepped = fresh_lfo(SYNTH_DSP_LFO_NOISE, 0.5f);
    one_cycle(stepped, 100);
    const auto s = one_cycle(stepped, 100);
    for (size_t i = 1; i < 49; ++i)
        EXPECT_NEAR(s[i], s[0], 1e-4f) << i;
    EXPECT_GT(std::fabs(s[60] - s[0]), 1e-3f);

    // Interpolated: moves every step, continuous within a half cycle.
    synth_dsp_lfo_t smooth = fresh_lfo(SYNTH_DSP_LFO_NOISE, 1.0f);
    one_cycle(smooth, 100);
    const auto v = one_cycle(smooth, 100);
    EXPECT_GT(std::set<float>(v.begin(), v.end()).size(), 90u);
    for (size_t i = 1; i < 49; ++i)
        EXPECT_LT(std::fabs(v[i] - v[i - 1]), 0.05f) << i;
    EXPECT_LE(rig::peak(v), 1.0f);
}

TEST(LfoShapes, UnknownShapeIsSilentButKeepsRunning)
{
    synth_dsp_lfo_t lfo = fresh_lfo(7, 0.5f);
    const auto v = one_cycle(lfo, 10);
    EXPECT_EQ(rig::peak(v), 0.0f);
    EXPECT_EQ(lfo.phase, uint32_t(two_32 / 10) * 10u);
}

// ---- reset and the cycle flag --------------------------------------------------------------------

TEST(LfoCore, ResetJumpsToTheResetPhaseAndFlagsACycle)
{
    synth_dsp_lfo_t lfo = fresh_lfo(SYNTH_DSP_LFO_SINE, 0.5f);
    const uint32_t increment = 1000;
    lfo.reset_phase = 0.25f;
    bool wrapped = false;
    synth_dsp_lfo_core_step(&lfo, false, &wrapped, &increment);
    EXPECT_FALSE(wrapped);
    synth_dsp_lfo_core_step(&lfo, true, &wrapped, &increment);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(lfo.phase, 0x40000000u + increment);

    lfo.reset_phase = 1.0f; // a whole cycle: back to 0
    synth_dsp_lfo_core_step(&lfo, true, nullptr, &increment);
    EXPECT_EQ(lfo.phase, increment);

    // A natural wrap sets the flag; the flag is never cleared by the core.
    lfo.phase = 0xFFFFFF00u;
    wrapped = false;
    synth_dsp_lfo_core_step(&lfo, false, &wrapped, &increment);
    EXPECT_TRUE(wrapped);
    synth_dsp_lfo_core_step(&lfo, false, &wrapped, &increment);
    EXPECT_TRUE(wrapped);
}

TEST(AdvancedLfo, TriggerResetsPhaseAndFiresTheCycleOutput)
{
    rig::mod_rig r(2);
    r.params[1] = 0;  // slowest rate: no natural wrap in the run
    r.params[2] = 2;  // reset on trigger 2
    r.params[3] = 2;  // square
    r.params[4] = 64;
    r.params[5] = 64;
    r.params[6] = 64; // reset to half a cycle
    r.params[7] = 3;  // cycle output 3: trigger 22
    rig::script_t s;
    s.triggers = {{10, 2}, {50, 2}};
    const auto out = r.run(60, s);
    for (int b = 0; b < 60; ++b)
    {
        const auto& f = r.fired[size_t(b)];
        EXPECT_EQ(std::find(f.begin(), f.end(), 22) != f.end(), b == 10 || b == 50) << b;
    }
    // The fade (byte 5 = 64: a fade-in of the shortest time, 2 ms) restarts
    // with every reset.
    EXPECT_EQ(out[5], 1.0f); // first half of the square
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(out[11], -0.5f);
    EXPECT_EQ(out[12], -1.0f); // reset into the second half
    EXPECT_EQ(out[49], -1.0f);
}

// ---- fade --------------------------------------------------------------------------------------

// Peak of |output| over the blocks [from, from + span).
float window_peak(const std::vector<float>& v, int from, int span)
{
    return rig::peak(std::span<const float>(v).subspan(size_t(from), size_t(span)));
}

TEST(AdvancedLfo, FadeInAndOutAfterEachTrigger)
{
    struct
    {
        uint8_t fade;
        float before_trigger, just_after, at_4s, at_9s;
    } cases[] = {
        {127, 1.0f, 0.0f, 0.5f, 1.0f}, // fade in over 8 s
        {0, 0.0f, 1.0f, 0.5f, 0.0f},   // fade out over 8 s; silent before any trigger
        {64, 1.0f, 1.0f, 1.0f, 1.0f},  // no fade
    };
    for (const auto& c : cases)
    {
        rig::mod_rig r(2);
        r.params[1] = 127; // 150 Hz: every 20-block window holds a full cycle
        r.params[2] = 2;
        r.params[4] = 64;
        r.params[5] = c.fade;
        rig::script_t s;
        s.triggers = {{100, 2}};
        const auto out = r.run(9200, s);
        EXPECT_NEAR(window_peak(out, 60, 20), c.before_trigger, 0.01f) << int(c.fade);
        EXPECT_NEAR(window_peak(out, 101, 20), c.just_after, 0.01f) << int(c.fade);
        EXPECT_NEAR(window_peak(out, 4090, 20), c.at_4s, 0.03f) << int(c.fade);
        EXPECT_NEAR(window_peak(out, 9150, 20), c.at_9s, 0.01f) << int(c.fade);
    }
}

TEST(AdvancedLfo, FadeThatEndedRestartsOnALaterTrigger)
{
    // The fade-in ends 8 s after the first trigger and holds full level; a
    // trigger after that starts it again from silence.
    rig::mod_rig r(2);
    r.params[1] = 127;
    r.params[2] = 2;
    r.params[4] = 64;
    r.params[5] = 127; // fade in over 8 s
    rig::script_t s;
    s.triggers = {{100, 2}, {9000, 2}};
    const auto out = r.run(13200, s);
    EXPECT_NEAR(window_peak(out, 4090, 20), 0.5f, 0.03f);
    EXPECT_NEAR(window_peak(out, 8900, 20), 1.0f, 0.01f);
    EXPECT_NEAR(window_peak(out, 9001, 20), 0.0f, 0.01f);
    EXPECT_NEAR(window_peak(out, 12990, 20), 0.5f, 0.03f);
}

TEST(AdvancedLfo, FadeKeepsTheStateOfTheFullEnvelopeWalk)
{
    // The fade's block, whatever path it takes, must leave its envelope as
    // synth_dsp_envelope_process leaves a copy run beside it on the same
    // definition: before any reset, through resets (two in a row, one within
    // a running fade, one long after its end), fade bytes changed while it
    // runs, and a fade byte read from a modulation slot whose value moves.
    struct
    {
        uint8_t fade;
        uint8_t switched_to; // the fade byte from block 3500 to 3600
    } cases[] = {
        {0, 127}, {1, 64}, {2, 0}, {63, 65}, {64, 0}, {65, 63}, {126, 1}, {127, 0}, {0x80, 127},
    };
    const int resets[] = {5, 6, 3000, 3001, 3550, 12000, 20500, 20502};
    // The running segment's linear curve read at phase x 256 is the phase itself.
    for (uint32_t k = 0; k < (1u << 20); ++k)
    {
        const float x = float(k) * (1.0f / 1048576.0f) + float(k % 7) * 0x1p-23f;
        ASSERT_EQ(std::bit_cast<uint32_t>(synth_dsp_envelope_table_read(synth_dsp_envelope_curve_linear, x * 256.0f)),
                  std::bit_cast<uint32_t>(x))
            << x;
    }
    for (const auto& c : cases)
    {
        rig::module_memory memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
        synth_dsp_seed_shared_random(11);
        auto* lfo = static_cast<synth_dsp_mod_lfo*>(synth_dsp_mod_create(2, memory.storage(), memory.work()));
        ASSERT_NE(lfo, nullptr);
        synth_dsp_envelope_t shadow;
        synth_dsp_envelope_init(&shadow, &lfo->fade_definition);

        rig::voice_inputs in;
        const uint8_t bytes[8] = {2, 90, 2, 4, 40, c.fade, 30, 1};
        std::memcpy(in.params, bytes, sizeof bytes);
        const float* zero = synth_dsp_zero_block;
        for (int block = 0; block < 22000; ++block)
        {
            in.params[5] = block >= 3500 && block < 3600 ? c.switched_to : c.fade;
            in.slots.values[0] = float((block * 7) % 128);
            const bool reset = std::find(std::begin(resets), std::end(resets), block) != std::end(resets);
            std::memset(in.triggers, 0, sizeof in.triggers);
            in.triggers[2] = reset ? 1 : 0;
            synth_dsp_mod_context_t ctx = in.mod_context(zero, zero, zero, zero);
            lfo->process(&ctx);
            synth_dsp_envelope_process(&shadow, false, reset, nullptr);

            const synth_dsp_envelope_t& f = lfo->fade;
            const auto same_place = [&](const float* a, const float* b) {
                return a == &f.held_level ? b == &shadow.held_level : a == b;
            };
            ASSERT_EQ(std::bit_cast<uint32_t>(f.output), std::bit_cast<uint32_t>(shadow.output))
                << "fade " << int(c.fade) << " block " << block;
            ASSERT_EQ(std::bit_cast<uint32_t>(f.phase), std::bit_cast<uint32_t>(shadow.phase))
                << "fade " << int(c.fade) << " block " << block;
            ASSERT_EQ(std::bit_cast<uint32_t>(f.held_level), std::bit_cast<uint32_t>(shadow.held_level));
            ASSERT_EQ(f.segment_index, shadow.segment_index);
            ASSERT_EQ(f.finished, shadow.finished) << "fade " << int(c.fade) << " block " << block;
            ASSERT_EQ(f.previous_gate, shadow.previous_gate);
            ASSERT_TRUE(same_place(f.from, shadow.from)) << "fade " << int(c.fade) << " block " << block;
            ASSERT_TRUE(same_place(f.to, shadow.to)) << "fade " << int(c.fade) << " block " << block;
        }
        synth_dsp_mod_destroy(lfo);
    }
}

// ---- slow LFO ----------------------------------------------------------------------------------

TEST(SlowLfo, PeriodByteSetsTheCycleLength)
{
    // Period 0: one cycle per second.
    rig::mod_rig r(3);
    r.params[1] = 0;
    r.params[6] = 1;
    r.run(10500);
    const auto wraps = cycle_blocks(r);
    ASSERT_EQ(wraps.size(), 10u);
    EXPECT_NEAR(wraps[9] - wraps[8], 1000, 1);

    // Period 64: about 294 s per cycle, read through the slow table.
    rig::mod_rig slow(3);
    slow.params[1] = 64;
    slow.run(1);
    const auto* lfo = &static_cast<synth_dsp_mod_slow_lfo*>(slow.module())->lfo;
    EXPECT_NEAR(1.0 / increment_hz(lfo->last_increment), 294.0, 3.0);

    // Period 127: one cycle a day.
    rig::mod_rig day(3);
    day.params[1] = 127;
    day.run(1);
    lfo = &static_cast<synth_dsp_mod_slow_lfo*>(day.module())->lfo;
    EXPECT_NEAR(1.0 / increment_hz(lfo->last_increment), 86400.0, 2000.0);
}

// ---- clock-synced LFO ----------------------------------------------------------------------------

TEST(SyncLfo, FollowsTheClockAt120Bpm)
{
    struct
    {
        uint8_t division;
        int blocks_per_cycle;
    } cases[] = {
        {6, 500},  // 1/4: 24 ticks, half a second at 120 bpm
        {3, 2000}, // 1/1: 96 ticks
        {10, 125}, // 1/16: 6 ticks
    };
    for (const auto& c : cases)
    {
        rig::mod_rig r(4);
        r.params[1] = c.division;
        r.params[6] = 1;
        rig::script_t s;
        s.ticks_per_block = 0.048; // 120 bpm
        r.run(4 * c.blocks_per_cycle, s);
        rig::script_t stopped; // the clock stops: the LFO keeps its last rate
        r.run(4 * c.blocks_per_cycle, stopped);
        const auto wraps = cycle_blocks(r);
        ASSERT_GE(wraps.size(), 6u) << int(c.division);
        for (size_t i = wraps.size() - 4; i < wraps.size(); ++i)
            EXPECT_NEAR(wraps[i] - wraps[i - 1], c.blocks_per_cycle, 2) << int(c.division) << " wrap " << i;
    }
}

TEST(SyncLfo, StartsAtTheSlowestRateAndIgnoresBadDivisions)
{
    for (uint8_t division : {uint8_t(14), uint8_t(200)})
    {
        rig::mod_rig r(4);
        r.params[1] = division;
        rig::script_t s;
        s.ticks_per_block = 1.0;
        r.run(200, s);
        const auto* mod = static_cast<synth_dsp_mod_lfo_sync*>(r.module());
        EXPECT_EQ(mod->measured_increment, synth_dsp_lfo_rate_table[0]);
    }
}

// A division that passes within a single block would ask for 2^32 per block;
// the LFO then holds one cycle per block and wraps on every block.
TEST(SyncLfo, DivisionShorterThanABlockWrapsEveryBlock)
{
    rig::mod_rig r(4);
    r.params[1] = 13; // 2 ticks
    r.params[6] = 1;
    rig::script_t s;
    s.ticks_per_block = 3.0;
    const auto out = r.run(50, s);
    const auto* mod = static_cast<synth_dsp_mod_lfo_sync*>(r.module());
    EXPECT_EQ(mod->measured_increment, 0xFFFFFFFFu);
    EXPECT_EQ(cycle_blocks(r).size(), 49u); // every block after the first
    EXPECT_TRUE(rig::all_finite(out));
}

} // namespace
