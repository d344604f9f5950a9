// Lookup tables of the comb filter (written by tools/tablegen from the rules
// in tools/tablegen/resonator_tables_gen.h).
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_COMB_POSITION_TABLE_SIZE = 65;
constexpr int SYNTH_DSP_COMB_CURVE_TABLE_SIZE = 257;
constexpr int SYNTH_DSP_COMB_PERIOD_TABLE_SIZE = 97;

// Feedback position: a logistic step over entries 0..63 from 0 to 1, read with
// linear interpolation at 63 x u(feedback); entry 64 is a guard (1).
extern const float synth_dsp_comb_feedback_position_table[SYNTH_DSP_COMB_POSITION_TABLE_SIZE];

// Feedback coefficient in Q15 over the position: 32767 tanh(2(j - 128)/128)/tanh(2)
// within 2 units, -32766 at 0, 0 at 128, 32728 at 255 and at the guard 256.
extern const int16_t synth_dsp_comb_feedback_curve_table[SYNTH_DSP_COMB_CURVE_TABLE_SIZE];

// Period of pitch 116 + j/8 in 1/2^27 samples, j = 0..96 (one octave).
extern const uint32_t synth_dsp_comb_period_table[SYNTH_DSP_COMB_PERIOD_TABLE_SIZE];
