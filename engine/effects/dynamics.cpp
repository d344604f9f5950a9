#include "engine/effects/dynamics.h"

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes_avx2.h"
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

namespace
{

// The gain computer's static curve and makeup for one block's controls.
struct gain_curve_t
{
    float slope, threshold, knee, half_knee, inverse_twice_knee, makeup;
};

gain_curve_t gain_curve(float t, float r, float k, float m)
{
    const float rho = synth_dsp_dynamics_table_read(synth_dsp_ratio_table, SYNTH_DSP_RATIO_TABLE_SIZE, 4.0f * r);
    gain_curve_t c;
    c.slope = rho == SYNTH_DSP_RATIO_INFINITE ? 0.0f : 1.0f / rho;
    const float depth = 60.0f * (1.0f - t) * (1.0f - t);
    c.threshold = -depth;
    c.knee = 18.0f * k * k;
    c.half_knee = 0.5f * c.knee;
    c.inverse_twice_knee = c.knee == 0.0f ? 0.5f : 0.027777778f / (k * k);
    c.makeup = m * depth * (1.0f - c.slope);
    return c;
}

// The block runs in three passes, so that only the reduction's one-pole waits
// on the sample before: the static curve of every sample (level in dB, knee,
// target), the one-pole over the targets, then the gains back from dB with
// the soft clip. The first and last passes have no dependence from sample to
// sample.

// The curve of one gain computer in each lane.
template <class V>
struct gain_curve_lanes_t
{
    V slope, threshold, knee, half_knee, inverse_twice_knee, makeup;
};

// Pass 1, four samples: the target reductions of detector samples, for one
// curve (gain_curve_t) or one in each lane (gain_curve_lanes_t): the same
// operations lane by lane. `Knee` false is for a curve known to have no knee
// (W = 0): both of the knee's bounds are then 2v = 0 (2v > -0 is 2v > 0) and
// its curve is never taken, and 2v > 0 is v > 0 (v is finite), so the line or
// e alone gives the same bits with fewer operations.
template <bool Knee = true, class V, class C>
V target_of(const C& c, V detected)
{
    const V e = synth_dsp_level_db4(detected.abs());
    const V v = e - c.threshold;
    const V above = c.threshold + v * c.slope;
    if constexpr (!Knee)
        return e - select(v > V::zero(), above, e);
    else
    {
        const V twice = 2.0f * v;
        const V a = v + c.half_knee;
        const V in_knee = e + (c.slope - 1.0f) * a * a * c.inverse_twice_knee;
        // e below the knee (2v <= -W), the ratio's line above it (2v > W), the knee's curve between.
        const V y = select(twice > -c.knee, select(twice > c.knee, above, in_knee), e);
        return e - y;
    }
}

// Pass 1: the target reduction of every detector sample.
template <bool Knee = true, synth_dsp_lanes V = synth_dsp_f4>
void gain_targets(const gain_curve_t& c, const float* detector, float* targets)
{
    if (synth_dsp_block_is_zero(detector))
    {
        // A silent detector has one level all block.
        const V target = target_of<Knee>(c, V::zero());
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
            target.store(targets + n);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
            target_of<Knee>(c, V::load(detector + n)).store(targets + n);
    }
}

// The target reduction of a silent detector.
float silent_target(const gain_curve_t& c)
{
    alignas(16) float t[4];
    target_of(c, synth_dsp_f4::zero()).store(t);
    return t[0];
}

// Pass 2, one sample: the reduction follows its target, with the release
// coefficient while the target is below it. For one computer (float) or one
// in each lane.
inline float reduction_step(float target, float reduction, float attack, float release)
{
    const float c = target < reduction ? release : attack;
    return synth_dsp_flush(target + (reduction - target) * c);
}

template <synth_dsp_lanes V>
inline V reduction_step(V target, V reduction, V attack, V release)
{
    const V c = select(target < reduction, release, attack);
    return (target + (reduction - target) * c).flushed(SYNTH_DSP_FLUSH_LEVEL);
}

// Pass 3: output = S(gain of (makeup - reduction) x audio), V::width
// samples at a time. `output` may be `audio`.
template <synth_dsp_lanes V = synth_dsp_f4>
void gain_apply(const gain_curve_t& c, const float* reductions, const float* audio, float* output)
{
    if (synth_dsp_block_is_zero(audio))
    {
        // A finite gain times a zero is that zero, with its sign, and the
        // soft clip keeps it: silence passes through unchanged.
        if (output != audio)
            std::memcpy(output, audio, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    // The gained samples first, then S of each: where every one lies below
    // SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW in magnitude (as nearly always)
    // neither clamp of S acts and the bare quotient gives its bits; a NaN
    // fails the test.
    typename V::ints inside = V::ints::splat(-1);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const V gain = synth_dsp_db_to_gain4(c.makeup - V::load(reductions + n));
        const V y = gain * V::load(audio + n);
        y.store(output + n);
        inside = inside & synth_dsp_soft_clip4_is_inside(y);
    }
    if (synth_dsp_all_lanes(inside)) [[likely]]
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
            synth_dsp_soft_clip4_inside(V::load(output + n)).store(output + n);
    else
        synth_dsp_soft_clip_block(output);
}

} // namespace

namespace
{

// The gain computer's block on both sides of its one-pole: the curve of the
// block's controls and the lookahead delay.
struct gain_block_t
{
    gain_curve_t curve;
    uint32_t delay;
};

// Before the one-pole: the block's curve and delay, and the target reduction
// of every detector sample, V::width samples at a time.
template <synth_dsp_lanes V = synth_dsp_f4>
gain_block_t gain_begin(synth_dsp_gain_computer_t* s, const float* detector, float* targets, bool delays,
                        int lookahead, float t, float r, float k, float m)
{
    gain_block_t b;
    b.curve = gain_curve(t, r, k, m);
    b.delay = 0;
    if (lookahead > 0 && s->ring != nullptr && delays)
        b.delay = synth_dsp_compressor_lookahead_table[lookahead < SYNTH_DSP_LOOKAHEAD_OPTIONS
                                                           ? lookahead
                                                           : SYNTH_DSP_LOOKAHEAD_OPTIONS - 1];
    if (b.delay > s->ring_length)
        b.delay = 0;
    if (s->ring_length != 0 && s->write_position >= s->ring_length)
        s->write_position = 0;
    gain_targets<true, V>(b.curve, detector, targets);
    return b;
}

// After it: the audio through the lookahead ring, times the gain of each
// sample's reduction, soft-clipped, V::width samples at a time.
template <synth_dsp_lanes V = synth_dsp_f4>
void gain_end(synth_dsp_gain_computer_t* s, const gain_block_t& b, const float* reductions, const float* audio,
              float* delayed, float* output)
{
    if (b.delay != 0)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            delayed[n] = ring_step(s->ring, s->ring_length, s->write_position, audio[n], b.delay);
        audio = delayed;
    }
    gain_apply<V>(b.curve, reductions, audio, output);
}

} // namespace

void synth_dsp_gain_computer(synth_dsp_gain_computer_t* s, const float* audio, const float* detector, float* delayed,
                             float* output, int lookahead, float t, float r, float k, float m, float attack,
                             float release)
{
    // `output` may be `audio` or `detector`: every detector sample is read
    // before the first output is written, and each audio sample before its
    // own output.
    alignas(16) float reductions[SYNTH_DSP_BLOCK];
    const gain_block_t b = gain_begin(s, detector, reductions, delayed != nullptr, lookahead, t, r, k, m);
    float reduction = s->reduction;
    for (float& r_n : reductions)
        r_n = reduction = reduction_step(r_n, reduction, attack, release);
    s->reduction = reduction;
    gain_end(s, b, reductions, audio, delayed, output);
}

// ---- compressor --------------------------------------------------------------------------------

void synth_dsp_fx_compressor::init(void* work)
{
    computer.ring = attach_ring(work);
    computer.ring_length = computer.ring != nullptr ? SYNTH_DSP_LOOKAHEAD_RING_FLOATS : 0;
    computer.write_position = 0;
}

namespace
{

// One block's controls of a compressor, its per-block smoothing moved on,
// and its buses.
struct compressor_block_t
{
    float* bus;
    const float* detector;
    float attack, release, knee;
    int lookahead;
};

compressor_block_t compressor_block(synth_dsp_fx_compressor& c, const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    compressor_block_t k;
    k.bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    const float* other = p[1] == 0 ? ctx->aux_bus : ctx->main_bus;

    c.makeup = smooth_block(c.makeup, synth_dsp_param_unit(p[9], slots));
    c.threshold = smooth_block(c.threshold, synth_dsp_param_unit(p[4], slots));
    c.ratio = smooth_block(c.ratio, synth_dsp_param_unit(p[5], slots));

    const float attack_value = synth_dsp_param_value(p[6], slots);
    k.attack = attack_value > 0.0f
                   ? synth_dsp_dynamics_table_read(synth_dsp_compressor_attack_table,
                                                   SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[6], slots))
                   : 0.0f;
    k.release = synth_dsp_dynamics_table_read(
        synth_dsp_compressor_release_table, SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[7], slots));
    k.knee = synth_dsp_param_unit(p[8], slots);
    k.detector = p[3] != 0 ? other : k.bus;
    k.lookahead = lookahead_index(p[10]);
    return k;
}

// The gain computer from the bus into work block A (work block B the delay
// scratch): before its one-pole. V::width samples at a time.
template <synth_dsp_lanes V = synth_dsp_f4>
gain_block_t compressor_begin(synth_dsp_fx_compressor& c, const compressor_block_t& k, float* targets)
{
    return gain_begin<V>(&c.computer, k.detector, targets, true, k.lookahead, c.threshold, c.ratio, k.knee, c.makeup);
}

// After it: work block A, mixed into the bus.
template <synth_dsp_lanes V = synth_dsp_f4>
void compressor_end(synth_dsp_fx_compressor& c, const compressor_block_t& k, const gain_block_t& b,
                    const float* reductions, const synth_dsp_fx_context_t* ctx)
{
    float* wet = ctx->work[0];
    gain_end<V>(&c.computer, b, reductions, k.bus, ctx->work[1], wet);
    synth_dsp_smooth_mix(k.bus, wet, c.mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

void synth_dsp_fx_compressor::process(const synth_dsp_fx_context_t* ctx)
{
    const compressor_block_t k = compressor_block(*this, ctx);
    alignas(16) float reductions[SYNTH_DSP_BLOCK];
    const gain_block_t b = compressor_begin(*this, k, reductions);
    float reduction = computer.reduction;
    for (float& r_n : reductions)
        r_n = reduction = reduction_step(r_n, reduction, k.attack, k.release);
    computer.reduction = reduction;
    compressor_end(*this, k, b, reductions, ctx);
}

template <class V>
void synth_dsp_fx_compressor::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    // Each voice's static curve and its gains, V::width samples at a time
    // (the same operations sample by sample as process() runs); between them the voices' reductions follow their
    // targets side by side, the only chain from sample to sample. An unused
    // lane follows zeros.
    compressor_block_t k[W];
    gain_block_t b[W];
    alignas(32) float reductions[W][N];
    alignas(32) float state[W] = {}, attack[W] = {}, release[W] = {};
    float* blocks[W];
    for (int l = 0; l < W; ++l)
    {
        blocks[l] = reductions[l];
        if (l >= count)
        {
            synth_dsp_clear_block(reductions[l]);
            continue;
        }
        synth_dsp_fx_compressor* c = static_cast<synth_dsp_fx_compressor*>(fx[l]);
        k[l] = compressor_block(*c, ctx[l]);
        b[l] = compressor_begin<V>(*c, k[l], reductions[l]);
        state[l] = c->computer.reduction;
        attack[l] = k[l].attack;
        release[l] = k[l].release;
    }
    alignas(32) float rows[N][W];
    synth_dsp_blocks_to_lanes<V>(blocks, rows);
    const V a = V::load(attack), d = V::load(release);
    V reduction = V::load(state);
    for (int n = 0; n < N; ++n)
    {
        reduction = reduction_step(V::load(rows[n]), reduction, a, d);
        reduction.store(rows[n]);
    }
    synth_dsp_lanes_to_blocks<V>(rows, blocks);
    reduction.store(state);
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_compressor* c = static_cast<synth_dsp_fx_compressor*>(fx[l]);
        c->computer.reduction = state[l];
        compressor_end<V>(*c, k[l], b[l], reductions[l], ctx[l]);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_compressor, synth_dsp_fx, synth_dsp_fx_context_t)

// ---- noise gate --------------------------------------------------------------------------------

void synth_dsp_fx_noise_gate::init(void* work)
{
    ring = attach_ring(work);
    ring_length = ring != nullptr ? SYNTH_DSP_LOOKAHEAD_RING_FLOATS : 0;
    write_position = 0;
}

namespace
{

// One block's controls of a gate, its per-block smoothing moved on, and its
// buses.
struct gate_block_t
{
    float* bus;
    const float* detector;
    float open_level;  // E
    float close_below; // E - H: an open gate (not inverted) closes below it
    float close_above; // E + H: an inverted one closes above it
    float depth;       // A
    float attack, release;
    int32_t hold_count;
    uint32_t delay; // lookahead in samples, 0 without
    bool inverted;
};

gate_block_t gate_block(synth_dsp_fx_noise_gate& g, const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    gate_block_t k;
    k.bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    const float* other = p[1] == 0 ? ctx->aux_bus : ctx->main_bus;
    k.detector = p[3] != 0 ? other : k.bus;
    k.inverted = p[10] != 0;

    g.threshold = smooth_block(g.threshold, synth_dsp_param_unit(p[4], slots));
    g.hysteresis = smooth_block(g.hysteresis, synth_dsp_param_unit(p[8], slots));
    g.attenuation = smooth_block(g.attenuation, synth_dsp_param_unit(p[9], slots));

    k.open_level = -60.0f * (1.0f - g.threshold) * (1.0f - g.threshold);
    const float margin = 24.0f * g.hysteresis * g.hysteresis;
    k.depth = 60.0f * (1.0f - g.attenuation) * (1.0f - g.attenuation);
    const float hold_seconds = synth_dsp_dynamics_table_read(synth_dsp_gate_hold_table, SYNTH_DSP_GATE_HOLD_TABLE_SIZE,
                                                             time_position(p[6], slots));
    k.hold_count = int32_t(hold_seconds * 48000.0f);
    k.attack = synth_dsp_dynamics_table_read(synth_dsp_gate_attack_table, SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE,
                                             time_position(p[5], slots));
    k.release = synth_dsp_dynamics_table_read(
        synth_dsp_gate_release_table, SYNTH_DSP_DYNAMICS_COEFFICIENT_TABLE_SIZE, time_position(p[7], slots));

    k.delay = 0;
    if (g.ring != nullptr && p[11] != 0)
        k.delay = synth_dsp_gate_lookahead_table[lookahead_index(p[11])];
    if (g.write_position >= g.ring_length)
        g.write_position = 0;
    k.close_below = k.open_level - margin;
    k.close_above = k.open_level + margin;
    return k;
}

// The gated block from each sample's gain factor (the dB-to-gain of
// A (gamma - 1)): the (delayed) bus times it into work block A, mixed into
// the bus. V::width samples at a time.
template <synth_dsp_lanes V = synth_dsp_f4>
void gate_output(synth_dsp_fx_noise_gate& g, const gate_block_t& k, const float* factors,
                 const synth_dsp_fx_context_t* ctx)
{
    float* wet = ctx->work[0];
    const float* source = k.bus;
    if (k.delay != 0)
    {
        float* delayed = ctx->work[1];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            delayed[n] = ring_step(g.ring, g.ring_length, g.write_position, k.bus[n], k.delay);
        source = delayed;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
        (V::load(source + n) * V::load(factors + n)).store(wet + n);
    synth_dsp_smooth_mix(k.bus, wet, g.mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

// The gain factor of a gain state: the dB-to-gain of A (gamma - 1).
template <synth_dsp_lanes V>
inline V gate_factor(V depth, V gain)
{
    return synth_dsp_db_to_gain4(depth * (gain - 1.0f));
}

} // namespace

void synth_dsp_fx_noise_gate::process(const synth_dsp_fx_context_t* ctx)
{
    const gate_block_t k = gate_block(*this, ctx);

    // The envelope (a chain from sample to sample), its levels in dB four at
    // a time, the gate's state machine and gain (the other chain), then the
    // gains back from dB four at a time.
    alignas(16) float levels[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
    float env = envelope;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float d = std::fabs(k.detector[n]);
        env = synth_dsp_flush((env - d) * gate_envelope_pole + d);
        levels[n] = env;
    }
    envelope = env;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_level_db4(synth_dsp_f4::load(levels + n)).store(levels + n);

    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float level = levels[n];
        const bool wants_close = k.inverted ? level > k.close_above : level < k.close_below;
        if (open)
        {
            if (hold > 0)
                --hold;
            else if (wants_close)
                open = 0;
        }
        else if (k.inverted ? level <= k.open_level : level >= k.open_level)
        {
            open = 1;
            hold = k.hold_count;
            if (hold != 0)
                --hold;
            else if (wants_close)
                open = 0;
        }

        const float target = open ? 1.0f : 0.0f;
        gain = synth_dsp_flush((gain - target) * (open ? k.attack : k.release) + target);
        gains[n] = gain;
    }

    const synth_dsp_f4 depth = synth_dsp_f4::splat(k.depth);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        gate_factor(depth, synth_dsp_f4::load(gains + n)).store(gains + n);
    gate_output(*this, k, gains, ctx);
}

template <class V>
void synth_dsp_fx_noise_gate::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    using I = typename V::ints;
    // Every voice's envelope, state machine and gain in lanes, sample by
    // sample: each voice's two chains wait on their previous samples, the
    // voices' side by side. The state machine as masks: a level is never NaN
    // (the envelope of sanitised buses is finite, and the level of a NaN
    // would read the floor), so "not below" is "at or above". The hold
    // counter runs in floats, exact at these counts (48000 at most). An
    // unused lane runs a closed gate on silence.
    gate_block_t k[W];
    const float* detectors[W];
    alignas(32) float env[W] = {}, gain[W] = {}, hold[W] = {}, open[W] = {}, inverted[W] = {};
    alignas(32) float open_level[W] = {}, close_below[W] = {}, close_above[W] = {}, depth[W] = {};
    alignas(32) float attack[W] = {}, release[W] = {}, hold_count[W] = {};
    for (int l = 0; l < W; ++l)
    {
        if (l >= count)
        {
            detectors[l] = synth_dsp_zero_block;
            continue;
        }
        synth_dsp_fx_noise_gate* g = static_cast<synth_dsp_fx_noise_gate*>(fx[l]);
        k[l] = gate_block(*g, ctx[l]);
        detectors[l] = k[l].detector;
        env[l] = g->envelope;
        gain[l] = g->gain;
        hold[l] = float(g->hold);
        open[l] = g->open ? 1.0f : 0.0f;
        inverted[l] = k[l].inverted ? 1.0f : 0.0f;
        open_level[l] = k[l].open_level;
        close_below[l] = k[l].close_below;
        close_above[l] = k[l].close_above;
        depth[l] = k[l].depth;
        attack[l] = k[l].attack;
        release[l] = k[l].release;
        hold_count[l] = float(k[l].hold_count);
    }
    alignas(32) float rows[N][W];
    synth_dsp_blocks_to_lanes<V>(detectors, rows);

    const V one = V::splat(1.0f), zero = V::zero();
    const I inv = V::load(inverted) > V::splat(0.5f);
    const V E = V::load(open_level), below = V::load(close_below), above = V::load(close_above);
    const V A = V::load(depth), attack_c = V::load(attack), release_c = V::load(release);
    const V count_v = V::load(hold_count);
    V e = V::load(env), gamma = V::load(gain), h = V::load(hold);
    I is_open = V::load(open) > V::splat(0.5f);
    const I all = I::splat(-1);
    for (int n = 0; n < N; ++n)
    {
        const V d = V::load(rows[n]).abs();
        e = ((e - d) * gate_envelope_pole + d).flushed(SYNTH_DSP_FLUSH_LEVEL);
        const V level = synth_dsp_level_db4(e);
        const I wants_close = select(inv, level > above, level < below);
        const I opens = select(inv, level > E, level < E) ^ all;
        // A closed gate that opens starts its hold; then an open gate counts
        // its hold down, or closes when it wants to once the hold has run out.
        const I newly = opens & (is_open ^ all);
        h = select(newly, count_v, h);
        is_open = is_open | newly;
        const I holding = is_open & (h > zero);
        h = select(holding, h - one, h);
        is_open = is_open & (holding | (wants_close ^ all));
        const V target = select(is_open, one, zero);
        gamma = ((gamma - target) * select(is_open, attack_c, release_c) + target).flushed(SYNTH_DSP_FLUSH_LEVEL);
        gate_factor(A, gamma).store(rows[n]);
    }

    alignas(32) float factors[W][N];
    float* blocks[W];
    for (int l = 0; l < W; ++l)
        blocks[l] = factors[l];
    synth_dsp_lanes_to_blocks<V>(rows, blocks);
    e.store(env);
    gamma.store(gain);
    h.store(hold);
    select(is_open, one, zero).store(open);
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_noise_gate* g = static_cast<synth_dsp_fx_noise_gate*>(fx[l]);
        g->envelope = env[l];
        g->gain = gain[l];
        g->hold = int32_t(hold[l]);
        g->open = open[l] != 0.0f ? 1 : 0;
        gate_output<V>(*g, k[l], factors[l], ctx[l]);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_noise_gate, synth_dsp_fx, synth_dsp_fx_context_t)

// ---- booster -----------------------------------------------------------------------------------

namespace
{

// One sample of the booster's square followers (peak and mean), for one
// booster (float) or one in each lane.
inline void booster_follow(float x, float& peak_square, float& mean_square)
{
    const float x2 = x * x;
    const float peak = peak_square * follower_pole + follower_gain * x2;
    peak_square = synth_dsp_flush(peak > x2 ? peak : x2);
    mean_square = synth_dsp_flush(mean_square * follower_pole + follower_gain * x2);
}

template <synth_dsp_lanes V>
inline void booster_follow(V x, V& peak_square, V& mean_square)
{
    const V x2 = x * x;
    peak_square = max(peak_square * follower_pole + follower_gain * x2, x2).flushed(SYNTH_DSP_FLUSH_LEVEL);
    mean_square = (mean_square * follower_pole + follower_gain * x2).flushed(SYNTH_DSP_FLUSH_LEVEL);
}

// A sample's share of the crest factor: peak over mean square, counting 0
// where the mean square is 0 (it is never negative) and where the ratio is NaN.
template <synth_dsp_lanes V>
inline V crest_ratio(V peak_square, V mean_square)
{
    return select(mean_square > 0.0f, max(peak_square / mean_square, V::zero()), V::zero());
}

// The per-block controls: boost and sensitivity smoothed.
void booster_controls(synth_dsp_fx_booster& b, const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    b.boost = smooth_block(b.boost, synth_dsp_param_bipolar(p[3], ctx->mod_slots));
    b.sensitivity = smooth_block(b.sensitivity, synth_dsp_param_unit(p[2], ctx->mod_slots));
}

// The gain computer's curve from the controls: a threshold of
// -60 sensitivity^2 dB, ratio |boost|, no knee, makeup max(boost, 0).
gain_curve_t booster_gain_curve(const synth_dsp_fx_booster& b)
{
    return gain_curve(1.0f - b.sensitivity, std::fabs(b.boost), 0.0f, b.boost > 0.0f ? b.boost : 0.0f);
}

// Attack and release from the block's crest factor (kept for the next block).
void booster_times(synth_dsp_fx_booster& b, float crest_sum)
{
    b.attack = synth_dsp_fast_exp2(booster_attack_scale * crest_sum);
    b.release = synth_dsp_fast_exp2(booster_release_scale * crest_sum);
}

} // namespace

void synth_dsp_fx_booster::process(const synth_dsp_fx_context_t* ctx)
{
    float* bus = synth_dsp_fx_bus(ctx);
    booster_controls(*this, ctx);

    // Crest factor of the block: the sum of peak-square over mean-square.
    // The two followers first (the only chains from sample to sample), then
    // their ratios four at a time, then the sum in sample order. Followers at
    // rest on a silent block stay at rest and add nothing.
    const bool silent = synth_dsp_block_is_zero(bus);
    float crest_sum = 0.0f;
    if (silent && peak_square == 0.0f && mean_square == 0.0f)
        peak_square = mean_square = 0.0f; // as the followers leave them: +0
    else
    {
        alignas(16) float peaks[SYNTH_DSP_BLOCK], means[SYNTH_DSP_BLOCK];
        float p_state = peak_square, q_state = mean_square;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            booster_follow(bus[n], p_state, q_state);
            peaks[n] = p_state;
            means[n] = q_state;
        }
        peak_square = p_state;
        mean_square = q_state;
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
            crest_ratio(synth_dsp_f4::load(peaks + n), synth_dsp_f4::load(means + n)).store(peaks + n);
        for (float ratio : peaks)
            crest_sum += ratio;
    }

    // The gain computer in place, the bus its own detector, no lookahead.
    booster_times(*this, crest_sum);
    const gain_curve_t curve = booster_gain_curve(*this);
    if (silent)
    {
        // One target all block, and silence passes the gains unchanged.
        const float target = silent_target(curve);
        computer.reduction = synth_dsp_step_block(
            computer.reduction, [target, a = attack, d = release](float r) { return reduction_step(target, r, a, d); });
        return;
    }
    alignas(16) float reductions[SYNTH_DSP_BLOCK];
    gain_targets<false>(curve, bus, reductions); // the booster's curve has no knee
    float reduction = computer.reduction;
    for (float& r : reductions)
        r = reduction = reduction_step(r, reduction, attack, release);
    computer.reduction = reduction;
    gain_apply(curve, reductions, bus, bus);
}

namespace
{

// One booster slot of a block in lanes, a voice in each: its gain curve, its
// followers and crest sum (the first loop), its attack, release and
// reduction (the second). An unused lane reads zeros.
template <class V>
struct booster_stage_t
{
    gain_curve_lanes_t<V> curve;
    V peak, mean, crest;
    typename V::ints bits; // every detector sample's bits or-ed together
    V attack, release, reduction;
    V heard; // 1 in a lane whose block is not silent (synth_dsp_block_is_zero), else 0
};

// The stage of the boosters fx[0..count-1], their controls smoothed for the block.
template <class V>
booster_stage_t<V> booster_stage(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    alignas(32) float peak[W] = {}, mean[W] = {}, reduction[W] = {};
    alignas(32) float slope[W] = {}, threshold[W] = {}, knee[W] = {}, half_knee[W] = {}, inverse_twice_knee[W] = {},
                      makeup[W] = {};
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_booster* b = static_cast<synth_dsp_fx_booster*>(fx[l]);
        booster_controls(*b, ctx[l]);
        peak[l] = b->peak_square;
        mean[l] = b->mean_square;
        reduction[l] = b->computer.reduction;
        const gain_curve_t c = booster_gain_curve(*b);
        slope[l] = c.slope;
        threshold[l] = c.threshold;
        knee[l] = c.knee;
        half_knee[l] = c.half_knee;
        inverse_twice_knee[l] = c.inverse_twice_knee;
        makeup[l] = c.makeup;
    }
    booster_stage_t<V> s;
    s.curve = {V::load(slope),     V::load(threshold),          V::load(knee),
               V::load(half_knee), V::load(inverse_twice_knee), V::load(makeup)};
    s.peak = V::load(peak);
    s.mean = V::load(mean);
    s.crest = V::zero();
    s.bits = V::ints::splat(0);
    s.reduction = V::load(reduction);
    return s;
}

// First loop, one sample x of the stage's bus: the followers and the crest
// sum; returns the sample's target reduction.
template <class V>
inline V booster_detect(booster_stage_t<V>& s, V x)
{
    s.bits = s.bits | x.bits();
    booster_follow(x, s.peak, s.mean);
    s.crest += crest_ratio(s.peak, s.mean);
    return target_of<false>(s.curve, x); // the booster's curve has no knee
}

// Between the loops: the followers back to the boosters, and the times from
// the block's crest factor.
template <class V>
void booster_settle(booster_stage_t<V>& s, synth_dsp_fx* const* fx, int count)
{
    constexpr int W = V::width;
    alignas(32) float peak[W], mean[W], sums[W], attack[W] = {}, release[W] = {}, heard[W] = {};
    alignas(32) int32_t bits[W];
    s.peak.store(peak);
    s.mean.store(mean);
    s.crest.store(sums);
    // A lane whose bits but the sign are all 0 is silent.
    (s.bits & V::ints::splat(0x7FFFFFFF)).store(bits);
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_booster* b = static_cast<synth_dsp_fx_booster*>(fx[l]);
        b->peak_square = peak[l];
        b->mean_square = mean[l];
        booster_times(*b, sums[l]);
        attack[l] = b->attack;
        release[l] = b->release;
        heard[l] = bits[l] != 0 ? 1.0f : 0.0f;
    }
    s.attack = V::load(attack);
    s.release = V::load(release);
    s.heard = V::load(heard);
}

// Second loop, one sample x of the stage's bus and its target: the gain
// computer's output sample before its soft clip.
template <class V>
inline V booster_gain(booster_stage_t<V>& s, V target, V x)
{
    s.reduction = reduction_step(target, s.reduction, s.attack, s.release);
    return synth_dsp_db_to_gain4(s.curve.makeup - s.reduction) * x;
}

// The second loop over the stage's rows, in place: the reductions and the
// gains (into `targets`, each after its own target is read), then the soft
// clip and the silent lanes' samples kept. Where every gained sample lies
// below SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW in magnitude (as nearly always)
// neither clamp of the clip acts and the bare quotient gives its bits; a
// NaN fails the test.
template <class V>
void booster_apply(booster_stage_t<V>& s, float (*targets)[V::width], float (*rows)[V::width])
{
    constexpr int N = SYNTH_DSP_BLOCK;
    typename V::ints inside = V::ints::splat(-1);
    for (int n = 0; n < N; ++n)
    {
        const V y = booster_gain(s, V::load(targets[n]), V::load(rows[n]));
        y.store(targets[n]);
        inside = inside & synth_dsp_soft_clip4_is_inside(y);
    }
    const auto heard = s.heard > 0.0f;
    if (synth_dsp_all_lanes(inside)) [[likely]]
        for (int n = 0; n < N; ++n)
            select(heard, synth_dsp_soft_clip4_inside(V::load(targets[n])), V::load(rows[n])).store(rows[n]);
    else
        for (int n = 0; n < N; ++n)
            select(heard, synth_dsp_soft_clip4(V::load(targets[n])), V::load(rows[n])).store(rows[n]);
}

// After the second loop: the reductions back to the boosters.
template <class V>
void booster_end(const booster_stage_t<V>& s, synth_dsp_fx* const* fx, int count)
{
    alignas(32) float reduction[V::width];
    s.reduction.store(reduction);
    for (int l = 0; l < count; ++l)
        static_cast<synth_dsp_fx_booster*>(fx[l])->computer.reduction = reduction[l];
}

} // namespace

template <class V>
void synth_dsp_fx_booster::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    // Every voice in lanes, in two loops, each around one chain from sample
    // to sample: the followers (with the target reductions, which need only
    // the controls, alongside), then the reductions (with the gains and the
    // clip alongside). A silent block at rest gives what process() gives:
    // the followers stay +0 and add nothing, and a silent bus is left as it is.
    // The buses come into lane-major rows and go back out as whole tiles
    // (engine/dsp/lane_blocks.h); an unused lane reads zeros.
    alignas(32) float in[N][W], targets[N][W];
    float* buses[W];
    for (int l = 0; l < W; ++l)
        buses[l] = l < count ? synth_dsp_fx_bus(ctx[l]) : const_cast<float*>(synth_dsp_zero_block);
    synth_dsp_blocks_to_lanes<V>(buses, in);

    booster_stage_t<V> s = booster_stage<V>(fx, ctx, count);
    for (int n = 0; n < N; ++n)
        booster_detect(s, V::load(in[n])).store(targets[n]);
    booster_settle(s, fx, count);
    booster_apply(s, targets, in);
    booster_end(s, fx, count);

    // A silent or unused lane's output goes to a scratch block.
    alignas(32) float heard[W], discard[N];
    s.heard.store(heard);
    for (int l = 0; l < W; ++l)
        buses[l] = l < count && heard[l] != 0.0f ? synth_dsp_fx_bus(ctx[l]) : discard;
    synth_dsp_lanes_to_blocks<V>(in, buses);
}

template <int Length>
template <class V>
void synth_dsp_fx_booster_chain<Length>::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                               int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    constexpr int L = SYNTH_DSP_FX_LANES;
    // Between the slots the voice's sanitising would change nothing: every
    // output is clipped within +-1 (a silent bus is left as it is) and the
    // other bus is left as the first slot found it.
    if (count == 1)
    {
        // One voice: process() on each slot, whose passes run four samples
        // at a time, costs less than one lane of the form below.
        for (int j = 0; j < Length; ++j)
        {
            fx[j * L]->process(ctx[j * L]);
            if (float* tap = j + 1 < Length ? ctx[j * L]->tap : nullptr; tap != nullptr)
                std::memcpy(tap, synth_dsp_fx_bus(ctx[j * L]), sizeof(float) * N);
        }
        return;
    }
    // The bus in lane-major rows, in place through the slots, each slot in
    // the two loops of the lane form (synth_dsp_fx_booster::lanes). A silent
    // lane keeps its samples as they are, as process() leaves a silent bus.
    alignas(32) float rows[N][W], targets[N][W];
    alignas(32) float kept[Length - 1][N][W];
    float* buses[W];
    bool keep = false;
    for (int l = 0; l < W; ++l)
        buses[l] = l < count ? synth_dsp_fx_bus(ctx[l]) : const_cast<float*>(synth_dsp_zero_block);
    for (int j = 0; j + 1 < Length; ++j)
        for (int l = 0; l < count; ++l)
            keep = keep || ctx[j * L + l]->tap != nullptr;
    synth_dsp_blocks_to_lanes<V>(buses, rows);

    for (int j = 0; j < Length; ++j)
    {
        booster_stage_t<V> s = booster_stage<V>(fx + j * L, ctx + j * L, count);
        for (int n = 0; n < N; ++n)
            booster_detect(s, V::load(rows[n])).store(targets[n]);
        booster_settle(s, fx + j * L, count);
        booster_apply(s, targets, rows);
        booster_end(s, fx + j * L, count);
        if (keep && j + 1 < Length)
            std::memcpy(kept[j], rows, sizeof rows);
    }

    alignas(32) float discard[N];
    for (int l = 0; l < W; ++l)
        buses[l] = l < count ? synth_dsp_fx_bus(ctx[(Length - 1) * L + l]) : discard;
    synth_dsp_lanes_to_blocks<V>(rows, buses);
    if (keep)
        for (int j = 0; j + 1 < Length; ++j)
            for (int l = 0; l < count; ++l)
                if (float* tap = ctx[j * L + l]->tap; tap != nullptr)
                    for (int n = 0; n < N; ++n)
                        tap[n] = kept[j][n][l];
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_booster, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_booster_chain<2>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_booster_chain<3>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_booster_chain<4>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_booster_chain<5>, synth_dsp_fx, synth_dsp_fx_context_t)
