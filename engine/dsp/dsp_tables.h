// Constant lookup tables shared by the voice render, the modules and the value formatters.
//
// Every table is plain read-only data, constant-initialised (no start-up code), so it may
// be read from any thread at any time, including by other objects' static initialisers.
#pragma once

#include <cstdint>

// --- pitch ---------------------------------------------------------------------------------------

constexpr int SYNTH_DSP_NOTE_TABLE_SIZE = 129;
constexpr int SYNTH_DSP_FRACTION_TABLE_SIZE = 256;

// Frequency of MIDI note n in cycles per sample at 48 kHz: 440 * 2^((n - 69)/12) / 48000,
// n = 0..128.
extern const float synth_dsp_note_table[SYNTH_DSP_NOTE_TABLE_SIZE];

// k/255 of a semitone as a frequency ratio: 2^(k/3060), k = 0..255 (entry 255 = 2^(1/12)).
// A fractional note n is note_table[(int)n] * fraction_table[(int)((n - (int)n) * 256)].
extern const float synth_dsp_fraction_table[SYNTH_DSP_FRACTION_TABLE_SIZE];

// --- sine ----------------------------------------------------------------------------------------

constexpr int SYNTH_DSP_SINE_POINTS = 1024;                                  // points per cycle
constexpr int SYNTH_DSP_SINE_TABLE_SIZE = SYNTH_DSP_SINE_POINTS + SYNTH_DSP_SINE_POINTS / 4 + 1; // 1281

// sin(2*pi*i/1024) for i = 0..1280: one cycle plus a quarter cycle (entries 1024..1280 repeat
// entries 0..256 exactly), so a cosine (offset 256) or an interpolating read of entry i + 1
// for any phase index i < 1024 needs no wrap. Exact zeros and ones at the quadrant points.
extern const float synth_dsp_sine_table[SYNTH_DSP_SINE_TABLE_SIZE];

// The sine table at a phase of 0..1 (1.0 included) with linear interpolation between the
// point below and the next one.
inline float synth_dsp_sine_read(float phase)
{
    const float position = phase * float(SYNTH_DSP_SINE_POINTS);
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    return synth_dsp_sine_table[i] + (synth_dsp_sine_table[i + 1] - synth_dsp_sine_table[i]) * f;
}

// --- tuning --------------------------------------------------------------------------------------

// A tuning table: per MIDI note the whole semitone it sounds at and the fraction above it in
// 1/16384 semitone. Same layout as a user tuning slot's first two fields.
struct synth_dsp_tuning_table_t
{
    uint8_t semitones[128];
    uint16_t fractions[128];
};
static_assert(sizeof(synth_dsp_tuning_table_t) == 384);

// Equal temperament: semitone n and fraction 0 for every note n. Used when an external tuner
// supplies the retuning.
extern const synth_dsp_tuning_table_t synth_dsp_equal_tuning;

// Pitch in semitones that a tuning table gives note n (0..127): its whole semitone plus the
// fraction.
inline float synth_dsp_tuning_note(const synth_dsp_tuning_table_t* table, unsigned n)
{
    return float(table->semitones[n]) + float(table->fractions[n]) * (1.0f / 16384.0f);
}

// Pitch of a fractional note x through a tuning table, interpolated linearly between the
// neighbouring notes. x is held within 0..127 (NaN reads 0), so no read leaves the table.
inline float synth_dsp_tuning_read(const synth_dsp_tuning_table_t* table, float x)
{
    x = x >= 0.0f ? (x <= 127.0f ? x : 127.0f) : 0.0f;
    const unsigned n = static_cast<unsigned>(x);
    const float low = synth_dsp_tuning_note(table, n);
    if (n >= 127)
        return low;
    return low + (synth_dsp_tuning_note(table, n + 1) - low) * (x - static_cast<float>(n));
}

// --- blocks and clock ----------------------------------------------------------------------------

constexpr int SYNTH_DSP_BLOCK_SIZE = 48;

// 48 zeros: the input of a module that reads "nothing".
extern const float synth_dsp_zero_block[SYNTH_DSP_BLOCK_SIZE];

constexpr int SYNTH_DSP_CLOCK_DIVISION_COUNT = 14;

// Clock divisions in ticks at 24 per quarter note:
// 384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2.
extern const uint64_t synth_dsp_clock_divisions[SYNTH_DSP_CLOCK_DIVISION_COUNT];

// --- curves --------------------------------------------------------------------------------------

constexpr int SYNTH_DSP_CURVE_TABLE_SIZE = 65;

// 64-step curves over x = i/63 (i = 0..63) plus a guard entry 64 = 1 for interpolation:
//   linear       i/63
//   exponential  (10^(4i/63) - 1) / (10^4 - 1)
//   logarithmic  1 - exponential[63 - i]
extern const float synth_dsp_curve_linear[SYNTH_DSP_CURVE_TABLE_SIZE];
extern const float synth_dsp_curve_exponential[SYNTH_DSP_CURVE_TABLE_SIZE];
extern const float synth_dsp_curve_logarithmic[SYNTH_DSP_CURVE_TABLE_SIZE];

// The two tables and the weight synth_dsp_curve_blend reads at `amount`.
struct synth_dsp_curve_choice_t
{
    const float* lower;
    const float* upper;
    float weight;
};

inline synth_dsp_curve_choice_t synth_dsp_curve_choice(const float* left, const float* right, float amount)
{
    if (amount < 0.5f)
        return {left, synth_dsp_curve_linear, 2.0f * amount};
    return {synth_dsp_curve_linear, right, 2.0f * amount - 1.0f};
}

// b read through a choice of tables: |b| within 0..1 at position |b| x 63,
// interpolated in both tables, blended by the weight, the sign of b kept
// (NaN reads 0).
inline float synth_dsp_curve_read(const synth_dsp_curve_choice_t& c, float b)
{
    const float a = b < 0.0f ? -b : b;
    const float p = (a >= 0.0f ? (a <= 1.0f ? a : 1.0f) : 0.0f) * 63.0f;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    const float lo = c.lower[i] + (c.lower[i + 1] - c.lower[i]) * f;
    const float hi = c.upper[i] + (c.upper[i + 1] - c.upper[i]) * f;
    const float y = lo + (hi - lo) * c.weight;
    return b < 0.0f ? -y : y;
}

// b bent by a pair of curve tables: `amount` 0 reads `left`, 0.5 the linear
// table, 1 `right`, blending linearly between them. |b| is read within 0..1
// at position |b| x 63, interpolated, and the sign of b is kept (NaN reads 0).
inline float synth_dsp_curve_blend(const float* left, const float* right, float b, float amount)
{
    return synth_dsp_curve_read(synth_dsp_curve_choice(left, right, amount), b);
}

// --- glide and smoothing times -------------------------------------------------------------------

// 129 entries for amounts i/127 (i = 0..128) followed by three zero floats.
constexpr int SYNTH_DSP_AMOUNT_TABLE_ENTRIES = 129;
constexpr int SYNTH_DSP_AMOUNT_TABLE_SIZE = SYNTH_DSP_AMOUNT_TABLE_ENTRIES + 3; // 132

// Time in blocks (= ms) of a glide or smoothing amount i/127:
//   400 i/127 (i 0..31), (600 i - 6350)/127 (32..63), (1000 i - 31750)/127 (64..95),
//   (18000 i - 1651000)/127 (96..127); entry 128 = 5000.
extern const float synth_dsp_time_table[SYNTH_DSP_AMOUNT_TABLE_SIZE];

// 1 / time[i] for i >= 1; entry 0 = 1.
extern const float synth_dsp_rate_table[SYNTH_DSP_AMOUNT_TABLE_SIZE];

// One-pole coefficient exp(-6.91 / time[i]) for i >= 1 (covers all but about 1/1000 of the
// distance in time[i] blocks); entry 0 = 0; entry 128 = entry 127.
extern const float synth_dsp_pole_table[SYNTH_DSP_AMOUNT_TABLE_SIZE];

// Reads a time, rate or pole table at position x (0..128) with linear interpolation between
// entries floor(x) and floor(x) + 1. Positions past 128 run into the trailing zeros; the
// position is held within 0..130 (NaN reads position 0) so no read leaves the table.
inline float synth_dsp_amount_table_at(const float* table, float x)
{
    if (!(x > 0.0f)) // also NaN
        x = 0.0f;
    else if (x > 130.0f)
        x = 130.0f;
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

inline float synth_dsp_amount_table_read(const float* table, float amount)
{
    return synth_dsp_amount_table_at(table, amount * 127.0f);
}

// --- interpolated reads --------------------------------------------------------------------------

// x held within 0..top; NaN becomes 0. A position made safe to truncate and index with.
inline float synth_dsp_table_position(float x, float top)
{
    return x > 0.0f ? (x < top ? x : top) : 0.0f;
}

// Linear interpolation in a table of `size` entries at `position`, between entries trunc and
// trunc + 1. Positions below 0 (and NaN) read entry 0; from the last entry on, the last entry is
// read, so a read at the exact top position never touches the entry past the end.
inline float synth_dsp_table_read(const float* table, int size, float position)
{
    if (!(position > 0.0f))
        return table[0];
    if (position >= float(size - 1))
        return table[size - 1];
    const int i = int(position);
    const float f = position - float(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}
