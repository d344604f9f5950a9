// The oversampling frame of the kinds with a per-sample nonlinearity: a 2x
// and a 4x interpolator that turn a 48-sample block into 96 or 192 samples,
// and a 2x and a 4x decimator that bring the result back to 48.
//
// All four filters have 48 symmetric taps. The 2x interpolator uses its own
// prototype U2; the 2x decimator D2; the 4x decimator D4, and the 4x
// interpolator 4 x D4. In the wet signal the 2x path adds exactly 23 samples
// of delay (at 48 kHz), the 4x path exactly 11.
//
// Every stream keeps one history record per factor, so a change of factor
// clears nothing: a record that comes back into use resumes from the samples
// it last held. All records start zeroed.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <cstdint>

constexpr int SYNTH_DSP_OVERSAMPLING_TAPS = 48;
constexpr int SYNTH_DSP_OVERSAMPLED_MAX = 4 * SYNTH_DSP_BLOCK; // 192

// Taps 0..47 of the three prototypes.
extern const float synth_dsp_upsample2x_taps[SYNTH_DSP_OVERSAMPLING_TAPS];
extern const float synth_dsp_decimate2x_taps[SYNTH_DSP_OVERSAMPLING_TAPS];
extern const float synth_dsp_decimate4x_taps[SYNTH_DSP_OVERSAMPLING_TAPS];

// The 23 inputs before the current block, oldest first.
struct synth_dsp_upsample2x_t
{
    float history[23];
};

// The 11 inputs before the current block, oldest first.
struct synth_dsp_upsample4x_t
{
    float history[11];
};

// The 48 oversampled samples before the current block, oldest first. The
// same record serves the 2x and the 4x decimator (each user holds one of each).
struct synth_dsp_decimator_t
{
    float history[SYNTH_DSP_OVERSAMPLING_TAPS];
};

// Interpolation and decimation of one stream, one record per factor.
struct synth_dsp_upsampler_t
{
    synth_dsp_upsample2x_t x2;
    synth_dsp_upsample4x_t x4;
};

struct synth_dsp_downsampler_t
{
    synth_dsp_decimator_t x2;
    synth_dsp_decimator_t x4;
};

// Factor of an `oversampling` byte: 1 "2x", 2 "4x", anything else 1x.
inline int synth_dsp_oversampling_factor(uint8_t byte)
{
    return byte == 1 ? 2 : byte == 2 ? 4 : 1;
}

// 48 inputs into 96 outputs: y[2n + p] = sum_j U2[2j + p] x[n - j].
void synth_dsp_upsample2x(synth_dsp_upsample2x_t* state, const float* in, float* out);
// 48 inputs into 192 outputs: y[4n + p] = sum_j 4 D4[4j + p] x[n - j].
void synth_dsp_upsample4x(synth_dsp_upsample4x_t* state, const float* in, float* out);
// 96 inputs into 48 outputs: z[m] = sum_k D2[k] y[2m + 1 - k].
void synth_dsp_decimate2x(synth_dsp_decimator_t* state, const float* in, float* out);
// synth_dsp_decimate2x where the inputs and the history hold only zeros (of
// either sign), to the bit, working out only the signs of its zeros; false,
// doing nothing, where a value is not a zero.
bool synth_dsp_decimate2x_zeros(synth_dsp_decimator_t* state, const float* in, float* out);
// 192 inputs into 48 outputs: z[m] = sum_k D4[k] y[4m + 3 - k].
void synth_dsp_decimate4x(synth_dsp_decimator_t* state, const float* in, float* out);

// By factor: 2 and 4 run the matching filter; 1 copies the block (unless
// `in` and `out` are the same). Input and output of a filter never overlap.
void synth_dsp_upsample(synth_dsp_upsampler_t* state, int factor, const float* in, float* out);
void synth_dsp_decimate(synth_dsp_downsampler_t* state, int factor, const float* in, float* out);
