// Lookup tables shared by the Quorin kinds (and by the in-house kinds that use
// the Quorin renderers). All but the cutoff table are read-only data computed
// by tools/quorin_tables; quorin_tables.cpp is its output, a test keeps the two
// in step.
#pragma once

#include "engine/dsp/formant.h"

#include <cstdint>

// One cycle of a raised negative cosine in 256 steps (entry 256 repeats entry
// 0 for interpolation): about 127 - 32639 cos(2 pi k / 256). Read at a 32-bit
// phase with synth_dsp_quorin_sine.
extern const int16_t synth_dsp_quorin_sine_table[257];

// 32766 tanh(2 (k - 128) / 128) / tanh(2); entry 256 repeats entry 255. Read
// with synth_dsp_quorin_tanh.
extern const int16_t synth_dsp_quorin_tanh_table[257];

// Phase increment, 2^33 per cycle, of pitches 116 .. 128 semitones in steps of
// 1/8 semitone: the top octave of the integer pitch conversion.
extern const uint32_t synth_dsp_quorin_increment_table[97];

// Period in samples, 2^27 per sample, of the same pitches.
extern const uint32_t synth_dsp_quorin_delay_table[97];

// State-variable filter coefficient 65536 sin(pi f / 48000) of MIDI note k,
// held at 25078 (6 kHz) from note 115 on: the formant band-pass coefficients,
// which follow the same rule.
inline const uint16_t (&synth_dsp_quorin_cutoff_table)[257] = synth_dsp_formant_coefficient_table;
static_assert(SYNTH_DSP_FORMANT_COEFFICIENTS == 257);

// Filter damping, falling from 65534 at entry 0 to 253 at entry 256.
extern const uint16_t synth_dsp_quorin_damping_table[257];

// Odd-symmetric soft clip: full scale (+-32766) beyond 95 entries from the centre 128.
extern const int16_t synth_dsp_quorin_saturation_table[257];
