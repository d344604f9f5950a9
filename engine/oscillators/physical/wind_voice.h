// The wind-instrument waveguide kernel shared by the reed and brass models.
//
// A pressure source (breath, filtered noise, amplitude modulation) drives a
// nonlinear valve (reed or lips); the valve's flow is driven, band-passed and
// fed through a scattering junction into two delay lines of up to 4096
// samples, whose reflections close the loop. Everything that makes one
// instrument differ from another is a read-only preset block: 52 normalised
// parameters, a key map, a modulation routing table, a tuning correction
// table and an output biquad cascade. The kernel knows no instrument.
//
// Parameters (P0..P51, each 0..1 after key map, routes and clamping):
//   0 output gain (block gain 4 P0)       1 breath curve shape
//   2 pressure bias 2 P2 - 1              3 biquad cascade wet mix
//   4 noise amount                        5 noise curve shape
//   6, 7 noise low-pass cutoffs           8, 9 level-dependent pitch offset
//   10 note-rate pressure modulation      11 AM depth (squared)
//   12 AM frequency (0: note x ratio)     13, 14 reflection gains 2P - 1
//   15 loss cutoff                        16 loss amount
//   17 valve bypass gain                  18 valve flow gain
//   19 valve offset                       20 valve slope
//   21 drive                              22 drive balance
//   23, 24 radiation low-pass cutoffs     25 delay-length modulation depth
//   26 modulation-tap low-pass cutoff     27 line-2 share of the loop
//   28 line-1 share (with the flag)       29 junction coefficient 2P - 1
//   30 output mix 2P - 1                  31..34 ramp rise and fall lengths
//   35, 36 LFO rates                      37, 38 edge fade widths
//   39 edge sine amplitude                40 release length
//   41, 42 note-change crossfade times    43 body-filter pitch
//   44 body-filter damping                45..48 body-filter gains
//   49, 50, 51 level breakpoints of the correction table
// Cutoffs given as P map to the note 103 P + 24 (26: 127 P).
#pragma once

#include "engine/dsp/lanes.h"

#include <cstddef>
#include <cstdint>

constexpr int SYNTH_DSP_WIND_PARAMS = 52;
constexpr int SYNTH_DSP_WIND_LINE = 4096; // floats per delay line
constexpr int SYNTH_DSP_WIND_CORRECTION_ROWS = 84;
constexpr int SYNTH_DSP_WIND_BIQUADS = 8;
constexpr int SYNTH_DSP_WIND_SOURCES = 21;
constexpr int SYNTH_DSP_WIND_CONTROLS = 8;
constexpr size_t SYNTH_DSP_WIND_WORK_SIZE = 2 * SYNTH_DSP_WIND_LINE * sizeof(float); // 32,768 bytes

// Note-dependent offset of one parameter: breakpoint notes (ascending) and the
// values there, interpolated linearly over the fractional pitch.
struct synth_dsp_wind_keymap_t
{
    float values[8];
    uint8_t notes[8];
    uint8_t count;  // 0..8; 0 = ignored
    uint8_t target; // parameter index; above 51 = ignored
};

// Sources a route reads (synth_dsp_wind_voice_render rebuilds them every block).
enum synth_dsp_wind_source_t : uint8_t
{
    SYNTH_DSP_WIND_SOURCE_ZERO = 0,
    SYNTH_DSP_WIND_SOURCE_LEVEL = 1,
    SYNTH_DSP_WIND_SOURCE_PITCH = 2,
    SYNTH_DSP_WIND_SOURCE_BEND = 3,
    SYNTH_DSP_WIND_SOURCE_BEND_ABS = 4,
    SYNTH_DSP_WIND_SOURCE_BEND_UP = 5,
    SYNTH_DSP_WIND_SOURCE_BEND_DOWN = 6,
    SYNTH_DSP_WIND_SOURCE_RAMP1 = 7,
    SYNTH_DSP_WIND_SOURCE_RAMP2 = 8,
    SYNTH_DSP_WIND_SOURCE_LFO1 = 9,
    SYNTH_DSP_WIND_SOURCE_LFO1_ABS = 10,
    SYNTH_DSP_WIND_SOURCE_LFO2 = 11,
    SYNTH_DSP_WIND_SOURCE_LFO2_ABS = 12,
    SYNTH_DSP_WIND_SOURCE_CONTROL0 = 13, // .. 20: controls 0..7
};

// Adds amount x C(shape, t) to a parameter, t being the source mapped
// through the input bounds and amount = clamp(offset + scale x scale source, -1, 1).
struct synth_dsp_wind_route_t
{
    float offset;
    float scale;
    float shape; // 0 concave, 0.5 straight, 1 convex
    float bound_a;
    float bound_b; // below bound A: the input range is inverted
    uint8_t source;       // 0 = ignored
    uint8_t scale_source;
    uint8_t target;       // parameter index; above 51 = ignored
};

// One section of the output cascade, transposed direct form II.
struct synth_dsp_wind_biquad_t
{
    float b0, b1, b2, a1, a2;
};

// Tuning correction in cents: row = semitones above the low note, one column
// per level breakpoint (P49, P50, P51).
using synth_dsp_wind_correction_t = int16_t[SYNTH_DSP_WIND_CORRECTION_ROWS][3];

// Signals of the loop a tap takes (any other code: r1 + r2, or for the
// modulation tap the soft-clipped magnitude of 2.5 x the pressure difference).
enum synth_dsp_wind_tap_t : uint8_t
{
    SYNTH_DSP_WIND_TAP_DIFFERENCE = 1, // pressure difference
    SYNTH_DSP_WIND_TAP_RADIATED = 2,
    SYNTH_DSP_WIND_TAP_FLOW = 3,       // valve flow
    SYNTH_DSP_WIND_TAP_JUNCTION = 4,
    SYNTH_DSP_WIND_TAP_LINE1 = 5,
    SYNTH_DSP_WIND_TAP_REFLECTION1 = 6,
    SYNTH_DSP_WIND_TAP_LINE2_INPUT = 7,
    SYNTH_DSP_WIND_TAP_LINE2 = 8,
    SYNTH_DSP_WIND_TAP_REFLECTIONS = 0, // r1 + r2
};

// One instrument. Read-only; shared by every voice.
struct synth_dsp_wind_preset_t
{
    float params[SYNTH_DSP_WIND_PARAMS];
    const synth_dsp_wind_correction_t* correction; // or null
    const synth_dsp_wind_keymap_t* keymap;          // or null
    const synth_dsp_wind_route_t* routes;           // or null
    const synth_dsp_wind_biquad_t* biquads;         // or null
    uint8_t keymap_count;
    uint8_t route_count;
    uint8_t biquad_count; // at most 8
    uint8_t valve_mode;   // 1 inverse fourth power, otherwise soft clip
    uint8_t tap_a;
    uint8_t tap_b;
    uint8_t modulation_tap;
    uint8_t ratio_index;        // 0..23: AM frequency ratio when P12 is 0
    uint8_t line1_length_source; // 0: line 1 takes 1 - P27; otherwise P28
    uint8_t low_note;
    uint8_t high_note;
    uint8_t body_filter;   // 0 off
    uint8_t interpolation; // 0 Hermite, otherwise linear
    uint8_t edge_mode;     // 0 none, 1 fade to silence, 2 fade to a sine
};

// The caller's view of the voice for one block.
struct synth_dsp_wind_input_t
{
    float level; // 0..1, the breath
    float pitch; // note number 1..127 with fraction
    float bend;  // -1..1
    uint8_t note; // integer part of the pitch
    uint8_t glide; // the voice is gliding: note numbers are not compared
};

// A one-shot rise and fall started by a note-on (lengths in blocks).
struct synth_dsp_wind_ramp_t
{
    float rise;
    float fall;
    uint32_t counter;
    uint8_t falling;
    uint8_t active;
};

// State-variable body filter in topology-preserving form.
struct synth_dsp_wind_body_filter_t
{
    float s1, s2;
    float g, h, g_plus_2r, two_r;
    float frequency; // smoothed towards its slot
    float cached_frequency; // frequency g and h were computed for
};

// Kernel state of one voice's instrument. synth_dsp_wind_voice_reset sets it up.
struct synth_dsp_wind_voice_t
{
    // lines
    float* line1;
    float* line2;
    uint32_t write;
    // length
    float length;          // L
    float previous_length; // Lp
    float crossfade;
    uint8_t last_note;
    uint8_t crossfading;
    uint8_t change_pending;
    // biquads
    float biquad_state[SYNTH_DSP_WIND_BIQUADS][2];
    // junction
    float junction_h, junction_k_norm, junction_k, junction_state;
    float junction_cached_k;
    synth_dsp_wind_body_filter_t body[2];
    // one-pole filters: state and coefficient
    float noise_lp1, noise_lp1_coefficient, noise_lp2, noise_lp2_coefficient;
    float radiation_lp1, radiation_lp1_coefficient, radiation_lp2, radiation_lp2_coefficient;
    float tap_lp, tap_lp_coefficient;
    // loss filter
    float loss_a, loss_state, loss_cached_cutoff;
    synth_dsp_wind_ramp_t ramps[2];
    // release
    float release_length;
    uint32_t release_counter;
    // LFOs (cycles per block)
    float lfo_increment[2], lfo_phase[2];
    // drive
    float drive_output, drive_input;
    // edge sine
    float edge_frequency, edge_phase;
    // loss and DC
    float previous_loss_output, dc1, previous_product, dc2;
    // gains
    float edge_amplitude, output_gain, edge_weight, breath, length_target;
    // smoothed controls
    float bypass_gain, flow_gain, modulation_depth, output_mix, line2_share, line1_share, loss_cutoff,
        junction_coefficient, am_depth, body_frequency_a, body_frequency_b, damping, dry_gain, lp_gain, hp_gain,
        bp_gain, biquad_mix;
    // reads
    float d1, d2;
    // phases
    float am_phase, note_phase;
    float body_pitch; // body-filter frequency at the last note change
    uint32_t blocks_since_note_on;
    uint8_t gate;
    uint8_t body_toggle;
    // Samples in a row that wrote only zeros into the lines (at least a line's
    // length: both lines hold zeros).
    uint32_t quiet_samples;
};

// Sets every field to its initial value, points line 1 at the start of `work`
// (SYNTH_DSP_WIND_WORK_SIZE bytes) and line 2 4096 floats further on, and
// clears both lines.
void synth_dsp_wind_voice_reset(synth_dsp_wind_voice_t* state, void* work);

// Renders 48 samples into `output`. A null state writes 48 zeros. Each block
// draws SYNTH_DSP_BLOCK shared random values (its breath noise) in one block
// draw; `noise`, when given, holds them drawn ahead, and nothing is drawn.
void synth_dsp_wind_voice_render(synth_dsp_wind_voice_t* state, const synth_dsp_wind_preset_t* preset,
                                 const synth_dsp_wind_input_t* input, const float* controls, float* output,
                                 const uint32_t* noise = nullptr);

// Voices the lane render takes at once: the width of the widest lane type.
constexpr int SYNTH_DSP_WIND_LANES = 8;

// One block of `count` (1..V::width) voices of one preset, with
// the same result to the bit as synth_dsp_wind_voice_render on each in turn:
// the set-ups in voice order (each voice's noise from `noise[k]`, or drawn
// there when it is null), the breathing voices' sample loops side by side in
// the lane type V (engine/dsp/lanes.h: synth_dsp_f4 or synth_dsp_f8, or their
// scalar forms),
// then the tails in voice order. Every state must be non-null.
template <class V>
void synth_dsp_wind_voice_render_lanes(synth_dsp_wind_voice_t* const* states, const synth_dsp_wind_preset_t* preset,
                                       const synth_dsp_wind_input_t* const* inputs, const float* const* controls,
                                       float* const* outputs, const uint32_t* const* noise, int count);

#if SYNTH_DSP_LANES_AVX2
// The same in the 256-bit type synth_dsp_f8_avx, built for AVX2 (the wind
// model's AVX2 lane form calls it; only where the processor runs AVX2).
[[gnu::target("avx2")]] void synth_dsp_wind_voice_render_lanes_avx2(
    synth_dsp_wind_voice_t* const* states, const synth_dsp_wind_preset_t* preset,
    const synth_dsp_wind_input_t* const* inputs, const float* const* controls, float* const* outputs,
    const uint32_t* const* noise, int count);
#endif

// Stages of the block set-up, exposed for tests.

// Offset a key-map entry adds to its parameter at a pitch (note number with fraction).
float synth_dsp_wind_keymap_value(const synth_dsp_wind_keymap_t& entry, float pitch);

// Offset a route adds to its target: amount x C(shape, t), from the 21 sources.
float synth_dsp_wind_route_value(const synth_dsp_wind_route_t& route, const float* sources);

// Tuning correction in semitones of the preset's table (which must exist) at a
// pitch and level, with P the block's clamped parameters (breakpoints P49..P51).
float synth_dsp_wind_correction(const synth_dsp_wind_preset_t* preset, const float* P, float pitch, float level);

// Shared with the Ventaro models.

// One-pole coefficient of a cutoff note: clamp(F(n), 1/2400, 1/3) x 2 pi.
float synth_dsp_wind_cutoff(float note);

// Frequency of a note number (1..127 with fraction) in cycles per sample.
float synth_dsp_wind_frequency(float note);

// sqrt(x), 0 for magnitudes below the smallest normal float.
float synth_dsp_wind_sqrt(float x);

// Third-order Hermite interpolation at fraction t between y0 and y1, from the
// points ym1, y0, y1, y2 (floats, or lanes of engine/dsp/lanes.h).
template <class T>
inline T synth_dsp_wind_hermite_points(T ym1, T y0, T y1, T y2, T t)
{
    const T c1 = (y1 - ym1) * 0.5f;
    const T v = y0 - y1;
    const T c2 = c1 + v;
    const T c3 = c2 + v + (y2 - y0) * 0.5f;
    return ((c3 * t - (c2 + c3)) * t + c1) * t + y0;
}

// 4-point, third-order Hermite read of a ring of `mask + 1` floats at
// position x (0 <= x < size; the caller handles positions outside it).
inline float synth_dsp_wind_hermite(const float* line, uint32_t mask, float x)
{
    const int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    const uint32_t u = static_cast<uint32_t>(i);
    return synth_dsp_wind_hermite_points(line[(u - 1u) & mask], line[u & mask], line[(u + 1u) & mask],
                                         line[(u + 2u) & mask], t);
}
