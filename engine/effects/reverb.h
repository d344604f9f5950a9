// The reverb effect: the mono reverb kernel (engine/dsp/reverb_core.h) on one
// bus, with a send and a dry/wet mix.
#pragma once

#include "engine/dsp/reverb_core.h"
#include "engine/effects/fx.h"

// Effect kind 34 "Reverb". Bytes: 1 bus, 2 send, 3 dry/wet, 4 time, 5 diffusion, 6 damping.
class synth_dsp_fx_reverb : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_reverb_core_t core{};
    float send = 0.0f; // smoothed send gain
    float mix = 0.0f;  // smoothed dry/wet mix
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_reverb);
