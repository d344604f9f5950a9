#include "engine/oscillators/physical/wind_voice.h"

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
#include <type_traits>

namespace
{

constexpr float pi = std::numbers::pi_v<float>;

constexpr float breath_smoothing = 0.9857073f;
constexpr float control_smoothing = 0.99712497f;
constexpr float dc1_pole = 0.99540627f;
constexpr float dc2_pole = 0.981625f;
constexpr float min_frequency = 0.00012207031f; // keeps the length target finite
constexpr float line_size = float(SYNTH_DSP_WIND_LINE);
constexpr uint32_t line_mask = SYNTH_DSP_WIND_LINE - 1;
constexpr int settle_blocks = 16; // blocks after a note-on in which the model settles in silence

// AM frequency ratios to the model frequency, by the preset's ratio index.
constexpr float ratio_table[24] = {
    1.0f / 8.0f, 9.0f / 64.0f, 5.0f / 32.0f, 1.0f / 6.0f, 3.0f / 16.0f, 5.0f / 24.0f, 1.0f / 4.0f, 9.0f / 32.0f,
    5.0f / 16.0f, 1.0f / 3.0f, 3.0f / 8.0f, 5.0f / 12.0f, 1.0f / 2.0f, 9.0f / 16.0f, 5.0f / 8.0f, 2.0f / 3.0f,
    3.0f / 4.0f, 5.0f / 6.0f, 1.0f, 9.0f / 8.0f, 5.0f / 4.0f, 4.0f / 3.0f, 3.0f / 2.0f, 5.0f / 3.0f,
};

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
    const float x = phase * 128.0f;
    const int i = static_cast<int>(x);
    const float a = synth_dsp_sine_table[8 * i], b = synth_dsp_sine_table[8 * i + 8];
    return a + (b - a) * (x - static_cast<float>(i));
}

// Signed square x|x| of x = 2P - 1.
inline float signed_square(float p)
{
    const float x = 2.0f * p - 1.0f;
    return x * std::fabs(x);
}

// One rise-and-fall ramp of the block: the source value, advancing the ramp.
float ramp_step(synth_dsp_wind_ramp_t& r, bool note_on)
{
    if (note_on)
    {
        r.falling = 0;
        r.active = 1;
        r.counter = 0;
    }
    if (!r.active)
        return 0.0f;
    float x = float(r.counter) / (r.falling ? r.fall : r.rise);
    ++r.counter;
    const bool falling = r.falling != 0;
    if (x > 1.0f)
    {
        r.counter = 0;
        x = 1.0f;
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
        float x = float(write) - (delay > 4.0f ? delay : 4.0f);
        if (x < 0.0f)
            x += line_size;
        if (!(x >= 0.0f && x < line_size)) // also NaN
            return 0.0f;
        return synth_dsp_wind_hermite(line, line_mask, x);
    }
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

// The jet's first-order allpass: gains jH in and jK out around coefficient k.
inline float jet_allpass(float& state, float in, float k, float jH, float jK)
{
    const float xj = jH * in;
    const float yj = (xj - state) * k;
    const float j = (yj + state) * jK;
    state = xj + yj;
    return j;
}

// S(|x|), on a sample or on lanes (engine/dsp/simd4.h).
inline float soft_clipped_size(float x)
{
    return synth_dsp_soft_clip(std::fabs(x));
}

template <synth_dsp_lanes V>
inline V soft_clipped_size(V x)
{
    return synth_dsp_soft_clip4(x.abs());
}

// The signals of one sample (or of one sample of each lane) a tap can take,
// by tap code 1..8.
template <class T>
struct signals_t
{
    T delta, radiated, flow, junction, line1, reflection1, line2_input, line2;

    T tap(uint8_t code) const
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
        default: return line2;
        }
    }

    // What the length modulation follows: a tap, or the soft-clipped size of
    // the pressure difference.
    T modulation_source(uint8_t code) const
    {
        return code >= 1 && code <= 8 ? tap(code) : soft_clipped_size(2.5f * delta);
    }
};
using loop_signals_t = signals_t<float>;

// Coefficients of a body filter at its smoothed frequency and damping 2R.
void body_coefficients(synth_dsp_wind_body_filter_t& f, float two_r)
{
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

inline body_out_t body_step(synth_dsp_wind_body_filter_t& f, float x);

// Both body filters on a sample, the current one weighted by w_new against
// the other, mixed with the dry signal.
inline float body_mix(synth_dsp_wind_body_filter_t (&body)[2], const float* slots, uint8_t toggle, float w_new,
                      float sample, float damping, float dry, float lpg, float hpg, float bpg)
{
    const float two_r = 2.0f * (1.0f - 1.02f * damping);
    body_out_t o[2];
    for (int b2 = 0; b2 < 2; ++b2)
    {
        synth_dsp_wind_body_filter_t& bf = body[b2];
        bf.frequency = smooth(bf.frequency, slots[b2], SYNTH_DSP_LEVEL_SMOOTHING);
        if (bf.frequency != bf.cached_frequency || two_r != bf.two_r)
            body_coefficients(bf, two_r);
        o[b2] = body_step(bf, sample);
    }
    const body_out_t& cur = o[toggle];
    const body_out_t& old = o[1 - toggle];
    const float w_old = 1.0f - w_new;
    const float lp = cur.lp * w_new + old.lp * w_old;
    const float hp = cur.hp * w_new + old.hp * w_old;
    const float bp = cur.bp * w_new + old.bp * w_old;
    return dry * sample + lpg * lp + hpg * hp + bpg * bp;
}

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

float synth_dsp_wind_correction(const synth_dsp_wind_preset_t* preset, const float* P, float pitch, float level)
{
    const synth_dsp_wind_correction_t& table = *preset->correction;
    const float low = float(preset->low_note), high = float(preset->high_note);
    float r = synth_dsp_clamp(pitch, low, high) - low;
    r = synth_dsp_clamp(r, 0.0f, float(SYNTH_DSP_WIND_CORRECTION_ROWS - 1));
    const int i = static_cast<int>(r);
    const int i2 = (i < SYNTH_DSP_WIND_CORRECTION_ROWS - 2 ? i : SYNTH_DSP_WIND_CORRECTION_ROWS - 2) + 1;
    int c0, c1;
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
    return (a + (a2 - a) * (r - float(i))) * 0.01f;
}

float synth_dsp_wind_keymap_value(const synth_dsp_wind_keymap_t& e, float pitch)
{
    const int count = e.count;
    const float n = std::floor(pitch);
    int i = 0;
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
    if (e.notes[i] == e.notes[j])
        return e.values[i];
    const float t = synth_dsp_clamp((pitch - float(e.notes[i])) / float(e.notes[j] - e.notes[i]), 0.0f, 1.0f);
    return e.values[i] + (e.values[j] - e.values[i]) * t;
}


float synth_dsp_wind_route_value(const synth_dsp_wind_route_t& r, const float* sources)
{
    const float u = sources[r.source];
    const float lo = r.bound_a < r.bound_b ? r.bound_a : r.bound_b;
    const float hi = r.bound_a < r.bound_b ? r.bound_b : r.bound_a;
    float t = synth_dsp_clamp((std::fabs(u) - lo) / (hi - lo), 0.0f, 1.0f); // equal bounds: NaN, 0
    if (r.bound_b < r.bound_a)
        t = 1.0f - t;
    if (u < 0.0f)
        t = -t;
    const float amount = synth_dsp_clamp(r.offset + r.scale * sources[r.scale_source], -1.0f, 1.0f);
    return amount * synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, t, r.shape);
}

float synth_dsp_wind_frequency(float note)
{
    return synth_dsp_osc_note_increment(note);
}

float synth_dsp_wind_cutoff(float note)
{
    return synth_dsp_clamp(synth_dsp_wind_frequency(note), 1.0f / 2400.0f, 1.0f / 3.0f) * (2.0f * pi);
}

float synth_dsp_wind_sqrt(float x)
{
    return std::fabs(x) < 1.1754944e-38f ? 0.0f : std::sqrt(x);
}

void synth_dsp_wind_voice_reset(synth_dsp_wind_voice_t* s, void* work)
{
    std::memset(s, 0, sizeof *s);
    s->line1 = static_cast<float*>(work);
    s->line2 = s->line1 + SYNTH_DSP_WIND_LINE;
    std::memset(work, 0, SYNTH_DSP_WIND_WORK_SIZE);
    s->junction_h = 1.0f;
    s->junction_k_norm = 1.0f;
    s->junction_cached_k = 0.0f;
    for (synth_dsp_wind_body_filter_t& f : s->body)
    {
        f.g = 1.0f;
        f.cached_frequency = -1.0f; // computed at the first sample
    }
    s->loss_cached_cutoff = -1.0f;
    for (synth_dsp_wind_ramp_t& r : s->ramps)
    {
        r.rise = 1.0f;
        r.fall = 1.0f;
    }
    s->release_length = 1.0f;
    // A fresh voice starts released: at level 0 its gain target stays 0, so
    // the first note-on rises from silence after its settling blocks.
    s->release_counter = 0xFFFFFFFFu;
    s->edge_frequency = 0.001f;
    s->blocks_since_note_on = 65535;
    s->quiet_samples = uint32_t(SYNTH_DSP_WIND_LINE); // the lines were just cleared
}

namespace
{

// What the block set-up hands the sample loops and the block tails: the
// block's targets, coefficients and constants.
struct block_t
{
    float level, pitch;
    bool note_on;
    bool edge;            // the note lies outside the preset's range
    float in_range_level; // the level, 0 at an edge note
    float level_offset;   // level-dependent pitch offset in semitones
    float f;              // model frequency, cycles per sample
    float am_frequency;
    float w_noise1, w_noise2, w_rad1, w_rad2, w_tap; // one-pole coefficients
    float N;              // length target
    bool settling;        // within the blocks after a note-on in which the model settles
    bool mute;
    float slots[2];       // body-filter frequencies
    uint8_t toggle;       // the body filter of the current note
    float previous_length;
    float crossfade_step;
    float B;              // breath target
    float bias, g13, g14, valve_offset, valve_slope, valve_slope1;
    bool mode1;           // inverse-fourth-power valve
    float loss_target, am_target, dry_target, lp_target, hp_target, bp_target, line1_target;
    float bypass_target, flow_target, k_target, mix_target;
    float drive_pre, drive_post;
    bool hermite, body_enabled;
    bool noisy, note_modulated; // terms that are not exactly neutral this block
    uint8_t tap_a, tap_b, tap_m;
};

// The loop's state: local copies of the voice's fields (the delay lines and
// the output are the only memory the loops write); they go back after it.
struct loop_t
{
    float p; // breath
    float nlp1, nlp2, rlp1, rlp2, tlp;
    float am_phase, note_phase, am_depth;
    float d1, d2;
    float loss_cutoff, loss_cached, loss_a, loss_state, dc1, previous_y;
    float bypass, flow;
    float kc, k_cached, jK, jH, jstate;
    float mod_depth, dc2, previous_product;
    float length_target;
    float share1, share2;
    float crossfade;
    bool crossfading;
    float mix;
    float damping, dry, lpg, hpg, bpg;
    synth_dsp_wind_body_filter_t body[2];
    uint32_t W;
    float* line1;
    float* line2;
    uint32_t written; // bits of every value written into the lines this block
};

// --- block set-up --------------------------------------------------------------------------------

// The gate of the block; true on a note-on.
bool gate_step(synth_dsp_wind_voice_t* s, float level, float pitch)
{
    const uint8_t gate = (level > 0.0f && pitch > 0.0f) ? 1 : 0;
    const bool note_on = gate && !s->gate;
    s->gate = gate;
    return note_on;
}

// The preset's parameters with its key map applied.
void keyed_parameters(const synth_dsp_wind_preset_t* preset, float pitch, float* P)
{
    std::memcpy(P, preset->params, sizeof(float) * SYNTH_DSP_WIND_PARAMS);
    if (preset->keymap != nullptr)
        for (int k = 0; k < preset->keymap_count; ++k)
        {
            const synth_dsp_wind_keymap_t& e = preset->keymap[k];
            if (e.count > 0 && e.count <= 8 && e.target < SYNTH_DSP_WIND_PARAMS)
                P[e.target] += synth_dsp_wind_keymap_value(e, pitch);
        }
}

// The 21 sources the routes read, advancing the ramps and the LFOs.
void route_sources(synth_dsp_wind_voice_t* s, const synth_dsp_wind_input_t* in, const float* controls, bool note_on,
                   float* src)
{
    src[SYNTH_DSP_WIND_SOURCE_ZERO] = 0.0f;
    src[SYNTH_DSP_WIND_SOURCE_LEVEL] = in->level;
    src[SYNTH_DSP_WIND_SOURCE_PITCH] = in->pitch;
    src[SYNTH_DSP_WIND_SOURCE_BEND] = in->bend;
    src[SYNTH_DSP_WIND_SOURCE_BEND_ABS] = std::fabs(in->bend);
    src[SYNTH_DSP_WIND_SOURCE_BEND_UP] = in->bend > 0.0f ? in->bend : 0.0f;
    src[SYNTH_DSP_WIND_SOURCE_BEND_DOWN] = in->bend > 0.0f ? 0.0f : -in->bend;
    src[SYNTH_DSP_WIND_SOURCE_RAMP1] = ramp_step(s->ramps[0], note_on);
    src[SYNTH_DSP_WIND_SOURCE_RAMP2] = ramp_step(s->ramps[1], note_on);
    for (int l = 0; l < 2; ++l)
    {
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
}

// The routes added to their targets, then every parameter clamped to 0..1.
void routed_parameters(const synth_dsp_wind_preset_t* preset, const float* src, float* P)
{
    if (preset->routes != nullptr)
        for (int k = 0; k < preset->route_count; ++k)
        {
            const synth_dsp_wind_route_t& r = preset->routes[k];
            if (r.source != 0 && r.source < SYNTH_DSP_WIND_SOURCES && r.target < SYNTH_DSP_WIND_PARAMS &&
                r.scale_source < SYNTH_DSP_WIND_SOURCES)
                P[r.target] += synth_dsp_wind_route_value(r, src);
        }
    for (int i = 0; i < SYNTH_DSP_WIND_PARAMS; ++i)
        P[i] = synth_dsp_clamp(P[i], 0.0f, 1.0f);
}

// Ramp lengths and LFO rates for the next block.
void next_block_rates(synth_dsp_wind_voice_t* s, const float* P)
{
    s->ramps[0].rise = synth_dsp_fast_exp2(13.0f * P[31]) + 1.0f;
    s->ramps[0].fall = synth_dsp_fast_exp2(13.0f * P[32]) + 1.0f;
    s->ramps[1].rise = synth_dsp_fast_exp2(13.0f * P[33]) + 1.0f;
    s->ramps[1].fall = synth_dsp_fast_exp2(13.0f * P[34]) + 1.0f;
    s->lfo_increment[0] = synth_dsp_fast_exp2(13.0f * P[35] - 13.0130005f);
    s->lfo_increment[1] = synth_dsp_fast_exp2(13.0f * P[36] - 13.0130005f);
}

// Tuning correction, level offset, model frequency, the filter coefficients,
// the drive, and the AM and body-filter frequencies. Returns the body filters'
// frequency for this note.
float frequencies(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P, block_t& k)
{
    const float correction =
        preset->correction != nullptr ? synth_dsp_wind_correction(preset, P, k.pitch, k.level) : 0.0f;
    k.level_offset = 48.0f * ((2.0f * P[9] - 1.0f) * k.level + (2.0f * P[8] - 1.0f));
    const float model_pitch = synth_dsp_clamp(k.pitch + correction + k.level_offset, 1.0f, 127.0f);
    k.f = synth_dsp_wind_frequency(model_pitch);
    if (k.f < min_frequency)
        k.f = min_frequency;

    k.w_noise1 = synth_dsp_wind_cutoff(103.0f * P[6] + 24.0f);
    k.w_noise2 = synth_dsp_wind_cutoff(103.0f * P[7] + 24.0f);
    k.w_rad1 = synth_dsp_wind_cutoff(103.0f * P[23] + 24.0f);
    k.w_rad2 = synth_dsp_wind_cutoff(103.0f * P[24] + 24.0f);
    k.w_tap = synth_dsp_wind_cutoff(127.0f * P[26]);
    s->drive_input = 0.64100003f + 0.558f * P[22];
    s->drive_output = 1.7590001f - 0.558f * P[22];

    k.am_frequency = P[12] > 0.0f ? synth_dsp_wind_frequency(127.0f * P[12])
                                  : k.f * ratio_table[preset->ratio_index < 24 ? preset->ratio_index : 0];
    return synth_dsp_wind_frequency(synth_dsp_clamp(model_pitch - 48.0f + 96.0f * P[43], 1.0f, 127.0f));
}

// Length target, the settling blocks after a note-on, the mute, and a note
// change: the crossfade from the previous length and the body filters'
// swap. `f2` is the body filters' frequency for this note.
void note_change(synth_dsp_wind_voice_t* s, const synth_dsp_wind_input_t* in, const float* P, float f2, block_t& k)
{
    k.N = 1.0f / k.f - 1.0f;
    const uint32_t b = k.note_on ? 0u : s->blocks_since_note_on;
    s->blocks_since_note_on = b < 0xFFFFFFFFu ? b + 1u : b;
    k.settling = b < uint32_t(settle_blocks);
    k.mute = k.N > line_size || k.settling;

    bool changed = false;
    if (!in->glide && (in->note != s->last_note || s->change_pending))
    {
        if (s->crossfading)
            s->change_pending = 1;
        else
        {
            s->change_pending = 0;
            if (s->last_note != 0)
            {
                s->crossfade = 0.0f;
                s->crossfading = 1;
            }
            s->previous_length = s->length;
            s->body_toggle ^= 1;
            s->length_target = k.N;
            changed = true;
        }
    }
    s->last_note = in->note;
    if (k.settling)
        s->length_target = k.N;

    // The current note's body filter moves to the new frequency, the other
    // one holds the previous note's.
    k.toggle = s->body_toggle;
    k.slots[s->body_toggle] = f2;
    k.slots[1 - s->body_toggle] = s->body_pitch;
    if (changed)
        s->body_pitch = f2;
    k.previous_length = s->previous_length;

    const float X = k.settling ? P[42] : P[41];
    k.crossfade_step = 0.000020833333f / (0.09900001f * X + 0.001f);
}

// The breath target and the constants of the sample loop.
void loop_constants(const synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P,
                    block_t& k)
{
    k.B = synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, k.in_range_level, P[1]);
    k.bias = 2.0f * P[2] - 1.0f;
    k.g13 = 2.0f * P[13] - 1.0f;
    k.g14 = 2.0f * P[14] - 1.0f;
    k.valve_offset = 2.0f * P[19] - 1.0f;
    k.valve_slope = 2.0f * P[20] - 1.0f;
    k.mode1 = preset->valve_mode == 1;
    k.valve_slope1 = 4.0f * k.valve_slope + 1.0f;
    k.loss_target = synth_dsp_wind_frequency(103.0f * P[15] + 24.0f);
    k.am_target = P[11] * P[11];
    k.dry_target = signed_square(P[45]);
    k.lp_target = signed_square(P[46]);
    k.hp_target = signed_square(P[47]);
    k.bp_target = signed_square(P[48]);
    k.line1_target = preset->line1_length_source ? P[28] : 1.0f - P[27];
    k.bypass_target = 2.0f * P[17] - 1.0f;
    k.flow_target = 2.0f * P[18] - 1.0f;
    k.k_target = 2.0f * P[29] - 1.0f;
    k.mix_target = 2.0f * P[30] - 1.0f;
    k.drive_pre = (P[21] + 1.0f) * s->drive_input;
    k.drive_post = s->drive_output;
    k.hermite = preset->interpolation == 0;
    k.body_enabled = preset->body_filter != 0;
    k.tap_a = preset->tap_a <= 8 ? preset->tap_a : 0;
    k.tap_b = preset->tap_b <= 8 ? preset->tap_b : 0;
    k.tap_m = preset->modulation_tap;
    k.noisy = P[4] != 0.0f;
    k.note_modulated = P[10] != 0.0f;
}

// --- the loop's state ----------------------------------------------------------------------------

loop_t load_loop(const synth_dsp_wind_voice_t* s)
{
    loop_t L;
    L.p = s->breath;
    L.nlp1 = s->noise_lp1, L.nlp2 = s->noise_lp2;
    L.rlp1 = s->radiation_lp1, L.rlp2 = s->radiation_lp2;
    L.tlp = s->tap_lp;
    L.am_phase = s->am_phase, L.note_phase = s->note_phase, L.am_depth = s->am_depth;
    L.d1 = s->d1, L.d2 = s->d2;
    L.loss_cutoff = s->loss_cutoff, L.loss_cached = s->loss_cached_cutoff, L.loss_a = s->loss_a;
    L.loss_state = s->loss_state, L.dc1 = s->dc1, L.previous_y = s->previous_loss_output;
    L.bypass = s->bypass_gain, L.flow = s->flow_gain;
    L.kc = s->junction_coefficient, L.k_cached = s->junction_cached_k;
    L.jK = s->junction_k_norm, L.jH = s->junction_h, L.jstate = s->junction_state;
    L.mod_depth = s->modulation_depth, L.dc2 = s->dc2, L.previous_product = s->previous_product;
    L.length_target = s->length_target;
    L.share1 = s->line1_share, L.share2 = s->line2_share;
    L.crossfade = s->crossfade;
    L.crossfading = s->crossfading != 0;
    L.mix = s->output_mix;
    L.damping = s->damping, L.dry = s->dry_gain, L.lpg = s->lp_gain, L.hpg = s->hp_gain, L.bpg = s->bp_gain;
    L.body[0] = s->body[0];
    L.body[1] = s->body[1];
    L.W = s->write;
    L.line1 = s->line1;
    L.line2 = s->line2;
    L.written = 0;
    return L;
}

// The loop's state back into the voice, decaying values flushed to zero, with
// the block's filter coefficients and the count of quiet samples.
void store_loop(synth_dsp_wind_voice_t* s, loop_t& L, const block_t& k)
{
    if (L.written != 0)
        s->quiet_samples = 0;
    else if (s->quiet_samples < uint32_t(SYNTH_DSP_WIND_LINE))
        s->quiet_samples += uint32_t(SYNTH_DSP_BLOCK);
    s->breath = synth_dsp_flush(L.p);
    s->noise_lp1 = synth_dsp_flush(L.nlp1);
    s->noise_lp2 = synth_dsp_flush(L.nlp2);
    s->radiation_lp1 = synth_dsp_flush(L.rlp1);
    s->radiation_lp2 = synth_dsp_flush(L.rlp2);
    s->tap_lp = synth_dsp_flush(L.tlp);
    s->am_phase = L.am_phase;
    s->note_phase = L.note_phase;
    s->am_depth = synth_dsp_flush(L.am_depth);
    s->d1 = synth_dsp_flush(L.d1);
    s->d2 = synth_dsp_flush(L.d2);
    s->loss_cutoff = L.loss_cutoff;
    s->loss_cached_cutoff = L.loss_cached;
    s->loss_a = L.loss_a;
    s->loss_state = synth_dsp_flush(L.loss_state);
    s->dc1 = synth_dsp_flush(L.dc1);
    s->previous_loss_output = synth_dsp_flush(L.previous_y);
    s->bypass_gain = synth_dsp_flush(L.bypass);
    s->flow_gain = synth_dsp_flush(L.flow);
    s->junction_coefficient = synth_dsp_flush(L.kc);
    s->junction_cached_k = L.k_cached;
    s->junction_k = L.k_cached;
    s->junction_k_norm = L.jK;
    s->junction_h = L.jH;
    s->junction_state = synth_dsp_flush(L.jstate);
    s->modulation_depth = synth_dsp_flush(L.mod_depth);
    s->dc2 = synth_dsp_flush(L.dc2);
    s->previous_product = synth_dsp_flush(L.previous_product);
    s->length_target = L.length_target;
    s->length = L.length_target;
    s->line1_share = synth_dsp_flush(L.share1);
    s->line2_share = synth_dsp_flush(L.share2);
    s->crossfade = L.crossfade;
    s->crossfading = L.crossfading ? 1 : 0;
    s->output_mix = synth_dsp_flush(L.mix);
    s->damping = synth_dsp_flush(L.damping);
    s->dry_gain = synth_dsp_flush(L.dry);
    s->lp_gain = synth_dsp_flush(L.lpg);
    s->hp_gain = synth_dsp_flush(L.hpg);
    s->bp_gain = synth_dsp_flush(L.bpg);
    for (int b2 = 0; b2 < 2; ++b2)
    {
        L.body[b2].s1 = synth_dsp_flush(L.body[b2].s1);
        L.body[b2].s2 = synth_dsp_flush(L.body[b2].s2);
        s->body[b2] = L.body[b2];
    }
    s->write = L.W;
    s->noise_lp1_coefficient = k.w_noise1;
    s->noise_lp2_coefficient = k.w_noise2;
    s->radiation_lp1_coefficient = k.w_rad1;
    s->radiation_lp2_coefficient = k.w_rad2;
    s->tap_lp_coefficient = k.w_tap;
}

// At rest: the lines hold zeros (nothing but zeros went in for a whole line
// length), no breath, the loop's filters at zero and every smoothed control on
// a value its smoothing keeps. Then the valve passes nothing, the lines stay
// silent and every loop signal is a constant of the block; only the noise
// filters, the phases, the modulation tap and the body filters still move.
bool at_rest_block(const synth_dsp_wind_voice_t* s, const loop_t& L, const block_t& k, const float* P)
{
    const bool body_at_rest =
        !k.body_enabled ||
        (at_rest(L.damping, P[44]) && at_rest(L.dry, k.dry_target) && at_rest(L.lpg, k.lp_target) &&
         at_rest(L.hpg, k.hp_target) && at_rest(L.bpg, k.bp_target));
    return s->quiet_samples >= uint32_t(SYNTH_DSP_WIND_LINE) && L.p == 0.0f && k.B == 0.0f && L.d1 == 0.0f &&
           L.d2 == 0.0f && L.loss_state == 0.0f && L.dc1 == 0.0f && L.previous_y == 0.0f && L.jstate == 0.0f &&
           L.rlp1 == 0.0f && L.rlp2 == 0.0f && !L.crossfading && at_rest(L.am_depth, k.am_target) &&
           at_rest(L.loss_cutoff, k.loss_target) && L.loss_cutoff == L.loss_cached &&
           at_rest(L.bypass, k.bypass_target) && at_rest(L.flow, k.flow_target) && at_rest(L.kc, k.k_target) &&
           synth_dsp_clamp(L.kc, -0.999f, 0.999f) == L.k_cached && at_rest(L.mod_depth, P[25]) &&
           at_rest(L.length_target, k.N) && at_rest(L.share2, P[27]) && at_rest(L.share1, k.line1_target) &&
           at_rest(L.mix, k.mix_target) && body_at_rest;
}

// --- stages of a sample --------------------------------------------------------------------------

// The noise filters on a white sample (the band-pass is their difference).
inline void noise_step(loop_t& L, const block_t& k, uint32_t draw)
{
    const float white = float(draw) * 4.656612873e-10f - 1.0f;
    L.nlp1 += (white - L.nlp1) * k.w_noise1;
    L.nlp2 += (L.nlp1 - L.nlp2) * k.w_noise2;
}

inline void am_phase_step(loop_t& L, const block_t& k)
{
    L.am_phase += k.am_frequency;
    if (L.am_phase > 1.0f)
        L.am_phase -= 1.0f;
}

inline void note_phase_step(loop_t& L, const block_t& k)
{
    L.note_phase += k.f;
    if (L.note_phase > 1.0f)
        L.note_phase -= 1.0f;
}

// The modulation tap's low-pass and DC blocker on the tap's signal `mt`;
// returns the blocker's output.
inline float modulation_step(loop_t& L, const block_t& k, float mt)
{
    L.tlp += (mt - L.tlp) * k.w_tap;
    const float product = L.tlp * L.mod_depth;
    L.dc2 = dc2_pole * L.dc2 + (product - L.previous_product);
    L.previous_product = product;
    return L.dc2;
}

// The mouth pressure: the breath shaped by noise, AM and the note-rate modulation, plus the bias.
inline float mouth_pressure(const loop_t& L, const block_t& k, const float* P)
{
    const float noise_factor =
        k.noisy ? 1.0f + P[4] * synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential,
                                                      L.nlp1 - L.nlp2, P[5])
                : 1.0f;
    const float am_factor = L.am_depth != 0.0f ? 1.0f + L.am_depth * synth_dsp_sine_read(L.am_phase) : 1.0f;
    const float note_factor = k.note_modulated ? 1.0f + P[10] * synth_dsp_sine_read(L.note_phase) : 1.0f;
    return note_factor * am_factor * L.p * noise_factor + k.bias;
}

// The loss filter on the previous line-1 read: an allpass at the smoothed
// cutoff, mixed in by P16.
inline float loss_filter(loop_t& L, const float* P)
{
    if (L.loss_cutoff != L.loss_cached)
    {
        const float t = synth_dsp_tan_approx(synth_dsp_clamp(L.loss_cutoff, 1.0f / 2400.0f, 1.0f / 3.0f) * pi);
        L.loss_a = (t - 1.0f) / (t + 1.0f);
        L.loss_cached = L.loss_cutoff;
    }
    const float v = L.d1 - L.loss_a * L.loss_state;
    const float allpass = L.loss_state + L.loss_a * v;
    L.loss_state = v;
    return L.d1 + ((allpass + L.d1) * 0.5f - L.d1) * P[16];
}

// The valve's flow at breath `p`, pressure difference `delta` and mouth
// pressure `cm` (none without breath).
inline float valve(const loop_t& L, const block_t& k, float p, float delta, float cm)
{
    if (!(p > 0.0f))
        return 0.0f;
    float g;
    if (k.mode1)
    {
        const float base = (delta + k.valve_offset) * k.valve_slope1 + 0.75f;
        const float b2 = base * base;
        g = synth_dsp_clamp(1.0f / (b2 * b2), 0.01f, 0.98f);
    }
    else
    {
        const float ev = synth_dsp_clamp(delta * k.valve_slope + k.valve_offset, -1.0f, 1.0f);
        g = (synth_dsp_soft_clip_inside(2.0f * ev + 0.5f) + ev) * 0.5f; // argument within -1.5..2.5
    }
    return L.flow * g * delta + L.bypass * cm;
}

// The flow driven and band-passed by the two radiation low-passes.
inline float radiate(loop_t& L, const block_t& k, float u)
{
    const float xd = synth_dsp_soft_clip(u * k.drive_pre);
    L.rlp1 += (xd * k.drive_post - L.rlp1) * k.w_rad1;
    L.rlp2 += (L.rlp1 - L.rlp2) * k.w_rad2;
    return L.rlp1 - L.rlp2;
}

// The scattering junction at the smoothed coefficient.
inline float junction(loop_t& L, const block_t& k, float radiated, float r1, float r2)
{
    const float kj = synth_dsp_clamp(L.kc, -0.999f, 0.999f);
    if (kj != L.k_cached)
    {
        L.jK = synth_dsp_wind_sqrt((1.0f + kj) / (1.0f - kj));
        L.jH = synth_dsp_wind_sqrt((1.0f - kj) / (1.0f + kj));
        L.k_cached = kj;
    }
    return jet_allpass(L.jstate, radiated + (k.mode1 ? r2 : -r1), kj, L.jH, L.jK);
}

// The reads of both lines at the modulated lengths, crossfaded from the
// previous length after a note change. Returns the new length's weight.
inline float read_lines(loop_t& L, const block_t& k, float M)
{
    const float LM = L.length_target * M;
    float n1 = line_read(L.line1, L.W, LM * L.share1, k.hermite);
    float n2 = line_read(L.line2, L.W, LM * L.share2, k.hermite);
    float w_new = 1.0f;
    if (L.crossfading)
    {
        const float q = L.crossfade;
        const float q1 = 1.0f - q;
        w_new = q + 0.25f * (q * q - q);
        const float w_old = q1 + 0.25f * (q1 * q1 - q1);
        const float LpM = k.previous_length * M;
        n1 = w_old * line_read(L.line1, L.W, LpM * L.share1, k.hermite) + w_new * n1;
        n2 = w_old * line_read(L.line2, L.W, LpM * L.share2, k.hermite) + w_new * n2;
        L.crossfade = q + k.crossfade_step;
        if (L.crossfade >= 1.0f)
            L.crossfading = false;
    }
    L.d1 = n1;
    L.d2 = n2;
    return w_new;
}

inline void write_lines(loop_t& L, float j, float c)
{
    L.line1[L.W] = synth_dsp_flush(j);
    L.line2[L.W] = synth_dsp_flush(c);
    L.written |= std::bit_cast<uint32_t>(L.line1[L.W]) | std::bit_cast<uint32_t>(L.line2[L.W]);
    L.W = (L.W + 1u) & line_mask;
}

// The output mix of the two taps.
inline float output_taps(const loop_t& L, const block_t& k, const loop_signals_t& now, float r1, float r2)
{
    const float oa = k.tap_a != 0 ? now.tap(k.tap_a) : r1 + r2;
    const float ob = k.tap_b != 0 ? now.tap(k.tap_b) : r1 + r2;
    return 0.5f * (oa + L.mix * (oa + ob));
}

// --- the sample loops ----------------------------------------------------------------------------

// A block at rest: the loop signals with silent lines and no breath, by the
// same expressions as a breathing sample (so every zero keeps its sign), while
// the noise filters, the phases, the modulation tap and the body filters step.
void render_at_rest(loop_t& L, const block_t& k, const uint32_t* noise, float* out)
{
    const float r1 = L.d1 * k.g13;
    const float r2 = L.d2 * k.g14;
    const float delta = k.bias - (r1 + r2);
    const float radiated = 0.0f;
    const float u = 0.0f;
    const float j = jet_allpass(L.jstate, radiated + (k.mode1 ? r2 : -r1), L.k_cached, L.jH, L.jK);
    const float c = k.mode1 ? r1 + radiated : r1;
    const loop_signals_t sig = {delta, radiated, u, j, L.d1, r1, c, L.d2};
    const float mt = sig.modulation_source(k.tap_m);
    const float dry_sample = output_taps(L, k, sig, r1, r2);
    // The body filters see a constant: once a sample leaves them exactly
    // where they were, every later sample repeats that sample.
    bool body_settled = !k.body_enabled;
    float body_sample = dry_sample;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        noise_step(L, k, noise[n]);
        am_phase_step(L, k);
        note_phase_step(L, k);
        modulation_step(L, k, mt);
        if (!body_settled)
        {
            synth_dsp_wind_body_filter_t before[2] = {L.body[0], L.body[1]};
            body_sample = body_mix(L.body, k.slots, k.toggle, 1.0f, dry_sample, L.damping, L.dry, L.lpg, L.hpg, L.bpg);
            body_settled = std::memcmp(before, L.body, sizeof before) == 0;
        }
        out[n] = body_sample;
    }
    L.W = (L.W + uint32_t(SYNTH_DSP_BLOCK)) & line_mask;
}

// A breathing block, sample by sample around the loop. A control its
// smoothing leaves where it is at the start of the block stays there for the
// whole block: only the moving ones step.
void render_breathing(loop_t& state, const block_t& k, const float* P, const uint32_t* noise, float* out)
{
    // A local copy: the output stores cannot alias it, so it stays in
    // registers.
    loop_t L = state;
    const bool breath_moving = smooth(L.p, k.B, breath_smoothing) != L.p;
    const bool am_moving = !at_rest(L.am_depth, k.am_target), loss_moving = !at_rest(L.loss_cutoff, k.loss_target);
    const bool bypass_moving = !at_rest(L.bypass, k.bypass_target), flow_moving = !at_rest(L.flow, k.flow_target);
    const bool k_moving = !at_rest(L.kc, k.k_target), depth_moving = !at_rest(L.mod_depth, P[25]);
    const bool length_moving = !at_rest(L.length_target, k.N), share2_moving = !at_rest(L.share2, P[27]);
    const bool share1_moving = !at_rest(L.share1, k.line1_target), mix_moving = !at_rest(L.mix, k.mix_target);
    auto follow = [](float& s, float target, bool moving) {
        if (moving)
            s = smooth(s, target, control_smoothing);
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        if (breath_moving)
            L.p = smooth(L.p, k.B, breath_smoothing);
        noise_step(L, k, noise[n]);
        am_phase_step(L, k);
        follow(L.am_depth, k.am_target, am_moving);
        note_phase_step(L, k);
        const float cm = mouth_pressure(L, k, P);

        follow(L.loss_cutoff, k.loss_target, loss_moving);
        const float y = loss_filter(L, P);
        // DC blocker and reflections.
        L.dc1 = dc1_pole * L.dc1 + (y - L.previous_y);
        L.previous_y = y;
        const float r1 = L.dc1 * k.g13;
        const float r2 = L.d2 * k.g14;
        const float delta = cm - (r1 + r2);

        follow(L.bypass, k.bypass_target, bypass_moving);
        follow(L.flow, k.flow_target, flow_moving);
        const float u = valve(L, k, L.p, delta, cm);
        const float radiated = radiate(L, k, u);
        follow(L.kc, k.k_target, k_moving);
        const float j = junction(L, k, radiated, r1, r2);
        const float c = k.mode1 ? r1 + radiated : r1; // line-2 input

        // Length modulation, from the signals before this sample's reads.
        const loop_signals_t sig = {delta, radiated, u, j, L.d1, r1, c, L.d2};
        follow(L.mod_depth, P[25], depth_moving);
        const float dc2 = modulation_step(L, k, sig.modulation_source(k.tap_m));
        const float M = 1.0f + dc2 > 0.001f ? 1.0f + dc2 : 0.001f;

        follow(L.length_target, k.N, length_moving);
        follow(L.share2, P[27], share2_moving);
        follow(L.share1, k.line1_target, share1_moving);
        const float w_new = read_lines(L, k, M);
        write_lines(L, j, c);

        const loop_signals_t now = {delta, radiated, u, j, L.d1, r1, c, L.d2};
        follow(L.mix, k.mix_target, mix_moving);
        float sample = output_taps(L, k, now, r1, r2);
        if (k.body_enabled)
        {
            L.damping = smooth(L.damping, P[44], control_smoothing);
            L.dry = smooth(L.dry, k.dry_target, control_smoothing);
            L.lpg = smooth(L.lpg, k.lp_target, control_smoothing);
            L.hpg = smooth(L.hpg, k.hp_target, control_smoothing);
            L.bpg = smooth(L.bpg, k.bp_target, control_smoothing);
            sample = body_mix(L.body, k.slots, k.toggle, w_new, sample, L.damping, L.dry, L.lpg, L.hpg, L.bpg);
        }
        out[n] = sample;
    }
    state = L;
}

// --- block tails ---------------------------------------------------------------------------------

// The preset's biquad cascade, mixed in by P3. A constant block (a resting
// model) through a section whose first sample leaves its state exactly as it
// was stays a constant.
void biquad_cascade(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P, bool quiet,
                    float* out)
{
    if (preset->biquads == nullptr || preset->biquad_count == 0)
        return;
    alignas(16) float wet[SYNTH_DSP_BLOCK];
    std::memcpy(wet, out, sizeof wet);
    const int sections = preset->biquad_count < SYNTH_DSP_WIND_BIQUADS ? preset->biquad_count : SYNTH_DSP_WIND_BIQUADS;
    bool constant = quiet;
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
            if (std::bit_cast<uint32_t>(n1) == std::bit_cast<uint32_t>(z1) &&
                std::bit_cast<uint32_t>(n2) == std::bit_cast<uint32_t>(z2))
            {
                std::fill(wet, wet + SYNTH_DSP_BLOCK, yb);
                continue; // the stored state is already the flushed one
            }
            constant = false;
        }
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
    synth_dsp_smooth_mix(out, wet, s->biquad_mix, P[3], SYNTH_DSP_GAIN_SMOOTHING);
}

// The output gain: 4 P0, less the release fade once the level is gone, 0 while muted.
void output_gain(synth_dsp_wind_voice_t* s, const float* P, const block_t& k, float* out)
{
    s->release_length = synth_dsp_fast_exp2(13.0f * P[40]) + 1.0f;
    float fade = 0.0f;
    if (k.in_range_level != 0.0f)
        s->release_counter = 0;
    else
    {
        fade = std::fmin(float(s->release_counter) / s->release_length, 1.0f) * 4.0f;
        if (s->release_counter < 0xFFFFFFFFu)
            ++s->release_counter;
    }
    const float gain_target = k.mute ? 0.0f : (4.0f - fade) * P[0];
    synth_dsp_smooth_scale(out, s->output_gain, gain_target, SYNTH_DSP_GAIN_SMOOTHING);
}

// Towards the ends of the preset's range the output fades to silence (edge
// mode 1) or to a sine at the note (edge mode 2); outside the range it is
// silence or the sine alone.
void edges(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P, const block_t& k,
           float* out)
{
    if (preset->edge_mode != 1 && preset->edge_mode != 2)
        return;
    alignas(16) float edge_signal[SYNTH_DSP_BLOCK] = {};
    if (preset->edge_mode == 2)
    {
        const float target = synth_dsp_wind_frequency(synth_dsp_clamp(k.pitch + k.level_offset, 1.0f, 127.0f));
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
        synth_dsp_smooth_scale(edge_signal, s->edge_amplitude, k.level * P[39], SYNTH_DSP_GAIN_SMOOTHING);
    }
    float weight_target;
    const float E = P[37] * 0.5f;
    if (k.edge)
        weight_target = 1.0f;
    else if (E == 0.0f)
        weight_target = 0.0f;
    else
    {
        const float span = float(preset->high_note) - float(preset->low_note);
        const float D = synth_dsp_clamp((k.pitch - float(preset->low_note)) / span, 0.0f, 1.0f);
        const float top = P[38] * 0.5f;
        if (D < E)
            weight_target = 1.0f - D / E;
        else if (D <= 1.0f - top)
            weight_target = 0.0f;
        else
            weight_target = (D - (1.0f - top)) / top; // mirrors the low edge: 1 at the top note
    }
    synth_dsp_smooth_mix(out, edge_signal, s->edge_weight, weight_target, SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

namespace
{

// One voice's block between its set-up and its tail: what the sample loops
// read and move.
struct voice_block_t
{
    block_t k;
    float P[SYNTH_DSP_WIND_PARAMS];
    uint32_t noise[SYNTH_DSP_BLOCK];
    loop_t L;
    bool quiet; // the block renders at rest
};

// The block set-up: gate, parameters, rates, frequencies, note change, the
// loop's constants and state. Takes the block's noise from `drawn` when it is
// given (SYNTH_DSP_BLOCK values drawn ahead at this voice's turn), else draws
// it here.
void block_setup(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const synth_dsp_wind_input_t* in,
                 const float* controls, const uint32_t* drawn, voice_block_t& w)
{
    block_t& k = w.k;
    k.level = in->level;
    k.pitch = in->pitch;
    k.note_on = gate_step(s, k.level, k.pitch);

    // The block's parameters: preset, key map, routes, clamped.
    float* P = w.P;
    keyed_parameters(preset, k.pitch, P);
    float src[SYNTH_DSP_WIND_SOURCES];
    route_sources(s, in, controls, k.note_on, src);
    routed_parameters(preset, src, P);

    k.edge = in->note < preset->low_note || in->note > preset->high_note;
    k.in_range_level = k.edge ? 0.0f : k.level;
    next_block_rates(s, P);
    const float f2 = frequencies(s, preset, P, k);
    note_change(s, in, P, f2, k);
    loop_constants(s, preset, P, k);

    if (drawn != nullptr)
        std::memcpy(w.noise, drawn, sizeof w.noise);
    else
        nextSharedRandomBlock(w.noise, SYNTH_DSP_BLOCK);

    w.L = load_loop(s);
    w.quiet = at_rest_block(s, w.L, k, P);
}

// The output gain and the edges, the output flushed.
void block_outputs(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, voice_block_t& w, float* out)
{
    output_gain(s, w.P, w.k, out);
    edges(s, preset, w.P, w.k, out);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_flush(out[n]);
}

// The block's tail: the loop's state back, the biquads, the output gain, the
// edges.
void block_finish(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, voice_block_t& w, float* out)
{
    store_loop(s, w.L, w.k);
    biquad_cascade(s, preset, w.P, w.quiet, out);
    block_outputs(s, preset, w, out);
}

} // namespace

void synth_dsp_wind_voice_render(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset,
                                 const synth_dsp_wind_input_t* in, const float* controls, float* out,
                                 const uint32_t* noise)
{
    if (s == nullptr)
    {
        std::memset(out, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    voice_block_t w;
    block_setup(s, preset, in, controls, noise, w);
    if (w.quiet)
        render_at_rest(w.L, w.k, w.noise, out);
    else
        render_breathing(w.L, w.k, w.P, w.noise, out);
    block_finish(s, preset, w, out);
}

// --- several voices side by side ---------------------------------------------------------------
//
// The breathing voices' sample loops run in the lanes of V, one voice a lane,
// each lane by the same operations as render_breathing on its own voice. What
// differs from voice to voice (the moving controls, a crossfade, a coefficient
// to recompute, a valve without breath) is computed for every lane and
// selected lane by lane; the line reads and writes go voice by voice.

namespace
{

// Whether any lane of a mask is set.
template <class V>
bool wind_any(typename V::ints mask)
{
    int32_t m[4];
    mask.store(m);
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}

#if defined(__SSE2__)
template <>
inline bool wind_any<synth_dsp_f4_sse>(synth_dsp_i4_sse mask)
{
    return _mm_movemask_epi8(mask.v) != 0;
}
#endif

// a != b lane by lane (neither is NaN).
template <class V>
typename V::ints wind_differ(V a, V b)
{
    return (a < b) | (b < a);
}

template <class V>
V wind_smooth4(V s, V target, float c)
{
    return (s - target) * c + target;
}

// A smoothed control that steps only in the lanes of `moving`.
template <class V>
void wind_follow4(V& s, V target, typename V::ints moving)
{
    s = select(moving, wind_smooth4(s, target, control_smoothing), s);
}

// Lanes whose control is not at rest on its target (at_rest, lane by lane).
template <class V>
typename V::ints wind_moving4(V s, V target)
{
    return wind_differ(wind_smooth4(s, target, control_smoothing), s);
}

template <class V>
V wind_tan4(V x)
{
    const V x2 = x * x;
    return x * (1.0f + x2 * (0.31755f + 0.2033f * x2));
}

// line_read in every lane: lane l reads lines[l].
template <class V>
[[gnu::always_inline]] inline V wind_line_read4(float* const* lines, V write, V delay, bool hermite)
{
    using I = typename V::ints;
    V x = write - (hermite ? select(delay > 4.0f, delay, V::splat(4.0f)) : delay);
    x = select(x < V::zero(), x + line_size, x);
    const I valid = (x < V::splat(line_size)) & ((x < V::zero()) ^ I::splat(-1)); // not NaN
    x = select(valid, x, V::zero());
    const I i = x.truncated();
    const V t = x - V::from_ints(i);
    int32_t index[4];
    i.store(index);
    V r;
    if (hermite)
    {
        V Ym1, Y0, Y1, Y2;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<V, synth_dsp_f4_sse>)
        {
            // Each lane's four points in one load where they do not wrap
            // around the ring, then transposed into the four point vectors.
            __m128 points[4];
            for (int l = 0; l < 4; ++l)
            {
                const uint32_t u = static_cast<uint32_t>(index[l]);
                const float* line = lines[l];
                if (u >= 1u && u <= line_mask - 2u)
                    points[l] = _mm_loadu_ps(line + (u - 1u));
                else
                    points[l] = _mm_setr_ps(line[(u - 1u) & line_mask], line[u & line_mask],
                                            line[(u + 1u) & line_mask], line[(u + 2u) & line_mask]);
            }
            _MM_TRANSPOSE4_PS(points[0], points[1], points[2], points[3]);
            Ym1 = {points[0]};
            Y0 = {points[1]};
            Y1 = {points[2]};
            Y2 = {points[3]};
        }
        else
#endif
        {
            float ym1[4], y0[4], y1[4], y2[4];
            for (int l = 0; l < 4; ++l)
            {
                const uint32_t u = static_cast<uint32_t>(index[l]);
                const float* line = lines[l];
                ym1[l] = line[(u - 1u) & line_mask];
                y0[l] = line[u & line_mask];
                y1[l] = line[(u + 1u) & line_mask];
                y2[l] = line[(u + 2u) & line_mask];
            }
            Ym1 = V::load(ym1);
            Y0 = V::load(y0);
            Y1 = V::load(y1);
            Y2 = V::load(y2);
        }
        const V c1 = (Y1 - Ym1) * 0.5f;
        const V v = Y0 - Y1;
        const V c2 = c1 + v;
        const V c3 = c2 + v + (Y2 - Y0) * 0.5f;
        r = ((c3 * t - (c2 + c3)) * t + c1) * t + Y0;
    }
    else
    {
        float a[4], b[4];
        for (int l = 0; l < 4; ++l)
        {
            const uint32_t u = static_cast<uint32_t>(index[l]);
            a[l] = lines[l][u & line_mask];
            b[l] = lines[l][(u + 1u) & line_mask];
        }
        const V A = V::load(a), B = V::load(b);
        r = A + (B - A) * t;
    }
    return select(valid, r, V::zero());
}

template <class V>
struct wind_body4_t
{
    V s1, s2, g, h, g_plus_2r, two_r, frequency, cached_frequency;
};

// body_coefficients in the lanes of `changed`.
template <class V>
void wind_body_coefficients4(wind_body4_t<V>& f, V two_r, typename V::ints changed)
{
    const V frequency = f.frequency;
    const V phi = frequency * (pi * 0.5f);
    const V low = wind_tan4(phi);
    const V high = 1.0f / wind_tan4(pi * 0.5f - phi);
    const V g = select(frequency < V::splat(0.5f), low, select(frequency < V::splat(1.0f), high, V::splat(1.0f)));
    const V h = select(frequency < V::splat(1.0f), 1.0f / (1.0f + g * (g + two_r)), V::zero());
    f.g = select(changed, g, f.g);
    f.h = select(changed, h, f.h);
    f.two_r = select(changed, two_r, f.two_r);
    f.g_plus_2r = select(changed, g + two_r, f.g_plus_2r);
    f.cached_frequency = select(changed, frequency, f.cached_frequency);
}

// body_mix lane by lane; `toggle` holds the lanes whose current filter is the second.
template <class V>
V wind_body_mix4(wind_body4_t<V> (&body)[2], const V (&slots)[2], typename V::ints toggle, V w_new, V sample,
                 V damping, V dry, V lpg, V hpg, V bpg)
{
    const V two_r = 2.0f * (1.0f - 1.02f * damping);
    V lp[2], hp[2], bp[2];
    for (int b2 = 0; b2 < 2; ++b2)
    {
        wind_body4_t<V>& f = body[b2];
        f.frequency = wind_smooth4(f.frequency, slots[b2], SYNTH_DSP_LEVEL_SMOOTHING);
        const typename V::ints changed = wind_differ(f.frequency, f.cached_frequency) | wind_differ(two_r, f.two_r);
        if (wind_any<V>(changed))
            wind_body_coefficients4(f, two_r, changed);
        const V h = ((sample - f.g_plus_2r * f.s1) - f.s2) * f.h;
        const V v = f.s1 + f.g * h;
        const V l = f.s2 + f.g * v;
        f.s1 = synth_dsp_soft_clip4(v + f.g * h);
        f.s2 = l + f.g * v;
        lp[b2] = l;
        hp[b2] = h;
        bp[b2] = v;
    }
    const V w_old = 1.0f - w_new;
    const V l = select(toggle, lp[1], lp[0]) * w_new + select(toggle, lp[0], lp[1]) * w_old;
    const V h = select(toggle, hp[1], hp[0]) * w_new + select(toggle, hp[0], hp[1]) * w_old;
    const V b = select(toggle, bp[1], bp[0]) * w_new + select(toggle, bp[0], bp[1]) * w_old;
    return dry * sample + lpg * l + hpg * h + bpg * b;
}

// biquad_cascade for 2..4 breathing voices of one preset at once (a
// breathing block never takes the constant block's shortcut).
template <class V>
void biquad_cascade_lanes(synth_dsp_wind_voice_t* const* s, const synth_dsp_wind_preset_t* preset,
                          voice_block_t* const* voices, float* const* out, int count)
{
    if (preset->biquads == nullptr || preset->biquad_count == 0)
        return;
    alignas(16) float wet[SYNTH_DSP_BLOCK][4];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int l = 0; l < 4; ++l)
            wet[n][l] = out[l < count ? l : 0][n];
    const int sections = preset->biquad_count < SYNTH_DSP_WIND_BIQUADS ? preset->biquad_count : SYNTH_DSP_WIND_BIQUADS;
    for (int q = 0; q < sections; ++q)
    {
        const synth_dsp_wind_biquad_t& c = preset->biquads[q];
        float a1[4], a2[4];
        for (int l = 0; l < 4; ++l)
        {
            a1[l] = s[l < count ? l : 0]->biquad_state[q][0];
            a2[l] = s[l < count ? l : 0]->biquad_state[q][1];
        }
        V z1 = V::load(a1), z2 = V::load(a2);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const V x = V::load(wet[n]);
            const V yb = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * yb + z2;
            z2 = c.b2 * x - c.a2 * yb;
            yb.store(wet[n]);
        }
        z1.flushed(SYNTH_DSP_FLUSH_LEVEL).store(a1);
        z2.flushed(SYNTH_DSP_FLUSH_LEVEL).store(a2);
        for (int l = 0; l < count; ++l)
        {
            s[l]->biquad_state[q][0] = a1[l];
            s[l]->biquad_state[q][1] = a2[l];
        }
    }
    for (int l = 0; l < count; ++l)
    {
        alignas(16) float voice_wet[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            voice_wet[n] = wet[n][l];
        synth_dsp_smooth_mix(out[l], voice_wet, s[l]->biquad_mix, voices[l]->P[3], SYNTH_DSP_GAIN_SMOOTHING);
    }
}

// A table read at a lane's position (0..count-1 with fraction) by
// interpolation between its point and the next: tables[l] in lane l.
template <class V>
[[gnu::always_inline]] inline V wind_table_read4(const float* const* tables, V position)
{
    const typename V::ints i = position.truncated();
    const V f = position - V::from_ints(i);
    int32_t index[4];
    i.store(index);
    float a[4], b[4];
    for (int l = 0; l < 4; ++l)
    {
        a[l] = tables[l][index[l]];
        b[l] = tables[l][index[l] + 1];
    }
    const V A = V::load(a);
    return A + (V::load(b) - A) * f;
}

// The breath and the mouth pressure of every sample of a breathing block, as
// render_breathing steps them (the pressure source: none of it hears the
// loop), for the four lanes at once (lanes past `count` repeat the
// first voice and keep nothing), into breath[n][lane] and mouth[n][lane].
template <class V>
void breath_pass_lanes(voice_block_t* const* lane, int count, float (*breath)[4], float (*mouth)[4])
{
    using I = typename V::ints;
    auto of = [&](auto get) {
        float a[4];
        for (int l = 0; l < 4; ++l)
            a[l] = get(*lane[l]);
        return V::load(a);
    };
    // The block's constants.
    const V B = of([](const voice_block_t& w) { return w.k.B; });
    const V w_noise1 = of([](const voice_block_t& w) { return w.k.w_noise1; });
    const V w_noise2 = of([](const voice_block_t& w) { return w.k.w_noise2; });
    const V am_frequency = of([](const voice_block_t& w) { return w.k.am_frequency; });
    const V f = of([](const voice_block_t& w) { return w.k.f; });
    const V am_target = of([](const voice_block_t& w) { return w.k.am_target; });
    const V P4 = of([](const voice_block_t& w) { return w.P[4]; });
    const V P10 = of([](const voice_block_t& w) { return w.P[10]; });
    const V bias = of([](const voice_block_t& w) { return w.k.bias; });
    const I noisy = of([](const voice_block_t& w) { return w.k.noisy ? 1.0f : 0.0f; }) > 0.0f;
    const I note_modulated = of([](const voice_block_t& w) { return w.k.note_modulated ? 1.0f : 0.0f; }) > 0.0f;
    const bool any_noisy = wind_any<V>(noisy), any_note_modulated = wind_any<V>(note_modulated);
    // The noise curve of each lane: synth_dsp_curve_blend's tables and weight at P5.
    const float* lower[4];
    const float* upper[4];
    float weights[4];
    for (int l = 0; l < 4; ++l)
    {
        const float amount = lane[l]->P[5];
        lower[l] = synth_dsp_curve_linear;
        upper[l] = synth_dsp_curve_exponential;
        weights[l] = 2.0f * amount - 1.0f;
        if (amount < 0.5f)
        {
            lower[l] = synth_dsp_curve_logarithmic;
            upper[l] = synth_dsp_curve_linear;
            weights[l] = 2.0f * amount;
        }
    }
    const V weight = V::load(weights);
    const float* const sines[4] = {synth_dsp_sine_table, synth_dsp_sine_table, synth_dsp_sine_table,
                                   synth_dsp_sine_table};

    // The state.
    V p = of([](const voice_block_t& w) { return w.L.p; });
    V nlp1 = of([](const voice_block_t& w) { return w.L.nlp1; });
    V nlp2 = of([](const voice_block_t& w) { return w.L.nlp2; });
    V am_phase = of([](const voice_block_t& w) { return w.L.am_phase; });
    V note_phase = of([](const voice_block_t& w) { return w.L.note_phase; });
    V am_depth = of([](const voice_block_t& w) { return w.L.am_depth; });
    const I breath_moving = wind_differ(wind_smooth4(p, B, breath_smoothing), p);
    const I am_moving = wind_moving4(am_depth, am_target);

    alignas(16) float white[SYNTH_DSP_BLOCK][4];
    for (int l = 0; l < 4; ++l)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            white[n][l] = float(lane[l]->noise[n]) * 4.656612873e-10f - 1.0f;

    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        p = select(breath_moving, wind_smooth4(p, B, breath_smoothing), p);
        nlp1 = nlp1 + (V::load(white[n]) - nlp1) * w_noise1;
        nlp2 = nlp2 + (nlp1 - nlp2) * w_noise2;
        am_phase = am_phase + am_frequency;
        am_phase = select(am_phase > 1.0f, am_phase - 1.0f, am_phase);
        am_depth = select(am_moving, wind_smooth4(am_depth, am_target, control_smoothing), am_depth);
        note_phase = note_phase + f;
        note_phase = select(note_phase > 1.0f, note_phase - 1.0f, note_phase);
        p.store(breath[n]);

        // mouth_pressure, lane by lane.
        V noise_factor = V::splat(1.0f);
        if (any_noisy)
        {
            const V b = nlp1 - nlp2;
            const I negative = b < V::zero();
            const V a = select(negative, -b, b);
            const V position = select(a > 1.0f, V::splat(1.0f), a) * 63.0f;
            const V lo = wind_table_read4(lower, position);
            const V hi = wind_table_read4(upper, position);
            const V y = lo + (hi - lo) * weight;
            noise_factor = select(noisy, 1.0f + P4 * select(negative, -y, y), noise_factor);
        }
        V am_factor = V::splat(1.0f);
        const I am_on = wind_differ(am_depth, V::zero());
        if (wind_any<V>(am_on))
            am_factor =
                select(am_on, 1.0f + am_depth * wind_table_read4(sines, am_phase * float(SYNTH_DSP_SINE_POINTS)),
                       am_factor);
        V note_factor = V::splat(1.0f);
        if (any_note_modulated)
            note_factor = select(
                note_modulated, 1.0f + P10 * wind_table_read4(sines, note_phase * float(SYNTH_DSP_SINE_POINTS)),
                note_factor);
        (note_factor * am_factor * p * noise_factor + bias).store(mouth[n]);
    }

    float ps[4], n1[4], n2[4], am[4], notes[4], depths[4];
    p.store(ps);
    nlp1.store(n1);
    nlp2.store(n2);
    am_phase.store(am);
    note_phase.store(notes);
    am_depth.store(depths);
    for (int l = 0; l < count; ++l)
    {
        loop_t& L = lane[l]->L;
        L.p = ps[l];
        L.nlp1 = n1[l];
        L.nlp2 = n2[l];
        L.am_phase = am[l];
        L.note_phase = notes[l];
        L.am_depth = depths[l];
    }
}

// render_breathing for 2..4 voices of one preset at once.
template <class V>
void render_breathing_lanes(voice_block_t* const* voices, int count, float* const* out)
{
    using I = typename V::ints;
    // Lanes past `count` repeat the first voice; nothing of theirs is kept.
    voice_block_t* lane[4];
    for (int l = 0; l < 4; ++l)
        lane[l] = voices[l < count ? l : 0];
    const block_t& k0 = lane[0]->k; // what the preset fixes is the same in every lane
    auto of = [&](auto get) {
        float a[4];
        for (int l = 0; l < 4; ++l)
            a[l] = get(*lane[l]);
        return V::load(a);
    };

    alignas(16) float breath[SYNTH_DSP_BLOCK][4], mouth[SYNTH_DSP_BLOCK][4];
    breath_pass_lanes<V>(lane, count, breath, mouth);

    // The block's constants.
    const V loss_target = of([](const voice_block_t& w) { return w.k.loss_target; });
    const V P16 = of([](const voice_block_t& w) { return w.P[16]; });
    const V P25 = of([](const voice_block_t& w) { return w.P[25]; });
    const V P27 = of([](const voice_block_t& w) { return w.P[27]; });
    const V P44 = of([](const voice_block_t& w) { return w.P[44]; });
    const V g13 = of([](const voice_block_t& w) { return w.k.g13; });
    const V g14 = of([](const voice_block_t& w) { return w.k.g14; });
    const V bypass_target = of([](const voice_block_t& w) { return w.k.bypass_target; });
    const V flow_target = of([](const voice_block_t& w) { return w.k.flow_target; });
    const V valve_offset = of([](const voice_block_t& w) { return w.k.valve_offset; });
    const V valve_slope = of([](const voice_block_t& w) { return w.k.valve_slope; });
    const V valve_slope1 = of([](const voice_block_t& w) { return w.k.valve_slope1; });
    const V drive_pre = of([](const voice_block_t& w) { return w.k.drive_pre; });
    const V drive_post = of([](const voice_block_t& w) { return w.k.drive_post; });
    const V w_rad1 = of([](const voice_block_t& w) { return w.k.w_rad1; });
    const V w_rad2 = of([](const voice_block_t& w) { return w.k.w_rad2; });
    const V w_tap = of([](const voice_block_t& w) { return w.k.w_tap; });
    const V k_target = of([](const voice_block_t& w) { return w.k.k_target; });
    const V N = of([](const voice_block_t& w) { return w.k.N; });
    const V line1_target = of([](const voice_block_t& w) { return w.k.line1_target; });
    const V previous_length = of([](const voice_block_t& w) { return w.k.previous_length; });
    const V crossfade_step = of([](const voice_block_t& w) { return w.k.crossfade_step; });
    const V mix_target = of([](const voice_block_t& w) { return w.k.mix_target; });
    const V dry_target = of([](const voice_block_t& w) { return w.k.dry_target; });
    const V lp_target = of([](const voice_block_t& w) { return w.k.lp_target; });
    const V hp_target = of([](const voice_block_t& w) { return w.k.hp_target; });
    const V bp_target = of([](const voice_block_t& w) { return w.k.bp_target; });
    const V slots[2] = {of([](const voice_block_t& w) { return w.k.slots[0]; }),
                        of([](const voice_block_t& w) { return w.k.slots[1]; })};
    const I toggle = of([](const voice_block_t& w) { return w.k.toggle != 0 ? 1.0f : 0.0f; }) > 0.0f;

    // The loop's state.
    V loss_cutoff = of([](const voice_block_t& w) { return w.L.loss_cutoff; });
    V loss_cached = of([](const voice_block_t& w) { return w.L.loss_cached; });
    V loss_a = of([](const voice_block_t& w) { return w.L.loss_a; });
    V loss_state = of([](const voice_block_t& w) { return w.L.loss_state; });
    V dc1 = of([](const voice_block_t& w) { return w.L.dc1; });
    V previous_y = of([](const voice_block_t& w) { return w.L.previous_y; });
    V d1 = of([](const voice_block_t& w) { return w.L.d1; });
    V d2 = of([](const voice_block_t& w) { return w.L.d2; });
    V bypass = of([](const voice_block_t& w) { return w.L.bypass; });
    V flow = of([](const voice_block_t& w) { return w.L.flow; });
    V rlp1 = of([](const voice_block_t& w) { return w.L.rlp1; });
    V rlp2 = of([](const voice_block_t& w) { return w.L.rlp2; });
    V kc = of([](const voice_block_t& w) { return w.L.kc; });
    V k_cached = of([](const voice_block_t& w) { return w.L.k_cached; });
    V jK = of([](const voice_block_t& w) { return w.L.jK; });
    V jH = of([](const voice_block_t& w) { return w.L.jH; });
    V jstate = of([](const voice_block_t& w) { return w.L.jstate; });
    V tlp = of([](const voice_block_t& w) { return w.L.tlp; });
    V mod_depth = of([](const voice_block_t& w) { return w.L.mod_depth; });
    V dc2 = of([](const voice_block_t& w) { return w.L.dc2; });
    V previous_product = of([](const voice_block_t& w) { return w.L.previous_product; });
    V length_target = of([](const voice_block_t& w) { return w.L.length_target; });
    V share1 = of([](const voice_block_t& w) { return w.L.share1; });
    V share2 = of([](const voice_block_t& w) { return w.L.share2; });
    V crossfade = of([](const voice_block_t& w) { return w.L.crossfade; });
    I crossfading = of([](const voice_block_t& w) { return w.L.crossfading ? 1.0f : 0.0f; }) > 0.0f;
    V mix = of([](const voice_block_t& w) { return w.L.mix; });
    V damping = of([](const voice_block_t& w) { return w.L.damping; });
    V dry = of([](const voice_block_t& w) { return w.L.dry; });
    V lpg = of([](const voice_block_t& w) { return w.L.lpg; });
    V hpg = of([](const voice_block_t& w) { return w.L.hpg; });
    V bpg = of([](const voice_block_t& w) { return w.L.bpg; });
    wind_body4_t<V> body[2];
    for (int b2 = 0; b2 < 2; ++b2)
    {
        wind_body4_t<V>& f = body[b2];
        f.s1 = of([b2](const voice_block_t& w) { return w.L.body[b2].s1; });
        f.s2 = of([b2](const voice_block_t& w) { return w.L.body[b2].s2; });
        f.g = of([b2](const voice_block_t& w) { return w.L.body[b2].g; });
        f.h = of([b2](const voice_block_t& w) { return w.L.body[b2].h; });
        f.g_plus_2r = of([b2](const voice_block_t& w) { return w.L.body[b2].g_plus_2r; });
        f.two_r = of([b2](const voice_block_t& w) { return w.L.body[b2].two_r; });
        f.frequency = of([b2](const voice_block_t& w) { return w.L.body[b2].frequency; });
        f.cached_frequency = of([b2](const voice_block_t& w) { return w.L.body[b2].cached_frequency; });
    }
    float* line1[4];
    float* line2[4];
    uint32_t W[4];
    for (int l = 0; l < 4; ++l)
    {
        line1[l] = lane[l]->L.line1;
        line2[l] = lane[l]->L.line2;
        W[l] = lane[l]->L.W;
    }
    I written = I::splat(0);
    // The write positions as floats (whole numbers: exact).
    V write = V::set(float(W[0]), float(W[1]), float(W[2]), float(W[3]));

    // Which controls move this block, as render_breathing judges it.
    const I loss_moving = wind_moving4(loss_cutoff, loss_target);
    const I bypass_moving = wind_moving4(bypass, bypass_target), flow_moving = wind_moving4(flow, flow_target);
    const I k_moving = wind_moving4(kc, k_target), depth_moving = wind_moving4(mod_depth, P25);
    const I length_moving = wind_moving4(length_target, N), share2_moving = wind_moving4(share2, P27);
    const I share1_moving = wind_moving4(share1, line1_target), mix_moving = wind_moving4(mix, mix_target);

    const bool mode1 = k0.mode1, hermite = k0.hermite, body_enabled = k0.body_enabled;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V p = V::load(breath[n]);
        const V cm = V::load(mouth[n]);

        // The loss filter.
        wind_follow4(loss_cutoff, loss_target, loss_moving);
        const I recompute = wind_differ(loss_cutoff, loss_cached);
        if (wind_any<V>(recompute))
        {
            const V t = wind_tan4(synth_dsp_clamp4(loss_cutoff, 1.0f / 2400.0f, 1.0f / 3.0f) * pi);
            loss_a = select(recompute, (t - 1.0f) / (t + 1.0f), loss_a);
            loss_cached = select(recompute, loss_cutoff, loss_cached);
        }
        const V v = d1 - loss_a * loss_state;
        const V allpass = loss_state + loss_a * v;
        loss_state = v;
        const V y = d1 + ((allpass + d1) * 0.5f - d1) * P16;
        dc1 = dc1_pole * dc1 + (y - previous_y);
        previous_y = y;
        const V r1 = dc1 * g13;
        const V r2 = d2 * g14;
        const V delta = cm - (r1 + r2);

        // The valve.
        wind_follow4(bypass, bypass_target, bypass_moving);
        wind_follow4(flow, flow_target, flow_moving);
        V g;
        if (mode1)
        {
            const V base = (delta + valve_offset) * valve_slope1 + 0.75f;
            const V b2 = base * base;
            g = synth_dsp_clamp4(1.0f / (b2 * b2), 0.01f, 0.98f);
        }
        else
        {
            const V ev = synth_dsp_clamp4(delta * valve_slope + valve_offset, -1.0f, 1.0f);
            g = (synth_dsp_soft_clip4_inside(2.0f * ev + 0.5f) + ev) * 0.5f;
        }
        const V u = select(p > 0.0f, flow * g * delta + bypass * cm, V::zero());

        // Radiation and the junction.
        const V xd = synth_dsp_soft_clip4(u * drive_pre);
        rlp1 = rlp1 + (xd * drive_post - rlp1) * w_rad1;
        rlp2 = rlp2 + (rlp1 - rlp2) * w_rad2;
        const V radiated = rlp1 - rlp2;
        wind_follow4(kc, k_target, k_moving);
        const V kj = synth_dsp_clamp4(kc, -0.999f, 0.999f);
        const I rekey = wind_differ(kj, k_cached);
        if (wind_any<V>(rekey))
        {
            float kjs[4], ks[4], hs[4];
            kj.store(kjs);
            jK.store(ks);
            jH.store(hs);
            int32_t m[4];
            rekey.store(m);
            for (int l = 0; l < 4; ++l)
                if (m[l] != 0)
                {
                    ks[l] = synth_dsp_wind_sqrt((1.0f + kjs[l]) / (1.0f - kjs[l]));
                    hs[l] = synth_dsp_wind_sqrt((1.0f - kjs[l]) / (1.0f + kjs[l]));
                }
            jK = V::load(ks);
            jH = V::load(hs);
            k_cached = select(rekey, kj, k_cached);
        }
        const V xj = jH * (radiated + (mode1 ? r2 : -r1));
        const V yj = (xj - jstate) * kj;
        const V j = (yj + jstate) * jK;
        jstate = xj + yj;
        const V c = mode1 ? r1 + radiated : r1;

        // Length modulation.
        const signals_t<V> sig = {delta, radiated, u, j, d1, r1, c, d2};
        wind_follow4(mod_depth, P25, depth_moving);
        tlp = tlp + (sig.modulation_source(k0.tap_m) - tlp) * w_tap;
        const V product = tlp * mod_depth;
        dc2 = dc2_pole * dc2 + (product - previous_product);
        previous_product = product;
        const V M = select(1.0f + dc2 > 0.001f, 1.0f + dc2, V::splat(0.001f));

        // The line reads, crossfaded in the lanes of a note change.
        wind_follow4(length_target, N, length_moving);
        wind_follow4(share2, P27, share2_moving);
        wind_follow4(share1, line1_target, share1_moving);
        const V LM = length_target * M;
        V n1 = wind_line_read4(line1, write, LM * share1, hermite);
        V n2 = wind_line_read4(line2, write, LM * share2, hermite);
        V w_new = V::splat(1.0f);
        if (wind_any<V>(crossfading))
        {
            const V q = crossfade;
            const V q1 = 1.0f - q;
            const V wn = q + 0.25f * (q * q - q);
            const V wo = q1 + 0.25f * (q1 * q1 - q1);
            const V LpM = previous_length * M;
            n1 = select(crossfading, wo * wind_line_read4(line1, write, LpM * share1, hermite) + wn * n1, n1);
            n2 = select(crossfading, wo * wind_line_read4(line2, write, LpM * share2, hermite) + wn * n2, n2);
            w_new = select(crossfading, wn, w_new);
            crossfade = select(crossfading, q + crossfade_step, crossfade);
            crossfading = crossfading & (crossfade < V::splat(1.0f));
        }
        d1 = n1;
        d2 = n2;

        // The line writes.
        const V jw = j.flushed(SYNTH_DSP_FLUSH_LEVEL), cw = c.flushed(SYNTH_DSP_FLUSH_LEVEL);
        written = written | jw.bits() | cw.bits();
        float js[4], cs[4];
        jw.store(js);
        cw.store(cs);
        for (int l = 0; l < count; ++l)
        {
            line1[l][W[l]] = js[l];
            line2[l][W[l]] = cs[l];
            W[l] = (W[l] + 1u) & line_mask;
        }
        write = write + 1.0f;
        write = select(write < V::splat(line_size), write, write - line_size);

        // The output taps and the body filters.
        const signals_t<V> now = {delta, radiated, u, j, d1, r1, c, d2};
        wind_follow4(mix, mix_target, mix_moving);
        const V oa = k0.tap_a != 0 ? now.tap(k0.tap_a) : r1 + r2;
        const V ob = k0.tap_b != 0 ? now.tap(k0.tap_b) : r1 + r2;
        V sample = 0.5f * (oa + mix * (oa + ob));
        if (body_enabled)
        {
            damping = wind_smooth4(damping, P44, control_smoothing);
            dry = wind_smooth4(dry, dry_target, control_smoothing);
            lpg = wind_smooth4(lpg, lp_target, control_smoothing);
            hpg = wind_smooth4(hpg, hp_target, control_smoothing);
            bpg = wind_smooth4(bpg, bp_target, control_smoothing);
            sample = wind_body_mix4(body, slots, toggle, w_new, sample, damping, dry, lpg, hpg, bpg);
        }
        float samples[4];
        sample.store(samples);
        for (int l = 0; l < count; ++l)
            out[l][n] = samples[l];
    }

    // The state back into each voice's loop.
    auto back = [count](V x, auto put) {
        float a[4];
        x.store(a);
        for (int l = 0; l < count; ++l)
            put(l, a[l]);
    };
    int32_t written_bits[4], crossfading_lanes[4];
    written.store(written_bits);
    crossfading.store(crossfading_lanes);
    for (int l = 0; l < count; ++l)
    {
        loop_t& L = lane[l]->L;
        L.written |= uint32_t(written_bits[l]);
        L.crossfading = crossfading_lanes[l] != 0;
        L.W = W[l];
    }
#define WIND_LANE_BACK(value, field) back(value, [&](int l, float x) { lane[l]->L.field = x; })
    WIND_LANE_BACK(loss_cutoff, loss_cutoff);
    WIND_LANE_BACK(loss_cached, loss_cached);
    WIND_LANE_BACK(loss_a, loss_a);
    WIND_LANE_BACK(loss_state, loss_state);
    WIND_LANE_BACK(dc1, dc1);
    WIND_LANE_BACK(previous_y, previous_y);
    WIND_LANE_BACK(d1, d1);
    WIND_LANE_BACK(d2, d2);
    WIND_LANE_BACK(bypass, bypass);
    WIND_LANE_BACK(flow, flow);
    WIND_LANE_BACK(rlp1, rlp1);
    WIND_LANE_BACK(rlp2, rlp2);
    WIND_LANE_BACK(kc, kc);
    WIND_LANE_BACK(k_cached, k_cached);
    WIND_LANE_BACK(jK, jK);
    WIND_LANE_BACK(jH, jH);
    WIND_LANE_BACK(jstate, jstate);
    WIND_LANE_BACK(tlp, tlp);
    WIND_LANE_BACK(mod_depth, mod_depth);
    WIND_LANE_BACK(dc2, dc2);
    WIND_LANE_BACK(previous_product, previous_product);
    WIND_LANE_BACK(length_target, length_target);
    WIND_LANE_BACK(share1, share1);
    WIND_LANE_BACK(share2, share2);
    WIND_LANE_BACK(crossfade, crossfade);
    WIND_LANE_BACK(mix, mix);
    WIND_LANE_BACK(damping, damping);
    WIND_LANE_BACK(dry, dry);
    WIND_LANE_BACK(lpg, lpg);
    WIND_LANE_BACK(hpg, hpg);
    WIND_LANE_BACK(bpg, bpg);
    for (int b2 = 0; b2 < 2; ++b2)
    {
        const wind_body4_t<V>& f = body[b2];
        WIND_LANE_BACK(f.s1, body[b2].s1);
        WIND_LANE_BACK(f.s2, body[b2].s2);
        WIND_LANE_BACK(f.g, body[b2].g);
        WIND_LANE_BACK(f.h, body[b2].h);
        WIND_LANE_BACK(f.g_plus_2r, body[b2].g_plus_2r);
        WIND_LANE_BACK(f.two_r, body[b2].two_r);
        WIND_LANE_BACK(f.frequency, body[b2].frequency);
        WIND_LANE_BACK(f.cached_frequency, body[b2].cached_frequency);
    }
#undef WIND_LANE_BACK
}

} // namespace

template <class V>
void synth_dsp_wind_voice_render_lanes(synth_dsp_wind_voice_t* const* states, const synth_dsp_wind_preset_t* preset,
                                       const synth_dsp_wind_input_t* const* inputs, const float* const* controls,
                                       float* const* outputs, const uint32_t* const* noise, int count)
{
    voice_block_t blocks[SYNTH_DSP_WIND_LANES];
    voice_block_t* breathing[SYNTH_DSP_WIND_LANES];
    float* breathing_out[SYNTH_DSP_WIND_LANES];
    int breathing_count = 0;
    for (int k = 0; k < count; ++k)
        block_setup(states[k], preset, inputs[k], controls[k], noise != nullptr ? noise[k] : nullptr, blocks[k]);
    for (int k = 0; k < count; ++k)
    {
        voice_block_t& w = blocks[k];
        if (w.quiet)
            render_at_rest(w.L, w.k, w.noise, outputs[k]);
        else
        {
            breathing[breathing_count] = &w;
            breathing_out[breathing_count++] = outputs[k];
        }
    }
    if (breathing_count < 2)
    {
        if (breathing_count == 1)
            render_breathing(breathing[0]->L, breathing[0]->k, breathing[0]->P, breathing[0]->noise,
                             breathing_out[0]);
        for (int k = 0; k < count; ++k)
            block_finish(states[k], preset, blocks[k], outputs[k]);
        return;
    }
    render_breathing_lanes<V>(breathing, breathing_count, breathing_out);

    // The tails: the biquads of the breathing voices side by side too.
    synth_dsp_wind_voice_t* breathing_states[SYNTH_DSP_WIND_LANES];
    breathing_count = 0;
    for (int k = 0; k < count; ++k)
    {
        store_loop(states[k], blocks[k].L, blocks[k].k);
        if (blocks[k].quiet)
            biquad_cascade(states[k], preset, blocks[k].P, true, outputs[k]);
        else
            breathing_states[breathing_count++] = states[k];
    }
    biquad_cascade_lanes<V>(breathing_states, preset, breathing, breathing_out, breathing_count);
    for (int k = 0; k < count; ++k)
        block_outputs(states[k], preset, blocks[k], outputs[k]);
}

template void synth_dsp_wind_voice_render_lanes<synth_dsp_f4_scalar>(
    synth_dsp_wind_voice_t* const*, const synth_dsp_wind_preset_t*, const synth_dsp_wind_input_t* const*,
    const float* const*, float* const*, const uint32_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_wind_voice_render_lanes<synth_dsp_f4>(synth_dsp_wind_voice_t* const*,
                                                              const synth_dsp_wind_preset_t*,
                                                              const synth_dsp_wind_input_t* const*,
                                                              const float* const*, float* const*,
                                                              const uint32_t* const*, int);
#endif
