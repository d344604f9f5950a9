/*
 * Holds the speech oscillator's vowel and consonant formant sets and builds, at compile time, two
 * 256-entry waves laid out as 16 phase rows of 16 amplitude columns, entry 16 x row + a. The
 * renderer offsets each wave by a formant's 4-bit amplitude and indexes it by the phase's top four
 * bits times 16.
 */
#include "engine/oscillators/quorin/quorin_vowl_tables.h"

#include <array>
#include <cstddef>

const synth_dsp_quorin_formants_t synth_dsp_quorin_vowels[SYNTH_DSP_QUORIN_VOWELS] = {
    {{27, 40, 89}, {15, 13, 1}}, {{18, 51, 62}, {13, 12, 6}}, {{15, 69, 93}, {14, 12, 7}},
    {{10, 84, 110}, {13, 10, 8}}, {{23, 44, 87}, {15, 12, 1}}, {{13, 29, 80}, {13, 8, 0}},
    {{6, 46, 81}, {12, 3, 0}},    {{9, 51, 95}, {15, 3, 0}},   {{6, 73, 99}, {7, 3, 14}},
};

const synth_dsp_quorin_formants_t synth_dsp_quorin_consonants[SYNTH_DSP_QUORIN_CONSONANTS] = {
    {{6, 54, 121}, {9, 9, 0}},  {{18, 50, 51}, {12, 10, 5}}, {{11, 24, 70}, {13, 8, 0}}, {{15, 69, 74}, {14, 12, 7}},
    {{16, 37, 111}, {14, 8, 1}}, {{18, 51, 62}, {14, 12, 6}}, {{6, 26, 81}, {5, 5, 5}},  {{6, 73, 99}, {7, 10, 14}},
};

namespace
{

constexpr int amplitudes[16] = {0, 5, 6, 7, 8, 10, 12, 15, 17, 21, 25, 30, 36, 44, 53, 63};
constexpr int third_amplitudes[16] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 8, 9, 11, 13, 16};

// sin(2 pi row / 16) for rows 0..4; the other rows follow by symmetry.
constexpr double quarter[5] = {0.0, 0.38268343236508977, 0.70710678118654752, 0.92387953251128676, 1.0};

constexpr double sine16(int row)
{
    // Mirrors the quarter wave: row 6 reads quarter[2], and row 12 is -sine16(4) = -1.0.
    return row <= 4 ? quarter[row] : row <= 8 ? quarter[8 - row] : -sine16(row - 8);
}

constexpr int round_half_away(double x)
{
    // Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    return x >= 0 ? int(x + 0.5) : -int(-x + 0.5);
}

constexpr std::array<int8_t, 256> formant_wave()
{
    std::array<int8_t, 256> t{};
    // Row 2 at a = 15: 63 x 0.7071 = 44.55, which rounds to 45.
    for (int row = 0; row < 16; ++row)
        for (int a = 0; a < 16; ++a)
            t[std::size_t(16 * row + a)] = int8_t(round_half_away(amplitudes[a] * sine16(row)));
    return t;
}

constexpr std::array<int8_t, 256> third_formant_wave()
{
    std::array<int8_t, 256> t{};
    // Rows 0..7 take +third_amplitudes[a] and rows 8..15 its negative, half a period each.
    for (int row = 0; row < 16; ++row)
        for (int a = 0; a < 16; ++a)
            t[std::size_t(16 * row + a)] = int8_t(row < 8 ? third_amplitudes[a] : -third_amplitudes[a]);
    return t;
}

} // namespace

constexpr std::array<int8_t, 256> synth_dsp_quorin_formant_wave = formant_wave();
constexpr std::array<int8_t, 256> synth_dsp_quorin_third_formant_wave = third_formant_wave();
