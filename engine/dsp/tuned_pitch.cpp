#include "engine/dsp/tuned_pitch.h"

#include "engine/dsp/dsp_tables.h"

float synth_dsp_tuned_pitch(uint8_t source, uint8_t semitone, uint8_t fine, const float* pitch_table,
                            const synth_dsp_modulation_slots_t* slots, const synth_dsp_tuning_table_t* tuning)
{
    // The source is a list byte, read raw: anything outside 0..9 is the fixed pitch.
    if (source >= SYNTH_DSP_PITCH_SOURCES)
        source = 0;
    float note = pitch_table[source] - 64.0f + synth_dsp_param_value(semitone, slots) +
                 synth_dsp_param_bipolar(fine, slots);
    // Retune through the table; notes outside it are held at its ends.
    if (tuning != nullptr)
        note = synth_dsp_tuning_read(tuning, note);
    return synth_dsp_clamp(note, 1.0f, 127.0f);
}

float synth_dsp_pitch_increment(float note)
{
    note = synth_dsp_clamp(note, 1.0f, 127.0f);
    const int m = int(note);
    const int k = int((note - float(m)) * 256.0f);
    return synth_dsp_fraction_table[k < 255 ? k : 255] * synth_dsp_note_table[m];
}
