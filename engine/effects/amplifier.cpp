/*
 * Runs one amplifier block: the bus is copied into work block 0 with the start fade applied,
 * driven through the gain stage at the engine rate or oversampled, and mixed back into the bus by
 * the dry/wet byte.
 */
#include "engine/effects/amplifier.h"

#include "engine/dsp/smoothing.h"

void synth_dsp_fx_saturating_amplifier::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = synth_dsp_fx_bus(ctx);
    float* wet = ctx->work[0];

    // The faded copy of the bus is the stage's input in every mode.
    synth_dsp_smooth_copy(wet, bus, fade, 1.0f, SYNTH_DSP_GAIN_SMOOTHING);

    const synth_dsp_gain_targets_t targets = synth_dsp_gain_targets(synth_dsp_param_unit(p[3], slots));
    const int factor = synth_dsp_oversampling_factor(p[4]);
    if (factor == 1)
        synth_dsp_gain_stage(&stage, targets, wet, wet, SYNTH_DSP_BLOCK);
    else
    {
        // The stage runs over factor times 48 samples here, and decimation brings them back to one
        // block in wet.
        alignas(16) float x[SYNTH_DSP_OVERSAMPLED_MAX];
        synth_dsp_upsample(&up, factor, wet, x);
        synth_dsp_gain_stage(&stage, targets, x, x, SYNTH_DSP_BLOCK * factor);
        synth_dsp_decimate(&down, factor, x, wet);
    }
    // The bus is still the dry signal until this mix.
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
