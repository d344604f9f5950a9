/*
 * Turns control bytes 4 and 5 into the comb's tuning and Q15 feedback, then renders the saw-comb
 * block into the caller's output. `controls` must run before each render, since the renderer reads
 * its tuning and feedback fields during the block. The lane form runs `controls` for every voice,
 * then renders the group in one call.
 */
#include "engine/dsp/lanes_avx2.h"
#include "engine/oscillators/quorin/quorin_multi.h"

namespace
{

constexpr int tuning_byte = 4;
constexpr int feedback_byte = 5;

} // namespace

float synth_dsp_osc_quorin_sawcomb::controls(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    renderer.tuning = synth_dsp_quorin_smooth(
        smoothed_tuning, synth_dsp_quorin_semitones(synth_dsp_quorin_value(ctx, tuning_byte)));
    // The tanh curve read across its whole range: negative feedback below the
    // centre, practically none at it (-4), positive above.
    const uint32_t u = uint32_t(
        synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_feedback, ctx, feedback_byte) * 32767.0f));
    // The top 8 bits of u (0..32767) pick the table entry and its low 7 bits, shifted up to 16
    // bits, the fraction; for example, u = 32767 gives entry 255 and fraction 65024.
    renderer.feedback =
        int16_t(synth_dsp_quorin_lerp16(synth_dsp_quorin_tanh_table, u >> 7, ((u << 1) & 0xFFu) << 8));
    return note;
}

void synth_dsp_osc_quorin_sawcomb::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = controls(ctx);
    synth_dsp_quorin_saw_comb_render(&renderer, line, ctx->output, note);
}

template <class V>
void synth_dsp_osc_quorin_sawcomb::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx,
                                         int count)
{
    // The local arrays hold one entry per lane, so their size must not exceed what the group
    // render accepts.
    static_assert(SYNTH_DSP_OSC_LANES <= SYNTH_DSP_QUORIN_COMB_GROUP);
    synth_dsp_quorin_saw_comb_t* states[SYNTH_DSP_OSC_LANES];
    int16_t* lines[SYNTH_DSP_OSC_LANES];
    float* outputs[SYNTH_DSP_OSC_LANES];
    float notes[SYNTH_DSP_OSC_LANES];
    // Each record gets its tuning and feedback before the group render reads it.
    for (int j = 0; j < count; ++j)
    {
        auto* o = static_cast<synth_dsp_osc_quorin_sawcomb*>(osc[j]);
        notes[j] = o->controls(ctx[j]);
        states[j] = &o->renderer;
        lines[j] = o->line;
        outputs[j] = ctx[j]->output;
    }
    synth_dsp_quorin_saw_comb_renders(states, lines, outputs, notes, count);
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_osc_quorin_sawcomb, synth_dsp_osc, synth_dsp_osc_context_t)
