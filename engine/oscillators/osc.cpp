/*
 * Works out a pitched kind's note for the block from its pitch bytes, and that note's phase
 * increment.
 */
#include "engine/oscillators/osc.h"

#include "engine/dsp/pitch_follow.h"

float synth_dsp_osc_note(const synth_dsp_osc_context_t* ctx)
{
    // A replicant takes its pitch from its own bytes, while its other parameters come from its
    // source slot.
    const uint8_t* pitch = ctx->own_params != nullptr ? ctx->own_params : ctx->params;
    return synth_dsp_tuned_pitch(pitch[SYNTH_DSP_OSC_PITCH_SOURCE], pitch[SYNTH_DSP_OSC_SEMITONE],
                                 pitch[SYNTH_DSP_OSC_FINE], ctx->pitch_table, ctx->mod_slots, ctx->tuning_table);
}

float synth_dsp_osc_target_increment(const synth_dsp_osc_context_t* ctx)
{
    return synth_dsp_osc_note_increment(synth_dsp_osc_note(ctx));
}
