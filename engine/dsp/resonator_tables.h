// Lookup tables of the modal and string resonator kernels, also read by the
// filter bank (resonance) and the granular processor (pitch ratios).
//
// The sources are written by tools/tablegen from the rules in
// tools/tablegen/resonator_tables_gen.h (the stretch table is partly authored
// there).
#pragma once

#include "engine/dsp/dsp_tables.h"

constexpr int SYNTH_DSP_SEMITONE_RATIO_TABLE_SIZE = 256;
constexpr int SYNTH_DSP_FINE_RATIO_TABLE_SIZE = 256;
constexpr int SYNTH_DSP_DECAY_TABLE_SIZE = 258;
constexpr int SYNTH_DSP_STRETCH_TABLE_SIZE = 258;
constexpr int SYNTH_DSP_LOOP_DELAY_TABLE_SIZE = 130;

// 2^((i - 128)/12): entry 128 is 1.
extern const float synth_dsp_semitone_ratio_table[SYNTH_DSP_SEMITONE_RATIO_TABLE_SIZE];

// 2^(k/3072): 256 steps of 1/3072 octave, entry 255 a little short of a semitone.
extern const float synth_dsp_fine_ratio_table[SYNTH_DSP_FINE_RATIO_TABLE_SIZE];

// 10^(i/64) for i = 0..256 (1 to 10,000); entry 257 repeats 10,000.
extern const float synth_dsp_decay_table[SYNTH_DSP_DECAY_TABLE_SIZE];

// Per-mode increment of the modal frequency ratios over the structure 0..1
// (256 entries and two guards): -0.0625 rising to 0 at 64, 0 up to 76, then
// rising exponentially to 1 at 231 and in an S-shaped step to 2 at 255.
extern const float synth_dsp_stretch_table[SYNTH_DSP_STRETCH_TABLE_SIZE];

// Phase delay in periods, at the fundamental, of the string loop's lowpass
// (two poles, Q 0.5) whose cutoff lies i semitones above it: 0.25 at 0.
extern const float synth_dsp_loop_delay_table[SYNTH_DSP_LOOP_DELAY_TABLE_SIZE];

// Frequency ratio of x semitones above -128 (x = 128 is 1), x quantised down
// to 1/256 semitone: semitone entry trunc x times fine entry trunc(256 frac x).
// x is held within 0..255.99 (NaN reads 0).
inline float synth_dsp_ratio(float x)
{
    x = synth_dsp_table_position(x, 255.99609f);
    const int i = int(x);
    const int k = int((x - float(i)) * 256.0f);
    return synth_dsp_semitone_ratio_table[i] * synth_dsp_fine_ratio_table[k < 255 ? k : 255];
}

// decay(x) and stretch(x): the tables read at 256 x, x within 0..1.
inline float synth_dsp_decay(float x)
{
    return synth_dsp_table_read(synth_dsp_decay_table, SYNTH_DSP_DECAY_TABLE_SIZE, 256.0f * x);
}

inline float synth_dsp_stretch(float x)
{
    return synth_dsp_table_read(synth_dsp_stretch_table, SYNTH_DSP_STRETCH_TABLE_SIZE, 256.0f * x);
}

// loopdelay(x): the table read at x semitones.
inline float synth_dsp_loop_delay(float x)
{
    return synth_dsp_table_read(synth_dsp_loop_delay_table, SYNTH_DSP_LOOP_DELAY_TABLE_SIZE, x);
}

// Polynomial approximations of tan(pi x) for filter coefficients, x a
// frequency in cycles per sample.
inline float synth_dsp_tan3(float x)
{
    return (10.108047f * x * x + 3.1415927f) * x;
}

inline float synth_dsp_tan5(float x)
{
    const float x2 = x * x;
    return ((55.787395f * x2 + 10.108047f) * x2 + 3.1415927f) * x;
}
