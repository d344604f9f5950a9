// Data tables of the compressor, noise gate and dynamics booster.
#include "engine/effects/dynamics_tables.h"

// The last entry repeats entry 4, so a read at position 4 (4 x u at u = 1) interpolates between
// two 64s and stays at 64.
const float synth_dsp_ratio_table[SYNTH_DSP_RATIO_TABLE_SIZE] = {1.0f, 1.5f, 2.0f, 5.0f, 64.0f, 64.0f};

// Each coefficient table is read at positions 0 to 3; entry 4 repeats entry 3, so the
// interpolation from 3 up to 4 holds the slowest coefficient.
const float synth_dsp_compressor_attack_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE] = {
    0.12451447f, 0.97938216f, 0.99791884f, 0.99997914f, 0.99997914f};
const float synth_dsp_compressor_release_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE] = {
    0.97938216f, 0.99979168f, 0.99997914f, 0.99999303f, 0.99999303f};
const float synth_dsp_gate_attack_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE] = {
    0.2370265f, 0.99712497f, 0.99856144f, 0.99904072f, 0.99904072f};
const float synth_dsp_gate_release_table[SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE] = {
    0.2370265f, 0.97161889f, 0.99856144f, 0.99985605f, 0.99985605f};

// With no repeated entry, position 3 is the last entry, and the read clamps there.
const float synth_dsp_gate_hold_table[SYNTH_DSP_GATE_HOLD_TABLE_SIZE] = {0.001f, 0.01f, 0.1f, 1.0f};

// Whole sample counts, picked by option index; only the middle option differs between compressor
// and gate.
const uint32_t synth_dsp_compressor_lookahead_table[SYNTH_DSP_LOOKAHEAD_OPTIONS] = {0, 48, 480};
const uint32_t synth_dsp_gate_lookahead_table[SYNTH_DSP_LOOKAHEAD_OPTIONS] = {0, 72, 480};
