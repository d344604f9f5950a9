#include "engine/oscillators/osc.h"

#include "engine/dsp/dsp_tables.h"

float synth_dsp_osc_note(const synth_dsp_osc_context_t* ctx)
{
    const uint8_t* pitch = ctx->own_params != nullptr ? ctx->own_params : ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;

    // The source is a list byte, read raw: anything outside 0..9 is the fixed pitch.
    uint8_t source = pitch[SYNTH_DSP_OSC_PITCH_SOURCE];
    if (source > 9)
        source = 0;
    float note = ctx->pitch_table[source] - 64.0f + synth_dsp_param_value(pitch[SYNTH_DSP_OSC_SEMITONE], slots) +
                 synth_dsp_param_bipolar(pitch[SYNTH_DSP_OSC_FINE], slots);

    // Retune through the table; notes outside it are held at its ends.
    if (ctx->tuning_table != nullptr)
        note = synth_dsp_tuning_read(ctx->tuning_table, note);
    return synth_dsp_clamp(note, 1.0f, 127.0f);
}

float synth_dsp_osc_note_increment(float note)
{
    note = synth_dsp_clamp(note, 1.0f, 127.0f);
    const int m = int(note);
    const int k = int((note - float(m)) * 256.0f);
    return synth_dsp_fraction_table[k < 255 ? k : 255] * synth_dsp_note_table[m];
}

float synth_dsp_osc_target_increment(const synth_dsp_osc_context_t* ctx)
{
    return synth_dsp_osc_note_increment(synth_dsp_osc_note(ctx));
}
