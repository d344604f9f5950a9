/*
 * Checks the engine's DSP lookup tables entry by entry against the formulas they come from, and
 * checks the interpolating readers for the amount and tuning tables. Each test reads the shared
 * global tables directly. The only exception is the tuning test, which copies the equal tuning and
 * changes the copy. A one-ulp band check and a piecewise time formula serve as the references that
 * several tables are compared against.
 */
#include "engine/dsp/dsp_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Every entry must be its formula rounded to float, so allow a single ulp of libm difference.
void expect_within_one_ulp(float actual, double exact, int index)
{
    // The band runs from one float step below the rounded exact value to one step above it. An
    // entry built with a slightly different libm still passes, while a neighbouring entry, which
    // lies many steps away, fails.
    const float rounded = static_cast<float>(exact);
    const float lo = std::nextafter(rounded, -std::numeric_limits<float>::infinity());
    const float hi = std::nextafter(rounded, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(actual >= lo && actual <= hi) << "entry " << index << ": " << actual << " vs " << exact;
}

// Four straight segments of 32 entries, each over 127. At the joins, entry 31 is 12400/127 and
// entry 32 is 12850/127. Entry 127 is (2286000 - 1651000)/127 = 5000, and every later index holds
// 5000.
double exact_time(int i)
{
    if (i <= 31)
        return 400.0 * i / 127.0;
    if (i <= 63)
        return (600.0 * i - 6350.0) / 127.0;
    if (i <= 95)
        return (1000.0 * i - 31750.0) / 127.0;
    if (i <= 127)
        return (18000.0 * i - 1651000.0) / 127.0;
    return 5000.0;
}
} // namespace

TEST(DspTables, PitchTablesFollowTheirFormulas)
{
    for (int n = 0; n < SYNTH_DSP_NOTE_TABLE_SIZE; ++n)
        expect_within_one_ulp(synth_dsp_note_table[n], 440.0 * std::pow(2.0, (n - 69) / 12.0) / 48000.0, n);
    for (int k = 0; k < SYNTH_DSP_FRACTION_TABLE_SIZE; ++k)
        expect_within_one_ulp(synth_dsp_fraction_table[k], std::pow(2.0, k / 3060.0), k);

    // Exact anchors: A4 and its octaves, unity, and the last entry of each table.
    EXPECT_EQ(synth_dsp_note_table[69], static_cast<float>(440.0 / 48000.0));
    EXPECT_EQ(synth_dsp_note_table[57], static_cast<float>(220.0 / 48000.0));
    EXPECT_EQ(synth_dsp_note_table[81], static_cast<float>(880.0 / 48000.0));
    // Entry 128 sits 128 - 69 = 59 semitones above A4.
    EXPECT_EQ(synth_dsp_note_table[128], static_cast<float>(440.0 * std::pow(2.0, 59.0 / 12.0) / 48000.0));
    EXPECT_EQ(synth_dsp_fraction_table[0], 1.0f);
    EXPECT_EQ(synth_dsp_fraction_table[255], static_cast<float>(std::pow(2.0, 255.0 / 3060.0)));
    // This holds together with the previous check because 255/3060 reduces to 1/12.
    EXPECT_EQ(synth_dsp_fraction_table[255], static_cast<float>(std::pow(2.0, 1.0 / 12.0)));

    // One semitone of fraction on top of a note lands on the next note.
    EXPECT_FLOAT_EQ(synth_dsp_fraction_table[255] * synth_dsp_note_table[60], synth_dsp_note_table[61]);

    // A strict rise means no two neighbouring entries repeat.
    for (int n = 1; n < SYNTH_DSP_NOTE_TABLE_SIZE; ++n)
        EXPECT_GT(synth_dsp_note_table[n], synth_dsp_note_table[n - 1]) << n;
    for (int k = 1; k < SYNTH_DSP_FRACTION_TABLE_SIZE; ++k)
        EXPECT_GT(synth_dsp_fraction_table[k], synth_dsp_fraction_table[k - 1]) << k;
}

TEST(DspTables, SineTableCoversOneCycleAndAQuarter)
{
    // 1281 = 1024 for one cycle, plus 256 for a quarter, plus the closing point at index 1280.
    static_assert(sizeof(synth_dsp_sine_table) == 1281 * sizeof(float));
    for (int i = 0; i < SYNTH_DSP_SINE_TABLE_SIZE; ++i)
        EXPECT_NEAR(synth_dsp_sine_table[i], std::sin(2.0 * M_PI * i / 1024.0), 6e-8) << i;

    // Quadrant points are exact, so sums of phases cancel cleanly.
    const struct { int index; float value; } exact[] = {
        {0, 0.0f}, {256, 1.0f}, {512, 0.0f}, {768, -1.0f}, {1024, 0.0f}, {1280, 1.0f},
    };
    for (const auto& e : exact)
        EXPECT_EQ(synth_dsp_sine_table[e.index], e.value) << e.index;

    // The quarter cycle past the end repeats the start bit for bit; the cycle is symmetric.
    for (int j = 0; j <= 256; ++j)
    {
        // Index 1024 + j restarts the cycle. For j = 256 it reads 1280, which must be exactly 1.
        EXPECT_EQ(synth_dsp_sine_table[1024 + j], synth_dsp_sine_table[j]) << j;
        // Half a cycle on negates the value: for j = 256, index 768 gives -1, the negation of
        // index 256.
        EXPECT_EQ(synth_dsp_sine_table[512 + j], -synth_dsp_sine_table[j]) << j;
        // The mirror about the peak at 256 reaches from index 512 down to index 0 at j = 256.
        EXPECT_EQ(synth_dsp_sine_table[256 + j], synth_dsp_sine_table[256 - j]) << j;
    }
}

TEST(DspTables, SmallConstantTables)
{
    for (int n = 0; n < 128; ++n)
    {
        // The identity tuning: each note is its own semitone with no fraction.
        EXPECT_EQ(synth_dsp_equal_tuning.semitones[n], n);
        EXPECT_EQ(synth_dsp_equal_tuning.fractions[n], 0);
    }
    for (float v : synth_dsp_zero_block)
        EXPECT_EQ(v, 0.0f);
    const uint64_t divisions[] = {384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
    for (int i = 0; i < SYNTH_DSP_CLOCK_DIVISION_COUNT; ++i)
        EXPECT_EQ(synth_dsp_clock_divisions[i], divisions[i]) << i;
}

TEST(DspTables, CurveTables)
{
    for (int i = 0; i < 64; ++i)
    {
        expect_within_one_ulp(synth_dsp_curve_linear[i], i / 63.0, i);
        // For i = 63 this gives (10^4 - 1)/9999 = 1 exactly, so the curve spans 0 to 1.
        expect_within_one_ulp(synth_dsp_curve_exponential[i], (std::pow(10.0, 4.0 * i / 63.0) - 1.0) / 9999.0, i);
        // The logarithmic curve is the exponential one mirrored in both axes, and it must match to
        // the bit.
        EXPECT_EQ(synth_dsp_curve_logarithmic[i], 1.0f - synth_dsp_curve_exponential[63 - i]) << i;
    }
    for (const float* curve : {synth_dsp_curve_linear, synth_dsp_curve_exponential, synth_dsp_curve_logarithmic})
    {
        EXPECT_EQ(curve[0], 0.0f);
        EXPECT_EQ(curve[63], 1.0f);
        // Entry 64 repeats the top, so every curve holds one more value than its 64-step range.
        EXPECT_EQ(curve[64], 1.0f);
        for (int i = 1; i < 64; ++i)
            EXPECT_GT(curve[i], curve[i - 1]) << i;
    }
}

TEST(DspTables, TimeRateAndPoleTables)
{
    for (int i = 0; i < SYNTH_DSP_AMOUNT_TABLE_ENTRIES; ++i)
        expect_within_one_ulp(synth_dsp_time_table[i], exact_time(i), i);
    // Segment ends and joins, and the last entries.
    const struct { int index; double ms; } anchors[] = {
        {0, 0.0}, {1, 400.0 / 127}, {31, 12400.0 / 127}, {32, 12850.0 / 127}, {63, 31450.0 / 127},
        {64, 32250.0 / 127}, {95, 63250.0 / 127}, {96, 77000.0 / 127}, {127, 5000.0}, {128, 5000.0},
    };
    for (const auto& a : anchors)
        EXPECT_EQ(synth_dsp_time_table[a.index], static_cast<float>(a.ms)) << a.index;
    for (int i = 1; i < 128; ++i)
        EXPECT_GT(synth_dsp_time_table[i], synth_dsp_time_table[i - 1]) << i;

    EXPECT_EQ(synth_dsp_rate_table[0], 1.0f);
    EXPECT_EQ(synth_dsp_pole_table[0], 0.0f);
    // Entry 1 has t = 400/127 ≈ 3.1496 ms, so 6.91/t ≈ 2.194 and exp(-2.194) ≈ 0.11148.
    EXPECT_NEAR(synth_dsp_pole_table[1], 0.1114783f, 5e-8f); // 6.91, not ln 1000
    // Entry 128 copies entry 127 instead of following the formula, so the loop below stops at 127
    // for poles.
    EXPECT_EQ(synth_dsp_pole_table[128], synth_dsp_pole_table[127]);
    for (int i = 1; i < SYNTH_DSP_AMOUNT_TABLE_ENTRIES; ++i)
    {
        const double t = synth_dsp_time_table[i];
        expect_within_one_ulp(synth_dsp_rate_table[i], 1.0 / t, i);
        if (i < 128)
            expect_within_one_ulp(synth_dsp_pole_table[i], std::exp(-6.91 / t), i);
    }
    // Padding past the last entry is zero in all three tables.
    for (int i = SYNTH_DSP_AMOUNT_TABLE_ENTRIES; i < SYNTH_DSP_AMOUNT_TABLE_SIZE; ++i)
    {
        EXPECT_EQ(synth_dsp_time_table[i], 0.0f);
        EXPECT_EQ(synth_dsp_rate_table[i], 0.0f);
        EXPECT_EQ(synth_dsp_pole_table[i], 0.0f);
    }
}

TEST(DspTables, AmountTableReadInterpolatesAndStaysInside)
{
    const float* t = synth_dsp_time_table;
    // Amounts scale by 127. For example, 128.5/127 falls halfway between 5000 and the zero after
    // it, giving 2500. An amount of 1000 holds at the padded end, which is zero, and -1 holds at
    // entry 0.
    const struct { float amount; float expected; } cases[] = {
        {0.0f, 0.0f},
        {1.0f, 5000.0f},
        {63.5f / 127.0f, 0.5f * (t[63] + t[64])},
        {10.25f / 127.0f, t[10] + (t[11] - t[10]) * 0.25f},
        {128.5f / 127.0f, 2500.0f},      // from entry 128 into the first trailing zero
        {129.5f / 127.0f, 0.0f},
        // Out-of-range amounts are held at the table's ends instead of reading outside it.
        {-1.0f, 0.0f},
        {1000.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(synth_dsp_amount_table_read(t, c.amount), c.expected, 1e-3f * (1.0f + c.expected))
            << "amount " << c.amount;
    EXPECT_FLOAT_EQ(synth_dsp_amount_table_read(synth_dsp_pole_table, 1.0f / 127.0f), synth_dsp_pole_table[1]);
}

TEST(DspTables, TuningReadInterpolatesAndStaysInside)
{
    // Note 60 a quarter semitone sharp, note 61 at 62 and a half, note 127 at 120.
    synth_dsp_tuning_table_t t = synth_dsp_equal_tuning;
    // Fractions count 16384 per semitone: 4096 is a quarter and 8192 a half.
    t.fractions[60] = 4096;
    t.semitones[61] = 62;
    t.fractions[61] = 8192;
    t.semitones[127] = 120;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 60.5 reads halfway between 60.25 and 62.5, giving 61.375. 126.5 reads halfway between 126
    // and 120, giving 123. 500 holds at note 127, and -3 and NaN hold at note 0.
    const struct
    {
        float x, expected;
    } cases[] = {
        {60.0f, 60.25f},  {61.0f, 62.5f},   {60.5f, 61.375f}, {59.5f, 59.625f},
        {127.0f, 120.0f}, {126.5f, 123.0f}, {500.0f, 120.0f}, {-3.0f, 0.0f},
        {nan, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(synth_dsp_tuning_read(&t, c.x), c.expected) << c.x;
    // The integer read returns the note's tuned pitch with no interpolation.
    EXPECT_FLOAT_EQ(synth_dsp_tuning_note(&t, 60), 60.25f);
}
