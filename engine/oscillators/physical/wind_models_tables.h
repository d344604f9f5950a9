// Read-only data of the reed and brass models: one preset block per kind for
// the waveguide kernel (wind_voice.h), with their key maps, routes, output
// filters and tuning correction tables.
#pragma once

#include "engine/oscillators/physical/wind_voice.h"

extern const synth_dsp_wind_preset_t synth_dsp_brass_preset;
extern const synth_dsp_wind_preset_t synth_dsp_bass_brass_preset;
extern const synth_dsp_wind_preset_t synth_dsp_flute_preset;
extern const synth_dsp_wind_preset_t synth_dsp_pocketsax_preset;
extern const synth_dsp_wind_preset_t synth_dsp_cylysax_preset;

// Tuning corrections in cents (84 rows x 3 level breakpoints), made and
// calibrated by tools/datagen (wind_models_corrections.cpp is its output).
extern const synth_dsp_wind_correction_t synth_dsp_flute_correction;
extern const synth_dsp_wind_correction_t synth_dsp_pocketsax_correction;
extern const synth_dsp_wind_correction_t synth_dsp_cylysax_correction;
