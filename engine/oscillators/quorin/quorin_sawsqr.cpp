/*
 * Renders the saw-square voice: byte 4 sets a Q15 timbre that places both oscillators' edges, and
 * byte 5 sets the saw-to-square blend.
 */
#include "engine/oscillators/quorin/quorin_analog.h"

namespace
{

constexpr int timbre_byte = 4;
constexpr int waveform_byte = 5;

} // namespace

void synth_dsp_osc_quorin_sawsqr::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t timbre = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_timbre, ctx, timbre_byte));
    const float blend = synth_dsp_quorin_smooth_unit(smoothed_waveform, ctx, waveform_byte);
    // The edges are written into the record before the render, which reads them for this block.
    renderer.saw_edge = synth_dsp_quorin_saw_edge(timbre);
    renderer.square_edge = synth_dsp_quorin_pulse_edge(timbre);
    synth_dsp_quorin_saw_square_render(&renderer, ctx->output, synth_dsp_quorin_increment(note), blend);
}
