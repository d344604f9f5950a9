#include "engine/oscillators/quorin/quorin_multi.h"

namespace
{

constexpr int tuning_byte = 4;
constexpr int feedback_byte = 5;

} // namespace

void synth_dsp_osc_quorin_sawcomb::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    renderer.tuning = synth_dsp_quorin_smooth(
        smoothed_tuning, synth_dsp_quorin_semitones(synth_dsp_quorin_value(ctx, tuning_byte)));
    // The tanh curve read across its whole range: negative feedback below the
    // centre, practically none at it (-4), positive above.
    const uint32_t u = uint32_t(
        synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_feedback, ctx, feedback_byte) * 32767.0f));
    renderer.feedback =
        int16_t(synth_dsp_quorin_lerp16(synth_dsp_quorin_tanh_table, u >> 7, ((u << 1) & 0xFFu) << 8));
    synth_dsp_quorin_saw_comb_render(&renderer, line, ctx->output, note);
}
