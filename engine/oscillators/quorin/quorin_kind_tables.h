// Lookup tables of single Quorin kinds, computed by tools/quorin_tables
// (quorin_kind_tables.cpp is its output; a test keeps the two in step).
#pragma once

#include <cstdint>

// Loss filter coefficient (/4096) by semitone: 30.444 x 2^(k/12), 2867 from 79 on.
extern const uint16_t synth_dsp_quorin_loss_table[128];

// The flute jet's transfer curve, indexed by the jet's top byte.
extern const int16_t synth_dsp_quorin_jet_table[256];

// The bow's friction (Q15) by slip velocity.
extern const uint16_t synth_dsp_quorin_bow_table[256];

// Output gain of the filtered noise (Q15) by resonance, falling from 32767.
extern const uint16_t synth_dsp_quorin_noise_gain_table[257];

// 65536 cos(2 pi f / 48000) of MIDI note k (0..65535): a resonator's pole angle.
extern const uint16_t synth_dsp_quorin_resonator_cosine_table[129];

// Input gain of a resonator by MIDI note, rising from 1 to 256 at note 96.
extern const uint16_t synth_dsp_quorin_resonator_gain_table[129];

// A grain's window, 32767 sin^2(pi k / 256).
extern const uint16_t synth_dsp_quorin_grain_window[257];

// Window rates of the grains, 2048 x 2^(k / 64).
extern const uint16_t synth_dsp_quorin_grain_rate_table[257];

// Pulse trains: table j holds equal harmonics in cosine phase about entry 64
// (peak 32766 there), from about 120 in table 0 down to one (a sine) in table
// 14.
extern const int16_t synth_dsp_quorin_pulse_train_tables[15][257];

// The folded sine's transfer curve, odd about entry 128 (0 there), first
// peak 25802 at 136; indexed by the folded input's top byte + 128.
extern const int16_t synth_dsp_quorin_sine_fold_table[257];

// The folded triangle's transfer curve, -78 at 128, oscillating faster
// toward both ends.
extern const int16_t synth_dsp_quorin_triangle_fold_table[257];
