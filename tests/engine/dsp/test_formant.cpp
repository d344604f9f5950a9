// Formant interpolation: its three tables, the cells it reads at the grid
// points of the two controls, the coefficients as band-pass tunings, the
// weights at the top of the controls, and out-of-range controls.
#include "engine/dsp/formant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

// A control value whose 15-bit form is exactly `v`.
float control(int v)
{
    return (float(v) + 0.5f) / 32767.0f;
}

// Band-pass coefficient of a pitch in 1/128 semitone (offset included).
double coefficient_of_pitch(int t)
{
    const double f = 440.0 * std::pow(2.0, (t / 128.0 - 69.0) / 12.0);
    return 65536.0 * std::sin(M_PI * f / 48000.0);
}

template <class T>
int64_t weighted_sum(const T* values, int count)
{
    int64_t s = 0;
    for (int i = 0; i < count; ++i)
        s += int64_t(values[i]) * (i % 7 + 1);
    return s;
}

} // namespace

TEST(FormantTables, CoefficientsFollowTheirFormula)
{
    for (int i = 0; i < SYNTH_DSP_FORMANT_COEFFICIENTS; ++i)
    {
        const double f = 440.0 * std::pow(2.0, (i - 69) / 12.0);
        const double expected = i <= 114 ? std::floor(65536.0 * std::sin(M_PI * f / 48000.0)) : 25078.0;
        EXPECT_EQ(synth_dsp_formant_coefficient_table[i], expected) << "entry " << i;
    }
    EXPECT_EQ(synth_dsp_formant_coefficient_table[0], 35);
    EXPECT_EQ(synth_dsp_formant_coefficient_table[60], 1122);
    EXPECT_EQ(synth_dsp_formant_coefficient_table[114], 24761);
}

// The vowel tables are given whole: a cell of each per age, and weighted sums
// of both tables, keep them as given.
TEST(FormantTables, VowelTablesAsGiven)
{
    struct cell_case
    {
        int age, vowel;
        int16_t pitch[5], amplitude[5];
    };
    const cell_case cells[] = {
        {0, 0, {9519, 10738, 12448, 12636, 12892}, {16384, 7318, 5813, 5813, 1638}},
        {1, 1, {8620, 11827, 12768, 13228, 13477}, {16384, 3269, 4115, 3269, 1638}},
        {2, 2, {7749, 12014, 13010, 13330, 13483}, {16384, 1033, 1033, 259, 259}},
        {3, 3, {8881, 10156, 12956, 13427, 14195}, {16384, 5813, 2596, 652, 29}},
        {4, 4, {8160, 9860, 12852, 13609, 14195}, {16384, 2596, 291, 163, 16}},
        {4, 0, {10156, 10960, 13010, 13667, 14195}, {16384, 8211, 411, 1638, 51}},
        {0, 4, {8324, 9519, 12591, 12831, 13048}, {16384, 1638, 411, 652, 259}},
    };
    for (const cell_case& c : cells)
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ(synth_dsp_formant_pitch_table[c.age][c.vowel][k], c.pitch[k]) << c.age << c.vowel << k;
            EXPECT_EQ(synth_dsp_formant_amplitude_table[c.age][c.vowel][k], c.amplitude[k]) << c.age << c.vowel << k;
        }
    EXPECT_EQ(weighted_sum(&synth_dsp_formant_pitch_table[0][0][0], 125), 5905911);
    EXPECT_EQ(weighted_sum(&synth_dsp_formant_amplitude_table[0][0][0], 125), 2444703);
}

// At the grid points of both controls (every cell but the last of each) the
// weights are 0: the record is the cell, its pitches turned into coefficients.
TEST(FormantInterpolation, GridPointsReadTheirCells)
{
    for (int age = 0; age < 4; ++age)
        for (int vowel = 0; vowel < 4; ++vowel)
        {
            synth_dsp_formant_record_t r;
            synth_dsp_formant_interpolate(&r, control(vowel * 8192), control(age * 8192));
            for (int k = 0; k < 5; ++k)
            {
                SCOPED_TRACE(testing::Message() << "age " << age << " vowel " << vowel << " formant " << k);
                EXPECT_EQ(r.amplitudes[k], synth_dsp_formant_amplitude_table[age][vowel][k]);
                const int t = synth_dsp_formant_pitch_table[age][vowel][k] + 1536;
                if (t < 114 * 128)
                {
                    const double expected = coefficient_of_pitch(t);
                    EXPECT_NEAR(r.coefficients[k], expected, 2.0 + 0.001 * expected);
                }
                else // the semitone that rises into the ceiling, and the ceiling
                {
                    EXPECT_GE(r.coefficients[k], 24761);
                    EXPECT_LE(r.coefficients[k], 25078);
                }
            }
        }
}

TEST(FormantInterpolation, VowelAOfTheOldestVoiceIsExact)
{
    synth_dsp_formant_record_t r;
    synth_dsp_formant_interpolate(&r, 0.0f, 0.0f);
    const int16_t amplitudes[5] = {16384, 7318, 5813, 5813, 1638};
    const int pitches[5] = {9519, 10738, 12448, 12636, 12892};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(r.amplitudes[k], amplitudes[k]);
        // Pitch t (offset included): table entry t >> 7 and the next, weighted by the low 7 bits.
        const int t = pitches[k] + 1536;
        const int a = synth_dsp_formant_coefficient_table[t >> 7], b = synth_dsp_formant_coefficient_table[(t >> 7) + 1];
        EXPECT_EQ(r.coefficients[k], a + (((b - a) * ((t & 127) << 9)) >> 16)) << k;
    }
}

// The controls' top gives weights of 65528/65536: a value rising toward vowel
// U of the youngest voice stops one unit short of it (pitch 13609 of formant 4
// reads 13608), a falling one reaches it (the shift floors).
TEST(FormantInterpolation, TopOfTheControlsStopsJustShortOfTheLastCell)
{
    synth_dsp_formant_record_t top, young_u;
    synth_dsp_formant_interpolate(&top, 1.0f, 1.0f);
    EXPECT_EQ(top.amplitudes[1], 2596); // falling all the way (O 5813 -> 4617, U 4115 -> 2596): reached
    EXPECT_EQ(top.amplitudes[4], 15);   // O 29 -> 51 reads 50, U 10 -> 16 reads 15, then 50 -> 15
    // Formant 4: 13427 (age 3) -> 13609 (age 4) for O and U alike: 13608, pitch t = 15144.
    const int t = 13608 + 1536;
    const int a = synth_dsp_formant_coefficient_table[t >> 7], b = synth_dsp_formant_coefficient_table[(t >> 7) + 1];
    EXPECT_EQ(top.coefficients[3], a + (((b - a) * ((t & 127) << 9)) >> 16));
    // Controls beyond the range read as their ends; NaN reads 0.
    synth_dsp_formant_interpolate(&young_u, 7.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(0, std::memcmp(&top, &young_u, sizeof top));
    synth_dsp_formant_record_t zero, low;
    synth_dsp_formant_interpolate(&zero, 0.0f, 0.0f);
    synth_dsp_formant_interpolate(&low, std::numeric_limits<float>::quiet_NaN(), -3.0f);
    EXPECT_EQ(0, std::memcmp(&zero, &low, sizeof zero));
}

// Sweeping either control moves every formant smoothly: no cell is skipped or
// read twice, and the weights run the right way within each cell.
TEST(FormantInterpolation, SweepsAreContinuous)
{
    for (int axis = 0; axis < 2; ++axis)
        for (float other : {0.1f, 0.6f, 0.95f})
        {
            synth_dsp_formant_record_t previous;
            synth_dsp_formant_interpolate(&previous, axis == 0 ? 0.0f : other, axis == 0 ? other : 0.0f);
            for (int step = 1; step <= 2000; ++step)
            {
                const float x = float(step) / 2000.0f;
                synth_dsp_formant_record_t r;
                synth_dsp_formant_interpolate(&r, axis == 0 ? x : other, axis == 0 ? other : x);
                for (int k = 0; k < 5; ++k)
                {
                    ASSERT_LE(std::abs(r.coefficients[k] - previous.coefficients[k]), 8 + previous.coefficients[k] / 50)
                        << "axis " << axis << " at " << x << " formant " << k;
                    ASSERT_LE(std::abs(r.amplitudes[k] - previous.amplitudes[k]), 16) << "axis " << axis << " at " << x;
                }
                previous = r;
            }
        }
}
