#include "engine/effects/snare_drum.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if SYNTH_DSP_LANES_AVX2
#include <immintrin.h>
#endif

namespace
{

constexpr float highpass_pole = 0.99942434f;
constexpr float slow_pole = 0.9857073f;   // low-frequency input and head jitter
constexpr float drift_pole = 0.9305503f;
constexpr float head_pole = 0.8659238f;
constexpr float follow_pole = 0.99712497f; // strike length, cutoffs, output gain
constexpr float mixer_a = 0.6373666f;      // orthogonal mixer of line C
constexpr float mixer_b = 0.7704457f;
constexpr uint32_t diffusion_delay = 120;
constexpr float per_hz = 2.0833333e-5f;    // 1/48000
constexpr float min_cutoff = 2.0833333e-5f, max_cutoff = 0.14791666f;
constexpr float two_pi = 6.2831855f;
constexpr float unit32 = 2.3283064e-10f;   // 2^-32

inline float cutoff(float hz)
{
    return synth_dsp_clamp(hz, 1.0f, 10000.0f) * per_hz;
}

// A block's settings from the slot's bytes.
struct settings_t
{
    float q, f1, f2, decay, drift_centre, drift_spread, gain_target, head_base;
};

inline settings_t settings_of(const uint8_t* p, const synth_dsp_modulation_slots_t* slots)
{
    const float a = synth_dsp_param_unit(p[6], slots);           // damping
    const float pitch = 1.0f - synth_dsp_param_unit(p[4], slots); // 1 - tuning
    const float q = synth_dsp_param_unit(p[7], slots);           // strike position
    const float u = 1.0f - synth_dsp_param_unit(p[5], slots);     // 1 - buzz
    const float f1 = cutoff(2000.0f + 7000.0f * std::sqrt(2.0f * std::min(std::max(a, 0.0f), 0.5f)));
    const float b = 2.0f * std::min(std::max(a, 0.5f), 1.0f) - 1.0f;
    const float f2 = cutoff(200.0f * b * b);
    const float decay = 0.999928f + 1.4516e-5f * (3.0f * pitch + 5.0f + 2.0f * q - 5.0f * u);
    const float a3 = a * a * a;
    const float drift_centre = 0.995f + 0.0025f * a3;
    const float drift_spread = 0.005f - 0.0025f * a3;
    const float u2 = u * u;
    const float gain_target = 0.975f - 0.275f * u2 * u2;
    const float head_base = 10.0f * pitch - 0.5f;

    return {q, f1, f2, decay, drift_centre, drift_spread, gain_target, head_base};
}

// One voice's network over a block: its write index and lowpasses held while
// the block runs, one sample a step.
struct network_t
{
    uint32_t w;
    float l1, l2;

    network_t() = default;
    explicit network_t(const synth_dsp_fx_snare_drum& s) : w(s.head.write_index), l1(s.lowpass1), l2(s.lowpass2) {}

    // Sample n: the lines read at the taps, rotated and written, the output
    // into work[n].
    inline void step(const synth_dsp_fx_snare_drum& s, const synth_dsp_ring_taps_t& strike_taps,
                     const synth_dsp_ring_taps_t& head_taps, const float* so, const float* co, const float* st,
                     const float* ct, const float* k1s, const float* k2s, const float* gains, const float* hp,
                     float* work, int n)
    {
        const float sv = synth_dsp_ring_read_at(s.strike, strike_taps, n);
        const float m = synth_dsp_ring_read_at(s.head, head_taps, n);
        work[n] = step(s, sv, m, so[n], co[n], st[n], ct[n], k1s[n], k2s[n], gains[n], hp[n]);
    }

    // One sample from the strike and head lines' reads sv and m: the lines
    // rotated and written, the output returned.
    inline float step(const synth_dsp_fx_snare_drum& s, float sv, float m, float so, float co, float st, float ct,
                      float k1, float k2, float gain, float hp)
    {
        constexpr uint32_t length = SYNTH_DSP_SNARE_LINE_FLOATS;
        // The diffusion lines at their whole delay: the cell itself (the
        // interpolation's weight is 0 there).
        const uint32_t fixed = w >= diffusion_delay ? w - diffusion_delay : w + length - diffusion_delay;
        s.head.cells[w] = synth_dsp_flush(m * co + sv * so);
        const float i1 = m * so - sv * co;
        const float c = s.c_line.cells[fixed];
        s.c_line.cells[w] = synth_dsp_flush(mixer_a * c + mixer_b * i1);
        const float i2 = mixer_a * i1 - mixer_b * c;
        const float d = s.d_line.cells[fixed];
        s.d_line.cells[w] = synth_dsp_flush(d * ct + i2 * st);

        l1 = l1 + (i2 * ct - d * st - l1) * k1;
        l2 = l2 + (l1 - l2) * k2;
        const float out = gain * (l2 - l1);
        s.strike.cells[w] = synth_dsp_flush(out - hp);
        if (++w == length)
            w = 0;
        return out;
    }

    void finish(synth_dsp_fx_snare_drum& s) const
    {
        s.head.write_index = s.c_line.write_index = s.d_line.write_index = s.strike.write_index = w;
        s.lowpass1 = synth_dsp_flush(l1);
        s.lowpass2 = synth_dsp_flush(l2);
    }
};

// Whether a line's cells a block wrote from `start` (wrapping at the line's
// end) all hold +0.
bool wrote_zeros(const synth_dsp_delay_ring_t& line, uint32_t start)
{
    uint32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        bits |= std::bit_cast<uint32_t>(line.cells[start]);
        if (++start == SYNTH_DSP_SNARE_LINE_FLOATS)
            start = 0;
    }
    return bits == 0;
}

// After a block of the network that began writing at `start` and gave `out`:
// the count of quiet samples goes on where the block gave and wrote only +0
// (the lines are looked at only where the output was), else starts again.
void count_quiet(synth_dsp_fx_snare_drum& s, uint32_t start, const float* out)
{
    const bool zeros = synth_dsp_block_is_positive_zero(out) && wrote_zeros(s.strike, start) &&
                       wrote_zeros(s.head, start) && wrote_zeros(s.c_line, start) && wrote_zeros(s.d_line, start);
    s.quiet = zeros ? uint16_t(std::min<uint32_t>(s.quiet + SYNTH_DSP_BLOCK, SYNTH_DSP_SNARE_LINE_FLOATS)) : 0;
}

// A block of the network at rest: every line holds +0 (quiet for a whole
// line), the lowpasses hold +0, the high-passed input is +0 throughout and
// no output gain is negative. Each read of a line is then a zero, every value
// written is flushed to +0, the lowpasses stay at +0 (+0 plus a zero), and
// the output is the gain times +0 - +0: the block gives +0 and moves only the
// write index, as the whole network would.
bool network_at_rest(const synth_dsp_fx_snare_drum& s, const float* hp, const float* gains)
{
    if (!synth_dsp_rest_shortcuts || s.quiet < SYNTH_DSP_SNARE_LINE_FLOATS ||
        (std::bit_cast<uint32_t>(s.lowpass1) | std::bit_cast<uint32_t>(s.lowpass2)) != 0 ||
        !synth_dsp_block_is_positive_zero(hp))
        return false;
    bool signed_gains = false;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        signed_gains |= !(gains[n] >= 0.0f) || std::signbit(gains[n]);
    return !signed_gains;
}

} // namespace

void synth_dsp_fx_snare_drum::init(void* work)
{
    float* cells = static_cast<float*>(work);
    if (cells == nullptr)
        return;
    std::memset(cells, 0, SYNTH_DSP_SNARE_WORK_SIZE);
    // In memory order: head, an unused line, C, D, strike.
    const auto ring = [cells](int index) {
        return synth_dsp_delay_ring_t{cells + size_t(index) * SYNTH_DSP_SNARE_LINE_FLOATS, SYNTH_DSP_SNARE_LINE_FLOATS,
                                      0};
    };
    head = ring(0);
    c_line = ring(2);
    d_line = ring(3);
    strike = ring(4);
    quiet = uint16_t(SYNTH_DSP_SNARE_LINE_FLOATS);
}

void synth_dsp_fx_snare_drum::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* work = ctx->work[0];

    synth_dsp_smooth_copy(work, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    if (head.cells == nullptr)
    {
        synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
        return;
    }

    const settings_t k = settings_of(p, slots);
    const float q = k.q, f1 = k.f1, f2 = k.f2, decay = k.decay;
    const float drift_centre = k.drift_centre, drift_spread = k.drift_spread;
    const float gain_target = k.gain_target, head_base = k.head_base;

    // Three random values per sample: head length, jitter, drift; drawn
    // ahead by the voice or here.
    uint32_t drawn[3 * SYNTH_DSP_BLOCK];
    const uint32_t* random = ctx->random_block;
    if (random == nullptr)
    {
        nextSharedRandomBlock(drawn, 3 * SYNTH_DSP_BLOCK);
        random = drawn;
    }

    // Everything but the network depends only on the input and the random
    // values: computed first, sample by sample, into per-sample tables (the
    // recursions side by side), so that the network's own loop is short.
    alignas(16) float hp[SYNTH_DSP_BLOCK], head_len[SYNTH_DSP_BLOCK], strike_len[SYNTH_DSP_BLOCK];
    alignas(16) float k1s[SYNTH_DSP_BLOCK], k2s[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
    alignas(16) float jitters[SYNTH_DSP_BLOCK], drifts[SYNTH_DSP_BLOCK];
    alignas(16) float so[SYNTH_DSP_BLOCK], co[SYNTH_DSP_BLOCK], st[SYNTH_DSP_BLOCK], ct[SYNTH_DSP_BLOCK];
    {
        float s0 = highpass[0], s1 = highpass[1], s2 = highpass[2], s3 = highpass[3];
        float e = low, act = activity, head_state = head_length, strike_state = strike_length;
        float o = jitter, t = drift, c1 = cutoff1, c2 = cutoff2, y = gain;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const float g = work[n];
            float x = -g, v;
            v = highpass_pole * (s0 + x), s0 = v - x, x = v;
            v = highpass_pole * (s1 + x), s1 = v - x, x = v;
            v = highpass_pole * (s2 + x), s2 = v - x, x = v;
            v = highpass_pole * (s3 + x), s3 = v - x, x = v;
            const float h = x;
            hp[n] = h;

            const float lf = -h - g;
            e = lf + (e - lf) * slow_pole;
            act = std::fabs(h) > 0.0001f ? 1.0f : std::min(act * decay, SYNTH_DSP_SNARE_MAX_ACTIVITY);

            const float head_target = synth_dsp_clamp((head_base + float(random[3 * n]) * unit32) * 48.0f, 1.0f,
                                                      float(SYNTH_DSP_SNARE_LINE_FLOATS));
            head_state = head_target + (head_state - head_target) * head_pole;
            head_len[n] = head_state;
            const float strike_target =
                synth_dsp_clamp((2.0f + q + 5.0f * e) * 48.0f, 1.0f, float(SYNTH_DSP_SNARE_LINE_FLOATS));
            strike_state = strike_target + (strike_state - strike_target) * follow_pole;
            strike_len[n] = strike_state;
            const float jitter_target = float(random[3 * n + 1]) * (3.0f * 0.5f * unit32);
            o = jitter_target + (o - jitter_target) * slow_pole;
            jitters[n] = o;
            const float drift_target =
                (float(random[3 * n + 2]) * (2.0f * unit32) - 1.0f) * drift_spread + drift_centre;
            t = drift_target + (t - drift_target) * drift_pole;
            drifts[n] = t;

            const float target1 = act * f1;
            c1 = target1 + (c1 - target1) * follow_pole;
            c2 = f2 + (c2 - f2) * follow_pole;
            k1s[n] = synth_dsp_clamp(c1, min_cutoff, max_cutoff) * two_pi;
            k2s[n] = synth_dsp_clamp(c2, min_cutoff, max_cutoff) * two_pi;
            y = gain_target + (y - gain_target) * follow_pole;
            gains[n] = y;
        }
        highpass[0] = synth_dsp_flush(s0);
        highpass[1] = synth_dsp_flush(s1);
        highpass[2] = synth_dsp_flush(s2);
        highpass[3] = synth_dsp_flush(s3);
        low = synth_dsp_flush(e);
        activity = synth_dsp_flush(act);
        head_length = head_state;
        strike_length = strike_state;
        jitter = o;
        drift = t;
        cutoff1 = synth_dsp_flush(c1);
        cutoff2 = c2;
        gain = y;
    }
    if (network_at_rest(*this, hp, gains))
    {
        std::fill_n(work, SYNTH_DSP_BLOCK, 0.0f);
        const uint32_t w = (head.write_index + SYNTH_DSP_BLOCK) % SYNTH_DSP_SNARE_LINE_FLOATS;
        head.write_index = c_line.write_index = d_line.write_index = strike.write_index = w;
        synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
        return;
    }
    synth_dsp_snare_sines<synth_dsp_f4>(jitters, false, so);
    synth_dsp_snare_sines<synth_dsp_f4>(jitters, true, co);
    synth_dsp_snare_sines<synth_dsp_f4>(drifts, false, st);
    synth_dsp_snare_sines<synth_dsp_f4>(drifts, true, ct);
    synth_dsp_ring_taps_t strike_taps, head_taps;
    synth_dsp_ring_taps<synth_dsp_f4>(strike, strike_len, strike_taps);
    synth_dsp_ring_taps<synth_dsp_f4>(head, head_len, head_taps);

    // The network: strike and head lines rotated by the jitter, line C's
    // orthogonal mixer, line D rotated by the drift, the two lowpasses. The
    // four lines are attached together and each written once a sample, so
    // they share one write index.
    network_t net(*this);
    const uint32_t start = net.w;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        net.step(*this, strike_taps, head_taps, so, co, st, ct, k1s, k2s, gains, hp, work, n);
    net.finish(*this);
    count_quiet(*this, start, work);

    synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// ---- lanes -------------------------------------------------------------------------------------

namespace
{

// Lanes 0..count-1 from one float of each voice, the others from voice 0.
template <class V, class Get>
inline V lanes_of(synth_dsp_fx_snare_drum* const* s, int count, Get get)
{
    alignas(32) float x[V::width];
    for (int k = 0; k < V::width; ++k)
        x[k] = get(*s[k < count ? k : 0]);
    return V::load(x);
}

// A group's per-sample tables of a block, what its networks read: row n
// holds sample n of each voice (up to eight, whatever the lane width).
constexpr int table_row = 8;
struct lane_tables_t
{
    alignas(32) float hp[SYNTH_DSP_BLOCK][table_row], k1s[SYNTH_DSP_BLOCK][table_row];
    alignas(32) float k2s[SYNTH_DSP_BLOCK][table_row], gains[SYNTH_DSP_BLOCK][table_row];
    alignas(32) float so[SYNTH_DSP_BLOCK][table_row], co[SYNTH_DSP_BLOCK][table_row];
    alignas(32) float st[SYNTH_DSP_BLOCK][table_row], ct[SYNTH_DSP_BLOCK][table_row];
    // The strike and head lines' taps (synth_dsp_ring_taps).
    alignas(32) int32_t strike_j[SYNTH_DSP_BLOCK][table_row], strike_j1[SYNTH_DSP_BLOCK][table_row];
    alignas(32) float strike_f[SYNTH_DSP_BLOCK][table_row];
    alignas(32) int32_t head_j[SYNTH_DSP_BLOCK][table_row], head_j1[SYNTH_DSP_BLOCK][table_row];
    alignas(32) float head_f[SYNTH_DSP_BLOCK][table_row];
};

// `count` voices' networks over a block in lanes, a sample of every voice at
// a time, as network_t steps each: the six reads of a sample (which may reach
// cells written a sample before) gathered, its four writes stored lane by
// lane before the next sample's reads.
template <class V>
void networks(synth_dsp_fx_snare_drum* const* s, int count, const lane_tables_t& t, float* const* work)
{
    constexpr int W = V::width;
    constexpr uint32_t length = SYNTH_DSP_SNARE_LINE_FLOATS;
    float* head[W];
    float* c_line[W];
    float* d_line[W];
    float* strike[W];
    uint32_t w[W], start[W];
    for (int k = 0; k < W; ++k)
    {
        const synth_dsp_fx_snare_drum& v = *s[k < count ? k : 0];
        head[k] = v.head.cells;
        c_line[k] = v.c_line.cells;
        d_line[k] = v.d_line.cells;
        strike[k] = v.strike.cells;
        w[k] = v.head.write_index;
        start[k] = v.head.write_index;
    }
    const auto field = [&](auto get) { return lanes_of<V>(s, count, get); };
    using S = synth_dsp_fx_snare_drum;
    V l1 = field([](const S& v) { return v.lowpass1; });
    V l2 = field([](const S& v) { return v.lowpass2; });
    const V a = V::splat(mixer_a), b = V::splat(mixer_b);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        alignas(32) float sa[W], sb[W], ha[W], hb[W], cx[W], dx[W];
        for (int k = 0; k < W; ++k)
        {
            // The diffusion lines at their whole delay.
            const uint32_t fixed = w[k] >= diffusion_delay ? w[k] - diffusion_delay : w[k] + length - diffusion_delay;
            sa[k] = strike[k][t.strike_j[n][k]];
            sb[k] = strike[k][t.strike_j1[n][k]];
            ha[k] = head[k][t.head_j[n][k]];
            hb[k] = head[k][t.head_j1[n][k]];
            cx[k] = c_line[k][fixed];
            dx[k] = d_line[k][fixed];
        }
        const V s0 = V::load(sa), h0 = V::load(ha);
        const V sv = s0 + (V::load(sb) - s0) * V::load(t.strike_f[n]);
        const V m = h0 + (V::load(hb) - h0) * V::load(t.head_f[n]);
        const V so = V::load(t.so[n]), co = V::load(t.co[n]), st = V::load(t.st[n]), ct = V::load(t.ct[n]);
        const V c = V::load(cx), d = V::load(dx);
        alignas(32) float head_in[W], c_in[W], d_in[W], strike_in[W], out_row[W];
        (m * co + sv * so).flushed(SYNTH_DSP_FLUSH_LEVEL).store(head_in);
        const V i1 = m * so - sv * co;
        (a * c + b * i1).flushed(SYNTH_DSP_FLUSH_LEVEL).store(c_in);
        const V i2 = a * i1 - b * c;
        (d * ct + i2 * st).flushed(SYNTH_DSP_FLUSH_LEVEL).store(d_in);
        l1 = l1 + (i2 * ct - d * st - l1) * V::load(t.k1s[n]);
        l2 = l2 + (l1 - l2) * V::load(t.k2s[n]);
        const V out = V::load(t.gains[n]) * (l2 - l1);
        out.store(out_row);
        (out - V::load(t.hp[n])).flushed(SYNTH_DSP_FLUSH_LEVEL).store(strike_in);
        for (int k = 0; k < count; ++k)
        {
            head[k][w[k]] = head_in[k];
            c_line[k][w[k]] = c_in[k];
            d_line[k][w[k]] = d_in[k];
            strike[k][w[k]] = strike_in[k];
            work[k][n] = out_row[k];
        }
        for (int k = 0; k < W; ++k)
            w[k] = w[k] + 1 == length ? 0 : w[k] + 1;
    }
    alignas(32) float r1[W], r2[W];
    l1.store(r1);
    l2.store(r2);
    for (int k = 0; k < count; ++k)
    {
        S& v = *s[k];
        v.head.write_index = v.c_line.write_index = v.d_line.write_index = v.strike.write_index = w[k];
        v.lowpass1 = synth_dsp_flush(r1[k]);
        v.lowpass2 = synth_dsp_flush(r2[k]);
        count_quiet(v, start[k], work[k]);
    }
}

#if SYNTH_DSP_LANES_AVX2
// The table's points 8 i[k] and 8 i[k] + 8 of eight lanes, gathered; only the
// AVX2 lane form calls it (and inlines it).
[[gnu::target("avx2")]] inline void snare_sine_points_lanes_avx2(const float* table, const int32_t* i, float* a,
                                                                  float* b)
{
    const __m256i at = _mm256_slli_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(i)), 3);
    _mm256_store_ps(a, _mm256_i32gather_ps(table, at, 4));
    _mm256_store_ps(b, _mm256_i32gather_ps(table + 8, at, 4));
}
#endif

// synth_dsp_snare_sines of one sample of each lane.
template <class V>
inline V sine_lanes(V y)
{
    const float* table = synth_dsp_sine_table;
    const V position = (y - V::from_ints(y.truncated())) * V::splat(128.0f);
    const auto whole = position.truncated();
    alignas(32) int32_t i[V::width];
    whole.store(i);
    alignas(32) float a[V::width], b[V::width];
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
        snare_sine_points_lanes_avx2(table, i, a, b);
    else
#endif
        for (int k = 0; k < V::width; ++k)
        {
            a[k] = table[8 * i[k]];
            b[k] = table[8 * i[k] + 8];
        }
    const V av = V::load(a), bv = V::load(b);
    return av + (bv - av) * (position - V::from_ints(whole));
}

// synth_dsp_ring_taps of one sample of each lane: `index` the write index
// plus the sample's number (whole, below twice the length).
template <class V>
inline void tap_lanes(V index, V delay, int32_t* j_row, int32_t* j1_row, float* f_row)
{
    const V length = V::splat(float(SYNTH_DSP_SNARE_LINE_FLOATS)), zero = V::zero();
    index = select(index < length, index, index - length);
    V r = index - delay;
    r = select(r < zero, r + length, r);
    const V j = V::from_ints(r.truncated());
    (r - j).store(f_row);
    const V wrapped = select(j < length, j, zero);
    const V next = wrapped + V::splat(1.0f);
    wrapped.truncated().store(j_row);
    select(next < length, next, zero).truncated().store(j1_row);
}

template <class V>
inline V clamp_lanes(V x, float lo, float hi)
{
    // As synth_dsp_clamp: NaN to lo.
    return max(min(V::splat(hi), x), V::splat(lo));
}

} // namespace

template <class V>
void synth_dsp_fx_snare_drum::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    synth_dsp_fx_snare_drum* s[W];
    for (int k = 0; k < count; ++k)
        s[k] = static_cast<synth_dsp_fx_snare_drum*>(fx[k]);
    for (int k = 0; k < count; ++k)
        if (s[k]->head.cells == nullptr)
        {
            // No lines: each voice as process() runs it.
            for (int j = 0; j < count; ++j)
                s[j]->process(ctx[j]);
            return;
        }

    // Each voice's random values, its draw taken in voice order where the
    // voice drew none ahead; its send, settings and the random values as the
    // prepass reads them: row n holds sample n of every lane (the lanes past
    // the count voice 0's).
    uint32_t drawn[W][3 * SYNTH_DSP_BLOCK];
    alignas(32) float in_rows[SYNTH_DSP_BLOCK][W], head_random[SYNTH_DSP_BLOCK][W];
    alignas(32) float jitter_random[SYNTH_DSP_BLOCK][W], drift_random[SYNTH_DSP_BLOCK][W];
    settings_t settings[W];
    float* work[W];
    for (int k = 0; k < count; ++k)
    {
        const uint8_t* p = ctx[k]->params;
        const synth_dsp_modulation_slots_t* slots = ctx[k]->mod_slots;
        float* bus = p[1] == 0 ? ctx[k]->main_bus : ctx[k]->aux_bus;
        work[k] = ctx[k]->work[0];
        synth_dsp_smooth_copy(work[k], bus, s[k]->send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
        settings[k] = settings_of(p, slots);
        const uint32_t* random = ctx[k]->random_block;
        if (random == nullptr)
        {
            nextSharedRandomBlock(drawn[k], 3 * SYNTH_DSP_BLOCK);
            random = drawn[k];
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            in_rows[n][k] = work[k][n];
            head_random[n][k] = float(random[3 * n]);
            jitter_random[n][k] = float(random[3 * n + 1]);
            drift_random[n][k] = float(random[3 * n + 2]);
        }
    }
    for (int k = count; k < W; ++k)
    {
        s[k] = s[0];
        work[k] = work[0];
        settings[k] = settings[0];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            in_rows[n][k] = in_rows[n][0];
            head_random[n][k] = head_random[n][0];
            jitter_random[n][k] = jitter_random[n][0];
            drift_random[n][k] = drift_random[n][0];
        }
    }

    // The prepass of process(), the voices side by side.
    lane_tables_t tables;
    {
        using S = synth_dsp_fx_snare_drum;
        const auto field = [&](auto get) { return lanes_of<V>(s, count, get); };
        const auto setting = [&](float settings_t::*member) {
            alignas(32) float x[W];
            for (int k = 0; k < W; ++k)
                x[k] = settings[k].*member;
            return V::load(x);
        };
        V s0 = field([](const S& v) { return v.highpass[0]; });
        V s1 = field([](const S& v) { return v.highpass[1]; });
        V s2 = field([](const S& v) { return v.highpass[2]; });
        V s3 = field([](const S& v) { return v.highpass[3]; });
        V e = field([](const S& v) { return v.low; });
        V act = field([](const S& v) { return v.activity; });
        V head_state = field([](const S& v) { return v.head_length; });
        V strike_state = field([](const S& v) { return v.strike_length; });
        V o = field([](const S& v) { return v.jitter; });
        V t = field([](const S& v) { return v.drift; });
        V c1 = field([](const S& v) { return v.cutoff1; });
        V c2 = field([](const S& v) { return v.cutoff2; });
        V y = field([](const S& v) { return v.gain; });
        const V head_w = field([](const S& v) { return float(v.head.write_index); });
        const V strike_w = field([](const S& v) { return float(v.strike.write_index); });
        const V q = setting(&settings_t::q), f1 = setting(&settings_t::f1), f2 = setting(&settings_t::f2);
        const V decay = setting(&settings_t::decay), drift_centre = setting(&settings_t::drift_centre);
        const V drift_spread = setting(&settings_t::drift_spread), gain_target = setting(&settings_t::gain_target);
        const V head_base = setting(&settings_t::head_base);
        const V pole = V::splat(highpass_pole), slow = V::splat(slow_pole), drift_p = V::splat(drift_pole);
        const V head_p = V::splat(head_pole), follow = V::splat(follow_pole);
        constexpr float line = float(SYNTH_DSP_SNARE_LINE_FLOATS);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const V g = V::load(in_rows[n]);
            V x = -g, v;
            v = pole * (s0 + x), s0 = v - x, x = v;
            v = pole * (s1 + x), s1 = v - x, x = v;
            v = pole * (s2 + x), s2 = v - x, x = v;
            v = pole * (s3 + x), s3 = v - x, x = v;
            const V h = x;
            h.store(tables.hp[n]);

            const V lf = -h - g;
            e = lf + (e - lf) * slow;
            act = select(h.abs() > V::splat(0.0001f), V::splat(1.0f),
                         min(V::splat(SYNTH_DSP_SNARE_MAX_ACTIVITY), act * decay));

            const V head_target =
                clamp_lanes((head_base + V::load(head_random[n]) * V::splat(unit32)) * V::splat(48.0f), 1.0f, line);
            head_state = head_target + (head_state - head_target) * head_p;
            tap_lanes(head_w + V::splat(float(n)), head_state, tables.head_j[n], tables.head_j1[n], tables.head_f[n]);
            const V strike_target =
                clamp_lanes((V::splat(2.0f) + q + V::splat(5.0f) * e) * V::splat(48.0f), 1.0f, line);
            strike_state = strike_target + (strike_state - strike_target) * follow;
            tap_lanes(strike_w + V::splat(float(n)), strike_state, tables.strike_j[n], tables.strike_j1[n],
                      tables.strike_f[n]);
            const V jitter_target = V::load(jitter_random[n]) * V::splat(3.0f * 0.5f * unit32);
            o = jitter_target + (o - jitter_target) * slow;
            sine_lanes(o).store(tables.so[n]);
            sine_lanes(o + V::splat(0.25f)).store(tables.co[n]);
            const V drift_target =
                (V::load(drift_random[n]) * V::splat(2.0f * unit32) - V::splat(1.0f)) * drift_spread + drift_centre;
            t = drift_target + (t - drift_target) * drift_p;
            sine_lanes(t).store(tables.st[n]);
            sine_lanes(t + V::splat(0.25f)).store(tables.ct[n]);

            const V target1 = act * f1;
            c1 = target1 + (c1 - target1) * follow;
            c2 = f2 + (c2 - f2) * follow;
            (clamp_lanes(c1, min_cutoff, max_cutoff) * V::splat(two_pi)).store(tables.k1s[n]);
            (clamp_lanes(c2, min_cutoff, max_cutoff) * V::splat(two_pi)).store(tables.k2s[n]);
            y = gain_target + (y - gain_target) * follow;
            y.store(tables.gains[n]);
        }
        alignas(32) float r[13][W];
        s0.store(r[0]), s1.store(r[1]), s2.store(r[2]), s3.store(r[3]), e.store(r[4]), act.store(r[5]);
        head_state.store(r[6]), strike_state.store(r[7]), o.store(r[8]), t.store(r[9]), c1.store(r[10]);
        c2.store(r[11]), y.store(r[12]);
        for (int k = 0; k < count; ++k)
        {
            S& v = *s[k];
            v.highpass[0] = synth_dsp_flush(r[0][k]);
            v.highpass[1] = synth_dsp_flush(r[1][k]);
            v.highpass[2] = synth_dsp_flush(r[2][k]);
            v.highpass[3] = synth_dsp_flush(r[3][k]);
            v.low = synth_dsp_flush(r[4][k]);
            v.activity = synth_dsp_flush(r[5][k]);
            v.head_length = r[6][k];
            v.strike_length = r[7][k];
            v.jitter = r[8][k];
            v.drift = r[9][k];
            v.cutoff1 = synth_dsp_flush(r[10][k]);
            v.cutoff2 = r[11][k];
            v.gain = r[12][k];
        }
    }
    networks<V>(s, count, tables, work);

    for (int k = 0; k < count; ++k)
    {
        const uint8_t* p = ctx[k]->params;
        float* bus = p[1] == 0 ? ctx[k]->main_bus : ctx[k]->aux_bus;
        synth_dsp_smooth_mix(bus, work[k], s[k]->mix, synth_dsp_param_unit(p[3], ctx[k]->mod_slots),
                             SYNTH_DSP_GAIN_SMOOTHING);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_snare_drum, synth_dsp_fx, synth_dsp_fx_context_t)
