#include "engine/effects/filters.h"

#include "engine/dsp/ladder_lowpass.h"
#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/simd4.h"
#include "engine/dsp/simd4_avx2.h"
#include "engine/dsp/smoothing.h"

namespace
{

constexpr float cutoff_smoothing = 0.8709245f; // per block
constexpr float half_pi = 1.5707964f;

// Per-sample one-pole gains and resonances of this block: the smoothed cutoff
// moves once per block, and each sample n uses new + (previous - new)(n + 1)/48.
// True when both stand still: every sample then has the values of sample 0,
// and only entry 0 is written.
bool block_ramp(synth_dsp_filter_ramp_t& r, const synth_dsp_fx_context_t* ctx, float* gains, float* resonances)
{
    const uint8_t* p = ctx->params;
    const float c = synth_dsp_filter_cutoff(p[4], p[6], ctx->pitch_table, ctx->mod_slots, ctx->tuning_table,
                                            ctx->key_follow_reference);
    r.cutoff = synth_dsp_flush(c + (r.cutoff - c) * cutoff_smoothing);
    synth_dsp_settle(r.cutoff, c); // in single precision the recursion stalls an ulp short
    const float rho = synth_dsp_param_unit(p[5], ctx->mod_slots);
    const bool steady = r.previous_cutoff == r.cutoff && r.previous_resonance == rho;
    if (steady)
    {
        gains[0] = synth_dsp_filter_gain(r.cutoff);
        resonances[0] = rho;
        return true;
    }
    const float cutoff_span = r.previous_cutoff - r.cutoff;
    const float resonance_span = r.previous_resonance - rho;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float k = float(n + 1) * (1.0f / float(SYNTH_DSP_BLOCK));
        gains[n] = synth_dsp_filter_gain(r.cutoff + cutoff_span * k);
        resonances[n] = rho + resonance_span * k;
    }
    r.previous_cutoff = r.cutoff;
    r.previous_resonance = rho;
    return false;
}

// Copies entry 0 over the block (the per-sample coefficients of a steady block).
template <class... Blocks>
void spread(Blocks&... blocks)
{
    for (int n = 1; n < SYNTH_DSP_BLOCK; ++n)
        ((blocks[n] = blocks[0]), ...);
}

// The blocks a filter's lane form reads and writes, lane by lane: each voice's
// bus, first work block and coefficients; unused lanes filter silence with
// zero coefficients into a block of their own.
template <class Coefficients, int W>
struct filter_lane_blocks_t
{
    Coefficients own[W];
    const float* in[W];
    float* wet[W];
    const Coefficients* coefficients[W];
    bool lane_steady[W] = {};
    bool steady = true; // every lane's coefficients hold still over the block
    alignas(16) float unused_wet[SYNTH_DSP_BLOCK];

    void unused(int l)
    {
        static const Coefficients zero = {};
        in[l] = synth_dsp_zero_block;
        wet[l] = unused_wet;
        coefficients[l] = &zero;
    }
    // Lane l is the voice of `ctx`, whose coefficients (in own[l]) are steady or not.
    void voice(int l, const synth_dsp_fx_context_t* ctx, bool laneSteady)
    {
        in[l] = synth_dsp_fx_bus(ctx);
        wet[l] = ctx->work[0];
        coefficients[l] = &own[l];
        lane_steady[l] = laneSteady;
        steady = steady && laneSteady;
    }
    // Unless every lane is steady the lanes are read sample by sample: a
    // steady lane's entry 0 is spread over its block.
    template <class Spread>
    void spread_steady(int count, Spread spread_lane)
    {
        if (!steady)
            for (int l = 0; l < count; ++l)
                if (lane_steady[l])
                    spread_lane(own[l]);
    }
};

// Output of a ladder mode as weights of (x, y1, y2, y3, y4).
struct ladder_mix_t
{
    float x, y1, y2, y3, y4;
};

constexpr ladder_mix_t ladder_modes[] = {
    {0, 1, 0, 0, 0},  {0, 0, 1, 0, 0},   {0, 0, 0, 1, 0},  {0, 0, 0, 0, 1},  // low-pass 1..4
    {1, -1, 0, 0, 0}, {1, -2, 1, 0, 0},  {1, -3, 3, -1, 0}, {1, -4, 6, -4, 1}, // high-pass 1..4
    {0, 2, -2, 0, 0}, {0, 0, 4, -8, 4},                                       // band-pass 1, 2
    {1, -2, 2, 0, 0},                                                         // notch
};
constexpr uint8_t ladder_mode_count = uint8_t(sizeof ladder_modes / sizeof ladder_modes[0]);

} // namespace

float synth_dsp_filter_gain(float cutoff)
{
    // Both branches, then a select: a loop over a block runs as vectors.
    const float t = cutoff * half_pi;
    const float low = synth_dsp_tan_approx(t), high = 1.0f / synth_dsp_tan_approx(half_pi - t);
    return cutoff < 0.5f ? low : high;
}

namespace
{

// Per-sample coefficients of a ladder block: none depends on the signal.
struct ladder_coefficients_t
{
    alignas(16) float u[SYNTH_DSP_BLOCK], v[SYNTH_DSP_BLOCK], input_gain[SYNTH_DSP_BLOCK], feedback[SYNTH_DSP_BLOCK];
};

// Returns whether the block is steady: every sample then has the values of
// sample 0, which alone is written unless `fill` asks for the whole block.
bool ladder_coefficients(synth_dsp_filter_ramp_t& ramp, const synth_dsp_fx_context_t* ctx, ladder_coefficients_t& q,
                         bool fill = true)
{
    alignas(16) float g[SYNTH_DSP_BLOCK], rho[SYNTH_DSP_BLOCK];
    const bool steady = block_ramp(ramp, ctx, g, rho);
    for (int n = 0; n < (steady ? 1 : SYNTH_DSP_BLOCK); ++n)
    {
        const float k = 4.01f * rho[n];
        q.u[n] = 1.0f / (1.0f + g[n]);
        q.v[n] = g[n] * q.u[n];
        const float v2 = q.v[n] * q.v[n];
        const float w = 1.0f / (1.0f + k * v2 * v2);
        q.input_gain[n] = (1.0f + 0.5f * k) * w;
        q.feedback[n] = k * w;
    }
    if (steady && fill)
        spread(q.u, q.v, q.input_gain, q.feedback);
    return steady;
}

ladder_mix_t ladder_mix(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t mode = ctx->params[3];
    return ladder_modes[mode < ladder_mode_count ? mode : 0];
}

// The soft clip of one voice's sample or of a voice in each lane.
inline float soft_clip(float x)
{
    return synth_dsp_soft_clip(x);
}

template <synth_dsp_lanes V>
inline V soft_clip(V x)
{
    return synth_dsp_soft_clip4(x);
}

// One sample of the ladder, for one voice (float) or a voice in each lane:
// the mode's mix of the saturated input and the four stage outputs.
template <class T>
inline T ladder_step(T i, T u, T v, T input_gain, T feedback, const synth_dsp_ladder_taps<T>& mix, T mix_x, T& s1,
                     T& s2, T& s3, T& s4)
{
    const T estimate = u * (s4 + v * (s3 + v * (s2 + v * s1)));
    const T x = soft_clip(input_gain * i - feedback * estimate);
    const synth_dsp_ladder_taps<T> y = synth_dsp_ladder_stages(x, v, s1, s2, s3, s4);
    return mix_x * x + mix.y1 * y.y1 + mix.y2 * y.y2 + mix.y3 * y.y3 + mix.y4 * y.y4;
}

} // namespace

void synth_dsp_fx_filter_ladder::process(const synth_dsp_fx_context_t* ctx)
{
    ladder_coefficients_t q;
    ladder_coefficients(ramp, ctx, q);

    const ladder_mix_t m = ladder_mix(ctx);
    const synth_dsp_ladder_taps_t taps{m.y1, m.y2, m.y3, m.y4};
    float* bus = synth_dsp_fx_bus(ctx);
    float* wet = ctx->work[0];
    float s1 = state[0], s2 = state[1], s3 = state[2], s4 = state[3];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        wet[n] = ladder_step(bus[n], q.u[n], q.v[n], q.input_gain[n], q.feedback[n], taps, m.x, s1, s2, s3, s4);
    state[0] = synth_dsp_flush(s1);
    state[1] = synth_dsp_flush(s2);
    state[2] = synth_dsp_flush(s3);
    state[3] = synth_dsp_flush(s4);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// The ladder over the block, a voice in each lane: sample n's lanes gathered
// from the voices' blocks and scattered back inside the loop, whose chain
// leaves the vector unit idle most of each sample. A block every voice holds
// steady loads its coefficients once.
template <class V, bool Steady>
inline void ladder_run_lanes(const float* const* in, const ladder_coefficients_t* const* q, float* const* wet,
                             const synth_dsp_ladder_taps<V>& taps, V mix_x, V& s1, V& s2, V& s3, V& s4)
{
    constexpr int W = V::width;
    const float* u[W];
    const float* v[W];
    const float* input_gain[W];
    const float* feedback[W];
    for (int l = 0; l < W; ++l)
    {
        u[l] = q[l]->u;
        v[l] = q[l]->v;
        input_gain[l] = q[l]->input_gain;
        feedback[l] = q[l]->feedback;
    }
    const V u0 = synth_dsp_gather<V>(u, 0), v0 = synth_dsp_gather<V>(v, 0);
    const V input_gain0 = synth_dsp_gather<V>(input_gain, 0), feedback0 = synth_dsp_gather<V>(feedback, 0);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V U = Steady ? u0 : synth_dsp_gather<V>(u, n);
        const V VV = Steady ? v0 : synth_dsp_gather<V>(v, n);
        const V IG = Steady ? input_gain0 : synth_dsp_gather<V>(input_gain, n);
        const V FB = Steady ? feedback0 : synth_dsp_gather<V>(feedback, n);
        alignas(16) float out[W];
        ladder_step(synth_dsp_gather<V>(in, n), U, VV, IG, FB, taps, mix_x, s1, s2, s3, s4).store(out);
        for (int l = 0; l < W; ++l)
            wet[l][n] = out[l];
    }
}

template <class V>
void synth_dsp_fx_filter_ladder::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    // Each voice's coefficients as process() computes them.
    filter_lane_blocks_t<ladder_coefficients_t, W> b;
    alignas(16) float s[4][W] = {}, weights[5][W] = {};
    for (int l = 0; l < W; ++l)
    {
        if (l >= count)
        {
            b.unused(l);
            continue;
        }
        synth_dsp_fx_filter_ladder* f = static_cast<synth_dsp_fx_filter_ladder*>(fx[l]);
        b.voice(l, ctx[l], ladder_coefficients(f->ramp, ctx[l], b.own[l], false));
        for (int k = 0; k < 4; ++k)
            s[k][l] = f->state[k];
        const ladder_mix_t m = ladder_mix(ctx[l]);
        weights[0][l] = m.x;
        weights[1][l] = m.y1;
        weights[2][l] = m.y2;
        weights[3][l] = m.y3;
        weights[4][l] = m.y4;
    }
    b.spread_steady(count, [](ladder_coefficients_t& q) { spread(q.u, q.v, q.input_gain, q.feedback); });

    const V mix_x = V::load(weights[0]);
    const synth_dsp_ladder_taps<V> taps{V::load(weights[1]), V::load(weights[2]), V::load(weights[3]),
                                        V::load(weights[4])};
    V s1 = V::load(s[0]), s2 = V::load(s[1]), s3 = V::load(s[2]), s4 = V::load(s[3]);
    if (b.steady)
        ladder_run_lanes<V, true>(b.in, b.coefficients, b.wet, taps, mix_x, s1, s2, s3, s4);
    else
        ladder_run_lanes<V, false>(b.in, b.coefficients, b.wet, taps, mix_x, s1, s2, s3, s4);
    s1.store(s[0]);
    s2.store(s[1]);
    s3.store(s[2]);
    s4.store(s[3]);

    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_filter_ladder* f = static_cast<synth_dsp_fx_filter_ladder*>(fx[l]);
        for (int k = 0; k < 4; ++k)
            f->state[k] = synth_dsp_flush(s[k][l]);
        synth_dsp_smooth_mix(synth_dsp_fx_bus(ctx[l]), b.wet[l], f->mix,
                             synth_dsp_param_unit(ctx[l]->params[2], ctx[l]->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
    }
}

template void synth_dsp_fx_filter_ladder::lanes<synth_dsp_f4_scalar>(synth_dsp_fx* const*,
                                                                    const synth_dsp_fx_context_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_fx_filter_ladder::lanes<synth_dsp_f4_sse>(synth_dsp_fx* const*,
                                                                 const synth_dsp_fx_context_t* const*, int);
template void synth_dsp_fx_filter_ladder::lanes<synth_dsp_f8>(synth_dsp_fx* const*, const synth_dsp_fx_context_t* const*, int);
#endif
#if SYNTH_DSP_LANES_AVX2
template void synth_dsp_lanes_avx2<synth_dsp_fx_filter_ladder>(synth_dsp_fx* const*, const synth_dsp_fx_context_t* const*, int);
#endif

namespace
{

// Per-sample coefficients of a state-variable block.
struct svf_coefficients_t
{
    alignas(16) float g[SYNTH_DSP_BLOCK], damping[SYNTH_DSP_BLOCK], gr[SYNTH_DSP_BLOCK], norm[SYNTH_DSP_BLOCK];
};

// Returns whether the block is steady: every sample then has the values of
// sample 0, which alone is written unless `fill` asks for the whole block.
bool svf_coefficients(synth_dsp_filter_ramp_t& ramp, const synth_dsp_fx_context_t* ctx, svf_coefficients_t& k,
                      bool fill = true)
{
    alignas(16) float rho[SYNTH_DSP_BLOCK];
    const bool steady = block_ramp(ramp, ctx, k.g, rho);
    for (int n = 0; n < (steady ? 1 : SYNTH_DSP_BLOCK); ++n)
    {
        k.damping[n] = 2.0f * (1.0f - 1.02f * rho[n]); // 2 .. -0.04
        k.gr[n] = k.g[n] + k.damping[n];
        k.norm[n] = 1.0f / (k.gr[n] * k.g[n] + 1.0f);
    }
    if (steady && fill)
        spread(k.g, k.damping, k.gr, k.norm);
    return steady;
}

uint8_t svf_mode(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[3] < 4 ? ctx->params[3] : 0;
}

template <class T>
struct svf_taps_t
{
    T lp, hp, bp;
};

// One sample of the filter, for one voice (float) or a voice in each lane.
template <class T>
inline svf_taps_t<T> svf_step(T i, T g, T gr, T norm, T& s1, T& s2)
{
    const T hp = (i - gr * s1 - s2) * norm;
    const T bp = s1 + g * hp;
    const T lp = s2 + g * bp;
    s1 = soft_clip(bp + g * hp);
    s2 = lp + g * bp;
    return {lp, hp, bp};
}

} // namespace

void synth_dsp_fx_filter_svf::process(const synth_dsp_fx_context_t* ctx)
{
    svf_coefficients_t k;
    svf_coefficients(ramp, ctx, k);

    const uint8_t mode = svf_mode(ctx);
    float* bus = synth_dsp_fx_bus(ctx);
    float* wet = ctx->work[0];
    float s1 = band, s2 = low;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float i = bus[n];
        const svf_taps_t<float> y = svf_step(i, k.g[n], k.gr[n], k.norm[n], s1, s2);
        const float outputs[4] = {y.lp, y.hp, y.bp, i - k.damping[n] * y.bp};
        wet[n] = outputs[mode];
    }
    band = synth_dsp_flush(s1);
    low = synth_dsp_flush(s2);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// The filter over the block, a voice in each lane. Sample n's lanes are
// gathered from the voices' blocks and its outputs scattered back inside the
// loop: its chain (two states through a soft clip) leaves the vector unit
// idle most of each sample, so the moves cost next to nothing there. A block
// every voice holds steady loads its coefficients once.
template <class V, bool Steady>
inline void svf_run_lanes(const float* const* in, const svf_coefficients_t* const* k, float* const* wet, V& S1,
                          V& S2, typename V::ints is_lp, typename V::ints is_hp, typename V::ints is_bp)
{
    constexpr int W = V::width;
    const float* g[W];
    const float* gr[W];
    const float* norm[W];
    const float* damping[W];
    for (int l = 0; l < W; ++l)
    {
        g[l] = k[l]->g;
        gr[l] = k[l]->gr;
        norm[l] = k[l]->norm;
        damping[l] = k[l]->damping;
    }
    const V g0 = synth_dsp_gather<V>(g, 0), gr0 = synth_dsp_gather<V>(gr, 0);
    const V norm0 = synth_dsp_gather<V>(norm, 0), damping0 = synth_dsp_gather<V>(damping, 0);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V i = synth_dsp_gather<V>(in, n);
        const V G = Steady ? g0 : synth_dsp_gather<V>(g, n);
        const V GR = Steady ? gr0 : synth_dsp_gather<V>(gr, n);
        const V NORM = Steady ? norm0 : synth_dsp_gather<V>(norm, n);
        const V DAMPING = Steady ? damping0 : synth_dsp_gather<V>(damping, n);
        const svf_taps_t<V> y = svf_step(i, G, GR, NORM, S1, S2);
        const V notch = i - DAMPING * y.bp;
        alignas(16) float out[W];
        select(is_lp, y.lp, select(is_hp, y.hp, select(is_bp, y.bp, notch))).store(out);
        for (int l = 0; l < W; ++l)
            wet[l][n] = out[l];
    }
}

template <class V>
void synth_dsp_fx_filter_svf::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    // Each voice's coefficients as process() computes them.
    filter_lane_blocks_t<svf_coefficients_t, W> b;
    alignas(16) float s1[W] = {}, s2[W] = {}, mode[W] = {};
    for (int l = 0; l < W; ++l)
    {
        if (l >= count)
        {
            b.unused(l);
            continue;
        }
        synth_dsp_fx_filter_svf* f = static_cast<synth_dsp_fx_filter_svf*>(fx[l]);
        b.voice(l, ctx[l], svf_coefficients(f->ramp, ctx[l], b.own[l], false));
        s1[l] = f->band;
        s2[l] = f->low;
        mode[l] = float(svf_mode(ctx[l]));
    }
    b.spread_steady(count, [](svf_coefficients_t& k) { spread(k.g, k.damping, k.gr, k.norm); });

    const V m = V::load(mode);
    const typename V::ints is_lp = m < V::splat(0.5f), is_hp = m < V::splat(1.5f), is_bp = m < V::splat(2.5f);
    V S1 = V::load(s1), S2 = V::load(s2);
    if (b.steady)
        svf_run_lanes<V, true>(b.in, b.coefficients, b.wet, S1, S2, is_lp, is_hp, is_bp);
    else
        svf_run_lanes<V, false>(b.in, b.coefficients, b.wet, S1, S2, is_lp, is_hp, is_bp);
    S1.store(s1);
    S2.store(s2);

    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_filter_svf* f = static_cast<synth_dsp_fx_filter_svf*>(fx[l]);
        f->band = synth_dsp_flush(s1[l]);
        f->low = synth_dsp_flush(s2[l]);
        synth_dsp_smooth_mix(synth_dsp_fx_bus(ctx[l]), b.wet[l], f->mix,
                             synth_dsp_param_unit(ctx[l]->params[2], ctx[l]->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
    }
}

template void synth_dsp_fx_filter_svf::lanes<synth_dsp_f4_scalar>(synth_dsp_fx* const*,
                                                                 const synth_dsp_fx_context_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_fx_filter_svf::lanes<synth_dsp_f4_sse>(synth_dsp_fx* const*,
                                                              const synth_dsp_fx_context_t* const*, int);
template void synth_dsp_fx_filter_svf::lanes<synth_dsp_f8>(synth_dsp_fx* const*, const synth_dsp_fx_context_t* const*, int);
#endif
#if SYNTH_DSP_LANES_AVX2
template void synth_dsp_lanes_avx2<synth_dsp_fx_filter_svf>(synth_dsp_fx* const*, const synth_dsp_fx_context_t* const*, int);
#endif
