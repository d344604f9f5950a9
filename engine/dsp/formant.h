// Formant interpolation: five formants (a frequency coefficient and an
// amplitude each) read from a table of five vowels by five voice ages and
// interpolated bilinearly from two controls, in 16-bit integer arithmetic.
// The formant filter effect and the Quorin VFOF oscillator both take their
// band-pass coefficients from it.
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_FORMANTS = 5;
constexpr int SYNTH_DSP_FORMANT_VOWELS = 5; // A, E, I, O, U
constexpr int SYNTH_DSP_FORMANT_AGES = 5;   // old (0) .. young (4)
constexpr int SYNTH_DSP_FORMANT_COEFFICIENTS = 257;

// What the interpolation writes: per formant its amplitude (Q15) and the
// frequency coefficient of a state-variable band-pass (Q15, 65536 sin(pi f /
// 48000), 35..25078).
struct synth_dsp_formant_record_t
{
    int16_t amplitudes[SYNTH_DSP_FORMANTS];
    int16_t coefficients[SYNTH_DSP_FORMANTS];
};
static_assert(sizeof(synth_dsp_formant_record_t) == 20);

// Formant pitches in 1/128 semitone (MIDI note x 128, before an offset of
// 1536 = 12 semitones) and amplitudes (Q15), indexed [age][vowel][formant].
extern const int16_t synth_dsp_formant_pitch_table[SYNTH_DSP_FORMANT_AGES][SYNTH_DSP_FORMANT_VOWELS][SYNTH_DSP_FORMANTS];
extern const int16_t synth_dsp_formant_amplitude_table[SYNTH_DSP_FORMANT_AGES][SYNTH_DSP_FORMANT_VOWELS]
                                                      [SYNTH_DSP_FORMANTS];

// Band-pass coefficient per MIDI note: trunc(65536 sin(pi f(i) / 48000)) with
// f(i) = 440 x 2^((i - 69)/12) for i = 0..114, and 25078 (about 6 kHz) from
// note 115 on.
extern const uint16_t synth_dsp_formant_coefficient_table[SYNTH_DSP_FORMANT_COEFFICIENTS];

// Fills `record` for a vowel control (0 A .. 1 U) and an age control (0 old ..
// 1 young). Both are held within 0..1 (NaN reads 0). At 1 the weights reach
// 65528/65536 of the last vowel and age, not all of it. Integer arithmetic
// only; every intermediate value is kept to 16 bits.
void synth_dsp_formant_interpolate(synth_dsp_formant_record_t* record, float vowel, float age);
