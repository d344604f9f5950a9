// Rendering single notes through the engine's models and measuring their
// fundamental, for the calibration of the tuning tables.
#pragma once

#include "engine/oscillators/ventaro_tables.h"
#include "engine/oscillators/wind_voice.h"

#include <cstdint>
#include <vector>

namespace datagen
{

constexpr double sample_rate = 48000.0;

// Frequency in Hz of MIDI note n (A4 = 440 Hz at 69).
double note_hz(double note);

// Fundamental of a periodic signal in Hz, searched within a factor of 2.2 of
// `expected_hz`: the autocorrelation's first strong peak, refined by the phase
// slope of the fundamental over the signal. 0 when nothing periodic is found.
double measure_f0(const std::vector<float>& x, double expected_hz);

// Interval of `hz` above `reference` in cents.
double cents(double hz, double reference);

// The waveguide kernel with `preset` holding one note at one level from a
// fresh reset (default controls), `blocks` blocks.
std::vector<float> render_wind(const synth_dsp_wind_preset_t& preset, float pitch, float level, int blocks);

// Rendered level and pitch error of a note (error: a huge value when no pitch is found).
struct note_measure_t
{
    double rms;
    double error; // cents
};
// The Ventaro oscillator playing one preset with `preset`'s note tables (in
// place of the built-in ones): the note starts with a note change at block 1,
// breath `level` from there on.
std::vector<float> render_ventaro(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level,
                                  int blocks);
note_measure_t measure_ventaro(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level);

// Blocks rendered for a measurement, and the first one measured.
constexpr int measure_blocks = 500;
constexpr int measure_from = 200;

note_measure_t measure_wind(const synth_dsp_wind_preset_t& preset, int note, float level);

// Level below which a model is taken as not oscillating: only its breath
// noise ringing in the bore comes out.
constexpr double oscillation_rms = 0.02;

// Whether a measurement shows a note that oscillates and has a pitch.
bool sounds(const note_measure_t& m);

// Moves `cell`, one correction of the table `preset.correction` points at (the
// row of `note`, the column of `level`), until the note plays in tune at that
// level. The search stays within `reach` cents of the starting value. False
// (cell untouched) when the note does not sound there or does not come within
// a cent of the target.
bool tune_wind_note(const synth_dsp_wind_preset_t& preset, int16_t& cell, int note, float level, int reach);

} // namespace datagen
