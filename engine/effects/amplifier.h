// The saturating amplifier: one bus through the saturating gain stage
// (gain_stage.h) with optional 2x or 4x oversampling, mixed dry/wet. A new
// amplifier fades its wet input in over the first tens of milliseconds.
#pragma once

#include "engine/dsp/gain_stage.h"
#include "engine/dsp/oversampling.h"
#include "engine/effects/fx.h"

// Effect kind 18 "Amplifier". Bytes: 1 bus, 2 dry/wet, 3 gain (32 about half
// level, 64 about unity for a full-scale sine, 127 a hard drive within +-1),
// 4 oversampling (1 "2x", 2 "4x").
class synth_dsp_fx_saturating_amplifier : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_upsampler_t up{};
    synth_dsp_downsampler_t down{};
    synth_dsp_gain_stage_t stage{};
    float fade = 0.0f; // start fade, towards 1
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_saturating_amplifier);
