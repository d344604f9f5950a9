// Pitch that a module follows from the voice's pitch sources: the tuned
// pitch of a source, semitone and fine byte (pitched oscillators, the FM
// operator, the pitch-tracking effects), and the filters' cutoff with its
// key-following.
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/synth_dsp.h"

#include <cstdint>

// Pitch in semitones (1..127, fractional): the pitch table's note of the
// source (a list byte read raw; 10 and above select source 0), plus the
// semitone byte - 64, plus the fine byte as a bipolar value (+-1 semitone),
// passed through the tuning table when there is one.
float synth_dsp_tuned_pitch(uint8_t source, uint8_t semitone, uint8_t fine, const float* pitch_table,
                            const synth_dsp_modulation_slots_t* slots, const synth_dsp_tuning_table_t* tuning_table);

// Phase increment in cycles per sample of a pitch (held within 1..127):
// note table[trunc p] x fraction table[trunc(256 frac p)], not interpolated.
// Inline: several kinds convert a ramping note once per sample.
inline float synth_dsp_pitch_increment(float pitch)
{
    pitch = synth_dsp_clamp(pitch, 1.0f, 127.0f);
    const int m = int(pitch);
    const int k = int((pitch - float(m)) * 256.0f);
    return synth_dsp_fraction_table[k < 255 ? k : 255] * synth_dsp_note_table[m];
}

// Normalised cutoff c of a filter (1.0 is 24 kHz) from its cutoff and
// key-follow bytes: h = u(cutoff) + k (N - reference)/128 with k the
// key-follow byte as a bipolar value and N the note of pitch source 1
// (tuned when there is a table); l = 127 h held within 0..127;
// c = 3 x note table[trunc l] x fraction table[trunc(256 frac l)]. The cutoff
// in hertz is 1.5 x the frequency of note l.
float synth_dsp_filter_cutoff(uint8_t cutoff, uint8_t keyfollow, const float* pitch_table,
                              const synth_dsp_modulation_slots_t* slots, const synth_dsp_tuning_table_t* tuning_table,
                              float key_follow_reference);
