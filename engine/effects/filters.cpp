#include "engine/effects/filters.h"

#include "engine/dsp/ladder_lowpass.h"
#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/smoothing.h"

#include <array>
#include <type_traits>

namespace
{

constexpr float cutoff_smoothing = 0.8709245f; // per block
constexpr float half_pi = 1.5707964f;

// Below, T is float (one voice's sample) or a lane type of engine/dsp/lanes.h
// (four samples of one voice, or a voice in each lane).
inline float pick(bool mask, float a, float b)
{
    return mask ? a : b;
}

template <synth_dsp_lanes V>
inline V pick(typename V::ints mask, V a, V b)
{
    return select(mask, a, b);
}

// The two branches of synth_dsp_filter_gain: below a cutoff of 0.5, and
// from there on (a NaN takes the second).
template <class T>
inline T filter_gain_low(T cutoff)
{
    return synth_dsp_tan_approx_of(cutoff * half_pi);
}

template <class T>
inline T filter_gain_high(T cutoff)
{
    return 1.0f / synth_dsp_tan_approx_of(half_pi - cutoff * half_pi);
}

// synth_dsp_filter_gain: both branches, then a select.
template <class T>
inline T filter_gain(T cutoff)
{
    return pick(cutoff < synth_dsp_splat<T>(0.5f), filter_gain_low(cutoff), filter_gain_high(cutoff));
}

// The branches of filter_gain a block's cutoffs take: all the first, all the
// second, or both (some of each, or a NaN).
enum class gain_branches
{
    low,
    high,
    both,
};

// filter_gain of cutoffs that take `b`: a branch alone where all take it.
template <class T>
inline T filter_gain(T cutoff, gain_branches b)
{
    if (b == gain_branches::low)
        return filter_gain_low(cutoff);
    if (b == gain_branches::high)
        return filter_gain_high(cutoff);
    return filter_gain(cutoff);
}

// The branches of cutoffs whose ends are `first` and `last`.
inline gain_branches branches_between(float first, float last)
{
    if (first < 0.5f && last < 0.5f)
        return gain_branches::low;
    if (first >= 0.5f && last >= 0.5f)
        return gain_branches::high;
    return gain_branches::both;
}

// The branches of two sets of cutoffs taken together.
inline gain_branches branches_of_both(gain_branches a, gain_branches b)
{
    return a == b ? a : gain_branches::both;
}

// Sample n's position (n + 1)/48 along a block's ramp.
constexpr std::array<float, SYNTH_DSP_BLOCK> ramp_positions = [] {
    std::array<float, SYNTH_DSP_BLOCK> k{};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        k[size_t(n)] = float(n + 1) * (1.0f / float(SYNTH_DSP_BLOCK));
    return k;
}();

// One voice's cutoff and resonance over a block: the smoothed cutoff moves
// once per block, and sample n uses new + (previous - new)(n + 1)/48. Steady
// when both stand still: every sample then has the new values.
struct block_ramp_t
{
    float cutoff, cutoff_span, resonance, resonance_span;
    bool steady;

    // The branches of filter_gain the block's cutoffs take. The cutoffs
    // c + s k, rounded, move monotonically with k: the ends bound them.
    gain_branches branches() const
    {
        if (steady)
            return branches_between(cutoff, cutoff);
        return branches_between(cutoff + cutoff_span * ramp_positions[0],
                                cutoff + cutoff_span * ramp_positions[SYNTH_DSP_BLOCK - 1]);
    }
};

block_ramp_t block_ramp(synth_dsp_filter_ramp_t& r, const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float c = synth_dsp_filter_cutoff(p[4], p[6], ctx->pitch_table, ctx->mod_slots, ctx->tuning_table,
                                            ctx->key_follow_reference);
    r.cutoff = synth_dsp_flush(c + (r.cutoff - c) * cutoff_smoothing);
    synth_dsp_settle(r.cutoff, c); // in single precision the recursion stalls an ulp short
    const float rho = synth_dsp_param_unit(p[5], ctx->mod_slots);
    const bool steady = r.previous_cutoff == r.cutoff && r.previous_resonance == rho;
    const block_ramp_t b{r.cutoff, r.previous_cutoff - r.cutoff, rho, r.previous_resonance - rho, steady};
    if (!steady)
    {
        r.previous_cutoff = r.cutoff;
        r.previous_resonance = rho;
    }
    return b;
}

// A filter's four per-sample coefficients over a block, for W voices side by
// side: c[i][n] holds coefficient i of sample n, a voice in each lane. Each
// filter names its coefficients of a one-pole gain and a resonance (`At`).
template <int W>
struct lane_coefficients_t
{
    alignas(32) float c[4][SYNTH_DSP_BLOCK][W];
};

// The per-sample coefficients of one voice's moving block, four samples at a
// time into q.
template <class At>
void fill_voice_coefficients(const block_ramp_t& r, At at, lane_coefficients_t<1>& q)
{
    using V = synth_dsp_f4;
    static_assert(SYNTH_DSP_BLOCK % V::width == 0);
    auto fill = [&](gain_branches b) {
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
        {
            const V k = V::load(ramp_positions.data() + n);
            const std::array<V, 4> c =
                at(filter_gain(r.cutoff + r.cutoff_span * k, b), r.resonance + r.resonance_span * k);
            for (int i = 0; i < 4; ++i)
                c[size_t(i)].store(&q.c[i][n][0]);
        }
    };
    switch (r.branches())
    {
    case gain_branches::low: fill(gain_branches::low); break;
    case gain_branches::high: fill(gain_branches::high); break;
    default: fill(gain_branches::both); break;
    }
}

// One voice's coefficients over a block, handed to `run` as a source of
// sample n's four (`coefficients(n)`): a steady block's computed once and held
// as they are, else four samples at a time into a table read per sample.
template <class At, class Run>
void with_voice_coefficients(const block_ramp_t& r, At at, Run run)
{
    if (r.steady)
    {
        const std::array<float, 4> c = at(filter_gain(r.cutoff), r.resonance);
        run([c](int) { return c; });
        return;
    }
    lane_coefficients_t<1> q;
    fill_voice_coefficients(r, at, q);
    run([&q](int n) { return std::array<float, 4>{q.c[0][n][0], q.c[1][n][0], q.c[2][n][0], q.c[3][n][0]}; });
}

// The ramps of W voices side by side, a voice in each lane; a steady lane
// keeps its values over the block.
template <class V>
struct lane_ramps_t
{
    V cutoff, cutoff_span, resonance, resonance_span;
    typename V::ints hold;   // the steady lanes
    bool steady;             // every lane is
    gain_branches branches;  // of filter_gain, every lane's over the block

    // Sample n's coefficients of a one-pole gain and a resonance (`at`).
    template <class At>
    std::array<V, 4> sample(At at, int n) const
    {
        const V k = V::splat(ramp_positions[size_t(n)]);
        const V c = select(hold, cutoff, cutoff + cutoff_span * k);
        return at(filter_gain(c, branches), select(hold, resonance, resonance + resonance_span * k));
    }
};

// The ramps of V::width voices, a voice in each lane.
template <class V>
lane_ramps_t<V> load_ramps(const block_ramp_t* ramp)
{
    constexpr int W = V::width;
    alignas(32) float cutoff[W], cutoff_span[W], resonance[W], resonance_span[W], moving[W];
    bool steady = true;
    gain_branches branches = ramp[0].branches();
    for (int l = 0; l < W; ++l)
    {
        branches = branches_of_both(branches, ramp[l].branches());
        cutoff[l] = ramp[l].cutoff;
        cutoff_span[l] = ramp[l].cutoff_span;
        resonance[l] = ramp[l].resonance;
        resonance_span[l] = ramp[l].resonance_span;
        moving[l] = ramp[l].steady ? 0.0f : 1.0f;
        steady = steady && ramp[l].steady;
    }
    return {V::load(cutoff), V::load(cutoff_span), V::load(resonance), V::load(resonance_span),
            V::load(moving) < V::splat(0.5f), steady, branches};
}

// The blocks a filter's lane form reads and writes, lane by lane: each voice's
// ramp, bus and first work block; unused lanes filter silence on a steady
// zero ramp into a block of their own.
template <int W>
struct filter_lanes_t
{
    block_ramp_t ramp[W];
    const float* in[W];
    float* wet[W];
    alignas(16) float unused_wet[SYNTH_DSP_BLOCK];
    lane_coefficients_t<W> q;

    void unused(int l)
    {
        ramp[l] = {0.0f, 0.0f, 0.0f, 0.0f, true};
        in[l] = synth_dsp_zero_block;
        wet[l] = unused_wet;
    }
    // Lane l is the voice of `ctx`, whose ramp `r` moves on one block.
    void voice(int l, const synth_dsp_fx_context_t* ctx, synth_dsp_filter_ramp_t& r)
    {
        ramp[l] = block_ramp(r, ctx);
        in[l] = synth_dsp_fx_bus(ctx);
        wet[l] = ctx->work[0];
    }
    // The lanes' ramps, loaded.
    template <class V>
    lane_ramps_t<V> ramps() const
    {
        static_assert(V::width == W);
        return load_ramps<V>(ramp);
    }
    // The lanes' coefficients, as each voice's own. Returns whether every
    // lane is steady: then only sample 0's are written.
    template <class V, class At>
    bool coefficients(At at)
    {
        const lane_ramps_t<V> r = ramps<V>();
        for (int n = 0; n < (r.steady ? 1 : SYNTH_DSP_BLOCK); ++n)
        {
            const std::array<V, 4> e = r.sample(at, n);
            for (int i = 0; i < 4; ++i)
                e[size_t(i)].store(q.c[i][n]);
        }
        return r.steady;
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
    return filter_gain(cutoff);
}

namespace
{

// The ladder's coefficients of a one-pole gain g and a resonance: u = 1/(1 + g),
// v = g u, the input's gain and the feedback's.
template <class T>
inline std::array<T, 4> ladder_coefficients(T g, T rho)
{
    const T k = 4.01f * rho;
    const T u = 1.0f / (1.0f + g);
    const T v = g * u;
    const T v2 = v * v;
    const T w = 1.0f / (1.0f + k * v2 * v2);
    return {u, v, (1.0f + 0.5f * k) * w, k * w};
}

constexpr auto ladder_at = [](auto g, auto rho) { return ladder_coefficients(g, rho); };

uint8_t ladder_mode(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[3] < ladder_mode_count ? ctx->params[3] : 0;
}

ladder_mix_t ladder_mix(const synth_dsp_fx_context_t* ctx)
{
    return ladder_modes[ladder_mode(ctx)];
}

// Modes 0..3 take stage 1..4 alone, at weight 1.
constexpr bool ladder_low_pass_modes_are_single_stages()
{
    for (int k = 0; k < 4; ++k)
    {
        const ladder_mix_t& m = ladder_modes[k];
        const float w[4] = {m.y1, m.y2, m.y3, m.y4};
        if (m.x != 0.0f)
            return false;
        for (int j = 0; j < 4; ++j)
            if (w[j] != (j == k ? 1.0f : 0.0f))
                return false;
    }
    return true;
}
static_assert(ladder_low_pass_modes_are_single_stages());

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

// The ladder's input clip S (synth_dsp_soft_clip).
inline float ladder_clip(float x)
{
    return synth_dsp_soft_clip(x); // its clamps are branches already
}

// A voice in each lane: the clamps behind a branch that holds.
template <synth_dsp_lanes V>
inline V ladder_clip(V x)
{
    return synth_dsp_soft_clip4_branched(x);
}

// One sample of the ladder's input and stages, for one voice (float) or a
// voice in each lane: the saturated input `x` and the four stage outputs.
// Clamped: the input clip with its clamps always (no branch).
template <class T, bool Clamped = false>
inline synth_dsp_ladder_taps<T> ladder_advance(T i, T u, T v, T input_gain, T feedback, T& x, T& s1, T& s2, T& s3,
                                               T& s4)
{
    const T estimate = u * (s4 + v * (s3 + v * (s2 + v * s1)));
    const T e = input_gain * i - feedback * estimate;
    x = Clamped ? soft_clip(e) : ladder_clip(e);
    return synth_dsp_ladder_stages(x, v, s1, s2, s3, s4);
}

// A mode's mix of the saturated input and the four stage outputs.
template <class T>
inline T ladder_output(const synth_dsp_ladder_taps<T>& mix, T mix_x, T x, const synth_dsp_ladder_taps<T>& y)
{
    return mix_x * x + mix.y1 * y.y1 + mix.y2 * y.y2 + mix.y3 * y.y3 + mix.y4 * y.y4;
}

// One sample of the ladder, for one voice (float) or a voice in each lane:
// the mode's mix of the saturated input and the four stage outputs.
template <class T, bool Clamped = false>
inline T ladder_step(T i, T u, T v, T input_gain, T feedback, const synth_dsp_ladder_taps<T>& mix, T mix_x, T& s1,
                     T& s2, T& s3, T& s4)
{
    T x;
    const synth_dsp_ladder_taps<T> y = ladder_advance<T, Clamped>(i, u, v, input_gain, feedback, x, s1, s2, s3, s4);
    return ladder_output(mix, mix_x, x, y);
}

// Whether the four stage states are +0, bit for bit.
inline bool ladder_at_rest(const float* s)
{
    return (std::bit_cast<uint32_t>(s[0]) | std::bit_cast<uint32_t>(s[1]) | std::bit_cast<uint32_t>(s[2]) |
            std::bit_cast<uint32_t>(s[3])) == 0;
}

// The ladder at rest on a moving block: a bus of +0 into stages of +0. Each
// sample is worked out on its own from stages of +0, four at a time in the
// lane type (whose arithmetic is the voice's, as its lane forms rely on);
// where every one leaves the stages at +0 again, the stages are +0 before
// each sample of the whole render too, so these are its samples (written to
// wet), and the stages stay. False where one does not (wet then holds nothing
// of use).
bool ladder_rest_on_ramp(const block_ramp_t& r, uint8_t mode, const ladder_mix_t& m, const float* bus, float* wet)
{
    using V = synth_dsp_f4;
    lane_coefficients_t<1> q;
    fill_voice_coefficients(r, ladder_at, q);
    const synth_dsp_ladder_taps<V> taps{V::splat(m.y1), V::splat(m.y2), V::splat(m.y3), V::splat(m.y4)};
    const V mix_x = V::splat(m.x);
    alignas(16) float after[4][SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        V s1 = V::zero(), s2 = V::zero(), s3 = V::zero(), s4 = V::zero(), x;
        const synth_dsp_ladder_taps<V> y =
            ladder_advance(V::load(bus + n), V::load(&q.c[0][n][0]), V::load(&q.c[1][n][0]),
                           V::load(&q.c[2][n][0]), V::load(&q.c[3][n][0]), x, s1, s2, s3, s4);
        switch (mode)
        {
        case 0: y.y1.store(wet + n); break;
        case 1: y.y2.store(wet + n); break;
        case 2: y.y3.store(wet + n); break;
        case 3: y.y4.store(wet + n); break;
        default: ladder_output(taps, mix_x, x, y).store(wet + n); break;
        }
        s1.store(after[0] + n);
        s2.store(after[1] + n);
        s3.store(after[2] + n);
        s4.store(after[3] + n);
    }
    return synth_dsp_block_is_positive_zero(after[0]) && synth_dsp_block_is_positive_zero(after[1]) &&
           synth_dsp_block_is_positive_zero(after[2]) && synth_dsp_block_is_positive_zero(after[3]);
}

} // namespace

void synth_dsp_fx_filter_ladder::process(const synth_dsp_fx_context_t* ctx)
{
    const block_ramp_t r = block_ramp(ramp, ctx);
    const ladder_mix_t m = ladder_mix(ctx);
    const synth_dsp_ladder_taps_t taps{m.y1, m.y2, m.y3, m.y4};
    float* bus = synth_dsp_fx_bus(ctx);
    float* wet = ctx->work[0];
    float s1 = state[0], s2 = state[1], s3 = state[2], s4 = state[3];
    // The low-pass modes take their stage's output as it is: the mix's other
    // weights are 0, and the zeros they make leave that output unchanged, to
    // the bit. Every value here is finite (the cutoff stays below 0.8, the
    // input clip bounds x), and no stage output or state is ever -0: the
    // states start at +0, are flushed to +0, and a sum is -0 only of two -0s.
    const uint8_t mode = ladder_mode(ctx);
    const auto rest_output = [&](float x, const synth_dsp_ladder_taps_t& y) {
        switch (mode)
        {
        case 0: return y.y1;
        case 1: return y.y2;
        case 2: return y.y3;
        case 3: return y.y4;
        default: return ladder_output(taps, m.x, x, y);
        }
    };
    if (r.steady && synth_dsp_rest_shortcuts && ladder_at_rest(state) && synth_dsp_block_is_positive_zero(bus))
    {
        // At rest: a bus of +0 into stages holding +0, on coefficients that
        // hold over the block. Where one sample leaves the stages at +0 again,
        // every sample of the block is that one: the same output, the states
        // unchanged.
        const std::array<float, 4> q = ladder_at(filter_gain(r.cutoff), r.resonance);
        float x;
        const synth_dsp_ladder_taps_t y = ladder_advance(bus[0], q[0], q[1], q[2], q[3], x, s1, s2, s3, s4);
        const float at_rest[4] = {s1, s2, s3, s4};
        if (ladder_at_rest(at_rest))
        {
            const float w = rest_output(x, y);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                wet[n] = w;
            synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                                 SYNTH_DSP_GAIN_SMOOTHING);
            return;
        }
        s1 = state[0], s2 = state[1], s3 = state[2], s4 = state[3];
    }
    if (!r.steady && synth_dsp_rest_shortcuts && ladder_at_rest(state) && synth_dsp_block_is_positive_zero(bus) &&
        ladder_rest_on_ramp(r, mode, m, bus, wet))
    {
        synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                             SYNTH_DSP_GAIN_SMOOTHING);
        return;
    }
    with_voice_coefficients(r, ladder_at, [&](auto coefficients) {
        const auto run = [&](auto output) {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const std::array<float, 4> q = coefficients(n); // u, v, input gain, feedback
                float x;
                const synth_dsp_ladder_taps_t y = ladder_advance(bus[n], q[0], q[1], q[2], q[3], x, s1, s2, s3, s4);
                wet[n] = output(x, y);
            }
        };
        using taps_t = synth_dsp_ladder_taps_t;
        switch (mode)
        {
        case 0: run([](float, const taps_t& y) { return y.y1; }); break;
        case 1: run([](float, const taps_t& y) { return y.y2; }); break;
        case 2: run([](float, const taps_t& y) { return y.y3; }); break;
        case 3: run([](float, const taps_t& y) { return y.y4; }); break;
        default: run([&](float x, const taps_t& y) { return ladder_output(taps, m.x, x, y); }); break;
        }
    });
    state[0] = synth_dsp_flush(s1);
    state[1] = synth_dsp_flush(s2);
    state[2] = synth_dsp_flush(s3);
    state[3] = synth_dsp_flush(s4);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

namespace
{

// The state-variable filter's coefficients of a one-pole gain g and a
// resonance: g, the damping 2 .. -0.04, g + damping and the normalisation.
template <class T>
inline std::array<T, 4> svf_coefficients(T g, T rho)
{
    const T damping = 2.0f * (1.0f - 1.02f * rho);
    const T gr = g + damping;
    return {g, damping, gr, 1.0f / (gr * g + 1.0f)};
}

constexpr auto svf_at = [](auto g, auto rho) { return svf_coefficients(g, rho); };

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

// The output of each lane's mode (0..3, as a float) from the sample's input,
// coefficients (svf_coefficients) and taps.
template <class V>
inline V svf_lanes_output(V i, const std::array<V, 4>& q, const svf_taps_t<V>& y, V mode)
{
    const V notch = i - q[1] * y.bp;
    return select(mode < V::splat(0.5f), y.lp,
                  select(mode < V::splat(1.5f), y.hp, select(mode < V::splat(2.5f), y.bp, notch)));
}

// The filter at rest on a moving block: a bus of +0 into states of +0. Each
// sample is worked out on its own from states of +0, four at a time; where
// every one leaves the states at +0 again, the states are +0 before each
// sample of the whole render too, so these are its samples (written to wet),
// and the states stay. False where one does not (wet then holds nothing of
// use).
bool svf_rest_on_ramp(const block_ramp_t& r, uint8_t mode, const float* bus, float* wet)
{
    using V = synth_dsp_f4;
    lane_coefficients_t<1> q;
    fill_voice_coefficients(r, svf_at, q);
    alignas(16) float s1_after[SYNTH_DSP_BLOCK], s2_after[SYNTH_DSP_BLOCK];
    const V m = V::splat(float(mode));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const std::array<V, 4> k{V::load(&q.c[0][n][0]), V::load(&q.c[1][n][0]), V::load(&q.c[2][n][0]),
                                 V::load(&q.c[3][n][0])};
        const V i = V::load(bus + n);
        V s1 = V::zero(), s2 = V::zero();
        svf_lanes_output(i, k, svf_step(i, k[0], k[2], k[3], s1, s2), m).store(wet + n);
        s1.store(s1_after + n);
        s2.store(s2_after + n);
    }
    return synth_dsp_block_is_positive_zero(s1_after) && synth_dsp_block_is_positive_zero(s2_after);
}

} // namespace

void synth_dsp_fx_filter_svf::process(const synth_dsp_fx_context_t* ctx)
{
    const block_ramp_t r = block_ramp(ramp, ctx);
    const uint8_t mode = svf_mode(ctx);
    float* bus = synth_dsp_fx_bus(ctx);
    float* wet = ctx->work[0];
    float s1 = band, s2 = low;
    const auto output = [mode](float i, float damping, const svf_taps_t<float>& y) {
        switch (mode)
        {
        case 0: return y.lp;
        case 1: return y.hp;
        case 2: return y.bp;
        default: return i - damping * y.bp;
        }
    };
    if (r.steady && synth_dsp_rest_shortcuts &&
        (std::bit_cast<uint32_t>(band) | std::bit_cast<uint32_t>(low)) == 0 && synth_dsp_block_is_positive_zero(bus))
    {
        // At rest: a bus of +0 into states of +0, on coefficients that hold
        // over the block. Where one sample leaves the states at +0 again,
        // every sample of the block is that one: the same output, the states
        // unchanged.
        const std::array<float, 4> k = svf_at(filter_gain(r.cutoff), r.resonance);
        const float w = output(bus[0], k[1], svf_step(bus[0], k[0], k[2], k[3], s1, s2));
        if ((std::bit_cast<uint32_t>(s1) | std::bit_cast<uint32_t>(s2)) == 0)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                wet[n] = w;
            synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                                 SYNTH_DSP_GAIN_SMOOTHING);
            return;
        }
        s1 = band, s2 = low;
    }
    if (!r.steady && synth_dsp_rest_shortcuts &&
        (std::bit_cast<uint32_t>(band) | std::bit_cast<uint32_t>(low)) == 0 &&
        synth_dsp_block_is_positive_zero(bus) && svf_rest_on_ramp(r, mode, bus, wet))
    {
        synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                             SYNTH_DSP_GAIN_SMOOTHING);
        return;
    }
    with_voice_coefficients(r, svf_at, [&](auto coefficients) {
        // The mode's tap, chosen once for the block.
        const auto run = [&](auto tap) {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const std::array<float, 4> k = coefficients(n); // g, damping, g + damping, normalisation
                const float i = bus[n];
                wet[n] = tap(i, k[1], svf_step(i, k[0], k[2], k[3], s1, s2));
            }
        };
        switch (mode)
        {
        case 0: run([](float, float, const svf_taps_t<float>& y) { return y.lp; }); break;
        case 1: run([](float, float, const svf_taps_t<float>& y) { return y.hp; }); break;
        case 2: run([](float, float, const svf_taps_t<float>& y) { return y.bp; }); break;
        default: run([](float i, float damping, const svf_taps_t<float>& y) { return i - damping * y.bp; }); break;
        }
    });
    band = synth_dsp_flush(s1);
    low = synth_dsp_flush(s2);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

namespace
{

// What the lane forms of a filter kind (its own and filter_chain_lanes) need
// of it, a voice in each lane: the kind's object (its `ramp` and `mix` as both
// filters name them), its coefficients of a one-pole gain and a resonance
// (`at`), its `states` per-sample states and `weights` per-block values of
// its mode, and:
//     read(object, context, states, weights)   one voice's, as floats
//     step(states, weights, input, q)          one sample, a voice in each lane
//     write(object, states)                    the states back, flushed
// The ladder: its four stages' states, and its mode's weights of the
// saturated input and the four stage outputs.
struct ladder_filter
{
    using object = synth_dsp_fx_filter_ladder;
    static constexpr auto at = ladder_at;
    static constexpr int states = 4;
    static constexpr int weights = 5;

    static void read(const object& f, const synth_dsp_fx_context_t* c, float* s, float* w)
    {
        for (int k = 0; k < 4; ++k)
            s[k] = f.state[k];
        const ladder_mix_t m = ladder_mix(c);
        w[0] = m.x;
        w[1] = m.y1;
        w[2] = m.y2;
        w[3] = m.y3;
        w[4] = m.y4;
    }
    // The input clip keeps its clamps: a mispredicted branch there would
    // stall every slot overlapped behind it.
    template <class V>
    static V step(V* s, const V* w, V in, const std::array<V, 4>& q)
    {
        const synth_dsp_ladder_taps<V> taps{w[1], w[2], w[3], w[4]};
        return ladder_step<V, true>(in, q[0], q[1], q[2], q[3], taps, w[0], s[0], s[1], s[2], s[3]);
    }
    static void write(object& f, const float* s)
    {
        for (int k = 0; k < 4; ++k)
            f.state[k] = synth_dsp_flush(s[k]);
    }
};

// The state-variable filter: its band-pass and low-pass states, and its mode.
struct svf_filter
{
    using object = synth_dsp_fx_filter_svf;
    static constexpr auto at = svf_at;
    static constexpr int states = 2;
    static constexpr int weights = 1;

    static void read(const object& f, const synth_dsp_fx_context_t* c, float* s, float* w)
    {
        s[0] = f.band;
        s[1] = f.low;
        w[0] = float(svf_mode(c));
    }
    template <class V>
    static V step(V* s, const V* w, V in, const std::array<V, 4>& q)
    {
        return svf_lanes_output(in, q, svf_step(in, q[0], q[2], q[3], s[0], s[1]), w[0]);
    }
    static void write(object& f, const float* s)
    {
        f.band = synth_dsp_flush(s[0]);
        f.low = synth_dsp_flush(s[1]);
    }
};

// Each voice's ramp (moved on one block), bus and work block into `b`, its
// states and weights into lane l of s and w; unused lanes filter silence.
template <class F, int W>
void read_filter_lanes(filter_lanes_t<W>& b, synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                       int count, float (*s)[W], float (*w)[W])
{
    for (int l = 0; l < W; ++l)
    {
        if (l >= count)
        {
            b.unused(l);
            continue;
        }
        typename F::object* f = static_cast<typename F::object*>(fx[l]);
        b.voice(l, ctx[l], f->ramp);
        float sl[F::states], wl[F::weights];
        F::read(*f, ctx[l], sl, wl);
        for (int k = 0; k < F::states; ++k)
            s[k][l] = sl[k];
        for (int k = 0; k < F::weights; ++k)
            w[k][l] = wl[k];
    }
}

// The states in lane l of s back to each voice's filter, and its work block
// mixed into its bus.
template <class F, int W>
void write_filter_lanes(const filter_lanes_t<W>& b, synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                        int count, const float (*s)[W])
{
    for (int l = 0; l < count; ++l)
    {
        typename F::object* f = static_cast<typename F::object*>(fx[l]);
        float sl[F::states];
        for (int k = 0; k < F::states; ++k)
            sl[k] = s[k][l];
        F::write(*f, sl);
        synth_dsp_smooth_mix(synth_dsp_fx_bus(ctx[l]), b.wet[l], f->mix,
                             synth_dsp_param_unit(ctx[l]->params[2], ctx[l]->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
    }
}

} // namespace

// The ladder over the block, a voice in each lane: sample n's lanes gathered
// from the voices' blocks and scattered back inside the loop, whose chain
// leaves the vector unit idle most of each sample. A moving block's
// coefficients are computed there too, beside the chain, two samples ahead
// (their own chain, through three divisions, is longer than one sample's).
// A block every voice holds steady computes them once.
template <class V, bool Steady>
inline void ladder_run_lanes(const float* const* in, const lane_ramps_t<V>& ramps, float* const* wet,
                             const synth_dsp_ladder_taps<V>& taps, V mix_x, V& s1, V& s2, V& s3, V& s4)
{
    constexpr int W = V::width;
    std::array<V, 4> q = ramps.sample(ladder_at, 0); // u, v, input gain, feedback
    std::array<V, 4> next = Steady ? q : ramps.sample(ladder_at, 1);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const std::array<V, 4> after = Steady ? q : ramps.sample(ladder_at, n + 2 < SYNTH_DSP_BLOCK ? n + 2 : n);
        alignas(16) float out[W];
        ladder_step(synth_dsp_gather<V>(in, n), q[0], q[1], q[2], q[3], taps, mix_x, s1, s2, s3, s4).store(out);
        for (int l = 0; l < W; ++l)
            wet[l][n] = out[l];
        q = next;
        next = after;
    }
}

template <class V>
void synth_dsp_fx_filter_ladder::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    filter_lanes_t<W> b;
    alignas(16) float s[4][W] = {}, weights[5][W] = {};
    read_filter_lanes<ladder_filter>(b, fx, ctx, count, s, weights);
    const lane_ramps_t<V> ramps = b.template ramps<V>();

    const V mix_x = V::load(weights[0]);
    const synth_dsp_ladder_taps<V> taps{V::load(weights[1]), V::load(weights[2]), V::load(weights[3]),
                                        V::load(weights[4])};
    V s1 = V::load(s[0]), s2 = V::load(s[1]), s3 = V::load(s[2]), s4 = V::load(s[3]);
    if (ramps.steady)
        ladder_run_lanes<V, true>(b.in, ramps, b.wet, taps, mix_x, s1, s2, s3, s4);
    else
        ladder_run_lanes<V, false>(b.in, ramps, b.wet, taps, mix_x, s1, s2, s3, s4);
    s1.store(s[0]);
    s2.store(s[1]);
    s3.store(s[2]);
    s4.store(s[3]);
    write_filter_lanes<ladder_filter>(b, fx, ctx, count, s);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_filter_ladder, synth_dsp_fx, synth_dsp_fx_context_t)

// The filter over the block, a voice in each lane. Sample n's lanes are
// gathered from the voices' blocks and its outputs scattered back inside the
// loop: its chain (two states through a soft clip) leaves the vector unit
// idle most of each sample, so the moves cost next to nothing there. A block
// every voice holds steady loads its coefficients once.
template <class V, bool Steady>
inline void svf_run_lanes(const float* const* in, const lane_coefficients_t<V::width>& k, float* const* wet, V& S1,
                          V& S2, V mode)
{
    constexpr int W = V::width;
    const std::array<V, 4> q0{V::load(k.c[0][0]), V::load(k.c[1][0]), V::load(k.c[2][0]), V::load(k.c[3][0])};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V i = synth_dsp_gather<V>(in, n);
        const std::array<V, 4> q =
            Steady ? q0 : std::array<V, 4>{V::load(k.c[0][n]), V::load(k.c[1][n]), V::load(k.c[2][n]), V::load(k.c[3][n])};
        alignas(16) float out[W];
        svf_lanes_output(i, q, svf_step(i, q[0], q[2], q[3], S1, S2), mode).store(out);
        for (int l = 0; l < W; ++l)
            wet[l][n] = out[l];
    }
}

template <class V>
void synth_dsp_fx_filter_svf::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    filter_lanes_t<W> b;
    alignas(16) float s[2][W] = {}, mode[1][W] = {};
    read_filter_lanes<svf_filter>(b, fx, ctx, count, s, mode);
    const bool steady = b.template coefficients<V>(svf_at);

    const V m = V::load(mode[0]);
    V S1 = V::load(s[0]), S2 = V::load(s[1]);
    if (steady)
        svf_run_lanes<V, true>(b.in, b.q, b.wet, S1, S2, m);
    else
        svf_run_lanes<V, false>(b.in, b.q, b.wet, S1, S2, m);
    S1.store(s[0]);
    S2.store(s[1]);
    write_filter_lanes<svf_filter>(b, fx, ctx, count, s);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_filter_svf, synth_dsp_fx, synth_dsp_fx_context_t)

namespace
{

// One filter slot of a chain, a voice in each lane: its ramps (and a steady
// slot's coefficients), mode, states and dry/wet.
template <class V, class F>
struct chain_stage_t
{
    lane_ramps_t<V> ramps;
    std::array<V, 4> steady_q;
    V w[F::weights];
    V s[F::states];
    V wet;          // the lanes' dry/wet while no lane's moves within the block
    bool wet_moves; // else each sample's, from the chain's table
};

// The blocks of a chain of `Length` filter slots, a voice in each of W lanes.
template <int W, int Length>
struct filter_chain_blocks_t
{
    const float* in[W]; // the first slot's bus
    float* out[W];      // the last slot's (the same bus); unused lanes write to `unused`
    alignas(16) float unused[SYNTH_DSP_BLOCK];
    alignas(32) float wet[Length][SYNTH_DSP_BLOCK][W];      // the dry/wet gains of a slot where a lane's moves
    alignas(32) float kept[Length - 1][SYNTH_DSP_BLOCK][W]; // every slot's bus but the last's, when a tap asks
    bool keep;
};

// The coefficients of a moving chain over a window of `size` iterations of
// its loop, from iteration `first` on: slot j's of iteration first + i (its
// sample first + i - j) in q[j][i]. They are computed ahead of the window's
// iterations, across samples and lanes, where their divisions run at the
// vector unit's throughput instead of waiting in the slots' chains.
template <class V, class F, int Length>
struct filter_chain_window_t
{
    static constexpr int size = 16;
    std::array<V, 4> q[Length][size];
    int first;

    // A steady slot's coefficients, the same in every iteration.
    void hold(int j, const std::array<V, 4>& c)
    {
        for (std::array<V, 4>& e : q[j])
            e = c;
    }
    // The moving slots' coefficients of the window that starts at iteration t.
    void fill(const chain_stage_t<V, F>* st, int t)
    {
        first = t;
        for (int j = 0; j < Length; ++j)
        {
            if (st[j].ramps.steady)
                continue;
            const int from = j - t > 0 ? j - t : 0;
            const int to = SYNTH_DSP_BLOCK + j - t < size ? SYNTH_DSP_BLOCK + j - t : size;
            for (int i = from; i < to; ++i)
                q[j][i] = st[j].ramps.sample(F::at, t + i - j);
        }
    }
};

// Iteration t of the chain's loop: slot j takes sample t - j, so that the
// slots' chains, each waiting only on its own previous sample, overlap. Slot
// j's input is what slot j - 1 gave in the iteration before, sanitised as the
// voice sanitises a bus before each slot; the last slot's output goes to the
// bus. Edge: the first and last iterations, where some slots have no sample.
// Moving: the coefficients come from the window `w`, else every slot holds
// its own steady ones.
template <class V, class F, int Length, bool Edge, bool Moving>
inline void filter_chain_iteration(chain_stage_t<V, F>* st, V* x, filter_chain_blocks_t<V::width, Length>& b, int t,
                                   const filter_chain_window_t<V, F, Length>* w)
{
    constexpr int W = V::width;
#pragma GCC unroll 5
    for (int j = Length - 1; j >= 0; --j)
    {
        const int m = t - j;
        if (Edge && (m < 0 || m >= SYNTH_DSP_BLOCK))
            continue;
        chain_stage_t<V, F>& s = st[j];
        const V in = j == 0 ? synth_dsp_gather<V>(b.in, m) : x[j];
        const std::array<V, 4>& q = Moving ? w->q[j][t - w->first] : s.steady_q;
        const V y = F::step(s.s, s.w, in, q);
        const V out = in + (y - in) * (s.wet_moves ? V::load(b.wet[j][m]) : s.wet);
        if (j + 1 < Length)
        {
            if (b.keep)
                out.store(b.kept[j][m]);
            x[j + 1] = synth_dsp_sanitize4(out);
        }
        else
        {
            alignas(32) float o[W];
            out.store(o);
            for (int l = 0; l < W; ++l)
                b.out[l][m] = o[l];
        }
    }
}

// The chain's loop over the block, Length - 1 iterations longer than the
// block: a moving chain (some slot's coefficients move) window by window.
template <class V, class F, int Length, bool Moving>
inline void filter_chain_run(chain_stage_t<V, F>* st, filter_chain_blocks_t<V::width, Length>& b,
                             filter_chain_window_t<V, F, Length>* w)
{
    constexpr int iterations = SYNTH_DSP_BLOCK + Length - 1;
    constexpr int window = Moving ? filter_chain_window_t<V, F, Length>::size : iterations;
    V x[Length];
    for (V& v : x)
        v = V::zero();
    if (Moving)
        for (int j = 0; j < Length; ++j)
            if (st[j].ramps.steady)
                w->hold(j, st[j].steady_q);
    for (int first = 0; first < iterations; first += window)
    {
        if (Moving)
            w->fill(st, first);
        const int end = first + window < iterations ? first + window : iterations;
        for (int t = first; t < end; ++t)
        {
            if (t < Length - 1 || t >= SYNTH_DSP_BLOCK)
                filter_chain_iteration<V, F, Length, true, Moving>(st, x, b, t, w);
            else
                filter_chain_iteration<V, F, Length, false, Moving>(st, x, b, t, w);
        }
    }
}

// The chain form of `Length` consecutive slots of filter F (see
// synth_dsp_fx_chain_form), on the lane type V.
template <class F, int Length, class V>
void filter_chain_lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    using object = typename F::object;
    constexpr int W = V::width;
    constexpr int L = SYNTH_DSP_FX_LANES;
    filter_chain_blocks_t<W, Length> b;
    chain_stage_t<V, F> st[Length];
    b.keep = false;
    for (int j = 0; j < Length; ++j)
    {
        block_ramp_t ramp[W];
        alignas(32) float s[F::states][W] = {}, weights[F::weights][W] = {}, wet[W] = {};
        alignas(32) float gains[W][SYNTH_DSP_BLOCK];
        bool moves[W] = {};
        bool wet_moves = false;
        for (int l = 0; l < W; ++l)
        {
            if (l >= count)
            {
                ramp[l] = {0.0f, 0.0f, 0.0f, 0.0f, true};
                continue;
            }
            object* f = static_cast<object*>(fx[j * L + l]);
            const synth_dsp_fx_context_t* c = ctx[j * L + l];
            ramp[l] = block_ramp(f->ramp, c);
            float sl[F::states], wl[F::weights];
            F::read(*f, c, sl, wl);
            for (int k = 0; k < F::states; ++k)
                s[k][l] = sl[k];
            for (int k = 0; k < F::weights; ++k)
                weights[k][l] = wl[k];
            wet[l] = synth_dsp_param_unit(c->params[2], c->mod_slots);
            moves[l] = synth_dsp_gain_ramp(gains[l], f->mix, wet[l], SYNTH_DSP_GAIN_SMOOTHING);
            wet_moves = wet_moves || moves[l];
            b.keep = b.keep || (j + 1 < Length && c->tap != nullptr);
        }
        if (wet_moves)
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                for (int l = 0; l < W; ++l)
                    b.wet[j][n][l] = moves[l] ? gains[l][n] : wet[l];
        chain_stage_t<V, F>& t = st[j];
        t.ramps = load_ramps<V>(ramp);
        t.steady_q = t.ramps.sample(F::at, 0);
        for (int k = 0; k < F::weights; ++k)
            t.w[k] = V::load(weights[k]);
        for (int k = 0; k < F::states; ++k)
            t.s[k] = V::load(s[k]);
        t.wet = V::load(wet);
        t.wet_moves = wet_moves;
    }
    for (int l = 0; l < W; ++l)
    {
        b.in[l] = l < count ? synth_dsp_fx_bus(ctx[l]) : synth_dsp_zero_block;
        b.out[l] = l < count ? synth_dsp_fx_bus(ctx[(Length - 1) * L + l]) : b.unused;
    }

    bool steady = true;
    for (int j = 0; j < Length; ++j)
        steady = steady && st[j].ramps.steady;
    if (steady)
        filter_chain_run<V, F, Length, false>(st, b, nullptr);
    else
    {
        filter_chain_window_t<V, F, Length> w;
        filter_chain_run<V, F, Length, true>(st, b, &w);
    }

    for (int j = 0; j < Length; ++j)
    {
        alignas(32) float s[F::states][W];
        for (int k = 0; k < F::states; ++k)
            st[j].s[k].store(s[k]);
        for (int l = 0; l < count; ++l)
        {
            float sl[F::states];
            for (int k = 0; k < F::states; ++k)
                sl[k] = s[k][l];
            F::write(*static_cast<object*>(fx[j * L + l]), sl);
            float* tap = j + 1 < Length ? ctx[j * L + l]->tap : nullptr;
            if (tap != nullptr)
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    tap[n] = b.kept[j][n][l];
        }
    }
}

} // namespace

template <int Length>
template <class V>
void synth_dsp_fx_ladder_chain<Length>::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                              int count)
{
    filter_chain_lanes<ladder_filter, Length, V>(fx, ctx, count);
}

template <int Length>
template <class V>
void synth_dsp_fx_svf_chain<Length>::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                           int count)
{
    filter_chain_lanes<svf_filter, Length, V>(fx, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_ladder_chain<2>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_ladder_chain<3>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_ladder_chain<4>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_ladder_chain<5>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_svf_chain<2>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_svf_chain<3>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_svf_chain<4>, synth_dsp_fx, synth_dsp_fx_context_t)
SYNTH_DSP_LANE_FORMS(synth_dsp_fx_svf_chain<5>, synth_dsp_fx, synth_dsp_fx_context_t)
