// Cross-modulators and cross-faders: six kinds that combine the processed bus
// (byte 1: 0 Main, else Aux) with the other bus into the processed bus. The
// other bus is read, never written.
//
// The driven family (ring, XOR and comparison modulators, cross-folder,
// cross-fader with drive) passes each bus through a saturating gain stage of
// its own (`gain` for the processed bus, `gain2` for the other), combines the
// two driven signals sample by sample, optionally at 2x or 4x the rate
// (engine/dsp/oversampling.h), and mixes the result in dry/wet. Their gain
// stages and combiner controls step once per processed sample, so at 2x or
// 4x they glide two or four times faster in real time. The plain cross-fader
// mixes the two undriven buses.
#pragma once

#include "engine/dsp/cross_drive.h"
#include "engine/dsp/oversampling.h"
#include "engine/effects/fx.h"

// Oversampling records of a driven kind: both inputs interpolated, the
// combined signal decimated.
struct synth_dsp_cross_frame_t
{
    synth_dsp_upsampler_t this_up;
    synth_dsp_upsampler_t other_up;
    synth_dsp_downsampler_t down;
};

// Effect kind 22 "Ring modulator". Bytes: 2 dry/wet, 3 gain, 4 gain2,
// 5 boost, 6 analog (a diode-like model instead of the product), 7 oversampling.
class synth_dsp_fx_ringmod : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_cross_frame_t frame{};
    synth_dsp_ringmod_state_t core{};
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_ringmod);

// Common state of the XOR and comparison modulators and the cross-folder.
class synth_dsp_fx_cross_combiner : public synth_dsp_fx
{
public:
    synth_dsp_cross_frame_t frame{};
    synth_dsp_drive_pair_t drive{};
    float control = 0.0f; // smoothed per processed sample
    float mix = 0.0f;
};

// Effect kind 23 "XOR modulator": the positive parts of both driven signals
// as 15-bit numbers XORed, cross-faded with 0.7 x their sum by the control
// (4b - 3) b of `bits` b: -0.5 at 64, 1 at 127. Bytes: 2 dry/wet, 3 gain,
// 4 gain2, 5 bits, 6 oversampling.
class synth_dsp_fx_xormod : public synth_dsp_fx_cross_combiner
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_xormod);

// Effect kind 24 "CMP modulator": blends four comparisons of the driven
// signals (the minimum; the larger magnitude; the larger magnitude signed by
// which input holds it; |X| unless it is below 0.05, then |Y|) along the
// comparison control. Bytes: 2 dry/wet, 3 gain, 4 gain2, 5 comparison, 6 oversampling.
class synth_dsp_fx_cmpmod : public synth_dsp_fx_cross_combiner
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_cmpmod);

// Effect kind 21 "Cross-folder": the fold curve (engine/dsp/fold_curve.h)
// read at (892.3747 q + 17.847494)(XY/4 + X + Y), q following u(fold)^2; X = Y
// = 1 at full fold lands on the curve's end. Bytes: 2 dry/wet, 3 gain,
// 4 gain2, 5 fold, 6 oversampling.
class synth_dsp_fx_crossfolder : public synth_dsp_fx_cross_combiner
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_crossfolder);

// Effect kind 16 "Cross-fader with drive". Bytes: 2 gain, 3 gain2, 4 dry/wet,
// 5 mix (0 the processed bus, 127 the other), 6 oversampling.
class synth_dsp_fx_crossfader_drive : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_cross_frame_t frame{};
    synth_dsp_crossfade_drive_state_t core{};
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_crossfader_drive);

// Effect kind 15 "Cross-fader": the two buses cross-faded by byte 2 (0 the
// processed bus, 127 the other; each end at 0.70710677, both near 0.5 at the
// centre). A new cross-fader passes the processed bus at full level and
// glides to the law's weights.
class synth_dsp_fx_crossfader : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    float weight_other = 0.0f;
    float weight_this = 1.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_crossfader);
