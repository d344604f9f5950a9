// Tables of the drawbar organ: the tonewheel bank, which wheels each note
// picks up through which drawbars, the drawbar gain curve and the stored
// registrations.
#pragma once

#include <array>
#include <cstdint>

constexpr int SYNTH_DSP_TONEWHEELS = 91;
constexpr int SYNTH_DSP_DRAWBARS = 9;
constexpr int SYNTH_DSP_TONEWHEEL_LOW_WHEELS = 12; // wheels that also sound their 3rd and 5th harmonics
constexpr int SYNTH_DSP_TONEWHEEL_NOTE_LOW = 24;    // lowest and highest note with a wheel list
constexpr int SYNTH_DSP_TONEWHEEL_NOTE_HIGH = 108;
constexpr int SYNTH_DSP_TONEWHEEL_NOTES = SYNTH_DSP_TONEWHEEL_NOTE_HIGH - SYNTH_DSP_TONEWHEEL_NOTE_LOW + 1; // 85
constexpr uint8_t SYNTH_DSP_TONEWHEEL_NONE = 255; // wheel byte past a note's count

// Gear ratio of pitch class s (wheel mod 12): numerator / denominator.
struct synth_dsp_tonewheel_ratio_t
{
    uint8_t numerator;
    uint8_t denominator;
};
extern const synth_dsp_tonewheel_ratio_t synth_dsp_tonewheel_ratios[12];

// Phase increment (cycles per sample at 48 kHz) of each wheel: 20 Hz x ratio x
// teeth, with 2^(octave + 1) teeth below wheel 84 and 192 teeth from it on (so
// wheels 84..90 sound at 1.5 times the wheel an octave below them).
extern const std::array<float, SYNTH_DSP_TONEWHEELS> synth_dsp_tonewheel_increments;

// Drawbar semitone offsets from the note's 8' wheel (16', 5 1/3', 8', 4',
// 2 2/3', 2', 1 3/5', 1 1/3', 1').
extern const int8_t synth_dsp_drawbar_offsets[SYNTH_DSP_DRAWBARS];

// Wheel list of one note: up to nine positions, each a wheel and the drawbars
// (bit j = drawbar j) that feed it.
struct synth_dsp_tonewheel_note_t
{
    float count;
    uint8_t wheels[SYNTH_DSP_DRAWBARS]; // SYNTH_DSP_TONEWHEEL_NONE past the count
    uint16_t masks[SYNTH_DSP_DRAWBARS]; // 0 past the count
};

// Notes 24..108 (index note - 24).
extern const std::array<synth_dsp_tonewheel_note_t, SYNTH_DSP_TONEWHEEL_NOTES> synth_dsp_tonewheel_notes;

// Gain of a drawbar read at 8 x level with linear interpolation: 0, then 3 dB
// per step up to 1.0 at 8; entry 9 (1.0) is read only with weight 0.
constexpr int SYNTH_DSP_DRAWBAR_CURVE_SIZE = 10;
extern const float synth_dsp_drawbar_curve[SYNTH_DSP_DRAWBAR_CURVE_SIZE];

// Stored registrations: one digit 0..8 per drawbar, each worth digit / 8.
// Rows 0..75 are reached by the preset control; row 76 (all 0) is read only
// with weight 0.
constexpr int SYNTH_DSP_REGISTRATIONS = 77;
using synth_dsp_registration_t = std::array<uint8_t, SYNTH_DSP_DRAWBARS>;
extern const std::array<synth_dsp_registration_t, SYNTH_DSP_REGISTRATIONS> synth_dsp_registrations;
