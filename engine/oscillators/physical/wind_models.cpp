#include "engine/oscillators/physical/wind_models.h"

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

void synth_dsp_wind_model::render_model(const synth_dsp_osc_context_t* ctx, const synth_dsp_wind_preset_t& preset,
                                        const float* controls)
{
    synth_dsp_wind_input_t in;
    in.pitch = synth_dsp_osc_note(ctx); // 1..127
    in.level = synth_dsp_clamp(ctx->level, 0.0f, 1.0f);
    in.bend = synth_dsp_clamp(ctx->bend, -1.0f, 1.0f);
    in.note = static_cast<uint8_t>(in.pitch);
    in.glide = ctx->glide_active;
    synth_dsp_wind_voice_render(state, &preset, &in, controls, ctx->output);
}

void synth_dsp_wind_brass_model::render_brass(const synth_dsp_osc_context_t* ctx,
                                              const synth_dsp_wind_preset_t& preset)
{
    const float target = control_byte(ctx, reflection_byte);
    reflection = synth_dsp_flush((reflection - target) * reflection_smoothing + target);
    const float controls[SYNTH_DSP_WIND_CONTROLS] = {
        control_byte(ctx, timbre_byte), control_byte(ctx, drive_byte), control_byte(ctx, growl_byte), reflection,
    };
    render_model(ctx, preset, controls);
    synth_dsp_dc_block(dc, ctx->output);
}

void synth_dsp_osc_brass::render(const synth_dsp_osc_context_t* ctx)
{
    render_brass(ctx, synth_dsp_brass_preset);
}

void synth_dsp_osc_bass_brass::render(const synth_dsp_osc_context_t* ctx)
{
    render_brass(ctx, synth_dsp_bass_brass_preset);
}

void synth_dsp_osc_flute::render(const synth_dsp_osc_context_t* ctx)
{
    const float controls[SYNTH_DSP_WIND_CONTROLS] = {control_byte(ctx, growl_byte)};
    render_model(ctx, synth_dsp_flute_preset, controls);
}

void synth_dsp_osc_pocketsax::render(const synth_dsp_osc_context_t* ctx)
{
    const float controls[SYNTH_DSP_WIND_CONTROLS] = {
        control_byte(ctx, SYNTH_DSP_SAX_NOISE_BYTE), control_byte(ctx, SYNTH_DSP_SAX_GROWL_BYTE),
        control_byte(ctx, SYNTH_DSP_SAX_TIMBRE_BYTE), control_byte(ctx, SYNTH_DSP_SAX_COLOR_BYTE),
    };
    render_model(ctx, synth_dsp_pocketsax_preset, controls);
}

void synth_dsp_osc_cylysax::render(const synth_dsp_osc_context_t* ctx)
{
    const float controls[SYNTH_DSP_WIND_CONTROLS] = {
        control_byte(ctx, SYNTH_DSP_SAX_TIMBRE_BYTE), control_byte(ctx, SYNTH_DSP_SAX_NOISE_BYTE),
        control_byte(ctx, SYNTH_DSP_SAX_GROWL_BYTE), control_byte(ctx, SYNTH_DSP_SAX_COLOR_BYTE),
    };
    render_model(ctx, synth_dsp_cylysax_preset, controls);
}
