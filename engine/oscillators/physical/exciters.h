// Bow, wind and strike: unpitched excitation noises, meant to feed the
// resonator effects and oscillators. They have no pitch bytes (parameters
// start at byte 1) and use no work memory.
//
// - bow: a random two-valued signal whose sign flips about every other
//   sample, blended into white noise by the bow pressure, through a low-pass;
// - wind: the wind noise sample read at a variable speed from a chosen
//   start, jumping back to a chosen point now and then, through four
//   diffusing all-passes;
// - strike: a one-shot sample (blended between neighbours of the nine), a
//   click and a delayed impulse, or bouncing particles, set off by a trigger.
#pragma once

#include "engine/oscillators/osc.h"

// The low-pass the bow and the strike share: a state-variable filter in
// topology-preserving form, damping 2R = 2, coefficients from the tables.
//
// Sample by sample it is v = g h (x - (2R + g) s1 - s2), b = s1 + v,
// s1 += 2v, y = s2 + g b, s2 = y + g b: a linear recursion whose state each
// sample waits on the last. It runs four samples at a time instead, from the
// same recursion unrolled: the four outputs from the state before them and
// their inputs, side by side, and the state four samples on. The unrolled
// coefficients are made whenever the table index changes.
struct synth_dsp_exciter_lowpass_t
{
    float g, two_r, h, s1, s2;

    int index = -1;          // table index the coefficients below belong to
    float from_s1[4];        // output j: from_s1[j] s1 + from_s2[j] s2
    float from_s2[4];        //   + from_x[i][j] x_i over inputs i <= j
    float from_x[4][4];
    float a11, a12, a21, a22; // the state four samples on: a s
    float to_s1[4], to_s2[4]; //   + to_s[i] x_i
};

// Filters a block in place at table index 0..256.
void synth_dsp_exciter_lowpass(synth_dsp_exciter_lowpass_t& f, int index, float* x);
// The same with the portable lane type: the same bits on every target.
void synth_dsp_exciter_lowpass_portable(synth_dsp_exciter_lowpass_t& f, int index, float* x);

// Kind 1 "Bow". The voice scales its output by the slot level. Its noise is
// the block the voice drew ahead (ctx->random_block), or drawn by the render.
class synth_dsp_osc_bow : public synth_dsp_osc
{
public:
    static constexpr int timbre_byte = 1;
    static constexpr int pressure_byte = 2;

    void render(const synth_dsp_osc_context_t* ctx) override;

    // Up to eight voices' bows side by side, one to a lane of V
    // (engine/dsp/lanes.h): the signs' flips and the low-pass run sample by
    // sample for the whole group at once, as render() on each in turn would.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    synth_dsp_exciter_lowpass_t lowpass = {};
    float sign = 0.0f; // 0 until the first note-on
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_bow);

// Kind 2 "Wind".
class synth_dsp_osc_wind : public synth_dsp_osc
{
public:
    static constexpr int timbre_byte = 1; // playback speed
    static constexpr int color_byte = 2;  // start in the sample
    static constexpr int flow_byte = 3;   // the point it jumps back to
    static constexpr int ring_size = 1024;

    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    float ring[ring_size] = {};
    uint32_t ring_position = 0;
    float level = 0.0f;
    uint32_t position = 0; // 15.17 fixed point
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_wind);

// Kind 3 "Strike".
class synth_dsp_osc_strike : public synth_dsp_osc
{
public:
    static constexpr int timbre_byte = 1;
    static constexpr int mallet_byte = 2;
    static constexpr int trigger_byte = 3;
    // Sample position of a strike that has not been set off, or has ended:
    // beyond the end of every one-shot.
    static constexpr uint32_t idle_position = 0xFFFF0000u;

    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    synth_dsp_exciter_lowpass_t lowpass = {};
    float gain = 0.0f;
    float bounce_interval = 0.0f;
    float bounce_height = 0.0f;
    uint32_t position = idle_position; // 16.16 fixed point
    uint32_t impulse_countdown = 0;
    uint32_t bounce_countdown = 0;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_strike);
