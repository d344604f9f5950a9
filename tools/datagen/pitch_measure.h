// Rendering single notes through the engine's models and measuring their
// fundamental, for the calibration of the tuning tables.
#pragma once

#include "engine/oscillators/osc.h"
#include "engine/oscillators/physical/ventaro_tables.h"
#include "engine/oscillators/physical/wind_voice.h"

#include <cstdint>
#include <memory>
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
// fresh reset (default controls).
class wind_player
{
public:
    wind_player(const synth_dsp_wind_preset_t& preset, float pitch, float level);
    void render(float* out, int blocks);

private:
    synth_dsp_wind_preset_t preset;
    std::unique_ptr<float[]> work;
    synth_dsp_wind_voice_t state;
    synth_dsp_wind_input_t input;
};

// The Ventaro oscillator playing one preset with `preset`'s note tables (in
// place of the built-in ones): the note starts with a note change in its
// first block, at breath `level`.
class ventaro_player
{
public:
    ventaro_player(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level);
    ~ventaro_player();
    ventaro_player(const ventaro_player&) = delete;
    ventaro_player& operator=(const ventaro_player&) = delete;
    void render(float* out, int blocks);

private:
    std::unique_ptr<float[]> work;
    alignas(16) uint8_t storage[SYNTH_DSP_OSC_STORAGE_SIZE];
    synth_dsp_osc* osc = nullptr;
    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {};
    synth_dsp_modulation_slots_t slots = {};
    float sources[SYNTH_DSP_VALUE_SOURCES] = {};
    uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES] = {};
    float pitches[SYNTH_DSP_PITCH_SOURCES];
    alignas(16) float work_blocks[4][48];
    synth_dsp_osc_context_t ctx = {};
    float level;
    int block = 0;
};

// `blocks` blocks of a wind_player.
std::vector<float> render_wind(const synth_dsp_wind_preset_t& preset, float pitch, float level, int blocks);

// Rendered level and pitch error of a note (error: a huge value when no pitch is found).
struct note_measure_t
{
    double rms;
    double error; // cents
};
// `blocks` blocks of a ventaro_player.
std::vector<float> render_ventaro(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level,
                                  int blocks);
note_measure_t measure_ventaro(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level);

// A measurement looks at windows of `settle_window` blocks from block
// `settle_first` on, until two in a row agree (at most `settle_limit` blocks;
// a note still silent at `settle_silent` does not sound).
constexpr int settle_first = 200;
constexpr int settle_window = 150;
constexpr int settle_limit = 2000;
constexpr int settle_silent = 800;

note_measure_t measure_wind(const synth_dsp_wind_preset_t& preset, int note, float level);

// Level below which a model is taken as not oscillating: only its breath
// noise ringing in the bore comes out.
constexpr double oscillation_rms = 0.02;

// Level above which a wind kernel's note counts as oscillating for its tuning
// table: the cylysax's lowest notes oscillate this softly on their own, and a
// patch that turns the model up plays them (the Tenor Sax's F3 and F#3).
constexpr double weak_oscillation_rms = 0.005;

// Whether a measurement shows a note that oscillates, above `floor`, and has a pitch.
bool sounds(const note_measure_t& m, double floor = oscillation_rms);

// Moves `cell`, one correction of the table `preset.correction` points at (the
// row of `note`, the column of `level`), until the note plays in tune at that
// level. The search stays within `reach` cents of the starting value. False
// (cell untouched) when the note does not sound there or does not come within
// a cent of the target.
bool tune_wind_note(const synth_dsp_wind_preset_t& preset, int16_t& cell, int note, float level, int reach);

} // namespace datagen
