// The wave bank of the Quorin wavetable kinds: 256 single-cycle waves of 128
// unsigned 8-bit points (centre 128) and a guard point equal to the first, so
// that interpolation at point 127 reads point 128. Sixteen families of
// neighbouring waves morph into each other in index order; the waves are
// computed by tools/quorin_tables (quorin_wave_bank.cpp is its output).
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_QUORIN_WAVES = 256;
constexpr int SYNTH_DSP_QUORIN_WAVE_POINTS = 128;

extern const uint8_t synth_dsp_quorin_wave_bank[SYNTH_DSP_QUORIN_WAVES][SYNTH_DSP_QUORIN_WAVE_POINTS + 1];
