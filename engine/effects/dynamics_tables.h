// Constant tables of the compressor, noise gate and dynamics booster.
//
// Each table is read at a position with linear interpolation between entries
// trunc and trunc + 1 (synth_dsp_dynamics_table_read). The value formatters
// of the ratio and the gate hold time read the same tables.
#pragma once

#include "engine/dsp/dsp_tables.h"

#include <cstdint>

constexpr int SYNTH_DSP_RATIO_TABLE_SIZE = 6;
constexpr int SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE = 5;
constexpr int SYNTH_DSP_GATE_HOLD_TABLE_SIZE = 4;
constexpr int SYNTH_DSP_LOOKAHEAD_OPTIONS = 3;

// Compression ratio at 4 x u(ratio): 1, 1.5, 2, 5, 64, 64. 64 stands for inf:1.
extern const float synth_dsp_ratio_table[SYNTH_DSP_RATIO_TABLE_SIZE];
constexpr float SYNTH_DSP_RATIO_INFINITE = 64.0f;

// One-pole coefficients per sample at 3 x u(time byte).
extern const float synth_dsp_compressor_attack_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE];
extern const float synth_dsp_compressor_release_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE];
extern const float synth_dsp_gate_attack_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE];
extern const float synth_dsp_gate_release_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE];

// Gate hold time in seconds at 3 x u(hold): 0.001, 0.01, 0.1, 1.
extern const float synth_dsp_gate_hold_table[SYNTH_DSP_GATE_HOLD_TABLE_SIZE];

// Lookahead delay in samples per option (none, short, 10 ms).
extern const uint32_t synth_dsp_compressor_lookahead_table[SYNTH_DSP_LOOKAHEAD_OPTIONS]; // 0, 48, 480
extern const uint32_t synth_dsp_gate_lookahead_table[SYNTH_DSP_LOOKAHEAD_OPTIONS];       // 0, 72, 480

// Linear interpolation in a table of `size` entries at `position`
// (synth_dsp_table_read): positions below 0 (and NaN) read entry 0; from the
// last entry on, the last entry is read (the hold table has no guard entry).
inline float synth_dsp_dynamics_table_read(const float* table, int size, float position)
{
    return synth_dsp_table_read(table, size, position);
}
