#include "engine/modulators/followers.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/ladder_lowpass.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#include <array>
#include <bit>
#include <cmath>

namespace
{

// ---- the per-sample coefficient table, built at compile time -------------------------------------

// e^x for the small negative arguments of the table (|x| < 0.05): its Taylor
// series, summed to double precision.
constexpr double series_exp(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 20; ++k)
    {
        term *= x / k;
        sum += term;
    }
    return sum;
}

// The glide time table's entry i, as its literal holds it.
constexpr float glide_time(int i)
{
    if (i >= 128)
        return 5000.0f;
    if (i < 32)
        return float(400.0 * i / 127.0);
    if (i < 64)
        return float((600.0 * i - 6350.0) / 127.0);
    if (i < 96)
        return float((1000.0 * i - 31750.0) / 127.0);
    return float((18000.0 * i - 1651000.0) / 127.0);
}

constexpr std::array<float, SYNTH_DSP_AMOUNT_TABLE_SIZE> make_sample_poles()
{
    std::array<float, SYNTH_DSP_AMOUNT_TABLE_SIZE> t{}; // entry 0 and the three past 128 stay 0
    for (int i = 1; i <= 128; ++i)
        t[size_t(i)] = float(series_exp(-6.91 / (48.0 * double(glide_time(i < 128 ? i : 127)))));
    return t;
}

// ---- input -----------------------------------------------------------------------------------------

// The block the `input` byte (byte 1) names; for a byte above 4, null with
// the output set to 0, and the kind leaves its state as it was.
const float* audio_source(const synth_dsp_mod_context_t* ctx)
{
    const float* block = nullptr;
    switch (ctx->params[1])
    {
    case 0: block = ctx->zero_block; break;
    case 1: block = ctx->input_left; break;
    case 2: block = ctx->input_right; break;
    case 3: block = ctx->main_bus; break;
    case 4: block = ctx->aux_bus; break;
    default: ctx->output = 0.0f; return nullptr;
    }
    return block != nullptr ? block : synth_dsp_zero_block;
}

// Gain of the followers: value/32, 4 at 127.
float follower_gain(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return 4.0f * synth_dsp_param_unit(byte, slots);
}

// The voices of a lane form whose input byte names a block, packed from lane
// 0: their objects, contexts and blocks; returns how many. The others output
// 0 and keep their state, as process() leaves them.
template <class Kind>
int voices_with_input(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx, int count,
                      Kind** objects, const synth_dsp_mod_context_t** contexts, const float** blocks)
{
    int used = 0;
    for (int k = 0; k < count; ++k)
        if (const float* in = audio_source(ctx[k]))
        {
            objects[used] = static_cast<Kind*>(mod[k]);
            contexts[used] = ctx[k];
            blocks[used++] = in;
        }
    return used;
}

} // namespace


constexpr std::array<float, SYNTH_DSP_AMOUNT_TABLE_SIZE> synth_dsp_follower_sample_poles = make_sample_poles();

// ---- envelope follower -----------------------------------------------------------------------------

namespace
{

// The rise and fall coefficients of the envelope follower's bytes 2 and 3.
void follower_poles(const synth_dsp_mod_context_t* ctx, float& rise, float& fall)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float* poles = synth_dsp_follower_sample_poles.data();
    rise = synth_dsp_amount_table_at(poles, synth_dsp_param_unit(p[2], slots) * 127.0f);
    fall = synth_dsp_amount_table_at(poles, synth_dsp_param_unit(p[3], slots) * 127.0f);
}

// The square root of each sanitised, rectified sample: what the follower's
// level moves toward. It needs nothing from the sample before, so it runs
// four samples at a time ahead of the level's chain (the root is correctly
// rounded either way).
void follower_targets(const float* in, float* r)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
#if defined(__SSE2__)
        const synth_dsp_f4_sse x = synth_dsp_sanitize4(synth_dsp_f4_sse::load(in + n)).abs();
        _mm_storeu_ps(r + n, _mm_sqrt_ps(x.v));
#else
        for (int k = n; k < n + 4; ++k)
            r[k] = std::sqrt(std::fabs(synth_dsp_sanitize(in[k])));
#endif
    }
}

// The follower at rest: a level of +0 over a block of zeros. Each sample's
// magnitude is then +0, the level is not above it, so every sample takes the
// rise and works out one value from the same level and magnitude; where that
// value is +0 again (the rise finite), it is every sample's, and the block
// ends on it with the rise. False otherwise (the samples then run).
bool envelope_at_rest(const float* in, float& l, float rise, float& c)
{
    if (!synth_dsp_rest_shortcuts || std::bit_cast<uint32_t>(l) != 0)
        return false;
    uint32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= std::bit_cast<uint32_t>(in[n]);
    if ((bits & 0x7FFFFFFFu) != 0)
        return false;
    const float r = 0.0f;
    const float next = r + (l - r) * rise;
    if (std::bit_cast<uint32_t>(next) != 0)
        return false;
    l = next;
    c = rise;
    return true;
}

// One sample of the level: toward the target at the rise coefficient where
// the level is at or below it, else at the fall coefficient. Neither is ever
// NaN (the input is sanitised and the level stays between 0 and the largest
// target), so "the target not below the level" is "the level at or below it".
template <class V>
inline void follower_step(V r, V rise, V fall, V& l, V& c)
{
    c = select(r < l, fall, rise);
    l = r + (l - r) * c;
}

} // namespace

void synth_dsp_mod_envelope_follower::process(synth_dsp_mod_context_t* ctx)
{
    const float* in = audio_source(ctx);
    if (in == nullptr)
        return;
    float rise, fall;
    follower_poles(ctx, rise, fall);
    float l = level;
    float c = last_coefficient;
    if (!envelope_at_rest(in, l, rise, c))
    {
        alignas(16) float r[SYNTH_DSP_BLOCK];
        follower_targets(in, r);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            c = l <= r[n] ? rise : fall;
            l = r[n] + (l - r[n]) * c;
        }
    }
    finish(ctx, l, c);
}

void synth_dsp_mod_envelope_follower::finish(const synth_dsp_mod_context_t* ctx, float l, float c)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    level = synth_dsp_flush(l);
    last_coefficient = c;

    const float floor = 0.999f * synth_dsp_param_unit(p[4], slots);
    float out = l > floor ? l - floor : 0.0f;
    if (floor != 0.0f)
        out /= 1.0f - floor;
    ctx->output = synth_dsp_clamp(out * follower_gain(p[5], slots), 0.0f, 1.0f);
}

// Each voice's level waits on its previous sample: the lanes run the voices'
// chains side by side, in the same operations in the same order. A voice
// whose input byte names no block keeps its state and outputs 0, as
// process() leaves it.
template <class V>
void synth_dsp_mod_envelope_follower::lanes(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx,
                                            int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    synth_dsp_mod_envelope_follower* f[W];
    const synth_dsp_mod_context_t* c[W];
    const float* in[W];
    const int used = voices_with_input(mod, ctx, count, f, c, in);
    if (used == 0)
        return;
    alignas(32) float rise[W] = {}, fall[W] = {}, level[W] = {}, coefficient[W] = {};
    alignas(32) float targets[N][W] = {};
    for (int l = 0; l < used; ++l)
    {
        follower_poles(c[l], rise[l], fall[l]);
        alignas(16) float r[N];
        follower_targets(in[l], r);
        for (int n = 0; n < N; ++n)
            targets[n][l] = r[n];
        level[l] = f[l]->level;
        coefficient[l] = f[l]->last_coefficient;
    }

    const V RISE = V::load(rise), FALL = V::load(fall);
    V L = V::load(level), C = V::load(coefficient);
    for (int n = 0; n < N; ++n)
        follower_step(V::load(targets[n]), RISE, FALL, L, C);
    L.store(level);
    C.store(coefficient);
    for (int l = 0; l < used; ++l)
        f[l]->finish(c[l], level[l], coefficient[l]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_mod_envelope_follower, synth_dsp_mod, synth_dsp_mod_context_t)

// ---- timbre follower -------------------------------------------------------------------------------

namespace
{

// Per-sample smoothing of the two energies.
constexpr float energy_smoothing = 0.99856144f;

// Gain G = 1 - a of the high-pass's one-pole stages for a cutoff of f cycles
// per sample, a from the tangent approximation of the bilinear prewarp.
float stage_gain(float f)
{
    constexpr float half_pi = 1.5707963f;
    auto tangent = [](float w) { return w * (1.0f + w * w * (0.31755f + 0.2033f * w * w)); };
    float a = 0.0f;
    if (f < 0.5f)
        a = 1.0f / (1.0f + tangent(f * half_pi));
    else if (f < 1.0f)
        a = 1.0f - 1.0f / (1.0f + tangent(half_pi - f * half_pi));
    return 1.0f - a;
}

} // namespace

float synth_dsp_timbre_cutoff(float sensitivity)
{
    const float note = 120.65f - 0.59531254f * synth_dsp_clamp(sensitivity, 0.0f, 127.0f);
    const int whole = int(note);
    return synth_dsp_note_table[whole] * synth_dsp_fraction_table[int((note - float(whole)) * 256.0f)] * 1.5f;
}

namespace
{

// The input side of a block: each sample sanitised, gated by the noise floor,
// soft-clipped (into `clipped`) and squared (into `squares`). It needs
// nothing from the sample before, so it runs four samples at a time ahead of
// the high-pass and the energies, which carry their states. Returns the
// high-pass's stage gain.
float timbre_input(const synth_dsp_mod_context_t* ctx, const float* in, float* clipped, float* squares)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float g = stage_gain(synth_dsp_timbre_cutoff(synth_dsp_param_value(p[6], slots)));
    const float floor = synth_dsp_param_unit(p[4], slots);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const synth_dsp_f4 s = synth_dsp_sanitize4(synth_dsp_f4::load(in + n));
        const synth_dsp_f4 x = select(s.abs() < synth_dsp_f4::splat(floor), synth_dsp_f4::zero(), s);
        synth_dsp_soft_clip4(x).store(clipped + n);
        (x * x).store(squares + n);
    }
    return g;
}

// One sample of the high-pass and the energies, for one voice (float) or one
// in each lane.
template <class T>
inline void timbre_step(T v, T x2, T g, T* s, T& e_in, T& e_high)
{
    const T four = synth_dsp_splat<T>(4.0f), six = synth_dsp_splat<T>(6.0f);
    const T smoothing = synth_dsp_splat<T>(energy_smoothing);
    const synth_dsp_ladder_taps<T> y = synth_dsp_ladder_stages(v, g, s[0], s[1], s[2], s[3]);
    const T high = v - four * y.y1 + six * y.y2 - four * y.y3 + y.y4;
    const T h2 = high * high;
    e_in = x2 + (e_in - x2) * smoothing;
    e_high = h2 + (e_high - h2) * smoothing;
}

} // namespace

void synth_dsp_mod_timbre_follower::process(synth_dsp_mod_context_t* ctx)
{
    const float* in = audio_source(ctx);
    if (in == nullptr)
        return;
    alignas(16) float clipped[SYNTH_DSP_BLOCK], squares[SYNTH_DSP_BLOCK];
    const float g = timbre_input(ctx, in, clipped, squares);

    float s[4] = {stages[0], stages[1], stages[2], stages[3]};
    float e_in = energy_in, e_high = energy_high;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        timbre_step(clipped[n], squares[n], g, s, e_in, e_high);
    finish(ctx, s, e_in, e_high);
}

void synth_dsp_mod_timbre_follower::finish(const synth_dsp_mod_context_t* ctx, const float* stage_states, float e_in,
                                           float e_high)
{
    for (int k = 0; k < 4; ++k)
        stages[k] = synth_dsp_flush(stage_states[k]);
    energy_in = synth_dsp_flush(e_in);
    energy_high = synth_dsp_flush(e_high);

    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float brightness = energy_high * 1000.0f / (energy_in + 1.0f);
    const float time = synth_dsp_param_unit(level <= brightness ? p[2] : p[3], slots);
    const float c = synth_dsp_amount_table_at(synth_dsp_pole_table, time * 127.0f);
    level = synth_dsp_flush(brightness + (level - brightness) * c);
    ctx->output = synth_dsp_clamp(level * follower_gain(p[5], slots), 0.0f, 1.0f);
}

// Each voice's high-pass waits on its previous sample: the lanes run the
// voices' chains side by side, in the same operations in the same order. A
// voice whose input byte names no block keeps its state and outputs 0, as
// process() leaves it.
template <class V>
void synth_dsp_mod_timbre_follower::lanes(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx,
                                          int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    synth_dsp_mod_timbre_follower* f[W];
    const synth_dsp_mod_context_t* c[W];
    const float* in[W];
    const int used = voices_with_input(mod, ctx, count, f, c, in);
    alignas(32) float g[W] = {}, s[4][W] = {}, e_in[W] = {}, e_high[W] = {};
    alignas(32) float clipped[N][W] = {}, squares[N][W] = {};
    for (int l = 0; l < used; ++l)
    {
        alignas(16) float x[N], x2[N];
        g[l] = timbre_input(c[l], in[l], x, x2);
        for (int n = 0; n < N; ++n)
        {
            clipped[n][l] = x[n];
            squares[n][l] = x2[n];
        }
        for (int j = 0; j < 4; ++j)
            s[j][l] = f[l]->stages[j];
        e_in[l] = f[l]->energy_in;
        e_high[l] = f[l]->energy_high;
    }
    if (used == 0)
        return;

    const V G = V::load(g);
    V S[4] = {V::load(s[0]), V::load(s[1]), V::load(s[2]), V::load(s[3])};
    V E_IN = V::load(e_in), E_HIGH = V::load(e_high);
    for (int n = 0; n < N; ++n)
        timbre_step(V::load(clipped[n]), V::load(squares[n]), G, S, E_IN, E_HIGH);
    for (int j = 0; j < 4; ++j)
        S[j].store(s[j]);
    E_IN.store(e_in);
    E_HIGH.store(e_high);
    for (int l = 0; l < used; ++l)
    {
        const float states[4] = {s[0][l], s[1][l], s[2][l], s[3][l]};
        f[l]->finish(c[l], states, e_in[l], e_high[l]);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_mod_timbre_follower, synth_dsp_mod, synth_dsp_mod_context_t)

// ---- drum trigger ----------------------------------------------------------------------------------

namespace
{

constexpr float drum_filter_g[2] = {0.011306921f, 0.12120319f};

// Per-sample follower coefficients exp(-1/(48 t)) for t = 1, 50, 100, 150 ms,
// read at 3 x u(value) with interpolation (the last entry repeated).
constexpr float drum_coefficients[5] = {0.97938216f, 0.99958342f, 0.99979168f, 0.99986112f, 0.99986112f};

float drum_coefficient(float u)
{
    const float x = u * 3.0f;
    const int i = int(x);
    return drum_coefficients[i] + (drum_coefficients[i + 1] - drum_coefficients[i]) * (x - float(i));
}

// One sample of the three bands, one in each of lanes 0..2: where the
// squared sample c rises past the held peak, the peak becomes c; at a local
// maximum (older <= old >= c) it becomes the last sample; the follower moves
// toward the peak. The selects keep the block free of branches on the signal.
// The squares are never NaN (the input is sanitised and the filters are
// stable), so "not below" is "at or above".
template <class V>
struct drum_bands
{
    V older, old, peak, level;

    void step(V c, V attack, V release)
    {
        using ints = typename V::ints;
        const ints all = ints::splat(-1);
        const ints rise = (older < old) & (old < c) & (c > peak);
        const ints local_max = ((old < older) ^ all) & ((old < c) ^ all);
        peak = select(local_max, old, select(rise, c, peak));
        level = peak + (level - peak) * select(level < peak, attack, release);
        older = old;
        old = c;
    }
};

} // namespace

synth_dsp_mod_drum_trigger::synth_dsp_mod_drum_trigger()
{
    for (int k = 0; k < 2; ++k)
    {
        const float g = drum_filter_g[k];
        filters[k] = {g, 1.0f / (1.0f + g * (g + 2.0f)), 0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void synth_dsp_mod_drum_trigger::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float* in = audio_source(ctx);
    if (in == nullptr)
        return;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float attack = drum_coefficient(synth_dsp_param_unit(p[2], slots));
    const float release = drum_coefficient(synth_dsp_param_unit(p[3], slots));

    alignas(16) float x[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_sanitize4(synth_dsp_f4::load(in + n)).store(x + n);

    // The two filters run side by side, filter 0 in lane 0 and filter 1 in
    // lanes 1..3; the three bands run in lanes 0..2 on the squares of filter
    // 0's low-pass, filter 1's low-pass and filter 1's high-pass (lane 3 idle
    // at 0). All of it stays in registers over the block.
    using f4 = synth_dsp_f4;
    using i4 = f4::ints;
    const filter_t& f0 = filters[0];
    const filter_t& f1 = filters[1];
    const f4 g = f4::set(f0.g, f1.g, f1.g, f1.g), h = f4::set(f0.h, f1.h, f1.h, f1.h);
    const f4 g2 = g + 2.0f;
    f4 s1 = f4::set(f0.s1, f1.s1, f1.s1, f1.s1), s2 = f4::set(f0.s2, f1.s2, f1.s2, f1.s2);
    f4 lp = f4::zero(), hp = f4::zero();
    const i4 low_lanes = f4::set(1.0f, 1.0f, 0.0f, 0.0f) > f4::zero();
    const i4 high_lane = f4::set(0.0f, 0.0f, 1.0f, 0.0f) > f4::zero();
    drum_bands<f4> bs{f4::set(bands[0].older, bands[1].older, bands[2].older, 0.0f),
                    f4::set(bands[0].old, bands[1].old, bands[2].old, 0.0f),
                    f4::set(bands[0].peak, bands[1].peak, bands[2].peak, 0.0f),
                    f4::set(bands[0].level, bands[1].level, bands[2].level, 0.0f)};
    const f4 attack4 = f4::splat(attack), release4 = f4::splat(release);
    alignas(16) float levels[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        hp = (f4::splat(x[n]) - g2 * s1 - s2) * h;
        const f4 bp = s1 + g * hp;
        lp = s2 + g * bp;
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        const f4 c = f4::from_bits((lp.bits() & low_lanes) | (hp.bits() & high_lane));
        bs.step(c * c, attack4, release4);
        levels[n] = bs.level.sum(); // (level 0 + level 1) + (level 2 + 0)
    }
    float sum = 0.0f;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        sum += std::sqrt(levels[n]);

    alignas(16) float v[4][4];
    s1.store(v[0]);
    s2.store(v[1]);
    lp.store(v[2]);
    hp.store(v[3]);
    for (int k = 0; k < 2; ++k)
    {
        filters[k].s1 = synth_dsp_flush(v[0][k]);
        filters[k].s2 = synth_dsp_flush(v[1][k]);
        filters[k].lp = v[2][k];
        filters[k].hp = v[3][k];
    }
    alignas(16) float older[4], old[4], peak[4], level[4];
    bs.older.store(older);
    bs.old.store(old);
    bs.peak.store(peak);
    bs.level.store(level);
    for (int k = 0; k < 3; ++k)
        bands[k] = {synth_dsp_flush(older[k]), synth_dsp_flush(old[k]), synth_dsp_flush(peak[k]),
                    synth_dsp_flush(level[k])};

    finish(ctx, sum);
}

void synth_dsp_mod_drum_trigger::finish(const synth_dsp_mod_context_t* ctx, float sum)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float detection = synth_dsp_clamp(
        sum * synth_dsp_param_unit(p[5], slots) * (1.0f / 12.0f) - synth_dsp_param_unit(p[4], slots), 0.0f, 1.0f);
    if (detection > previous_detection)
    {
        synth_dsp_mod_fire_trigger(ctx, p[6]);
        ctx->output = 0.0f;
    }
    else
    {
        ctx->output = detection;
    }
    previous_detection = detection;
}

// Each voice's two filters wait on their previous samples: the lanes run the
// voices side by side, a voice in each lane, its two filters and three bands
// as five values, in the same operations in the same order as process(),
// whose 4-lane values hold one voice's filters and bands. The detection
// level of a sample is process()'s horizontal sum, (band 0 + band 1) +
// (band 2 + its idle lane's 0).
template <class V>
void synth_dsp_mod_drum_trigger::lanes(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    synth_dsp_mod_drum_trigger* d[W];
    const synth_dsp_mod_context_t* c[W];
    alignas(32) float attack[W] = {}, release[W] = {}, g[2][W] = {}, h[2][W] = {}, s1[2][W] = {}, s2[2][W] = {};
    alignas(32) float lp[2][W] = {}, hp[2][W] = {};
    alignas(32) float older[3][W] = {}, old[3][W] = {}, peak[3][W] = {}, level[3][W] = {};
    alignas(32) float x[N][W] = {}, levels[N][W];
    const float* in[W];
    const int used = voices_with_input(mod, ctx, count, d, c, in);
    for (int l = 0; l < used; ++l)
    {
        const synth_dsp_mod_drum_trigger* t = d[l];
        attack[l] = drum_coefficient(synth_dsp_param_unit(c[l]->params[2], c[l]->mod_slots));
        release[l] = drum_coefficient(synth_dsp_param_unit(c[l]->params[3], c[l]->mod_slots));
        for (int n = 0; n < N; ++n)
            x[n][l] = synth_dsp_sanitize(in[l][n]);
        for (int j = 0; j < 2; ++j)
        {
            g[j][l] = t->filters[j].g;
            h[j][l] = t->filters[j].h;
            s1[j][l] = t->filters[j].s1;
            s2[j][l] = t->filters[j].s2;
        }
        for (int j = 0; j < 3; ++j)
        {
            older[j][l] = t->bands[j].older;
            old[j][l] = t->bands[j].old;
            peak[j][l] = t->bands[j].peak;
            level[j][l] = t->bands[j].level;
        }
    }
    if (used == 0)
        return;

    const V G[2] = {V::load(g[0]), V::load(g[1])}, H[2] = {V::load(h[0]), V::load(h[1])};
    const V G2[2] = {G[0] + V::splat(2.0f), G[1] + V::splat(2.0f)};
    V S1[2] = {V::load(s1[0]), V::load(s1[1])}, S2[2] = {V::load(s2[0]), V::load(s2[1])};
    V LP[2] = {V::zero(), V::zero()}, HP[2] = {V::zero(), V::zero()};
    drum_bands<V> bands_of[3];
    for (int j = 0; j < 3; ++j)
        bands_of[j] = {V::load(older[j]), V::load(old[j]), V::load(peak[j]), V::load(level[j])};
    const V ATTACK = V::load(attack), RELEASE = V::load(release);
    for (int n = 0; n < N; ++n)
    {
        const V sample = V::load(x[n]);
        for (int j = 0; j < 2; ++j)
        {
            HP[j] = (sample - G2[j] * S1[j] - S2[j]) * H[j];
            const V bp = S1[j] + G[j] * HP[j];
            LP[j] = S2[j] + G[j] * bp;
            S1[j] = bp + G[j] * HP[j];
            S2[j] = LP[j] + G[j] * bp;
        }
        bands_of[0].step(LP[0] * LP[0], ATTACK, RELEASE);
        bands_of[1].step(LP[1] * LP[1], ATTACK, RELEASE);
        bands_of[2].step(HP[1] * HP[1], ATTACK, RELEASE);
        ((bands_of[0].level + bands_of[1].level) + (bands_of[2].level + V::zero())).store(levels[n]);
    }
    for (int j = 0; j < 2; ++j)
    {
        S1[j].store(s1[j]);
        S2[j].store(s2[j]);
        LP[j].store(lp[j]);
        HP[j].store(hp[j]);
    }
    for (int j = 0; j < 3; ++j)
    {
        bands_of[j].older.store(older[j]);
        bands_of[j].old.store(old[j]);
        bands_of[j].peak.store(peak[j]);
        bands_of[j].level.store(level[j]);
    }
    for (int l = 0; l < used; ++l)
    {
        synth_dsp_mod_drum_trigger* t = d[l];
        for (int j = 0; j < 2; ++j)
        {
            t->filters[j].s1 = synth_dsp_flush(s1[j][l]);
            t->filters[j].s2 = synth_dsp_flush(s2[j][l]);
            t->filters[j].lp = lp[j][l];
            t->filters[j].hp = hp[j][l];
        }
        for (int j = 0; j < 3; ++j)
            t->bands[j] = {synth_dsp_flush(older[j][l]), synth_dsp_flush(old[j][l]), synth_dsp_flush(peak[j][l]),
                           synth_dsp_flush(level[j][l])};
        float sum = 0.0f;
        for (int n = 0; n < N; ++n)
            sum += std::sqrt(levels[n][l]);
        t->finish(c[l], sum);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_mod_drum_trigger, synth_dsp_mod, synth_dsp_mod_context_t)
