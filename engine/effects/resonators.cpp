#include "engine/effects/resonators.h"

#include "engine/dsp/pitch_follow.h"

namespace
{

constexpr int controls_byte = 4; // structure, brightness, damping, position
constexpr int mono_trigger = 1;
constexpr float position_smoothing = 0.9727385f; // per block

// What both kinds do before their voices run: the frequency from the pitch
// bytes, the trigger count, the smoothed controls, and the sent bus in
// work[1]. Returns the processed bus.
template <class Voices>
float* begin_block(Voices& r, float& send, const synth_dsp_fx_context_t* ctx, float& a)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    a = synth_dsp_pitch_increment(
        synth_dsp_tuned_pitch(p[9], p[10], p[11], ctx->pitch_table, slots, ctx->tuning_table));
    if (ctx->triggers != nullptr && ctx->triggers[mono_trigger] != 0)
        ++r.triggers;
    r.smooth_controls(p + controls_byte, slots, position_smoothing);
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    synth_dsp_smooth_copy(ctx->work[1], bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    return bus;
}

// The voices' limited sum in work[0] mixed into the bus by the dry/wet byte.
void mix_into(float* bus, float& mix, const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_smooth_mix(bus, ctx->work[0], mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

// ---- string ------------------------------------------------------------------------------------

void synth_dsp_fx_string_resonator::init(void* work)
{
    synth_dsp_string_voices_attach(&resonator, work);
}

void synth_dsp_fx_string_resonator::process(const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_string_voices_t& r = resonator;
    float a = 0.0f;
    float* bus = begin_block(r, send, ctx, a);
    synth_dsp_string_voices_recount(&r, ctx->params[8]);
    const int current = r.current();
    r.render(a, ctx->work[0], ctx->work[3], [&](int i, float f, float* out) {
        synth_dsp_string_voice_render(&r.voices[i], i == current ? ctx->work[1] : ctx->zero_block, ctx->work[2], out,
                                      f, r.structure, r.brightness, 1.0f - r.damping, r.position, 0.0f);
    });
    mix_into(bus, mix, ctx);
}

// ---- modal -------------------------------------------------------------------------------------

void synth_dsp_fx_modal_resonator::process(const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_modal_voices_t& r = resonator;
    float a = 0.0f;
    float* bus = begin_block(r, send, ctx, a);
    synth_dsp_modal_voices_recount(&r, ctx->params[8]);
    const int quality = synth_dsp_modal_quality_index(ctx->params[12]);
    const int current = r.current();
    r.render(a, ctx->work[0], ctx->work[3], [&](int i, float f, float* out) {
        synth_dsp_modal_voice_render(&r.voices[i], i == current ? ctx->work[1] : ctx->zero_block, ctx->work[2], out,
                                     quality, f, r.structure, r.brightness, r.damping, r.position, 0.0f);
    });
    mix_into(bus, mix, ctx);
}
