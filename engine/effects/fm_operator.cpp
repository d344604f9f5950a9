#include "engine/effects/fm_operator.h"

#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/smoothing.h"

void synth_dsp_fx_fm_operator::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;

    const float pitch = synth_dsp_tuned_pitch(p[5], p[6], p[7], ctx->pitch_table, slots, ctx->tuning_table);

    // Level: the first slot serving this module's extra destination 0, else the expression.
    float target = synth_dsp_modulation_extra_value(slots, ctx->module_number, 0);
    if (!(target > SYNTH_DSP_EXTRA_ABSENT))
        target = ctx->expression_levels[1];

    const float index = synth_dsp_param_unit(p[2], slots);
    const float scale_value = synth_dsp_param_value(p[3], slots);
    const float scale = scale_value < 127.0f ? 0.7734375f * scale_value + 1.0f : 100.0f;
    const float waveform = synth_dsp_param_unit(p[4], slots);
    const float selfmod = synth_dsp_param_unit(p[8], slots);
    const float damping = synth_dsp_param_unit(p[9], slots);
    const bool through_zero = p[10] != 0;

    float* bus = synth_dsp_fx_bus(ctx);
    const int factor = synth_dsp_oversampling_factor(p[11]);
    if (factor == 1)
        synth_dsp_fm_core(&core, bus, bus, SYNTH_DSP_BLOCK, through_zero, pitch, waveform, index * scale, selfmod,
                          damping);
    else
    {
        // 12 semitones lower per doubling of the rate.
        const float lowered = synth_dsp_clamp(pitch - (factor == 2 ? 12.0f : 24.0f), 1.0f, 127.0f);
        alignas(16) float x[SYNTH_DSP_OVERSAMPLED_MAX];
        synth_dsp_upsample(&up, factor, bus, x);
        synth_dsp_fm_core(&core, x, x, SYNTH_DSP_BLOCK * factor, through_zero, lowered, waveform, index * scale,
                          selfmod, damping);
        synth_dsp_decimate(&down, factor, x, bus);
    }
    synth_dsp_smooth_scale(bus, level, target, SYNTH_DSP_LEVEL_SMOOTHING);
}
