// Shape modulators: each reshapes one value source per block (range and curve,
// steps, polarity, smoothing, accumulation). Their `input` byte names one of
// the voice's 47 value sources; any other byte reads 0.
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/mod.h"

#include <cstdint>

// A value b bent by a curve: `type` 1 is "Sigmoid", anything else "Log/Exp";
// `amount` is a unit value, 0.5 straight, below it toward the type's left
// curve, above it toward its right one. |b| is read within 0..1 and the sign
// of b is kept.
float synth_dsp_apply_curve(float b, uint8_t type, float amount);

// A value moved linearly toward a target over the glide time table's entry at
// a time position (0..127): a new time or target restarts the ramp from where
// the value stands, over the entry's whole number of blocks.
struct synth_dsp_mod_ramp_t
{
    float current;
    float time; // the time position the ramp was computed for
    uint64_t steps_left;
    float increment;
    float target;
};

// Kind 14 "Xform". Bytes: 1 input, 2 minimum, 3 maximum (a reversed range
// mirrors the input), 4 curve amount, 5 curve type, 6 rise time, 7 fall time.
// The input is held within the range, bent, and followed by a linear ramp.
class synth_dsp_mod_xform : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_mod_ramp_t ramp{};

    // Bytes 2..7 decoded (their key): the range, the curve's tables and
    // weight, the rise and fall times and their positions.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    float low = 0.0f, high = 0.0f;
    synth_dsp_curve_choice_t curve{};
    float rise = 0.0f, fall = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_xform);

// Kind 15 "Curve". Bytes: 1 input, 2 curve type, 3 amount.
class synth_dsp_mod_curve : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY; // bytes 2 and 3, decoded into `curve`
    synth_dsp_curve_choice_t curve{};
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_curve);

// Kind 16 "Quantize". Bytes: 1 input, 2 number of levels (2 below 3): the
// input rounded to n levels from 0 to 1.
class synth_dsp_mod_quantize : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_quantize);

// Kind 17 "Change polarity". Bytes: 1 input, 2 direction (0: unipolar to
// bipolar, 2 in - 1; else bipolar to unipolar, in / 2 + 1/2).
class synth_dsp_mod_polarize : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_polarize);

// Kind 18 "Smooth". Bytes: 1 input, 2 rise time, 3 fall time, 4 shape
// (0 exponential, else linear), 5 link (the rise time serves both), 6 reset
// trigger (both followers jump to the input). Both followers run every block.
class synth_dsp_mod_smooth : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_mod_ramp_t ramp{};
    float exponential = 0.0f;

    // Bytes 2, 3 and 5 decoded (their key): the rise and fall times, their
    // exponential poles and their linear ramps' lengths and rates.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    float rise = 0.0f, fall = 0.0f;
    float rise_pole = 0.0f, fall_pole = 0.0f;
    uint64_t rise_steps = 0, fall_steps = 0;
    float rise_rate = 0.0f, fall_rate = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_smooth);

// Kind 19 "Accumulate". Bytes: 1 input, 2 gain (x/512), 3 high-pass amount,
// 4 overflow behaviour (0 saturate, 1 reset, 2 wrap, 3 fold), 5 reset
// trigger, 6 trigger output (overflow). Sums the magnitude of the
// high-passed, scaled input.
class synth_dsp_mod_accumulate : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float level = 0.0f; // the high-pass's low-passed input
    float accumulator = 0.0f;
    uint8_t descending = 0;

    // Bytes 2 and 3 decoded (their key): the gain's value and the high-pass's pole.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    float gain = 0.0f, pole = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_accumulate);
