// Simple EQ, overdrive and VCA: three small effects on one bus each (byte 1:
// 0 the Main bus, any other value the Aux bus), processed in place.
#pragma once

#include "engine/dsp/oversampling.h"
#include "engine/effects/fx.h"

// Effect kind 9 "Simple EQ": a state-variable band-pass added to the signal,
// then a one-pole high-pass (80 Hz to 1,280 Hz) and a one-pole low-pass
// (200 Hz to 6,600 Hz). Bytes: 2 send, 3 dry/wet, 4 low-pass corner,
// 5 high-pass corner, 6 peak frequency, 7 "Peak Q" (how much of the band is
// added: 0 adds none), 8 "Peak gain" (the band's damping: higher is narrower
// and taller).
class synth_dsp_fx_simple_eq : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    // A block's filter coefficients, from the smoothed levels.
    struct band_t
    {
        float k, m, q, peak, high, low;
    };

    float high_pass = 0.0f; // follower of the high-pass (its low part)
    float low_pass = 0.0f;
    float band_pass = 0.0f; // band state-variable filter
    float band_low = 0.0f;
    float send = 0.0f;      // smoothed per sample
    float mix = 0.0f;
    float levels[5] = {};   // bytes 4..8, smoothed per block

private:
    // The block's start: the levels smoothed, the send into ctx->work[0], the coefficients.
    band_t begin_block(const synth_dsp_fx_context_t* ctx);
    // The block's end: the states flushed, the wet signal in ctx->work[0] mixed into the bus.
    void end_block(const synth_dsp_fx_context_t* ctx, float bp, float blp, float hf, float lp);
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_simple_eq);

// Effect kind 19 "Overdrive": the rational curve y = g x (|x| + s)/(x^2 + 1 +
// |x| (s - 1)), slope s = 20 x drive at 0 and tending to +-1, with the output
// gain g settling at 2^(-1.660964 drive) (1 at no drive, 0.316 at full
// drive). Bytes: 2 dry/wet, 3 drive, 4 oversampling (1 "2x", 2 "4x").
class synth_dsp_fx_drive : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_upsampler_t up{};
    synth_dsp_downsampler_t down{};
    float drive = 0.0f; // smoothed per block
    float gain = 0.0f;  // output gain, one step per processed sample
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_drive);

// Effect kind 10 "VCA": the bus times the level of byte 2 (64 is 0.5, 127 is
// 1), smoothed per sample; level 0 fades out rather than mutes at once.
class synth_dsp_fx_vca : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    float gain = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_vca);
