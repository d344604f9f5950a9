#include "engine/oscillators/physical/electrofuse.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/fold_pair.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/sine_lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/smoothing.h"

#include <bit>
#include <cmath>

namespace
{

constexpr float block_smoothing = 0.93323338f;
constexpr float cutoff_smoothing = 0.8709245f;
constexpr float sample_smoothing = 0.99856144f;
constexpr float resonance = 0.433f;

inline float clamp01(float x)
{
    return synth_dsp_clamp(x, 0.0f, 1.0f);
}

// Note number of a frequency in Hz: 69 at 440 Hz.
inline float note_of_hz(float hz)
{
    return 12.0f * synth_dsp_fast_log2(hz) - 36.376316f;
}

inline float smooth(float state, float target, float c)
{
    return synth_dsp_flush((state - target) * c + target);
}

// A feedback tone's phase past 1 wrapped back into the cycle. The increment
// can pass one cycle per sample near the top of the range, so the phase is
// wrapped by its whole part rather than by a single cycle.
inline float tone_phase_wrap(float p)
{
    return p > 1.0f ? p - std::floor(p) : p;
}

// The same lane by lane, without a branch. The whole part is taken by
// truncation: the phase is at most 1 before the increment is added, and an
// increment stays below 1.2 (the second tone's top: 3.007 x 1.5 x the
// increment of note 127, 0.2614), so a phase past 1 lies below 2.2. There
// truncation is the floor, and p - floor(p) is exact either way (floor(p) is
// at least p / 2), so the bits are those of the float form.
template <synth_dsp_lanes V>
inline V tone_phase_wrap(V p)
{
    return select(p > 1.0f, p - V::from_ints(p.truncated()), p);
}

// Both tones over one block, their increments ramping from the previous
// block's to `increments`, in one loop so that the two chains of additions
// overlap: `sample(n, p0, p1)` sees each sample's two phases.
template <class Sample>
void tones_block(synth_dsp_electrofuse_tone_t* t, const float* increments, Sample sample)
{
    const float step0 = (increments[0] - t[0].previous_increment) * SYNTH_DSP_BLOCK_STEP;
    const float step1 = (increments[1] - t[1].previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float inc0 = t[0].previous_increment, p0 = t[0].phase;
    float inc1 = t[1].previous_increment, p1 = t[1].phase;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        inc0 += step0;
        inc1 += step1;
        p0 += inc0;
        p1 += inc1;
        // Wraps are rare: one test of both phases leaves the common path a
        // single branch, not taken.
        if ((p0 > 1.0f) | (p1 > 1.0f)) [[unlikely]]
        {
            p0 = tone_phase_wrap(p0);
            p1 = tone_phase_wrap(p1);
        }
        sample(n, p0, p1);
    }
    for (int k = 0; k < 2; ++k)
        t[k].previous_increment = increments[k];
    t[0].phase = p0;
    t[1].phase = p1;
}

// The gains synth_dsp_ramp_scale applies, sample by sample: from `previous`
// to `current` in 48 equal steps added one at a time. With a step of 0
// (either sign) every sum is the first one, previous + step, so a flat ramp
// is filled without the chain.
inline void ramp_gains(float* g, float previous, float current)
{
    const float step = (current - previous) * SYNTH_DSP_BLOCK_STEP;
    float v = previous + step;
    if (step == 0.0f)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            g[n] = v;
        return;
    }
    g[0] = v;
    for (int n = 1; n < SYNTH_DSP_BLOCK; ++n)
        g[n] = v += step;
}

// Both tones' phases moved over one block, without the sines.
void tones_skip(synth_dsp_electrofuse_tone_t* t, const float* increments)
{
    tones_block(t, increments, [](int, float, float) {});
}

} // namespace

void synth_dsp_electrofuse_tones_out_reference(synth_dsp_electrofuse_tone_t* t, const float* increments,
                                               float* previous, const float* current, float& previous_gain,
                                               float gain, float* x)
{
    const float step0 = (current[0] - previous[0]) * SYNTH_DSP_BLOCK_STEP;
    const float step1 = (current[1] - previous[1]) * SYNTH_DSP_BLOCK_STEP;
    float g0 = previous[0], g1 = previous[1];
    tones_block(t, increments, [&](int n, float p0, float p1) {
        const float w0 = synth_dsp_sine_read(p0), w1 = synth_dsp_sine_read(p1);
        g0 += step0;
        g1 += step1;
        float v = x[n];
        v += (w0 - v) * g0;
        v += (w1 - v) * g1;
        x[n] = v;
    });
    previous[0] = current[0];
    previous[1] = current[1];
    synth_dsp_ramp_scale(x, previous_gain, gain);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = 2.26f * synth_dsp_soft_clip(x[n]);
}

void synth_dsp_electrofuse_tones_out(synth_dsp_electrofuse_tone_t* t, const float* increments, float* previous,
                                     const float* current, float& previous_gain, float gain, float* x)
{
    // The serial part first: both phases and both weights of every sample,
    // four chains of additions side by side, and the output gain's ramp.
    const float step0 = (current[0] - previous[0]) * SYNTH_DSP_BLOCK_STEP;
    const float step1 = (current[1] - previous[1]) * SYNTH_DSP_BLOCK_STEP;
    alignas(16) float phases[2][SYNTH_DSP_BLOCK], weights[2][SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
    float g0 = previous[0], g1 = previous[1];
    tones_block(t, increments, [&](int n, float p0, float p1) {
        g0 += step0;
        g1 += step1;
        phases[0][n] = p0;
        phases[1][n] = p1;
        weights[0][n] = g0;
        weights[1][n] = g1;
    });
    ramp_gains(gains, previous_gain, gain);
    // Then the sines, the mix, the gain and the clip, four samples at a time.
    using V = synth_dsp_f4;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const V w0 = synth_dsp_sine_read_lanes(V::load(phases[0] + n));
        const V w1 = synth_dsp_sine_read_lanes(V::load(phases[1] + n));
        V v = V::load(x + n);
        v = v + (w0 - v) * V::load(weights[0] + n);
        v = v + (w1 - v) * V::load(weights[1] + n);
        (2.26f * synth_dsp_soft_clip4(v * V::load(gains + n))).store(x + n);
    }
    previous[0] = current[0];
    previous[1] = current[1];
    previous_gain = gain;
}

namespace
{

// synth_dsp_electrofuse_tones_out_lanes, each sample's result handed to
// `sink(n, y)` in place of its store.
template <class V, class Sink>
void tones_out_lanes(const synth_dsp_electrofuse_tones_job_t* jobs, int count, const float* x, Sink sink)
{
    constexpr int W = V::width;
    // Lane by lane: each tone's increment, phase and weight and the output
    // gain, each with its step over the block. Every ramp adds its step
    // sample by sample from the previous value, as the float form's chains
    // do; for the gain that is also its flat ramp's value (a step of +0 never
    // meets a -0 sum, since previous + 0 is not -0, and adding -0 changes
    // nothing).
    alignas(32) float state[12][W] = {};
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_electrofuse_tones_job_t& j = jobs[l];
        for (int k = 0; k < 2; ++k)
        {
            state[3 * k][l] = j.tones[k].previous_increment;
            state[3 * k + 1][l] = (j.increments[k] - j.tones[k].previous_increment) * SYNTH_DSP_BLOCK_STEP;
            state[3 * k + 2][l] = j.tones[k].phase;
            state[6 + 2 * k][l] = j.previous[k];
            state[7 + 2 * k][l] = (j.current[k] - j.previous[k]) * SYNTH_DSP_BLOCK_STEP;
        }
        state[10][l] = *j.previous_gain;
        state[11][l] = (j.gain - *j.previous_gain) * SYNTH_DSP_BLOCK_STEP;
    }
    V inc0 = V::load(state[0]), step0 = V::load(state[1]), p0 = V::load(state[2]);
    V inc1 = V::load(state[3]), step1 = V::load(state[4]), p1 = V::load(state[5]);
    V g0 = V::load(state[6]), g0_step = V::load(state[7]), g1 = V::load(state[8]), g1_step = V::load(state[9]);
    V gain = V::load(state[10]), gain_step = V::load(state[11]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        inc0 = inc0 + step0;
        inc1 = inc1 + step1;
        p0 = tone_phase_wrap(p0 + inc0);
        p1 = tone_phase_wrap(p1 + inc1);
        g0 = g0 + g0_step;
        g1 = g1 + g1_step;
        gain = gain + gain_step;
        V v = V::load(x + n * W);
        v = v + (synth_dsp_sine_read_lanes(p0) - v) * g0;
        v = v + (synth_dsp_sine_read_lanes(p1) - v) * g1;
        sink(n, 2.26f * synth_dsp_soft_clip4(v * gain));
    }
    p0.store(state[2]);
    p1.store(state[5]);
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_electrofuse_tones_job_t& j = jobs[l];
        for (int k = 0; k < 2; ++k)
        {
            j.tones[k].previous_increment = j.increments[k];
            j.tones[k].phase = state[3 * k + 2][l];
            j.previous[k] = j.current[k];
        }
        *j.previous_gain = j.gain;
    }
}

} // namespace

template <class V>
void synth_dsp_electrofuse_tones_out_lanes(const synth_dsp_electrofuse_tones_job_t* jobs, int count, float* x)
{
    tones_out_lanes<V>(jobs, count, x, [x](int n, V y) { y.store(x + n * V::width); });
}

template void synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f4_scalar>(const synth_dsp_electrofuse_tones_job_t*, int,
                                                                         float*);
template void synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f8_scalar>(const synth_dsp_electrofuse_tones_job_t*, int,
                                                                         float*);
#if defined(__SSE2__)
template void synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f4_sse>(const synth_dsp_electrofuse_tones_job_t*, int,
                                                                      float*);
template void synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f8>(const synth_dsp_electrofuse_tones_job_t*, int, float*);
#endif
#if SYNTH_DSP_LANES_AVX2
[[gnu::target("avx2"), gnu::flatten]] void synth_dsp_electrofuse_tones_out_lanes_avx2(
    const synth_dsp_electrofuse_tones_job_t* jobs, int count, float* x)
{
    synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f8_avx>(jobs, count, x);
}
#endif

namespace
{

inline float start_fade_step(float fade)
{
    return sample_smoothing * fade + 0.0014385581f;
}

inline float curve_gain_step(float g, float target)
{
    return 0.999f * g + target;
}

inline float clean_weight_step(float w, float target)
{
    return (w - target) * sample_smoothing + target;
}

} // namespace

synth_dsp_osc_electrofuse::synth_dsp_osc_electrofuse()
{
    chord.previous_note = 1.0f;
    comb.previous_increment = 0.001f;
    comb.tuning = 1.0f;
    synth_dsp_lfo_init(&vibrato);
}

// The controls of one block: the slot's bytes, the note and its register
// weights, the feedback depth and the vibrato (stepped once per block).
struct synth_dsp_osc_electrofuse::controls_t
{
    float a, d, b, z, l;
    float o;  // the note's increment
    float m;  // register weights
    float r;
    float g;  // feedback depth
    float wv; // the vibrated increment

    float chord_note() const { return synth_dsp_clamp(note_of_hz(48000.0f * wv), 1.0f, 127.0f); }
    float comb_note() const { return synth_dsp_clamp(note_of_hz(48065.54f * wv), 1.0f, 127.0f); }
    float comb_drive() const { return (0.512f - 0.355f * m) * l; }
    float tone_increment(int k) const
    {
        return k == 0 ? 2.251f * o : 3.007f * o * (z < 127.0f ? 1.0f + z * (1.0f / 256.0f) : 1.5f);
    }
    float crossfade(int k) const { return k == 0 ? (1.0f - r) * clamp01(0.906f * g) : clamp01(0.835f * g); }
    float output_gain() const { return (5.65f - 2.14f * m) * l; }
    float cutoff() const
    {
        return 0.000625f * synth_dsp_fast_exp2(10.380822f * clamp01(0.622f + 0.086f * l - 0.228f * d));
    }
    float clean_share() const { return clamp01(0.701f - d); }
};

synth_dsp_osc_electrofuse::controls_t synth_dsp_osc_electrofuse::controls(const synth_dsp_osc_context_t* ctx)
{
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    controls_t k;
    k.a = synth_dsp_param_unit(ctx->params[timbre_byte], slots);
    k.d = synth_dsp_param_unit(ctx->params[dampen_byte], slots);
    k.b = synth_dsp_param_unit(ctx->params[feedback_byte], slots);
    k.z = synth_dsp_param_value(ctx->params[feedback_pitch_byte], slots);
    k.l = ctx->level;

    const float h = synth_dsp_osc_note(ctx);
    k.o = synth_dsp_osc_note_increment(h);
    k.m = clamp01(0.125f * h - 8.25f);
    k.r = clamp01(0.0905f * h - 6.61374f);
    k.g = clamp01(1.3513514f * k.b - 0.35135135f);
    vibrato.rate = 0.68504f - 0.19686002f * k.b;
    const float v = synth_dsp_lfo_core_step(&vibrato, false, nullptr, nullptr);
    k.wv = k.o * (1.0f + 0.016095078f * (1.0f - k.m) * k.b * v);
    return k;
}

bool synth_dsp_osc_electrofuse::at_rest(float level) const
{
    bool empty = true;
    for (const float s : ladder.s)
        empty &= std::bit_cast<uint32_t>(s) == 0u; // +0: a -0 could reach the output
    return empty && level == 0.0f && gain == 0.0f && previous_gain == 0.0f && level_cube == 0.0f &&
           previous_level_cube == 0.0f;
}

void synth_dsp_osc_electrofuse::render(const synth_dsp_osc_context_t* ctx)
{
    const controls_t k = controls(ctx);
    if (at_rest(k.l))
        rest(ctx, k);
    else
        sound(ctx, k);
}

void synth_dsp_osc_electrofuse::render_kernel(const synth_dsp_osc_context_t* ctx)
{
    sound(ctx, controls(ctx));
}

void synth_dsp_osc_electrofuse::rest(const synth_dsp_osc_context_t* ctx, const controls_t& k)
{
    // The sources keep running: the chord's phases, the comb's line and both
    // drives and their stages' gains.
    chord.offsets[0] = chord.offsets[1] = 7.0f;
    synth_dsp_quorin_triple_sine_skip(&chord, k.chord_note());
    chord_drive = block_smoothing * chord_drive + 0.020497352f;
    synth_dsp_gain_stage_skip(&chord_stage, synth_dsp_gain_targets(chord_drive), SYNTH_DSP_BLOCK);

    float* w = ctx->work[0];
    comb.tuning = 0.661f;
    comb.feedback = 20013;
    synth_dsp_quorin_saw_comb_skip(&comb, comb_line, k.comb_note());
    comb_drive = smooth(comb_drive, k.comb_drive(), block_smoothing);
    synth_dsp_gain_stage_skip(&comb_stage, synth_dsp_gain_targets(comb_drive), SYNTH_DSP_BLOCK);

    const float increments[2] = {k.tone_increment(0), k.tone_increment(1)};
    tones_skip(tones, increments);
    for (int t = 0; t < 2; ++t)
    {
        crossfade_targets[t] = smooth(crossfade_targets[t], k.crossfade(t), block_smoothing);
        previous_weights[t] = crossfade_targets[t];
    }

    // The output gain stays at 0, so the clip and the ladder see 0 and the
    // ladder stays empty; its cutoff still glides.
    gain = smooth(gain, k.output_gain(), block_smoothing);
    previous_gain = gain;
    cutoff = smooth(cutoff, k.cutoff(), cutoff_smoothing);
    previous_cutoff = cutoff;
    previous_resonance = resonance;

    clean_share = smooth(clean_share, k.clean_share(), block_smoothing);
    start_fade = synth_dsp_step_block(start_fade, start_fade_step);
    drive = smooth(drive, 0.346f * k.a, block_smoothing);
    const float target_gain = 0.001f * synth_dsp_fast_exp2(-1.660964f * drive);
    const float clean_target = clean_share * (1.0f - k.a);
    curve_gain = synth_dsp_step_block(curve_gain, [=](float g) { return curve_gain_step(g, target_gain); });
    clean_weight = synth_dsp_flush(synth_dsp_step_block(clean_weight, [=](float x) { return clean_weight_step(x, clean_target); }));

    level_cube = smooth(level_cube, k.l * k.l * k.l, block_smoothing);
    previous_level_cube = level_cube;

    // What the kernel leaves in the output and its scratch block: silence.
    synth_dsp_clear_block(ctx->output);
    synth_dsp_clear_block(w);
}

void synth_dsp_osc_electrofuse::sound(const synth_dsp_osc_context_t* ctx, const controls_t& k)
{
    synth_dsp_ladder_coefficients_t coefficients;
    float increments[2];
    bool steady;
    sources(ctx, k, coefficients, steady, increments);
    float* out = ctx->output;
    synth_dsp_electrofuse_tones_out(tones, increments, previous_weights, crossfade_targets, previous_gain, gain, out);
    float s1, s2, s3, s4;
    synth_dsp_ladder_load(&ladder, s1, s2, s3, s4);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_ladder_tick<1>(s1, s2, s3, s4, coefficients, n, out[n]);
    synth_dsp_ladder_store(&ladder, s1, s2, s3, s4);
    finish(ctx, k);
}

synth_dsp_electrofuse_tones_job_t synth_dsp_osc_electrofuse::sources(const synth_dsp_osc_context_t* ctx,
                                                                     const controls_t& k,
                                                                     synth_dsp_ladder_coefficients_t& coefficients,
                                                                     bool& steady, float* increments)
{
    float* out = ctx->output;
    float* w = ctx->work[0];

    // Sources: the chord and the comb, each through its gain stage, folded together.
    chord.offsets[0] = chord.offsets[1] = 7.0f;
    synth_dsp_quorin_triple_sine_render(&chord, out, k.chord_note());
    chord_drive = block_smoothing * chord_drive + 0.020497352f;
    synth_dsp_gain_stage(&chord_stage, synth_dsp_gain_targets(chord_drive), out, out, SYNTH_DSP_BLOCK);

    comb.tuning = 0.661f;
    comb.feedback = 20013;
    synth_dsp_quorin_saw_comb_render(&comb, comb_line, w, k.comb_note());
    comb_drive = smooth(comb_drive, k.comb_drive(), block_smoothing);
    synth_dsp_gain_stage(&comb_stage, synth_dsp_gain_targets(comb_drive), w, w, SYNTH_DSP_BLOCK);

    synth_dsp_fold_pair(out, w, out);

    // Feedback tones, cross-faded in, then the output gain and the clip: the
    // caller's, from these.
    increments[0] = k.tone_increment(0);
    increments[1] = k.tone_increment(1);
    for (int t = 0; t < 2; ++t)
        crossfade_targets[t] = smooth(crossfade_targets[t], k.crossfade(t), block_smoothing);
    gain = smooth(gain, k.output_gain(), block_smoothing);

    // Ladder low-pass: cutoff and resonance ramp from this block's values back
    // toward the previous block's.
    cutoff = smooth(cutoff, k.cutoff(), cutoff_smoothing);
    alignas(16) float cutoffs[SYNTH_DSP_BLOCK], feedbacks[SYNTH_DSP_BLOCK];
    synth_dsp_ramp_back(cutoffs, cutoff, previous_cutoff);
    synth_dsp_ramp_back(feedbacks, resonance, previous_resonance);
    for (float& f : feedbacks)
        f *= 4.01f;
    // A settled cutoff and resonance give every sample the same values.
    steady = cutoff == previous_cutoff && resonance == previous_resonance;
    synth_dsp_ladder_coefficients(&coefficients, cutoffs, feedbacks, steady);
    previous_cutoff = cutoff;
    previous_resonance = resonance;
    return {tones, increments, previous_weights, crossfade_targets, &previous_gain, gain};
}

void synth_dsp_osc_electrofuse::finish(const synth_dsp_osc_context_t* ctx, const controls_t& k)
{
    float* out = ctx->output;
    float* w = ctx->work[0];

    // Clean copy, fading in after construction.
    clean_share = smooth(clean_share, k.clean_share(), block_smoothing);
    float fade = start_fade;
    if (synth_dsp_step_fixed(fade, start_fade_step))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            w[n] = out[n] * fade;
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            fade = start_fade_step(fade);
            w[n] = out[n] * fade;
        }
    }
    start_fade = fade;

    // Output curve, then the clean mix.
    drive = smooth(drive, 0.346f * k.a, block_smoothing);
    const float sigma = 20.0f * drive;
    const float target_gain = 0.001f * synth_dsp_fast_exp2(-1.660964f * drive);
    const float clean_target = clean_share * (1.0f - k.a);
    // The per-sample states first, then the curve, the mix, the fixed scale
    // and the cubed level four samples at a time.
    level_cube = smooth(level_cube, k.l * k.l * k.l, block_smoothing);
    alignas(16) float gains[SYNTH_DSP_BLOCK], weights[SYNTH_DSP_BLOCK], levels[SYNTH_DSP_BLOCK];
    ramp_gains(levels, previous_level_cube, level_cube);
    float cg = curve_gain, cw = clean_weight;
    const auto gain_step = [=](float g) { return curve_gain_step(g, target_gain); };
    const auto weight_step = [=](float x) { return clean_weight_step(x, clean_target); };
    if (synth_dsp_step_fixed(cg, gain_step) && synth_dsp_step_fixed(cw, weight_step))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            gains[n] = cg;
            weights[n] = cw;
        }
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            cg = gain_step(cg);
            cw = weight_step(cw);
            gains[n] = cg;
            weights[n] = cw;
        }
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const synth_dsp_f4 x = synth_dsp_f4::load(out + n), ax = x.abs();
        const synth_dsp_f4 curved = synth_dsp_f4::load(gains + n) * x * (ax + sigma) / (x * x + 1.0f + ax * (sigma - 1.0f));
        const synth_dsp_f4 mixed = curved + (synth_dsp_f4::load(w + n) - curved) * synth_dsp_f4::load(weights + n);
        (mixed * 0.32f * synth_dsp_f4::load(levels + n)).store(out + n);
    }
    curve_gain = cg;
    clean_weight = synth_dsp_flush(cw);
    previous_level_cube = level_cube;
}

template <class V>
void synth_dsp_osc_electrofuse::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    // Voice by voice: the controls, then the resting form or the sources up
    // to the tones and the ladder's coefficients. The tones, the clips and
    // the ladders of the sounding voices side by side, one in each lane
    // (unused lanes run on silence).
    // Then voice by voice again: what follows the ladder. No voice reads
    // another's state, so the order of the parts between voices is free.
    // The ladder's coefficients: a steady voice's first sample only, the
    // others' every sample; when every voice is steady, the loop holds them.
    alignas(32) float x[N][W], a[N][W], input[N][W], back[N][W], s[4][W] = {};
    alignas(32) float a0[W] = {}, input0[W] = {}, back0[W] = {};
    bool steady[W];
    float increments[W][2];
    synth_dsp_electrofuse_tones_job_t jobs[W];
    synth_dsp_osc_electrofuse* sounding[W];
    const synth_dsp_osc_context_t* contexts[W];
    controls_t controls_of[W];
    int lanes_used = 0;
    bool all_steady = true;
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_osc_electrofuse* e = static_cast<synth_dsp_osc_electrofuse*>(osc[l]);
        const controls_t k = e->controls(ctx[l]);
        if (e->at_rest(k.l))
        {
            e->rest(ctx[l], k);
            continue;
        }
        synth_dsp_ladder_coefficients_t q;
        const int j = lanes_used++;
        jobs[j] = e->sources(ctx[l], k, q, steady[j], increments[j]);
        sounding[j] = e;
        contexts[j] = ctx[l];
        controls_of[j] = k;
        const float* out = ctx[l]->output;
        for (int n = 0; n < N; ++n)
            x[n][j] = out[n];
        a0[j] = q.a[0];
        input0[j] = q.input[0];
        back0[j] = q.back[0];
        if (!steady[j])
        {
            for (int n = 0; n < N; ++n)
            {
                a[n][j] = q.a[n];
                input[n][j] = q.input[n];
                back[n][j] = q.back[n];
            }
        }
        all_steady &= steady[j];
        for (int i = 0; i < 4; ++i)
            s[i][j] = e->ladder.s[i];
    }
    if (lanes_used == 0)
        return;
    for (int n = 0; n < N; ++n)
        for (int j = lanes_used; j < W; ++j)
            x[n][j] = 0.0f; // lanes left unused run on silence

    // The tones and the clip feed the ladder sample by sample: their work
    // overlaps the ladder's chain. (The ladder's output named before its
    // store: stored straight from the call, GCC copies the 256-bit value
    // through the stack in halves.)
    V s1 = V::load(s[0]), s2 = V::load(s[1]), s3 = V::load(s[2]), s4 = V::load(s[3]);
    if (all_steady)
    {
        const V a_held = V::load(a0), input_held = V::load(input0), back_held = V::load(back0);
        tones_out_lanes<V>(jobs, lanes_used, x[0], [&](int n, V y) {
            const V out = synth_dsp_ladder_step<1>(s1, s2, s3, s4, a_held, input_held, back_held, y);
            out.store(x[n]);
        });
    }
    else
    {
        for (int n = 0; n < N; ++n)
            for (int j = 0; j < W; ++j)
                if (j >= lanes_used || steady[j])
                {
                    a[n][j] = a0[j];
                    input[n][j] = input0[j];
                    back[n][j] = back0[j];
                }
        tones_out_lanes<V>(jobs, lanes_used, x[0], [&](int n, V y) {
            const V out =
                synth_dsp_ladder_step<1>(s1, s2, s3, s4, V::load(a[n]), V::load(input[n]), V::load(back[n]), y);
            out.store(x[n]);
        });
    }
    s1.store(s[0]);
    s2.store(s[1]);
    s3.store(s[2]);
    s4.store(s[3]);

    for (int j = 0; j < lanes_used; ++j)
    {
        synth_dsp_osc_electrofuse* e = sounding[j];
        float* out = contexts[j]->output;
        for (int n = 0; n < N; ++n)
            out[n] = x[n][j];
        synth_dsp_ladder_store(&e->ladder, s[0][j], s[1][j], s[2][j], s[3][j]);
        e->finish(contexts[j], controls_of[j]);
    }
}

template void synth_dsp_osc_electrofuse::lanes<synth_dsp_f4_scalar>(synth_dsp_osc* const*,
                                                                   const synth_dsp_osc_context_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_osc_electrofuse::lanes<synth_dsp_f4_sse>(synth_dsp_osc* const*,
                                                                const synth_dsp_osc_context_t* const*, int);
template void synth_dsp_osc_electrofuse::lanes<synth_dsp_f8>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*,
                                                            int);
#endif
#if SYNTH_DSP_LANES_AVX2
template void synth_dsp_lanes_avx2<synth_dsp_osc_electrofuse>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*, int);
#endif
