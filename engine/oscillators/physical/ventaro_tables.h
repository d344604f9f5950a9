// Read-only data of the Ventaro models: per preset 48 model parameters
// q0..q47 and six note tables S0..S5 of 128 entries (indexed by MIDI note):
//   S0 bore pitch offset (semitones)     S1 reflection adjustment
//   S2 growl depth offset                S3 level term of the modulation depth
//   S4 loss cutoff offset                S5 level offset (-1 mutes the note)
// and a breath trim per note: semitones added to the bore pitch at nine breath
// levels (straight lines between them, held beyond), so that each note holds
// its pitch as the breath changes.
// Made and calibrated by tools/datagen (ventaro_tables.cpp is its output).
#pragma once

constexpr int SYNTH_DSP_VENTARO_PRESETS = 4; // Reed One, Flute, Duduk, Clarelle
constexpr int SYNTH_DSP_VENTARO_PARAMS = 48;
constexpr int SYNTH_DSP_VENTARO_TABLES = 6;
constexpr int SYNTH_DSP_VENTARO_NOTES = 128;
constexpr int SYNTH_DSP_VENTARO_TRIM_LEVELS = 9;
constexpr float synth_dsp_ventaro_trim_levels[SYNTH_DSP_VENTARO_TRIM_LEVELS] = {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};

struct synth_dsp_ventaro_preset_t
{
    float params[SYNTH_DSP_VENTARO_PARAMS];
    float tables[SYNTH_DSP_VENTARO_TABLES][SYNTH_DSP_VENTARO_NOTES];
    float breath_trim[SYNTH_DSP_VENTARO_NOTES][SYNTH_DSP_VENTARO_TRIM_LEVELS];
};

// The breath trim of one note at breath `level` (semitones).
inline float synth_dsp_ventaro_breath_trim(const float* trim, float level)
{
    const float* x = synth_dsp_ventaro_trim_levels;
    if (!(level > x[0]))
        return trim[0];
    for (int k = 1; k < SYNTH_DSP_VENTARO_TRIM_LEVELS; ++k)
        if (level <= x[k])
            return trim[k - 1] + (trim[k] - trim[k - 1]) * (level - x[k - 1]) / (x[k] - x[k - 1]);
    return trim[SYNTH_DSP_VENTARO_TRIM_LEVELS - 1];
}

extern const synth_dsp_ventaro_preset_t synth_dsp_ventaro_presets[SYNTH_DSP_VENTARO_PRESETS];
