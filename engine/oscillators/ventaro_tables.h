// Read-only data of the Ventaro models: per preset 48 model parameters
// q0..q47 and six note tables S0..S5 of 128 entries (indexed by MIDI note):
//   S0 bore pitch offset (semitones)     S1 reflection adjustment
//   S2 growl depth offset                S3 level term of the modulation depth
//   S4 loss cutoff offset                S5 level offset (-1 mutes the note)
// Made and calibrated by tools/datagen (ventaro_tables.cpp is its output).
#pragma once

constexpr int SYNTH_DSP_VENTARO_PRESETS = 4; // Reed One, Flute, Duduk, Clarelle
constexpr int SYNTH_DSP_VENTARO_PARAMS = 48;
constexpr int SYNTH_DSP_VENTARO_TABLES = 6;
constexpr int SYNTH_DSP_VENTARO_NOTES = 128;

struct synth_dsp_ventaro_preset_t
{
    float params[SYNTH_DSP_VENTARO_PARAMS];
    float tables[SYNTH_DSP_VENTARO_TABLES][SYNTH_DSP_VENTARO_NOTES];
};

extern const synth_dsp_ventaro_preset_t synth_dsp_ventaro_presets[SYNTH_DSP_VENTARO_PRESETS];
