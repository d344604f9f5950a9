/*
 * Renders one block of a wind-instrument model built on two delay lines, for one voice, and keeps
 * that voice's state between blocks. synth_dsp_wind_voice_reset must run first: it zeroes the
 * state, points line1 and line2 into the caller's work buffer and seeds the cached coefficients so
 * that the first sample recomputes them. Each synth_dsp_wind_voice_render call builds the block's
 * parameters from the preset in three steps: key-map offsets, then modulation routes over the
 * sources, then a clamp to 0..1. It then derives frequencies and filter coefficients and runs a
 * per-sample loop on local copies of the state, or a cheaper path while the model is at rest. The
 * loop drives breath and noise into a valve, then radiation, a junction allpass, two lines read at
 * a modulated length and crossfaded on note changes, output taps and body filters. Afterwards the
 * state is stored back, and the block passes through the preset's biquads, the release fade, the
 * output gain and the edge-note mix.
 */
#include "engine/oscillators/wind_voice.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/simd4.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/synth_dsp.h"
#include "engine/oscillators/osc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

constexpr float pi = std::numbers::pi_v<float>;

// Per-sample factor of smooth() for the breath: each sample keeps this fraction of the distance to
// the breath target.
constexpr float breath_smoothing = 0.9857073f;
// The same kind of factor for the other smoothed controls; being closer to 1 than
// breath_smoothing, they move more slowly.
constexpr float control_smoothing = 0.99712497f;
// Pole of the DC blocker on the loss filter's output (dc1 in the loop).
constexpr float dc1_pole = 0.99540627f;
// Pole of the DC blocker on the length-modulation product (dc2 in the loop).
constexpr float dc2_pole = 0.981625f;
constexpr float min_frequency = 0.00012207031f; // keeps the length target finite
constexpr float line_size = float(SYNTH_DSP_WIND_LINE);
// Positions wrap with & line_mask, which equals a wrap modulo the line length only when
// SYNTH_DSP_WIND_LINE is a power of two.
constexpr uint32_t line_mask = SYNTH_DSP_WIND_LINE - 1;
constexpr int settle_blocks = 16; // blocks after a note-on in which the model settles in silence

// AM frequency ratios to the model frequency, by the preset's ratio index.
constexpr float ratio_table[24] = {
    1.0f / 8.0f, 9.0f / 64.0f, 5.0f / 32.0f, 1.0f / 6.0f, 3.0f / 16.0f, 5.0f / 24.0f, 1.0f / 4.0f, 9.0f / 32.0f,
    5.0f / 16.0f, 1.0f / 3.0f, 3.0f / 8.0f, 5.0f / 12.0f, 1.0f / 2.0f, 9.0f / 16.0f, 5.0f / 8.0f, 2.0f / 3.0f,
    3.0f / 4.0f, 5.0f / 6.0f, 1.0f, 9.0f / 8.0f, 5.0f / 4.0f, 4.0f / 3.0f, 3.0f / 2.0f, 5.0f / 3.0f,
};

// One-pole step that keeps a fraction c of the distance from s to target: s = 1, target = 0, c =
// 0.9 gives 0.9.
inline float smooth(float s, float target, float c)
{
    return (s - target) * c + target;
}

// A control smoothed towards `target` that its smoothing leaves where it is
// (on the target, or where single precision stalls next to it).
inline bool at_rest(float s, float target)
{
    return smooth(s, target, control_smoothing) == s;
}

// The LFOs' 128-point sine, sin(2 pi i / 128) for i = 0..128: every eighth
// point of the shared sine table, read with linear interpolation.
inline float lfo_read(float phase)
{
    // The phase must lie in 0..1 (the LFO update wraps it below 1), so i runs 0..127 and the reads
    // reach entry 1024 at most; phase 0.25 gives x = 32 and reads entries 256 and 264.
    const float x = phase * 128.0f;
    const int i = static_cast<int>(x);
    const float a = synth_dsp_sine_table[8 * i], b = synth_dsp_sine_table[8 * i + 8];
    return a + (b - a) * (x - static_cast<float>(i));
}

// Signed square x|x| of x = 2P - 1.
inline float signed_square(float p)
{
    // Maps 0..1 to -1..1 and keeps the sign: p = 0.25 gives x = -0.5 and a result of -0.25, while
    // p = 0.5 gives 0.
    const float x = 2.0f * p - 1.0f;
    return x * std::fabs(x);
}

// One rise-and-fall ramp of the block: the source value, advancing the ramp.
float ramp_step(synth_dsp_wind_ramp_t& r, bool note_on)
{
    // Called once per render, so counter, rise and fall count blocks. A note-on restarts the rise
    // from 0, even in the middle of a fall.
    if (note_on)
    {
        r.falling = 0;
        r.active = 1;
        r.counter = 0;
    }
    if (!r.active)
        return 0.0f;
    // The divisor is chosen before the counter moves; with rise = 3 the ramp returns 0, 1/3, 2/3
    // and 1, then 1 once more on the overshoot, where falling is set.
    float x = float(r.counter) / (r.falling ? r.fall : r.rise);
    ++r.counter;
    const bool falling = r.falling != 0;
    if (x > 1.0f)
    {
        r.counter = 0;
        x = 1.0f;
        // An overshoot while falling ends the ramp, and later blocks return 0; an overshoot while
        // rising turns the ramp to falling with the counter reset.
        if (falling)
            r.active = 0;
        else
            r.falling = 1;
    }
    return falling ? 1.0f - x : x;
}

// Read of a line `delay` samples before the write position: 4-point Hermite
// (at least 4 samples back) or linear. A position outside the line reads 0.
inline float line_read(const float* line, uint32_t write, float delay, bool hermite)
{
    if (hermite)
    {
        // The Hermite read needs points on both sides, so the delay is held at 4 or more; one wrap
        // by line_size maps a negative position back into the line.
        float x = float(write) - (delay > 4.0f ? delay : 4.0f);
        if (x < 0.0f)
            x += line_size;
        if (!(x >= 0.0f && x < line_size)) // also NaN
            return 0.0f;
        return synth_dsp_wind_hermite(line, line_mask, x);
    }
    // Linear read: write = 10, delay = 20.5 and a line of 1024 give x = 1013.5, the mean of
    // entries 1013 and 1014. A delay that leaves x outside the line after the one wrap reads 0.
    float x = float(write) - delay;
    if (x < 0.0f)
        x += line_size;
    if (!(x >= 0.0f && x < line_size))
        return 0.0f;
    const uint32_t i = static_cast<uint32_t>(x);
    const float a = line[i & line_mask];
    const float b = line[(i + 1u) & line_mask];
    return a + (b - a) * (x - float(i));
}

// The signals of one sample a tap can take, by tap code 1..8.
// The jet's first-order allpass: gains jH in and jK out around coefficient k.
inline float jet_allpass(float& state, float in, float k, float jH, float jK)
{
    // First-order allpass on jH times in, with the output scaled by jK. The loop sets jH =
    // sqrt((1-k)/(1+k)) and jK = sqrt((1+k)/(1-k)), so their product is 1, and at k = 0 both are
    // 1.
    const float xj = jH * in;
    const float yj = (xj - state) * k;
    const float j = (yj + state) * jK;
    state = xj + yj;
    return j;
}

// The signals of one loop sample, gathered so that the output taps and the length modulation can
// pick one of them by code.
struct loop_signals_t
{
    float delta, radiated, flow, junction, line1, reflection1, line2_input, line2;

    float tap(uint8_t code) const
    {
        switch (code)
        {
        case SYNTH_DSP_WIND_TAP_DIFFERENCE: return delta;
        case SYNTH_DSP_WIND_TAP_RADIATED: return radiated;
        case SYNTH_DSP_WIND_TAP_FLOW: return flow;
        case SYNTH_DSP_WIND_TAP_JUNCTION: return junction;
        case SYNTH_DSP_WIND_TAP_LINE1: return line1;
        case SYNTH_DSP_WIND_TAP_REFLECTION1: return reflection1;
        case SYNTH_DSP_WIND_TAP_LINE2_INPUT: return line2_input;
        // Any code not listed, 0 included, falls through to line2; callers test for 0 before
        // calling tap().
        default: return line2;
        }
    }

    // What the length modulation follows: a tap, or the soft-clipped size of
    // the pressure difference.
    float modulation_source(uint8_t code) const
    {
        // Codes outside 1..8, 0 included, select the soft-clipped size of 2.5 times delta instead.
        return code >= 1 && code <= 8 ? tap(code) : synth_dsp_soft_clip(std::fabs(2.5f * delta));
    }
};

// Coefficients of a body filter at its smoothed frequency and damping 2R.
void body_coefficients(synth_dsp_wind_body_filter_t& f, float two_r)
{
    // g is tan(pi f / 2). From f = 0.5 on it is taken as 1 / tan(pi/2 - phi), the same value with
    // the approximation's argument kept at pi/4 or below. From f = 1 on, g is 1 and h is 0.
    const float frequency = f.frequency;
    const float phi = frequency * (pi * 0.5f);
    float g, h;
    if (frequency < 0.5f)
        g = synth_dsp_tan_approx(phi);
    else if (frequency < 1.0f)
        g = 1.0f / synth_dsp_tan_approx(pi * 0.5f - phi);
    else
        g = 1.0f;
    if (frequency >= 1.0f)
        h = 0.0f;
    else
        h = 1.0f / (1.0f + g * (g + two_r));
    // body_mix compares two_r and cached_frequency to decide whether to recompute; g_plus_2r saves
    // an add per sample in body_step.
    f.g = g;
    f.h = h;
    f.two_r = two_r;
    f.g_plus_2r = g + two_r;
    f.cached_frequency = frequency;
}

struct body_out_t
{
    float lp, hp, bp;
};

// Declared here so that body_mix can call it before its definition below.
inline body_out_t body_step(synth_dsp_wind_body_filter_t& f, float x);

// Step 19 of a sample: both body filters on `sample`, the current one weighted
// by w_new against the other, mixed with the dry signal.
inline float body_mix(synth_dsp_wind_body_filter_t (&body)[2], const float* slots, uint8_t toggle, float w_new,
                      float sample, float damping, float dry, float lpg, float hpg, float bpg)
{
    // Damping 0 gives 2R = 2; damping 1 gives -0.04.
    const float two_r = 2.0f * (1.0f - 1.02f * damping);
    body_out_t o[2];
    for (int b2 = 0; b2 < 2; ++b2)
    {
        synth_dsp_wind_body_filter_t& bf = body[b2];
        // Both filters run on every sample: the current slot's filter glides to its new target
        // while the other keeps the previous note's frequency.
        bf.frequency = smooth(bf.frequency, slots[b2], SYNTH_DSP_LEVEL_SMOOTHING);
        // Coefficients are recomputed only when the smoothed frequency or the damping has changed
        // since the last computation.
        if (bf.frequency != bf.cached_frequency || two_r != bf.two_r)
            body_coefficients(bf, two_r);
        o[b2] = body_step(bf, sample);
    }
    // toggle picks which filter belongs to the new note; w_new = 0.25 takes a quarter of each
    // response from it and three quarters from the other.
    const body_out_t& cur = o[toggle];
    const body_out_t& old = o[1 - toggle];
    const float w_old = 1.0f - w_new;
    const float lp = cur.lp * w_new + old.lp * w_old;
    const float hp = cur.hp * w_new + old.hp * w_old;
    const float bp = cur.bp * w_new + old.bp * w_old;
    return dry * sample + lpg * lp + hpg * hp + bpg * bp;
}

// State-variable filter step: hp comes from the input and both states, then band (v) and low pass
// follow from it, with the first state soft-clipped on the way back.
inline body_out_t body_step(synth_dsp_wind_body_filter_t& f, float x)
{
    const float hp = (x - f.g_plus_2r * f.s1 - f.s2) * f.h;
    const float v = f.s1 + f.g * hp;
    const float lp = f.s2 + f.g * v;
    f.s1 = synth_dsp_soft_clip(v + f.g * hp);
    f.s2 = lp + f.g * v;
    return {lp, hp, v};
}

} // namespace

// Tuning correction, in semitones, added to the pitch. It is a bilinear read of the preset's
// table: rows by note counted from low_note, columns by level between the breakpoints P49, P50 and
// P51. Table entries are hundredths of a semitone.
float synth_dsp_wind_correction(const synth_dsp_wind_preset_t* preset, const float* P, float pitch, float level)
{
    const synth_dsp_wind_correction_t& table = *preset->correction;
    const float low = float(preset->low_note), high = float(preset->high_note);
    // Row position: the pitch is clamped to the preset's notes, counted from low_note and capped
    // at the last row. Pitch 60.5 with low_note 48 gives r = 12.5, so rows 12 and 13.
    float r = synth_dsp_clamp(pitch, low, high) - low;
    r = synth_dsp_clamp(r, 0.0f, float(SYNTH_DSP_WIND_CORRECTION_ROWS - 1));
    const int i = static_cast<int>(r);
    // i2 is the row after i, or i itself at the last row.
    const int i2 = (i < SYNTH_DSP_WIND_CORRECTION_ROWS - 2 ? i : SYNTH_DSP_WIND_CORRECTION_ROWS - 2) + 1;
    int c0, c1;
    // A level at or below P50 interpolates columns 0 and 1 between P49 and P50; up to P51 it uses
    // columns 1 and 2 between P50 and P51; above P51 it uses column 2 alone.
    if (level <= P[50])
        c0 = 0, c1 = 1;
    else if (level <= P[51])
        c0 = 1, c1 = 2;
    else
        c0 = 2, c1 = 2;
    const float b0 = P[49 + c0], b1 = P[49 + c1];
    const float t = synth_dsp_clamp((level - b0) / (b1 - b0), 0.0f, 1.0f); // equal breakpoints: NaN, 0
    const float a = float(table[i][c0]) + float(table[i][c1] - table[i][c0]) * t;
    const float a2 = float(table[i2][c0]) + float(table[i2][c1] - table[i2][c0]) * t;
    // The two rows are mixed by the fractional row, then scaled: entries 20 and 30 at t = 0.5 with
    // a fraction of 0 give 25, that is 0.25 semitone.
    return (a + (a2 - a) * (r - float(i))) * 0.01f;
}

// Piecewise-linear value of a key map at the pitch. It holds the first value below the first note
// and the last value from the last note on. The notes are taken as ascending, and count must be 1
// or more.
float synth_dsp_wind_keymap_value(const synth_dsp_wind_keymap_t& e, float pitch)
{
    const int count = e.count;
    const float n = std::floor(pitch);
    int i = 0;
    // i becomes the last note at or below floor(pitch): with notes 48, 60, 72 and pitch 66, the
    // search stops at k = 2, so i = 1.
    if (!(n < float(e.notes[0])))
    {
        i = count - 1;
        for (int k = 1; k < count; ++k)
            if (float(e.notes[k]) > n)
            {
                i = k - 1;
                break;
            }
    }
    const int j = i + 1 < count ? i + 1 : count - 1;
    // Equal notes, as at the last entry where j = i, give a plain value and avoid a zero span.
    // Otherwise, in the example with values 0, 1, 0.5, t = 6/12 and the result is 0.75.
    if (e.notes[i] == e.notes[j])
        return e.values[i];
    const float t = synth_dsp_clamp((pitch - float(e.notes[i])) / float(e.notes[j] - e.notes[i]), 0.0f, 1.0f);
    return e.values[i] + (e.values[j] - e.values[i]) * t;
}


// Offset of one modulation route to its target parameter. The source's size is placed between the
// two bounds, reversed when bound_b is below bound_a, and takes the source's sign. It is then
// shaped and scaled by an amount read from a second source.
float synth_dsp_wind_route_value(const synth_dsp_wind_route_t& r, const float* sources)
{
    const float u = sources[r.source];
    const float lo = r.bound_a < r.bound_b ? r.bound_a : r.bound_b;
    const float hi = r.bound_a < r.bound_b ? r.bound_b : r.bound_a;
    // Bounds 0.2 and 0.6 with u = -0.4 give t = 0.5, and then -0.5 once the sign is applied.
    float t = synth_dsp_clamp((std::fabs(u) - lo) / (hi - lo), 0.0f, 1.0f); // equal bounds: NaN, 0
    if (r.bound_b < r.bound_a)
        t = 1.0f - t;
    if (u < 0.0f)
        t = -t;
    // The amount is offset plus scale times the scale source, clamped to -1..1.
    const float amount = synth_dsp_clamp(r.offset + r.scale * sources[r.scale_source], -1.0f, 1.0f);
    return amount * synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, t, r.shape);
}

// The note's phase increment per sample; render takes its reciprocal as a period in samples.
float synth_dsp_wind_frequency(float note)
{
    return synth_dsp_osc_note_increment(note);
}

// One-pole coefficient for a note: the increment clamped to 1/2400..1/3, times 2 pi, so from about
// 0.0026 to about 2.09.
float synth_dsp_wind_cutoff(float note)
{
    return synth_dsp_clamp(synth_dsp_wind_frequency(note), 1.0f / 2400.0f, 1.0f / 3.0f) * (2.0f * pi);
}

// Any input smaller in size than the smallest normal float returns 0, so subnormal inputs give 0.
float synth_dsp_wind_sqrt(float x)
{
    return std::fabs(x) < 1.1754944e-38f ? 0.0f : std::sqrt(x);
}

// Puts a voice in its start state. work must hold both lines, 2 x SYNTH_DSP_WIND_LINE floats, and
// the SYNTH_DSP_WIND_WORK_SIZE bytes cleared here; it stays the caller's memory.
void synth_dsp_wind_voice_reset(synth_dsp_wind_voice_t* s, void* work)
{
    // The memset runs first because the seeds below overwrite its zeros.
    std::memset(s, 0, sizeof *s);
    s->line1 = static_cast<float*>(work);
    s->line2 = s->line1 + SYNTH_DSP_WIND_LINE;
    std::memset(work, 0, SYNTH_DSP_WIND_WORK_SIZE);
    // Junction gains for k = 0, matching the cached k of 0.
    s->junction_h = 1.0f;
    s->junction_k_norm = 1.0f;
    s->junction_cached_k = 0.0f;
    for (synth_dsp_wind_body_filter_t& f : s->body)
    {
        f.g = 1.0f;
        f.cached_frequency = -1.0f; // computed at the first sample
    }
    // -1 differs from the zero loss cutoff, so the loss coefficient is computed on the first
    // sample.
    s->loss_cached_cutoff = -1.0f;
    for (synth_dsp_wind_ramp_t& r : s->ramps)
    {
        // Non-zero ramp lengths, so a note-on in the very first block, where ramp_step runs before
        // the lengths are set, divides by 1 rather than 0.
        r.rise = 1.0f;
        r.fall = 1.0f;
    }
    s->release_length = 1.0f;
    // A fresh voice starts released: at level 0 its gain target stays 0, so
    // the first note-on rises from silence after its settling blocks.
    s->release_counter = 0xFFFFFFFFu;
    s->edge_frequency = 0.001f;
    // Far past settle_blocks, so nothing settles or mutes until a note-on.
    s->blocks_since_note_on = 65535;
    s->quiet_samples = uint32_t(SYNTH_DSP_WIND_LINE); // the lines were just cleared
}

// Renders SYNTH_DSP_BLOCK samples into out; controls must hold SYNTH_DSP_WIND_CONTROLS values. The
// numbered steps run in the order the block needs them.
void synth_dsp_wind_voice_render(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset,
                                 const synth_dsp_wind_input_t* in, const float* controls, float* out)
{
    // A missing voice writes a silent block and touches no state.
    if (s == nullptr)
    {
        std::memset(out, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    const float level = in->level;
    const float pitch = in->pitch;

    // 1. Gate and note-on.
    const uint8_t gate = (level > 0.0f && pitch > 0.0f) ? 1 : 0;
    // A note-on is the gate rising since the last block; a gate held on from the last block
    // triggers nothing.
    const bool note_on = gate && !s->gate;
    s->gate = gate;

    // 2., 3. Parameters and key map.
    float P[SYNTH_DSP_WIND_PARAMS];
    std::memcpy(P, preset->params, sizeof P);
    if (preset->keymap != nullptr)
        for (int k = 0; k < preset->keymap_count; ++k)
        {
            const synth_dsp_wind_keymap_t& e = preset->keymap[k];
            // Entries with a count outside 1..8, or a target outside P, are skipped.
            if (e.count > 0 && e.count <= 8 && e.target < SYNTH_DSP_WIND_PARAMS)
                P[e.target] += synth_dsp_wind_keymap_value(e, pitch);
        }

    // 4.-7. Sources.
    float src[SYNTH_DSP_WIND_SOURCES];
    src[SYNTH_DSP_WIND_SOURCE_ZERO] = 0.0f;
    src[SYNTH_DSP_WIND_SOURCE_LEVEL] = level;
    src[SYNTH_DSP_WIND_SOURCE_PITCH] = pitch;
    src[SYNTH_DSP_WIND_SOURCE_BEND] = in->bend;
    src[SYNTH_DSP_WIND_SOURCE_BEND_ABS] = std::fabs(in->bend);
    src[SYNTH_DSP_WIND_SOURCE_BEND_UP] = in->bend > 0.0f ? in->bend : 0.0f;
    src[SYNTH_DSP_WIND_SOURCE_BEND_DOWN] = in->bend > 0.0f ? 0.0f : -in->bend;
    // The ramps and LFOs step once per block, before step 11 sets their lengths and rates for the
    // next block.
    src[SYNTH_DSP_WIND_SOURCE_RAMP1] = ramp_step(s->ramps[0], note_on);
    src[SYNTH_DSP_WIND_SOURCE_RAMP2] = ramp_step(s->ramps[1], note_on);
    for (int l = 0; l < 2; ++l)
    {
        // Each LFO phase is wrapped below 1, as lfo_read needs.
        float p = s->lfo_phase[l] + s->lfo_increment[l];
        if (p >= 1.0f)
            p -= 1.0f;
        s->lfo_phase[l] = p;
        const float v = lfo_read(p);
        src[SYNTH_DSP_WIND_SOURCE_LFO1 + 2 * l] = v;
        src[SYNTH_DSP_WIND_SOURCE_LFO1_ABS + 2 * l] = std::fabs(v);
    }
    for (int c = 0; c < SYNTH_DSP_WIND_CONTROLS; ++c)
        src[SYNTH_DSP_WIND_SOURCE_CONTROL0 + c] = controls[c];

    // 8. Routes.
    if (preset->routes != nullptr)
        for (int k = 0; k < preset->route_count; ++k)
        {
            const synth_dsp_wind_route_t& r = preset->routes[k];
            // Routes from source 0 or with an index out of range are skipped; the offsets add up
            // before the clamp below.
            if (r.source != 0 && r.source < SYNTH_DSP_WIND_SOURCES && r.target < SYNTH_DSP_WIND_PARAMS &&
                r.scale_source < SYNTH_DSP_WIND_SOURCES)
                P[r.target] += synth_dsp_wind_route_value(r, src);
        }

    // 9. Clamp.
    for (float& p : P)
        p = synth_dsp_clamp(p, 0.0f, 1.0f);

    // 10. Edge flag.
    const bool edge = in->note < preset->low_note || in->note > preset->high_note;
    // A note outside the preset's range plays as if at level 0: no breath, the release runs, and
    // block tail 4 sets the edge weight target to 1.
    const float in_range_level = edge ? 0.0f : level;

    // 11. Ramp lengths and LFO rates for the next block.
    s->ramps[0].rise = synth_dsp_fast_exp2(13.0f * P[31]) + 1.0f;
    // Ramp lengths are 2^(13 P) + 1 blocks: P = 0 gives 2 and P = 1 gives 8193.
    s->ramps[0].fall = synth_dsp_fast_exp2(13.0f * P[32]) + 1.0f;
    s->ramps[1].rise = synth_dsp_fast_exp2(13.0f * P[33]) + 1.0f;
    s->ramps[1].fall = synth_dsp_fast_exp2(13.0f * P[34]) + 1.0f;
    // LFO increments are per block: P = 1 gives 2^-0.013, just under one cycle per block.
    s->lfo_increment[0] = synth_dsp_fast_exp2(13.0f * P[35] - 13.0130005f);
    s->lfo_increment[1] = synth_dsp_fast_exp2(13.0f * P[36] - 13.0130005f);

    // 12., 13. Tuning correction, level offset, model frequency.
    const float correction = preset->correction != nullptr ? synth_dsp_wind_correction(preset, P, pitch, level) : 0.0f;
    // The offset is 48 x ((2 P9 - 1) level + (2 P8 - 1)) semitones: P8 and P9 both at 0.5 give 0,
    // and P8 = 1 with P9 = 0.5 gives +48.
    const float level_offset = 48.0f * ((2.0f * P[9] - 1.0f) * level + (2.0f * P[8] - 1.0f));
    const float model_pitch = synth_dsp_clamp(pitch + correction + level_offset, 1.0f, 127.0f);
    // The floor on f caps N = 1/f - 1 in step 17.
    float f = synth_dsp_wind_frequency(model_pitch);
    if (f < min_frequency)
        f = min_frequency;

    // 14. Filter coefficients and drive.
    const float w_noise1 = synth_dsp_wind_cutoff(103.0f * P[6] + 24.0f);
    const float w_noise2 = synth_dsp_wind_cutoff(103.0f * P[7] + 24.0f);
    const float w_rad1 = synth_dsp_wind_cutoff(103.0f * P[23] + 24.0f);
    const float w_rad2 = synth_dsp_wind_cutoff(103.0f * P[24] + 24.0f);
    const float w_tap = synth_dsp_wind_cutoff(127.0f * P[26]);
    // The cutoffs above span notes 24..127 for noise and radiation and 0..127 for the tap low
    // pass. The two drive gains always add to about 2.4.
    s->drive_input = 0.64100003f + 0.558f * P[22];
    s->drive_output = 1.7590001f - 0.558f * P[22];

    // 15., 16. AM and body-filter frequencies.
    const float am_frequency = P[12] > 0.0f ? synth_dsp_wind_frequency(127.0f * P[12])
                                            : f * ratio_table[preset->ratio_index < 24 ? preset->ratio_index : 0];
    // The AM frequency above is the absolute note 127 x P12 when P12 is above 0; otherwise it is f
    // times a ratio_table entry, and an out-of-range index reads entry 0. f2 shifts the model
    // pitch by 96 x P43 - 48 semitones, so P43 = 0.5 keeps it.
    const float f2 = synth_dsp_wind_frequency(synth_dsp_clamp(model_pitch - 48.0f + 96.0f * P[43], 1.0f, 127.0f));

    // 17. Length target, settling and mute.
    const float N = 1.0f / f - 1.0f;
    // N is the period in samples less one: f = 0.01 gives N = 99. b is the block count before this
    // block; a note-on resets it to 0, and it stops at the top of its range.
    const uint32_t b = note_on ? 0u : s->blocks_since_note_on;
    s->blocks_since_note_on = b < 0xFFFFFFFFu ? b + 1u : b;
    const bool settling = b < uint32_t(settle_blocks);
    // The output gain silences the first 16 blocks after a note-on and any note whose length
    // exceeds the line, while the model keeps running.
    const bool mute = N > line_size || settling;

    // 18. Note change.
    bool note_change = false;
    // A new note, or one deferred earlier, starts a change unless gliding. During a crossfade the
    // change waits in change_pending until the crossfade ends.
    if (!in->glide && (in->note != s->last_note || s->change_pending))
    {
        if (s->crossfading)
            s->change_pending = 1;
        else
        {
            s->change_pending = 0;
            // last_note 0 means there was no earlier note, so the first note starts without a
            // crossfade.
            if (s->last_note != 0)
            {
                s->crossfade = 0.0f;
                s->crossfading = 1;
            }
            // The old length is kept for the crossfade's second read, and the body filters swap
            // roles so that the old one holds the previous pitch.
            s->previous_length = s->length;
            s->body_toggle ^= 1;
            s->length_target = N;
            note_change = true;
        }
    }
    s->last_note = in->note;
    // While settling, the length jumps to N each block instead of gliding.
    if (settling)
        s->length_target = N;

    // 19. Body-filter targets.
    float slots[2];
    // The current filter aims at f2 and the other stays at the frequency set by the previous
    // change; body_pitch then keeps this change's f2 for the next one.
    slots[s->body_toggle] = f2;
    slots[1 - s->body_toggle] = s->body_pitch;
    if (note_change)
        s->body_pitch = f2;

    // 20. Crossfade step.
    const float X = settling ? P[42] : P[41];
    // The crossfade lasts (0.099 X + 0.001) x 48000 samples: X = 0 gives 48 and X = 1 gives 4800.
    // Settling uses P42 instead of P41.
    const float crossfade_step = 0.000020833333f / (0.09900001f * X + 0.001f);

    // 21. Breath target.
    const float B = synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, in_range_level, P[1]);

    // 22. Block constants.
    const float bias = 2.0f * P[2] - 1.0f;
    // Most block constants map a 0..1 parameter to -1..1 as 2P - 1.
    const float g13 = 2.0f * P[13] - 1.0f;
    const float g14 = 2.0f * P[14] - 1.0f;
    const float valve_offset = 2.0f * P[19] - 1.0f;
    const float valve_slope = 2.0f * P[20] - 1.0f;
    const bool mode1 = preset->valve_mode == 1;
    const float valve_slope1 = 4.0f * valve_slope + 1.0f;
    const float loss_target = synth_dsp_wind_frequency(103.0f * P[15] + 24.0f);
    const float am_target = P[11] * P[11];
    const float dry_target = signed_square(P[45]);
    const float lp_target = signed_square(P[46]);
    const float hp_target = signed_square(P[47]);
    const float bp_target = signed_square(P[48]);
    // By default the line-1 share aims at 1 - P27 and the line-2 share at P27, so the two add to
    // 1.
    const float line1_target = preset->line1_length_source ? P[28] : 1.0f - P[27];
    const float bypass_target = 2.0f * P[17] - 1.0f;
    const float flow_target = 2.0f * P[18] - 1.0f;
    const float k_target = 2.0f * P[29] - 1.0f;
    const float mix_target = 2.0f * P[30] - 1.0f;
    const float drive_pre = (P[21] + 1.0f) * s->drive_input;
    const float drive_post = s->drive_output;
    const bool hermite = preset->interpolation == 0;
    const bool body_enabled = preset->body_filter != 0;
    // Tap codes above 8 fall back to 0, which outputs r1 + r2.
    const uint8_t tap_a = preset->tap_a <= 8 ? preset->tap_a : 0;
    const uint8_t tap_b = preset->tap_b <= 8 ? preset->tap_b : 0;
    const uint8_t tap_m = preset->modulation_tap;

    uint32_t noise[SYNTH_DSP_BLOCK];
    // One shared random word per sample of the block.
    nextSharedRandomBlock(noise, SYNTH_DSP_BLOCK);

    // The loop runs on local copies of the state (the delay lines and the
    // output are the only memory it writes); they go back after it.
    float p = s->breath;
    float nlp1 = s->noise_lp1, nlp2 = s->noise_lp2;
    float rlp1 = s->radiation_lp1, rlp2 = s->radiation_lp2;
    float tlp = s->tap_lp;
    float am_phase = s->am_phase, note_phase = s->note_phase, am_depth = s->am_depth;
    float d1 = s->d1, d2 = s->d2;
    float loss_cutoff = s->loss_cutoff, loss_cached = s->loss_cached_cutoff, loss_a = s->loss_a;
    float loss_state = s->loss_state, dc1 = s->dc1, previous_y = s->previous_loss_output;
    float bypass = s->bypass_gain, flow = s->flow_gain;
    float kc = s->junction_coefficient, k_cached = s->junction_cached_k;
    float jK = s->junction_k_norm, jH = s->junction_h, jstate = s->junction_state;
    float mod_depth = s->modulation_depth, dc2 = s->dc2, previous_product = s->previous_product;
    float length_target = s->length_target;
    float share1 = s->line1_share, share2 = s->line2_share;
    float crossfade = s->crossfade;
    bool crossfading = s->crossfading != 0;
    const float previous_length = s->previous_length;
    float mix = s->output_mix;
    float damping = s->damping, dry = s->dry_gain, lpg = s->lp_gain, hpg = s->hp_gain, bpg = s->bp_gain;
    synth_dsp_wind_body_filter_t body[2] = {s->body[0], s->body[1]};
    const uint8_t toggle = s->body_toggle;
    uint32_t W = s->write;
    float* const line1 = s->line1;
    float* const line2 = s->line2;

    // Terms that are exactly neutral this block are skipped.
    const bool noisy = P[4] != 0.0f;
    const bool note_modulated = P[10] != 0.0f;

    // At rest: the lines hold zeros (nothing but zeros went in for a whole
    // line length), no breath, the loop's filters at zero and every smoothed
    // control on a value its smoothing keeps. Then the valve passes nothing,
    // the lines stay silent and every loop signal is a constant of the
    // block; only the noise filters, the phases, the modulation tap and the
    // body filters still move, and they are stepped exactly as below.
    const bool body_at_rest =
        !body_enabled ||
        (at_rest(damping, P[44]) && at_rest(dry, dry_target) && at_rest(lpg, lp_target) &&
         at_rest(hpg, hp_target) && at_rest(bpg, bp_target));
    // quiet_samples at the line length means a whole line of +0 writes. The cached loss and
    // junction coefficients must also match already, so that the loop would recompute none.
    const bool quiet =
        s->quiet_samples >= uint32_t(SYNTH_DSP_WIND_LINE) && p == 0.0f && B == 0.0f && d1 == 0.0f && d2 == 0.0f &&
        loss_state == 0.0f && dc1 == 0.0f && previous_y == 0.0f && jstate == 0.0f && rlp1 == 0.0f &&
        rlp2 == 0.0f && !crossfading && at_rest(am_depth, am_target) && at_rest(loss_cutoff, loss_target) &&
        loss_cutoff == loss_cached && at_rest(bypass, bypass_target) && at_rest(flow, flow_target) &&
        at_rest(kc, k_target) && synth_dsp_clamp(kc, -0.999f, 0.999f) == k_cached &&
        at_rest(mod_depth, P[25]) && at_rest(length_target, N) && at_rest(share2, P[27]) &&
        at_rest(share1, line1_target) && at_rest(mix, mix_target) && body_at_rest;

    uint32_t written = 0; // bits of every value written into the lines this block
    if (quiet)
    {
        // The loop signals with silent lines and no breath, by the same
        // expressions as a sample below (so every zero keeps its sign).
        const float r1 = d1 * g13;
        const float r2 = d2 * g14;
        const float delta = bias - (r1 + r2);
        const float radiated = 0.0f;
        const float u = 0.0f;
        const float k = k_cached;
        const float j = jet_allpass(jstate, radiated + (mode1 ? r2 : -r1), k, jH, jK);
        const float c = mode1 ? r1 + radiated : r1;
        const loop_signals_t sig = {delta, radiated, u, j, d1, r1, c, d2};
        const float mt = sig.modulation_source(tap_m);
        const float oa = tap_a != 0 ? sig.tap(tap_a) : r1 + r2;
        const float ob = tap_b != 0 ? sig.tap(tap_b) : r1 + r2;
        // Every sample of this block starts from this single dry value.
        const float dry_sample = 0.5f * (oa + mix * (oa + ob));
        // The body filters see a constant: once a sample leaves them exactly
        // where they were, every later sample repeats that sample.
        bool body_settled = !body_enabled;
        float body_sample = dry_sample;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            // Maps a 32-bit word to about -1..1; the factor is close to 2^-31.
            const float white = float(noise[n]) * 4.656612873e-10f - 1.0f;
            nlp1 += (white - nlp1) * w_noise1;
            nlp2 += (nlp1 - nlp2) * w_noise2;
            am_phase += am_frequency;
            if (am_phase > 1.0f)
                am_phase -= 1.0f;
            note_phase += f;
            if (note_phase > 1.0f)
                note_phase -= 1.0f;
            tlp += (mt - tlp) * w_tap;
            const float product = tlp * mod_depth;
            dc2 = dc2_pole * dc2 + (product - previous_product);
            previous_product = product;
            if (!body_settled)
            {
                synth_dsp_wind_body_filter_t before[2] = {body[0], body[1]};
                // body_mix runs with w_new = 1 because no crossfade runs while quiet.
                body_sample = body_mix(body, slots, toggle, 1.0f, dry_sample, damping, dry, lpg, hpg, bpg);
                // Byte-wise comparison of both filters before and after the step; if they are
                // equal, every later sample gives the same output.
                body_settled = std::memcmp(before, body, sizeof before) == 0;
            }
            out[n] = body_sample;
        }
        // The write position advances as the loop would advance it, so the lines stay aligned for
        // a later loud block.
        W = (W + uint32_t(SYNTH_DSP_BLOCK)) & line_mask;
    }
    else
    {
        // A control its smoothing leaves where it is at the start of the
        // block stays there for the whole block: only the moving ones step.
        const bool breath_moving = smooth(p, B, breath_smoothing) != p;
        // These flags are fixed at the block start. A control at rest is not stepped, which leaves
        // it exactly where smoothing would leave it.
        const bool am_moving = !at_rest(am_depth, am_target), loss_moving = !at_rest(loss_cutoff, loss_target);
        const bool bypass_moving = !at_rest(bypass, bypass_target), flow_moving = !at_rest(flow, flow_target);
        const bool k_moving = !at_rest(kc, k_target), depth_moving = !at_rest(mod_depth, P[25]);
        const bool length_moving = !at_rest(length_target, N), share2_moving = !at_rest(share2, P[27]);
        const bool share1_moving = !at_rest(share1, line1_target), mix_moving = !at_rest(mix, mix_target);
        auto follow = [](float& s, float target, bool moving) {
            if (moving)
                s = smooth(s, target, control_smoothing);
        };
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            // 1. Breath.
            if (breath_moving)
                p = smooth(p, B, breath_smoothing);

            // 2. Band-passed, shaped noise.
            const float white = float(noise[n]) * 4.656612873e-10f - 1.0f;
            nlp1 += (white - nlp1) * w_noise1;
            nlp2 += (nlp1 - nlp2) * w_noise2;
            // P4 sets the depth of the noise and P5 its curve; the noise is the difference of two
            // one-poles, a band pass.
            const float noise_factor = noisy ? 1.0f + P[4] * synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, nlp1 - nlp2, P[5]) : 1.0f;

            // 3. AM.
            am_phase += am_frequency;
            if (am_phase > 1.0f)
                am_phase -= 1.0f;
            follow(am_depth, am_target, am_moving);
            // Depth 0 skips the sine read, since the factor would be 1 anyway.
            const float am_factor = am_depth != 0.0f ? 1.0f + am_depth * synth_dsp_sine_read(am_phase) : 1.0f;

            // 4. Note phase.
            note_phase += f;
            if (note_phase > 1.0f)
                note_phase -= 1.0f;
            const float note_factor = note_modulated ? 1.0f + P[10] * synth_dsp_sine_read(note_phase) : 1.0f;

            // 5. Mouth pressure.
            const float cm = note_factor * am_factor * p * noise_factor + bias;

            // 6. Loss filter on the previous line-1 read.
            follow(loss_cutoff, loss_target, loss_moving);
            // The allpass coefficient is recomputed only when the cutoff has moved; the cutoff is
            // clamped to 1/2400..1/3 and then scaled by pi.
            if (loss_cutoff != loss_cached)
            {
                const float t = synth_dsp_tan_approx(synth_dsp_clamp(loss_cutoff, 1.0f / 2400.0f, 1.0f / 3.0f) * pi);
                loss_a = (t - 1.0f) / (t + 1.0f);
                loss_cached = loss_cutoff;
            }
            const float v = d1 - loss_a * loss_state;
            const float allpass = loss_state + loss_a * v;
            loss_state = v;
            // P16 blends the plain line-1 read (at 0) with the mean of the read and its allpass,
            // which is a low pass (at 1).
            const float y = d1 + ((allpass + d1) * 0.5f - d1) * P[16];

            // 7. DC blocker and reflections.
            dc1 = dc1_pole * dc1 + (y - previous_y);
            // r1 takes the DC-blocked loss output, while r2 takes the line-2 read directly.
            previous_y = y;
            const float r1 = dc1 * g13;
            const float r2 = d2 * g14;

            // 8. Pressure difference.
            const float delta = cm - (r1 + r2);

            // 9. Valve.
            follow(bypass, bypass_target, bypass_moving);
            follow(flow, flow_target, flow_moving);
            float u = 0.0f;
            // Without breath the valve passes nothing.
            if (p > 0.0f)
            {
                float g;
                if (mode1)
                {
                    // Mode 1 opens the valve by 1 / base^4, limited to 0.01..0.98.
                    const float base = (delta + valve_offset) * valve_slope1 + 0.75f;
                    const float b2 = base * base;
                    g = synth_dsp_clamp(1.0f / (b2 * b2), 0.01f, 0.98f);
                }
                else
                {
                    const float ev = synth_dsp_clamp(delta * valve_slope + valve_offset, -1.0f, 1.0f);
                    g = (synth_dsp_soft_clip_inside(2.0f * ev + 0.5f) + ev) * 0.5f; // argument within -1.5..2.5
                }
                // Valve flow: the flow gain times the opening times delta, plus a bypass share of
                // the mouth pressure.
                u = flow * g * delta + bypass * cm;
            }

            // 10. Drive and radiation.
            const float xd = synth_dsp_soft_clip(u * drive_pre);
            rlp1 += (xd * drive_post - rlp1) * w_rad1;
            rlp2 += (rlp1 - rlp2) * w_rad2;
            // The difference of two one-poles makes the radiated signal a band pass of the driven
            // flow.
            const float radiated = rlp1 - rlp2;

            // 11. Junction.
            follow(kc, k_target, k_moving);
            // Clamping to plus or minus 0.999 keeps 1 - k and 1 + k away from 0 in the gain ratios
            // below.
            const float k = synth_dsp_clamp(kc, -0.999f, 0.999f);
            if (k != k_cached)
            {
                jK = synth_dsp_wind_sqrt((1.0f + k) / (1.0f - k));
                jH = synth_dsp_wind_sqrt((1.0f - k) / (1.0f + k));
                k_cached = k;
            }
            const float j = jet_allpass(jstate, radiated + (mode1 ? r2 : -r1), k, jH, jK);

            // 12. Line-2 input.
            const float c = mode1 ? r1 + radiated : r1;

            // 13. Length modulation.
            const loop_signals_t sig = {delta, radiated, u, j, d1, r1, c, d2};
            // sig holds the previous sample's line reads, since d1 and d2 are not yet updated.
            const float mt = sig.modulation_source(tap_m);
            tlp += (mt - tlp) * w_tap;
            follow(mod_depth, P[25], depth_moving);
            const float product = tlp * mod_depth;
            dc2 = dc2_pole * dc2 + (product - previous_product);
            previous_product = product;
            // M scales both lengths and is held at 0.001 or more, so the read delay stays
            // positive.
            const float M = 1.0f + dc2 > 0.001f ? 1.0f + dc2 : 0.001f;

            // 14. Lengths.
            follow(length_target, N, length_moving);
            follow(share2, P[27], share2_moving);
            follow(share1, line1_target, share1_moving);
            const float LM = length_target * M;

            // 15., 16. Reads, crossfaded from the previous length.
            float n1 = line_read(line1, W, LM * share1, hermite);
            // Each line is read its share of the modulated length back.
            float n2 = line_read(line2, W, LM * share2, hermite);
            float w_new = 1.0f;
            if (crossfading)
            {
                const float q = crossfade;
                const float q1 = 1.0f - q;
                // Crossfade weights: q = 0.5 gives 0.4375 each, a sum of 0.875 halfway through,
                // and the weights reach 1 and 0 at the ends.
                w_new = q + 0.25f * (q * q - q);
                const float w_old = q1 + 0.25f * (q1 * q1 - q1);
                const float LpM = previous_length * M;
                n1 = w_old * line_read(line1, W, LpM * share1, hermite) + w_new * n1;
                n2 = w_old * line_read(line2, W, LpM * share2, hermite) + w_new * n2;
                crossfade = q + crossfade_step;
                // The crossfade ends once it reaches 1; a pending note change then starts in the
                // next block.
                if (crossfade >= 1.0f)
                    crossfading = false;
            }
            d1 = n1;
            d2 = n2;

            // 17. Writes.
            line1[W] = synth_dsp_flush(j);
            line2[W] = synth_dsp_flush(c);
            // -0 has its sign bit set, so only +0 writes keep written at 0.
            written |= std::bit_cast<uint32_t>(line1[W]) | std::bit_cast<uint32_t>(line2[W]);
            W = (W + 1u) & line_mask;

            // 18. Output taps.
            const loop_signals_t now = {delta, radiated, u, j, d1, r1, c, d2};
            // now sees this sample's new reads in line1 and line2, unlike sig.
            const float oa = tap_a != 0 ? now.tap(tap_a) : r1 + r2;
            const float ob = tap_b != 0 ? now.tap(tap_b) : r1 + r2;
            follow(mix, mix_target, mix_moving);
            // mix = 0 gives oa/2, mix = 1 gives oa + ob/2, and mix = -1 gives -ob/2.
            float sample = 0.5f * (oa + mix * (oa + ob));

            // 19. Body filters.
            if (body_enabled)
            {
                // The body controls step every sample here, without the at-rest test.
                damping = smooth(damping, P[44], control_smoothing);
                dry = smooth(dry, dry_target, control_smoothing);
                lpg = smooth(lpg, lp_target, control_smoothing);
                hpg = smooth(hpg, hp_target, control_smoothing);
                bpg = smooth(bpg, bp_target, control_smoothing);
                sample = body_mix(body, slots, toggle, w_new, sample, damping, dry, lpg, hpg, bpg);
            }

            // 20. Store.
            out[n] = sample;
        }
    }

    // Any non-zero write restarts the count; silent blocks add up until the count reaches a line
    // length.
    if (written != 0)
        s->quiet_samples = 0;
    else if (s->quiet_samples < uint32_t(SYNTH_DSP_WIND_LINE))
        s->quiet_samples += uint32_t(SYNTH_DSP_BLOCK);
    s->breath = synth_dsp_flush(p);
    s->noise_lp1 = synth_dsp_flush(nlp1);
    s->noise_lp2 = synth_dsp_flush(nlp2);
    s->radiation_lp1 = synth_dsp_flush(rlp1);
    s->radiation_lp2 = synth_dsp_flush(rlp2);
    s->tap_lp = synth_dsp_flush(tlp);
    s->am_phase = am_phase;
    s->note_phase = note_phase;
    s->am_depth = synth_dsp_flush(am_depth);
    s->d1 = synth_dsp_flush(d1);
    s->d2 = synth_dsp_flush(d2);
    s->loss_cutoff = loss_cutoff;
    s->loss_cached_cutoff = loss_cached;
    s->loss_a = loss_a;
    s->loss_state = synth_dsp_flush(loss_state);
    s->dc1 = synth_dsp_flush(dc1);
    s->previous_loss_output = synth_dsp_flush(previous_y);
    s->bypass_gain = synth_dsp_flush(bypass);
    s->flow_gain = synth_dsp_flush(flow);
    s->junction_coefficient = synth_dsp_flush(kc);
    s->junction_cached_k = k_cached;
    s->junction_k = k_cached;
    s->junction_k_norm = jK;
    s->junction_h = jH;
    s->junction_state = synth_dsp_flush(jstate);
    s->modulation_depth = synth_dsp_flush(mod_depth);
    s->dc2 = synth_dsp_flush(dc2);
    s->previous_product = synth_dsp_flush(previous_product);
    s->length_target = length_target;
    // length records the length reached, which the next note change takes as previous_length.
    s->length = length_target;
    s->line1_share = synth_dsp_flush(share1);
    s->line2_share = synth_dsp_flush(share2);
    s->crossfade = crossfade;
    s->crossfading = crossfading ? 1 : 0;
    s->output_mix = synth_dsp_flush(mix);
    s->damping = synth_dsp_flush(damping);
    s->dry_gain = synth_dsp_flush(dry);
    s->lp_gain = synth_dsp_flush(lpg);
    s->hp_gain = synth_dsp_flush(hpg);
    s->bp_gain = synth_dsp_flush(bpg);
    for (int b2 = 0; b2 < 2; ++b2)
    {
        body[b2].s1 = synth_dsp_flush(body[b2].s1);
        body[b2].s2 = synth_dsp_flush(body[b2].s2);
        s->body[b2] = body[b2];
    }
    s->write = W;
    s->noise_lp1_coefficient = w_noise1;
    s->noise_lp2_coefficient = w_noise2;
    s->radiation_lp1_coefficient = w_rad1;
    s->radiation_lp2_coefficient = w_rad2;
    s->tap_lp_coefficient = w_tap;

    // Block tail 1: biquad cascade, mixed in by P3.
    if (preset->biquads != nullptr && preset->biquad_count > 0)
    {
        alignas(16) float wet[SYNTH_DSP_BLOCK];
        std::memcpy(wet, out, sizeof wet);
        const int sections = preset->biquad_count < SYNTH_DSP_WIND_BIQUADS ? preset->biquad_count : SYNTH_DSP_WIND_BIQUADS;
        // A constant block (a resting model) through a section whose first
        // sample leaves its state exactly as it was stays a constant.
        bool constant = quiet;
        // Only a quiet block whose samples are bit-identical can take the short path.
        for (int n = 1; constant && n < SYNTH_DSP_BLOCK; ++n)
            constant = std::bit_cast<uint32_t>(wet[n]) == std::bit_cast<uint32_t>(wet[0]);
        for (int q = 0; q < sections; ++q)
        {
            const synth_dsp_wind_biquad_t& c = preset->biquads[q];
            float z1 = s->biquad_state[q][0], z2 = s->biquad_state[q][1];
            if (constant)
            {
                const float x = wet[0];
                const float yb = c.b0 * x + z1;
                const float n1 = c.b1 * x - c.a1 * yb + z2;
                const float n2 = c.b2 * x - c.a2 * yb;
                // If one step would leave z1 and z2 exactly as stored, every sample gives yb, so
                // the next section sees a constant too.
                if (std::bit_cast<uint32_t>(n1) == std::bit_cast<uint32_t>(z1) &&
                    std::bit_cast<uint32_t>(n2) == std::bit_cast<uint32_t>(z2))
                {
                    std::fill(wet, wet + SYNTH_DSP_BLOCK, yb);
                    continue; // the stored state is already the flushed one
                }
                // Otherwise this section and every later one run sample by sample.
                constant = false;
            }
            // Transposed direct form II: one input sample updates both states.
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const float x = wet[n];
                const float yb = c.b0 * x + z1;
                z1 = c.b1 * x - c.a1 * yb + z2;
                z2 = c.b2 * x - c.a2 * yb;
                wet[n] = yb;
            }
            s->biquad_state[q][0] = synth_dsp_flush(z1);
            s->biquad_state[q][1] = synth_dsp_flush(z2);
        }
        // The wet signal is mixed in by P3, smoothed through biquad_mix.
        synth_dsp_smooth_mix(out, wet, s->biquad_mix, P[3], SYNTH_DSP_GAIN_SMOOTHING);
    }

    // Block tail 2: release fade.
    s->release_length = synth_dsp_fast_exp2(13.0f * P[40]) + 1.0f;
    // fade runs from 0 to 4 over release_length blocks while out of range or at level 0. A length
    // of 9 with a counter of 3 gives 4/3 and a gain target of (8/3) P0.
    float fade = 0.0f;
    if (in_range_level != 0.0f)
        s->release_counter = 0;
    else
    {
        fade = std::fmin(float(s->release_counter) / s->release_length, 1.0f) * 4.0f;
        if (s->release_counter < 0xFFFFFFFFu)
            ++s->release_counter;
    }

    // Block tail 3: output gain.
    const float gain_target = mute ? 0.0f : (4.0f - fade) * P[0];
    // With the gate held the target is 4 x P0; fully released or muted, it is 0.
    synth_dsp_smooth_scale(out, s->output_gain, gain_target, SYNTH_DSP_GAIN_SMOOTHING);

    // Block tail 4: edges.
    if (preset->edge_mode == 1 || preset->edge_mode == 2)
    {
        // Mode 1 mixes toward silence and mode 2 toward a sine.
        alignas(16) float edge_signal[SYNTH_DSP_BLOCK] = {};
        if (preset->edge_mode == 2)
        {
            // The sine follows the pitch plus the level offset, without the tuning correction. Its
            // frequency steps each sample from the last block's target toward this block's.
            const float target = synth_dsp_wind_frequency(synth_dsp_clamp(pitch + level_offset, 1.0f, 127.0f));
            const float step = (target - s->edge_frequency) * SYNTH_DSP_BLOCK_STEP;
            float x = s->edge_frequency, ph = s->edge_phase;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                x += step;
                ph += x;
                if (ph > 1.0f)
                    ph -= 1.0f;
                edge_signal[n] = synth_dsp_sine_read(ph);
            }
            s->edge_phase = ph;
            s->edge_frequency = target;
            // The sine's amplitude is level x P39, smoothed.
            synth_dsp_smooth_scale(edge_signal, s->edge_amplitude, level * P[39], SYNTH_DSP_GAIN_SMOOTHING);
        }
        float weight_target;
        // E is half of P37, the lowest fraction of the range that fades; E = 0 turns the fade off
        // inside the range.
        const float E = P[37] * 0.5f;
        if (edge)
            weight_target = 1.0f;
        else if (E == 0.0f)
            weight_target = 0.0f;
        else
        {
            const float span = float(preset->high_note) - float(preset->low_note);
            // D is the pitch's place in the preset's range: 0 at low_note and 1 at high_note.
            const float D = synth_dsp_clamp((pitch - float(preset->low_note)) / span, 0.0f, 1.0f);
            const float top = P[38] * 0.5f;
            // The weight falls from 1 at D = 0 to 0 at D = E: E = 0.25 and D = 0.1 give 0.6.
            if (D < E)
                weight_target = 1.0f - D / E;
            else if (D <= 1.0f - top)
                weight_target = 0.0f;
            else
                weight_target = (D - (1.0f - top)) / top; // mirrors the low edge: 1 at the top note
        }
        synth_dsp_smooth_mix(out, edge_signal, s->edge_weight, weight_target, SYNTH_DSP_GAIN_SMOOTHING);
    }

    // The final flush covers the output of every tail.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_flush(out[n]);
}
