// Two-input drive kernels: each input passes a saturating gain stage of its
// own (gain_stage.h), and the two driven signals are combined sample by
// sample. The ring modulator and the driven cross-fader are whole kernels
// here; the other combiners drive through synth_dsp_drive_pair.
//
// Every state steps once per processed sample, so at 96 or 192 samples per
// block (2x or 4x oversampling) it moves two or four times faster in real
// time. The cores read no context and no parameter byte: an effect or an
// oscillator hands them unit values and blocks of `count` samples (48, 96
// or 192).
#pragma once

#include "engine/dsp/gain_stage.h"

// The processed input's and the other input's gain stages.
struct synth_dsp_drive_pair_t
{
    synth_dsp_gain_stage_t this_stage;
    synth_dsp_gain_stage_t other_stage;
};

// Drives this_in into driven_this with the targets of u(gain), then other_in
// into driven_other with those of u(gain2). Each output may be its input.
void synth_dsp_drive_pair(synth_dsp_drive_pair_t* drive, const float* this_in, const float* other_in,
                          float* driven_this, float* driven_other, float gain, float gain2, int count);

// --- cross-fade law ---------------------------------------------------------------------------

constexpr int SYNTH_DSP_CROSSFADE_TABLE_SIZE = 257;

// sin(theta_i)/sqrt(2) and cos(theta_i)/sqrt(2) with theta_i = (pi/2) clamp(1.04 i/257 - 0.02, 0, 1).
extern const float synth_dsp_crossfade_other[SYNTH_DSP_CROSSFADE_TABLE_SIZE];
extern const float synth_dsp_crossfade_this[SYNTH_DSP_CROSSFADE_TABLE_SIZE];

struct synth_dsp_crossfade_weights_t
{
    float other;     // weight of the other input
    float this_side; // weight of the processed input
};

// Weights at a mix value x: the tables at 255 x, interpolated; only the
// other input from x = 1 on, only the processed one below 0 (and for NaN),
// each end scaled by 0.70710677.
synth_dsp_crossfade_weights_t synth_dsp_crossfade_weights(float x);

// --- ring modulator -----------------------------------------------------------------------------

struct synth_dsp_ringmod_state_t
{
    synth_dsp_drive_pair_t drive{};
    float control = 0.0f; // smoothed boost control
};

// Drives both inputs (into driven_this and driven_other) and multiplies them
// into `out`, which may be driven_this. `boost` is u(boost). Digital: the
// control follows (3b - 2) b, z = (8c + 1) 4XY, out = z/(|z| + 1). Analog: the
// control follows (2b - 1) b, each of v = Y +- 2X passes a diode-like curve,
// z = (24c + 4)(f(Y + 2X) + f(Y - 2X)), out = S(z). Switching `analog` keeps
// the control where it is, so the factor glides between the two laws.
void synth_dsp_ringmod_core(synth_dsp_ringmod_state_t* state, const float* this_in, const float* other_in,
                            float* driven_this, float* driven_other, float* out, float gain, float gain2, float boost,
                            int count, bool analog);

// --- driven cross-fader ------------------------------------------------------------------------

struct synth_dsp_crossfade_drive_state_t
{
    synth_dsp_drive_pair_t drive{};
    float weight_other = 0.0f;
    float weight_this = 1.0f; // a new cross-fader passes the processed input at full level
};

// Drives both inputs and cross-fades them into `out` (may be driven_this):
// both weights follow the law at u(mix), the other's first; out = w_this X + w_other Y.
void synth_dsp_crossfade_drive_core(synth_dsp_crossfade_drive_state_t* state, const float* this_in,
                                    const float* other_in, float* driven_this, float* driven_other, float* out,
                                    float gain, float gain2, float mix, int count);
