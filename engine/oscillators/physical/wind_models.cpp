#include "engine/oscillators/physical/wind_models.h"

#include "engine/dsp/simd4.h"
#include "engine/dsp/simd4_avx2.h"
#include "engine/oscillators/physical/wind_models_tables.h"

namespace
{

constexpr float reflection_smoothing = 0.93323338f; // per block

} // namespace

void synth_dsp_wind_model::prepare(void* work)
{
    synth_dsp_wind_voice_reset(&voice, work);
    state = &voice;
}

float synth_dsp_wind_model::control_byte(const synth_dsp_osc_context_t* ctx, int byte)
{
    return synth_dsp_param_unit(ctx->params[byte], ctx->mod_slots);
}

namespace
{

synth_dsp_wind_input_t wind_input(const synth_dsp_osc_context_t* ctx)
{
    synth_dsp_wind_input_t in;
    in.pitch = synth_dsp_osc_note(ctx); // 1..127
    in.level = synth_dsp_clamp(ctx->level, 0.0f, 1.0f);
    in.bend = synth_dsp_clamp(ctx->bend, -1.0f, 1.0f);
    in.note = static_cast<uint8_t>(in.pitch);
    in.glide = ctx->glide_active;
    return in;
}

} // namespace

void synth_dsp_wind_model::render(const synth_dsp_osc_context_t* ctx)
{
    float controls[SYNTH_DSP_WIND_CONTROLS] = {};
    block_controls(ctx, controls);
    const synth_dsp_wind_input_t in = wind_input(ctx);
    synth_dsp_wind_voice_render(state, &preset(), &in, controls, ctx->output, ctx->random_block);
    finish(ctx);
}

template <class V>
void synth_dsp_wind_model::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    synth_dsp_wind_model* models[SYNTH_DSP_WIND_LANES] = {};
    bool prepared = count > 0;
    for (int k = 0; k < count; ++k)
    {
        models[k] = static_cast<synth_dsp_wind_model*>(osc[k]);
        prepared = prepared && models[k]->state != nullptr;
    }
    if (!prepared)
    {
        for (int k = 0; k < count; ++k)
            models[k]->render(ctx[k]);
        return;
    }
    synth_dsp_wind_voice_t* states[SYNTH_DSP_WIND_LANES];
    synth_dsp_wind_input_t inputs[SYNTH_DSP_WIND_LANES];
    const synth_dsp_wind_input_t* input_of[SYNTH_DSP_WIND_LANES];
    float controls[SYNTH_DSP_WIND_LANES][SYNTH_DSP_WIND_CONTROLS] = {};
    const float* controls_of[SYNTH_DSP_WIND_LANES];
    float* outputs[SYNTH_DSP_WIND_LANES];
    const uint32_t* noise[SYNTH_DSP_WIND_LANES];
    for (int k = 0; k < count; ++k)
    {
        models[k]->block_controls(ctx[k], controls[k]);
        inputs[k] = wind_input(ctx[k]);
        states[k] = models[k]->state;
        input_of[k] = &inputs[k];
        controls_of[k] = controls[k];
        outputs[k] = ctx[k]->output;
        noise[k] = ctx[k]->random_block;
    }
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
        synth_dsp_wind_voice_render_lanes_avx2(states, &models[0]->preset(), input_of, controls_of, outputs, noise,
                                               count);
    else
#endif
        synth_dsp_wind_voice_render_lanes<V>(states, &models[0]->preset(), input_of, controls_of, outputs, noise,
                                             count);
    for (int k = 0; k < count; ++k)
        models[k]->finish(ctx[k]);
}

template void synth_dsp_wind_model::lanes<synth_dsp_f4_scalar>(synth_dsp_osc* const*,
                                                               const synth_dsp_osc_context_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_wind_model::lanes<synth_dsp_f4>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*,
                                                        int);
template void synth_dsp_wind_model::lanes<synth_dsp_f8>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*,
                                                        int);
#endif
#if SYNTH_DSP_LANES_AVX2
template void synth_dsp_lanes_avx2<synth_dsp_wind_model>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*,
                                                         int);
#endif

void synth_dsp_wind_brass_model::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    const float target = control_byte(ctx, reflection_byte);
    reflection = synth_dsp_flush((reflection - target) * reflection_smoothing + target);
    controls[0] = control_byte(ctx, timbre_byte);
    controls[1] = control_byte(ctx, drive_byte);
    controls[2] = control_byte(ctx, growl_byte);
    controls[3] = reflection;
}

void synth_dsp_wind_brass_model::finish(const synth_dsp_osc_context_t* ctx)
{
    synth_dsp_dc_block(dc, ctx->output);
}

const synth_dsp_wind_preset_t& synth_dsp_osc_brass::preset() const
{
    return synth_dsp_brass_preset;
}

const synth_dsp_wind_preset_t& synth_dsp_osc_bass_brass::preset() const
{
    return synth_dsp_bass_brass_preset;
}

const synth_dsp_wind_preset_t& synth_dsp_osc_flute::preset() const
{
    return synth_dsp_flute_preset;
}

void synth_dsp_osc_flute::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    controls[0] = control_byte(ctx, growl_byte);
}

const synth_dsp_wind_preset_t& synth_dsp_osc_pocketsax::preset() const
{
    return synth_dsp_pocketsax_preset;
}

void synth_dsp_osc_pocketsax::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    controls[0] = control_byte(ctx, SYNTH_DSP_SAX_NOISE_BYTE);
    controls[1] = control_byte(ctx, SYNTH_DSP_SAX_GROWL_BYTE);
    controls[2] = control_byte(ctx, SYNTH_DSP_SAX_TIMBRE_BYTE);
    controls[3] = control_byte(ctx, SYNTH_DSP_SAX_COLOR_BYTE);
}

const synth_dsp_wind_preset_t& synth_dsp_osc_cylysax::preset() const
{
    return synth_dsp_cylysax_preset;
}

void synth_dsp_osc_cylysax::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    controls[0] = control_byte(ctx, SYNTH_DSP_SAX_TIMBRE_BYTE);
    controls[1] = control_byte(ctx, SYNTH_DSP_SAX_NOISE_BYTE);
    controls[2] = control_byte(ctx, SYNTH_DSP_SAX_GROWL_BYTE);
    controls[3] = control_byte(ctx, SYNTH_DSP_SAX_COLOR_BYTE);
}
