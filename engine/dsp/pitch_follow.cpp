/*
 * Turns a pitch source and the semitone and fine parameters into a note, and a cutoff parameter
 * with key follow into a cutoff value. Each reads a note from the caller's pitch table, passes it
 * through the tuning table when one is given, and adds the modulated parameter values.
 */
#include "engine/dsp/pitch_follow.h"

#include "engine/dsp/dsp_tables.h"

float synth_dsp_tuned_pitch(uint8_t source, uint8_t semitone, uint8_t fine, const float* pitch_table,
                            const synth_dsp_modulation_slots_t* slots, const synth_dsp_tuning_table_t* tuning_table)
{
    // An out-of-range source falls back to entry 0 instead of reading past the table.
    if (source >= SYNTH_DSP_PITCH_SOURCES)
        source = 0;
    float note = pitch_table[source] - 64.0f + synth_dsp_param_value(semitone, slots) +
                 synth_dsp_param_bipolar(fine, slots);
    // Retune through the table; notes outside it are held at its ends.
    if (tuning_table != nullptr)
        note = synth_dsp_tuning_read(tuning_table, note);
    return synth_dsp_clamp(note, 1.0f, 127.0f);
}

float synth_dsp_filter_cutoff(uint8_t cutoff, uint8_t keyfollow, const float* pitch_table,
                              const synth_dsp_modulation_slots_t* slots, const synth_dsp_tuning_table_t* tuning_table,
                              float key_follow_reference)
{
    // Key follow reads only entry 1 of the pitch table, whatever source the tuned pitch uses.
    float note = pitch_table[1];
    if (tuning_table != nullptr)
        note = synth_dsp_tuning_read(tuning_table, note);
    const float amount = synth_dsp_param_bipolar(keyfollow, slots);
    // Each 128 notes between the note and the reference move the cutoff by the whole keyfollow
    // amount: an amount of 0.5 and a note 24 above the reference add 0.09375.
    const float h = synth_dsp_param_unit(cutoff, slots) + amount * (note - key_follow_reference) * (1.0f / 128.0f);
    const float l = 127.0f * synth_dsp_clamp(h, 0.0f, 1.0f); // NaN reads 0
    const int whole = int(l);
    // k is the fraction in 256ths: l = 60.5 gives whole 60 and k 128. The cap keeps k inside the
    // fraction table.
    int k = int(256.0f * (l - float(whole)));
    if (k > SYNTH_DSP_FRACTION_TABLE_SIZE - 1)
        k = SYNTH_DSP_FRACTION_TABLE_SIZE - 1;
    return 3.0f * synth_dsp_note_table[whole] * synth_dsp_fraction_table[k];
}
