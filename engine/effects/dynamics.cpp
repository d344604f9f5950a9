#include "engine/effects/dynamics.h"

#include "engine/dsp/smoothing.h"
#include "engine/effects/dynamics_tables.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

constexpr float block_smoothing = 0.8709245f;  // per-block smoothing of the controls
constexpr float gate_envelope_pole = 0.9857073f;
constexpr float follower_pole = 0.99928045f;   // booster's square followers
constexpr float follower_gain = 0.0007195473f;
constexpr float booster_attack_scale = -2.1634163e-5f;
constexpr float booster_release_scale = -2.1634164e-6f;

// One step of a per-block smoother. Within a millionth of its target the
// state lands on the target exactly: a float one-pole would otherwise stall
// one unit short of it, and the end positions of the tables (ratio inf:1 at
// 127) would never be reached.
inline float smooth_block(float state, float target)
{
    const float s = (state - target) * block_smoothing + target;
    return std::fabs(s - target) < 1e-6f ? target : s;
}

// Lookahead index of a list byte read raw: 0 none; any value beyond the
// last option reads as the last one (a non-zero byte always delays).
int lookahead_index(uint8_t byte)
{
    return byte < SYNTH_DSP_LOOKAHEAD_OPTIONS ? int(byte) : SYNTH_DSP_LOOKAHEAD_OPTIONS - 1;
}

// Writes x at the write position, advances it, and returns the sample
// written `delay` - 1 samples earlier.
inline float ring_step(float* ring, uint32_t length, uint32_t& position, float x, uint32_t delay)
{
    ring[position] = x;
    position = position + 1 < length ? position + 1 : 0;
    uint32_t read = position + length - delay;
    if (read >= length)
        read -= length;
    return ring[read];
}

float* attach_ring(void* work)
{
    float* ring = static_cast<float*>(work);
    if (ring != nullptr)
        std::memset(ring, 0, SYNTH_DSP_LOOKAHEAD_RING_SIZE);
    return ring;
}

// Position 3 x u(v) of a time control in its coefficient table.
inline float time_position(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return 3.0f * synth_dsp_param_unit(byte, slots);
}

} // namespace

float synth_dsp_level_db(float magnitude)
{
    const float x = magnitude > 0.001f ? magnitude : 0.001f;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float e = float((bits >> 23) & 0xFFu);
    const float mu = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return 6.0206f * (e - 128.0f - 0.6748776f + mu * (2.0246658f - 0.34484842f * mu));
}

float synth_dsp_db_to_gain(float db)
{
    if (!(db > -60.0f))
        return 0.0f;
    return synth_dsp_fast_exp2(0.1660964f * db);
}

void synth_dsp_gain_computer(synth_dsp_gain_computer_t* s, const float* audio, const float* detector, float* delayed,
                             float* output, int lookahead, float t, float r, float k, float m, float attack,
                             float release)
{
    const float rho = synth_dsp_dynamics_table_read(synth_dsp_ratio_table, SYNTH_DSP_RATIO_TABLE_SIZE, 4.0f * r);
    const float slope = rho == SYNTH_DSP_RATIO_INFINITE ? 0.0f : 1.0f / rho;
    const float depth = 60.0f * (1.0f - t) * (1.0f - t);
    const float threshold = -depth;
    const float knee = 18.0f * k * k;
    const float half_knee = 0.5f * knee;
    const float inverse_twice_knee = knee == 0.0f ? 0.5f : 0.027777778f / (k * k);
    const float makeup = m * depth * (1.0f - slope);

    uint32_t delay = 0;
    if (lookahead > 0 && s->ring != nullptr && delayed != nullptr)
        delay = synth_dsp_compressor_lookahead_table[lookahead < SYNTH_DSP_LOOKAHEAD_OPTIONS
                                                         ? lookahead
                                                         : SYNTH_DSP_LOOKAHEAD_OPTIONS - 1];
    if (delay > s->ring_length)
        delay = 0;
    if (s->ring_length != 0 && s->write_position >= s->ring_length)
        s->write_position = 0;

    // Three passes, so that only the reduction's one-pole waits on the sample
    // before: the static curve of every sample (level in dB, knee, target),
    // the one-pole over the targets, then the gains back from dB with the
    // soft clip. The first and last passes have no dependence from sample to
    // sample. `output` may be `audio` or `detector`: every detector sample is
    // read before the first output is written, and each audio sample before
    // its own output.
    alignas(16) float reductions[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float e = synth_dsp_level_db(std::fabs(detector[n]));
        const float v = e - threshold;
        float y;
        if (2.0f * v <= -knee)
            y = e;
        else if (2.0f * v > knee)
            y = threshold + v * slope;
        else
        {
            const float a = v + half_knee;
            y = e + (slope - 1.0f) * a * a * inverse_twice_knee;
        }
        reductions[n] = e - y; // the target
    }

    float reduction = s->reduction;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float target = reductions[n];
        const float c = target < reduction ? release : attack;
        reduction = synth_dsp_flush(target + (reduction - target) * c);
        reductions[n] = reduction;
    }
    s->reduction = reduction;

    if (delay != 0)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            delayed[n] = ring_step(s->ring, s->ring_length, s->write_position, audio[n], delay);
        audio = delayed;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        output[n] = synth_dsp_soft_clip(synth_dsp_db_to_gain(makeup - reductions[n]) * audio[n]);
}

// ---- compressor --------------------------------------------------------------------------------

void synth_dsp_fx_compressor::init(void* work)
{
    computer.ring = attach_ring(work);
    computer.ring_length = computer.ring != nullptr ? SYNTH_DSP_LOOKAHEAD_RING_FLOATS : 0;
    computer.write_position = 0;
}

void synth_dsp_fx_compressor::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    const float* other = p[1] == 0 ? ctx->aux_bus : ctx->main_bus;

    makeup = smooth_block(makeup, synth_dsp_param_unit(p[9], slots));
    threshold = smooth_block(threshold, synth_dsp_param_unit(p[4], slots));
    ratio = smooth_block(ratio, synth_dsp_param_unit(p[5], slots));

    const float attack_value = synth_dsp_param_value(p[6], slots);
    const float attack =
        attack_value > 0.0f
            ? synth_dsp_dynamics_table_read(synth_dsp_compressor_attack_table,
                                            SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[6], slots))
            : 0.0f;
    const float release = synth_dsp_dynamics_table_read(
        synth_dsp_compressor_release_table, SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[7], slots));
    const float knee = synth_dsp_param_unit(p[8], slots);
    const float* detector = p[3] != 0 ? other : bus;

    float* wet = ctx->work[0];
    synth_dsp_gain_computer(&computer, bus, detector, ctx->work[1], wet, lookahead_index(p[10]), threshold, ratio, knee,
                            makeup, attack, release);
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// ---- noise gate --------------------------------------------------------------------------------

void synth_dsp_fx_noise_gate::init(void* work)
{
    ring = attach_ring(work);
    ring_length = ring != nullptr ? SYNTH_DSP_LOOKAHEAD_RING_FLOATS : 0;
    write_position = 0;
}

void synth_dsp_fx_noise_gate::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    const float* other = p[1] == 0 ? ctx->aux_bus : ctx->main_bus;
    const float* detector = p[3] != 0 ? other : bus;
    const bool inverted = p[10] != 0;

    threshold = smooth_block(threshold, synth_dsp_param_unit(p[4], slots));
    hysteresis = smooth_block(hysteresis, synth_dsp_param_unit(p[8], slots));
    attenuation = smooth_block(attenuation, synth_dsp_param_unit(p[9], slots));

    const float open_level = -60.0f * (1.0f - threshold) * (1.0f - threshold);
    const float margin = 24.0f * hysteresis * hysteresis;
    const float depth = 60.0f * (1.0f - attenuation) * (1.0f - attenuation);
    const float hold_seconds = synth_dsp_dynamics_table_read(synth_dsp_gate_hold_table, SYNTH_DSP_GATE_HOLD_TABLE_SIZE,
                                                             time_position(p[6], slots));
    const int32_t hold_count = int32_t(hold_seconds * 48000.0f);
    const float attack = synth_dsp_dynamics_table_read(
        synth_dsp_gate_attack_table, SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[5], slots));
    const float release = synth_dsp_dynamics_table_read(
        synth_dsp_gate_release_table, SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[7], slots));

    uint32_t delay = 0;
    if (ring != nullptr && p[11] != 0)
        delay = synth_dsp_gate_lookahead_table[lookahead_index(p[11])];
    if (write_position >= ring_length)
        write_position = 0;

    float* wet = ctx->work[0];
    float* delayed = ctx->work[1];
    const float close_below = open_level - margin; // normal mode
    const float close_above = open_level + margin; // inverted mode

    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = bus[n];
        const float d = std::fabs(detector[n]);
        envelope = synth_dsp_flush((envelope - d) * gate_envelope_pole + d);
        const float level = synth_dsp_level_db(envelope);

        const bool wants_close = inverted ? level > close_above : level < close_below;
        if (open)
        {
            if (hold > 0)
                --hold;
            else if (wants_close)
                open = 0;
        }
        else if (inverted ? level <= open_level : level >= open_level)
        {
            open = 1;
            hold = hold_count;
            if (hold != 0)
                --hold;
            else if (wants_close)
                open = 0;
        }

        const float target = open ? 1.0f : 0.0f;
        gain = synth_dsp_flush((gain - target) * (open ? attack : release) + target);

        float sample = x;
        if (delay != 0)
        {
            sample = ring_step(ring, ring_length, write_position, x, delay);
            delayed[n] = sample;
        }
        wet[n] = sample * synth_dsp_db_to_gain(depth * (gain - 1.0f));
    }

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// ---- booster -----------------------------------------------------------------------------------

void synth_dsp_fx_booster::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;

    boost = smooth_block(boost, synth_dsp_param_bipolar(p[3], slots));
    sensitivity = smooth_block(sensitivity, synth_dsp_param_unit(p[2], slots));

    // Crest factor of the block: the sum of peak-square over mean-square.
    float crest_sum = 0.0f;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x2 = bus[n] * bus[n];
        const float peak = peak_square * follower_pole + follower_gain * x2;
        peak_square = synth_dsp_flush(peak > x2 ? peak : x2);
        mean_square = synth_dsp_flush(mean_square * follower_pole + follower_gain * x2);
        if (mean_square != 0.0f)
        {
            const float ratio = peak_square / mean_square;
            crest_sum += ratio > 0.0f ? ratio : 0.0f;
        }
    }
    attack = synth_dsp_fast_exp2(booster_attack_scale * crest_sum);
    release = synth_dsp_fast_exp2(booster_release_scale * crest_sum);

    const float amount = boost;
    synth_dsp_gain_computer(&computer, bus, bus, nullptr, bus, 0, 1.0f - sensitivity, std::fabs(amount), 0.0f,
                            amount > 0.0f ? amount : 0.0f, attack, release);
}
