// The pitch a module follows from its pitch bytes: a pitch source of the voice,
// a semitone offset and a fine tuning, through a tuning table when there is
// one. The oscillators' pitch preamble, the resonator effects, the comb
// filter, the filter bank and the FM operator all compute it this way.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <cstdint>

// Note number 1..127 (fractional): pitch_table[source] - 64 + semitone + fine,
// where the source byte is read as it is (10 and above select entry 0), the
// semitone byte is its effective value and the fine byte adds
// synth_dsp_bipolar of its effective value (+-1 semitone). With a tuning table
// the note is retuned through it (synth_dsp_tuning_read); the result is
// clamped to 1..127.
float synth_dsp_tuned_pitch(uint8_t source, uint8_t semitone, uint8_t fine, const float* pitch_table,
                            const synth_dsp_modulation_slots_t* slots, const synth_dsp_tuning_table_t* tuning);

// Frequency in cycles per sample of a note 1..127 (held there): the note table
// at its whole part times the fraction table at 256 x its fraction.
float synth_dsp_pitch_increment(float note);
