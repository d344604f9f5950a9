// Tables of the speech kind (quorin_vowl): vowel and consonant formants and
// the formant waveforms.
#pragma once

#include <array>
#include <cstdint>

// A formant set: three formant increments and three 4-bit amplitudes.
struct synth_dsp_quorin_formants_t
{
    uint8_t f[3];
    uint8_t a[3];
};

constexpr int SYNTH_DSP_QUORIN_VOWELS = 9;     // eight vowels and the last one's neighbour
constexpr int SYNTH_DSP_QUORIN_CONSONANTS = 8;

extern const synth_dsp_quorin_formants_t synth_dsp_quorin_vowels[SYNTH_DSP_QUORIN_VOWELS];
extern const synth_dsp_quorin_formants_t synth_dsp_quorin_consonants[SYNTH_DSP_QUORIN_CONSONANTS];

// Formant waves, indexed by 16 x phase row (the phase's top 4 bits) + amplitude:
// round(A[a] sin(2 pi row / 16)) for the first two formants, a square of
// height B[a] for the third.
extern const std::array<int8_t, 256> synth_dsp_quorin_formant_wave;
extern const std::array<int8_t, 256> synth_dsp_quorin_third_formant_wave;
