/*
 * Runs the reverb effect on one bus. init hands the kernel its work memory, and each block copies
 * the bus through a smoothed send into work[0], runs the kernel there and blends that result with
 * the bus by a smoothed dry/wet mix.
 */
#include "engine/effects/reverb.h"

#include "engine/dsp/smoothing.h"

void synth_dsp_fx_reverb::init(void* work)
{
    synth_dsp_reverb_core_reset(&core, static_cast<float*>(work));
}

void synth_dsp_fx_reverb::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    // Byte 1 at zero picks the main bus; any other value picks the aux bus.
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    const float send_target = synth_dsp_param_unit(p[2], slots);
    const float mix_target = synth_dsp_param_unit(p[3], slots);
    const float time = synth_dsp_param_unit(p[4], slots);
    const float diffusion = synth_dsp_param_unit(p[5], slots);
    const float damping = synth_dsp_param_unit(p[6], slots);

    synth_dsp_smooth_copy(wet, bus, send, send_target, SYNTH_DSP_GAIN_SMOOTHING);
    // The same buffer is passed as input and output, so the kernel renders over the sent copy in
    // place.
    synth_dsp_reverb_core_render(&core, wet, wet, time, diffusion, damping);
    synth_dsp_smooth_mix(bus, wet, mix, mix_target, SYNTH_DSP_GAIN_SMOOTHING);
}
