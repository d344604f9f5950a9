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

// The signals of one sample a tap can take, by tap code 1..8.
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
        default: return line2;
        }
    }

    // What the length modulation follows: a tap, or the soft-clipped size of
    // the pressure difference.
    float modulation_source(uint8_t code) const
    {
        return code >= 1 && code <= 8 ? tap(code) : synth_dsp_soft_clip(std::fabs(2.5f * delta));
    }
};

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

// The valve's flow at pressure difference `delta` and mouth pressure `cm`
// (none without breath).
inline float valve(const loop_t& L, const block_t& k, float delta, float cm)
{
    if (!(L.p > 0.0f))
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
void render_breathing(loop_t& L, const block_t& k, const float* P, const uint32_t* noise, float* out)
{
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
        const float u = valve(L, k, delta, cm);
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

void synth_dsp_wind_voice_render(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset,
                                 const synth_dsp_wind_input_t* in, const float* controls, float* out)
{
    if (s == nullptr)
    {
        std::memset(out, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    block_t k;
    k.level = in->level;
    k.pitch = in->pitch;
    k.note_on = gate_step(s, k.level, k.pitch);

    // The block's parameters: preset, key map, routes, clamped.
    float P[SYNTH_DSP_WIND_PARAMS];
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

    uint32_t noise[SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(noise, SYNTH_DSP_BLOCK);

    loop_t L = load_loop(s);
    const bool quiet = at_rest_block(s, L, k, P);
    if (quiet)
        render_at_rest(L, k, noise, out);
    else
        render_breathing(L, k, P, noise, out);
    store_loop(s, L, k);

    biquad_cascade(s, preset, P, quiet, out);
    output_gain(s, P, k, out);
    edges(s, preset, P, k, out);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_flush(out[n]);
}
