#include "engine/oscillators/resonators.h"

namespace
{

constexpr int controls_byte = 4; // structure, brightness, damping, position
constexpr float string_position_smoothing = SYNTH_DSP_BLOCK_SMOOTHING_48;
constexpr float modal_position_smoothing = 0.9727385f;

// The strike level of this block: the slot level when the note-on or the
// selected trigger source (a byte above 25 selects none) fired, else 0.
// Counts the trigger.
float strike(const synth_dsp_osc_context_t* ctx, uint8_t source, uint64_t& triggers)
{
    const bool fired = ctx->note_on != 0 ||
                       (source < SYNTH_DSP_TRIGGER_SOURCES && ctx->triggers != nullptr && ctx->triggers[source] != 0);
    if (!fired)
        return 0.0f;
    ++triggers;
    return ctx->level;
}

} // namespace

// ---- string ------------------------------------------------------------------------------------

void synth_dsp_osc_string_resonator::prepare(void* work)
{
    synth_dsp_string_voices_attach(&resonator, work);
}

void synth_dsp_osc_string_resonator::render(const synth_dsp_osc_context_t* ctx)
{
    synth_dsp_string_voices_t& r = resonator;
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    const float s = strike(ctx, p[9], r.triggers);
    r.smooth_controls(p + controls_byte, ctx->mod_slots, string_position_smoothing);
    synth_dsp_string_voices_recount(&r, p[8]);
    const int current = r.current();
    r.render(a, ctx->output, ctx->work[1], [&](int i, float f, float* out) {
        synth_dsp_string_voice_render(&r.voices[i], ctx->zero_block, ctx->work[0], out, f, r.structure, r.brightness,
                                      1.0f - r.damping, r.position, i == current ? s : 0.0f);
    });
}

// ---- modal -------------------------------------------------------------------------------------

void synth_dsp_osc_modal_resonator::render(const synth_dsp_osc_context_t* ctx)
{
    synth_dsp_modal_voices_t& r = resonator;
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    const float s = strike(ctx, p[10], r.triggers);
    r.smooth_controls(p + controls_byte, ctx->mod_slots, modal_position_smoothing);
    synth_dsp_modal_voices_recount(&r, p[8]);
    const int quality = synth_dsp_modal_quality_index(p[9]);
    const int current = r.current();
    r.render(a, ctx->output, ctx->work[1], [&](int i, float f, float* out) {
        synth_dsp_modal_voice_render(&r.voices[i], ctx->zero_block, ctx->work[0], out, quality, f, r.structure,
                                     r.brightness, r.damping, r.position, i == current ? s : 0.0f);
    });
}
