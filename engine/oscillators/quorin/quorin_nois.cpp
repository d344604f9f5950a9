#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#include <cstring>
#include <type_traits>

namespace
{

constexpr int resonance_byte = 4;
constexpr int mode_byte = 5;
constexpr int N = SYNTH_DSP_BLOCK;

// A 257-entry table read at a 15-bit control: entry r >> 7, interpolated with (r & 127) / 128.
int32_t at_control(const uint16_t* table, int32_t r)
{
    const int32_t a = table[r >> 7];
    return a + (((r & 0x7F) * (table[(r >> 7) + 1] - a)) >> 7);
}

// The filter's settings for one block. Their ranges (the tables' entries):
// c 35..25078, q 253..65534, gain 0..32767, w 0..16384, wb 0..16383.
struct filter_controls_t
{
    int32_t c, q, w, wb, gain;
    bool high; // the right half of the mode: the high-pass beside the band-pass
};

// Moves the object's resonance and mode one block on and returns the block's settings.
filter_controls_t block_controls(synth_dsp_osc_quorin_nois& s, const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    s.resonance = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_resonance, ctx, resonance_byte)));
    s.mode = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_mode, ctx, mode_byte)));
    const int32_t r = s.resonance, m = s.mode;

    const int32_t c = synth_dsp_quorin_cutoff(p < 0 ? 0 : p);
    const int32_t q = at_control(synth_dsp_quorin_damping_table, r);
    const int32_t d = at_control(synth_dsp_quorin_noise_gain_table, r);
    // The gain keeps a resonant low cutoff from overloading.
    const int32_t gain = d < c ? d * 32767 / c : 32767;
    // Low-pass to band-pass over the left half, band-pass to high-pass over the right.
    if (m < 16384)
        return {c, q, 16384 - m, m, gain, false};
    return {c, q, m - 16384, 32767 - m, gain, true};
}

// The block of filtered noise at one half of the mode: the band-pass output
// weighted by wb beside the low-pass (left half, High false) or the high-pass
// (right half) weighted by w; the third output's weight is 0 there and adds
// nothing, so each half leaves its product out.
template <bool High>
void filter_block(synth_dsp_osc_quorin_nois& s, int64_t c, int64_t q, int64_t w, int64_t wb, int32_t gain,
                  const uint32_t* draws, float* out)
{
    // Both states stay within 32 bits (the limits hold them); kept as 64-bit
    // values, no sign extension lies on the chain from sample to sample.
    //
    // hp = white - (q bp >> 15) - lp - step, the new lp being lp + step with
    // step = c bp >> 15, and the new bp = bp + (c hp >> 15). As 64-bit products
    // are exact, bp + (c hp >> 15) = (32768 bp + c (white - lp) - c (q bp >> 15)
    // - c step) >> 15: the part known before bp is formed beside the chain, and
    // the two products that wait on bp run side by side. (Each product has its
    // own copy of c, so the compiler does not fold them back into c hp.)
    int64_t lp = s.lp, bp = s.bp;
    int32_t shaped[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int64_t white = synth_dsp_quorin_signed(draws[n], 17);
        int64_t c1 = c, c2 = c;
        asm("" : "+r"(c1), "+r"(c2));
        const int64_t step = (c * bp) >> 15;
        const int64_t damping = (q * bp) >> 15;
        const int64_t rest = white - damping;
        int64_t hp = rest - lp - step;
        int64_t next = (bp * 32768 + c * (white - lp)) - c1 * damping - c2 * step;
        lp += step;
        if (__builtin_expect(lp < -32767 || lp > 32767, 0))
        {
            lp = synth_dsp_quorin_clamp_rare(lp, -32767, 32767);
            hp = rest - lp;
            next = bp * 32768 + c * hp;
        }
        bp = synth_dsp_quorin_clamp_rare(next >> 15, -0x3FFFFFFF, 0x3FFFFFFF);
        const int64_t side = High ? hp : lp;
        const int64_t y = synth_dsp_quorin_clamp64(((side * w) >> 14) + ((bp * wb) >> 14), -32767, 32767);
        // The tanh table read at bits 15..30 of the gained value.
        shaped[n] = int32_t(gain * y) >> 15;
    }
    s.lp = int32_t(lp);
    s.bp = int32_t(bp);
    synth_dsp_quorin_shaped_samples(out, synth_dsp_quorin_tanh_table, shaped);
}

void run_block(synth_dsp_osc_quorin_nois& s, const filter_controls_t& k, const uint32_t* draws, float* out)
{
    if (k.high)
        filter_block<true>(s, k.c, k.q, k.w, k.wb, k.gain, draws, out);
    else
        filter_block<false>(s, k.c, k.q, k.w, k.wb, k.gain, draws, out);
}

// --- the lane form ----------------------------------------------------------------------------------
//
// filter_block, restated: the new lp is lp + step, limited to -32767..32767,
// hp = white - damping - lp (the new lp), and the new bp is
// (bp 32768 + c hp) >> 15, limited. Where lp's limit acts, filter_block forms
// these very values; elsewhere its hp is the same, and its sum equals
// bp 32768 + c hp, the 64-bit products being exact.
//
// Each voice's filter runs in a 64-bit lane of its own, in unsigned
// arithmetic modulo 2^64. The one product, P(a, b), multiplies the low 32
// bits of two lanes, unsigned, to 64 bits (SSE2's pmuludq): exact where both
// operands lie in 0..2^32 - 1. The states are held biased, B = bp + 2^29 and
// L = lp + 32767, and every product takes operands made non-negative so:
//
//   P(c, B) >> 15 = step + c 2^14,  P(q, B) >> 15 = damping + q 2^14
//   L' = limit(L + (P(c, B) >> 15) - c 2^14) = lp' + 32767, limit: 0..65534
//   H = white + 32767 + q 2^14 + 2^31 (formed before the loop)
//   H - (P(q, B) >> 15) - L' = hp + 2^31
//   X = P(c, hp + 2^31) + 2^47 - c 2^31 = c hp + 2^47
//   B' = B + (X >> 15) - 2^32 = bp' + 2^29
//
// (each shift of a biased term drops a multiple of 2^15 exactly: c 2^29,
// q 2^29, c 2^31 and 2^47 are). The bounds, from the tables (c <= 25078,
// q <= 65534; a test holds them) while B lies in 0..2^30 - 1 (bp in
// -2^29..2^29 - 1):
// - P(c, B) >> 15 < 2^30 and P(q, B) >> 15 < 2^31;
// - |lp + step| <= 32767 + 25078 2^14 < 2^29, so the low 32 bits of
//   L + (P(c, B) >> 15) - c 2^14, signed, are its value, which the limit
//   takes to 0..65534 in each 32-bit half (the upper half, 0 or -1, to 0);
// - |damping| <= 65534 2^14, |white - lp'| <= 49151, so
//   |hp| <= 1073758207 < 2^31 and 0 < hp + 2^31 < 2^32 (as that reaches
//   nothing but products, H is formed modulo 2^32);
// - |c hp| <= 25078 |hp| < 2^46, so X lies within 1..2^48 - 1;
// - |X / 2^15 - 2^32| = |c hp| / 2^15 < 2^30, so B' lies within
//   -2^31..2^31 + 2^30: its low 32 bits, unsigned, are below 2^30 exactly
//   when B' is, that is when bp' lies in -2^29..2^29 - 1, where bp's limit
//   cannot act.
// So the loop ORs B' into a lane's flags each sample, and a lane whose flags
// have bit 30 or 31 set at the end met bp's limit, or a state beyond the
// bounds above, somewhere in the block: it is rendered again voice by voice
// from its state and draws. Nothing crosses lanes, so the others keep their
// results. (Only the low 32 bits of B matter to the products and the flags,
// so the loop adds X >> 15 and leaves the 2^32 in the upper half.)
//
// The output mix y = (side w >> 14) + (bp wb >> 14) takes P(L' + 1, w) for
// the low-pass (lp + 32768 >= 1), P(hp + 2^31, w) for the high-pass and
// P(B', wb) for the band-pass; the biases they carry (2 w, 2^17 w, 2^15 wb)
// come off after the loop, modulo 2^32. With w <= 16384 and wb <= 16383 its
// magnitude stays below 1073758207 + 2^29 < 2^31, so its low 32 bits, signed,
// are y.

constexpr uint64_t bp_bias = uint64_t(1) << 29;
constexpr uint64_t lp_bias = 32767;

// Which outputs beside the band-pass a group's lanes take: all the low-pass,
// all the high-pass, or each its own (the weight of the other 0).
enum class sides
{
    low,
    high,
    both,
};

// The lanes of one group, lane by lane (W lanes): the settings, the states
// and flags, the noise terms H of each sample and the mixes y (in the low 32
// bits).
template <int W>
struct lanes_block_t
{
    uint64_t c[W], q[W], e[W], cl[W], wl[W], wh[W], wb[W], ky[W];
    uint64_t b[W], l[W], flags[W];
    uint64_t h[N][W];
    uint64_t y[N][W];
};

// L' limited to 0..65534, from its low 32 bits, signed (see above).
inline uint64_t lanes_limit_lp(uint64_t x)
{
    const int32_t v = int32_t(uint32_t(x));
    return uint64_t(v < 0 ? 0 : (v > int32_t(2 * lp_bias) ? int32_t(2 * lp_bias) : v));
}

inline uint64_t lane_product(uint64_t a, uint64_t b)
{
    return (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu);
}

#if defined(__SSE2__)
using lanes_u64x2 = uint64_t __attribute__((vector_size(16)));
inline lanes_u64x2 lane_product(lanes_u64x2 a, lanes_u64x2 b)
{
    return lanes_u64x2(_mm_mul_epu32(__m128i(a), __m128i(b)));
}
#endif

#if SYNTH_DSP_LANES_AVX2
// The 256-bit register of the AVX2 form. Every function that takes or gives
// one is inlined into that form (the builtin needs AVX2 where it is
// expanded), so the ABI of a 256-bit argument never comes into play: GCC's
// note on it is left out from here to the end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"
using lanes_u64x4 = uint64_t __attribute__((vector_size(32), aligned(8)));
inline lanes_u64x4 lane_product(lanes_u64x4 a, lanes_u64x4 b)
{
    using v8si = int __attribute__((vector_size(32)));
    return lanes_u64x4(__builtin_ia32_pmuludq256(v8si(a), v8si(b)));
}
#endif

// The same in each 32-bit half of each lane (`H`, a vector of them): the
// upper half (0 or -1) goes to 0.
template <class H, class R>
inline R lanes_limit_halves(R x)
{
    H v = H(x);
    v = v < 0 ? H{} : v;
    v = v > int32_t(2 * lp_bias) ? H{} + int32_t(2 * lp_bias) : v;
    return R(v);
}

#if defined(__SSE2__)
using lanes_i32x4 = int32_t __attribute__((vector_size(16)));
inline lanes_u64x2 lanes_limit_lp(lanes_u64x2 x)
{
    return lanes_limit_halves<lanes_i32x4>(x);
}
#endif
#if SYNTH_DSP_LANES_AVX2
using lanes_i32x8 = int32_t __attribute__((vector_size(32)));
inline lanes_u64x4 lanes_limit_lp(lanes_u64x4 x)
{
    return lanes_limit_halves<lanes_i32x8>(x);
}
#endif

// The register of 64-bit lanes each lane type of engine/dsp/lanes.h stands
// for here, and how many of them a group takes: the plain C++ form four
// single lanes, SSE2 two or four registers of two, AVX2 two of four.
template <class V>
struct lane_registers;
template <>
struct lane_registers<synth_dsp_f4_scalar>
{
    using type = uint64_t;
    static constexpr int count = 4;
};
#if defined(__SSE2__)
template <>
struct lane_registers<synth_dsp_f4_sse>
{
    using type = lanes_u64x2;
    static constexpr int count = 2;
};
template <>
struct lane_registers<synth_dsp_f8>
{
    using type = lanes_u64x2;
    static constexpr int count = 4;
};
#endif
#if SYNTH_DSP_LANES_AVX2
template <>
struct lane_registers<synth_dsp_f8_avx>
{
    using type = lanes_u64x4;
    static constexpr int count = 2;
};
#endif

template <class R>
inline R lanes_load(const uint64_t* p)
{
    R r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

template <class R>
inline void lanes_store(uint64_t* p, R r)
{
    std::memcpy(p, &r, sizeof r);
}

// The block's samples of every lane: the states and flags of `k` move on,
// the mixes go to k.y.
template <class R, int G, sides Sides, int W>
void filter_lanes(lanes_block_t<W>& k)
{
    constexpr int L = int(sizeof(R) / sizeof(uint64_t));
    static_assert(G * L == W);
    R c[G], q[G], e[G], cl[G], wl[G], wh[G], wb[G], b[G], l[G], flags[G];
    for (int g = 0; g < G; ++g)
    {
        c[g] = lanes_load<R>(k.c + g * L);
        q[g] = lanes_load<R>(k.q + g * L);
        e[g] = lanes_load<R>(k.e + g * L);
        cl[g] = lanes_load<R>(k.cl + g * L);
        wl[g] = lanes_load<R>(k.wl + g * L);
        wh[g] = lanes_load<R>(k.wh + g * L);
        wb[g] = lanes_load<R>(k.wb + g * L);
        b[g] = lanes_load<R>(k.b + g * L);
        l[g] = lanes_load<R>(k.l + g * L);
        flags[g] = R{};
    }
    for (int n = 0; n < N; ++n)
        for (int g = 0; g < G; ++g)
        {
            const R step = lane_product(c[g], b[g]) >> 15; // step + c 2^14
            const R lp = lanes_limit_lp(l[g] - cl[g] + step);
            const R hp = lanes_load<R>(k.h[n] + g * L) - (lane_product(q[g], b[g]) >> 15) - lp; // hp + 2^31
            b[g] += (lane_product(c[g], hp) + e[g]) >> 15;
            flags[g] |= b[g];
            R y = lane_product(b[g], wb[g]) >> 14;
            if constexpr (Sides != sides::high)
                y += (lane_product(lp, wl[g]) + wl[g]) >> 14;
            if constexpr (Sides != sides::low)
                y += lane_product(hp, wh[g]) >> 14;
            lanes_store(k.y[n] + g * L, y);
            l[g] = lp;
        }
    for (int g = 0; g < G; ++g)
    {
        lanes_store(k.b + g * L, b[g]);
        lanes_store(k.l + g * L, l[g]);
        lanes_store(k.flags + g * L, flags[g]);
    }
}

// shaped[n W + j] = int32(gain_j clamp(y, -32767, 32767)) >> 15 for the mix y
// of lane j at sample n (k.y less k.ky, modulo 2^32), as filter_block forms it.
template <class R, int W>
void shape_lanes(const lanes_block_t<W>& k, const int32_t* gains, int32_t* shaped)
{
#if defined(__SSE2__)
    if constexpr (!std::is_same_v<R, uint64_t>)
    {
        // Eight lanes at a time in 16 bits: the mixes packed with saturation
        // to -32768..32767 and raised to -32767, then the 32-bit products of
        // their gains (all within 0..32767) from their low and high halves.
        alignas(16) int16_t g16[8] = {};
        for (int j = 0; j < W; ++j)
            g16[j] = int16_t(gains[j]);
        const __m128i gain = _mm_load_si128(reinterpret_cast<const __m128i*>(g16));
        const __m128i bottom = _mm_set1_epi16(-32767);
        // The low 32 bits of four lanes.
        auto low_halves = [](const uint64_t* p) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(p + 2));
            return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        };
        const __m128i bias0 = low_halves(k.ky), bias1 = low_halves(k.ky + (W > 4 ? 4 : 0));
        for (int n = 0; n < N; ++n)
        {
            const __m128i y0 = _mm_sub_epi32(low_halves(k.y[n]), bias0);
            const __m128i y1 = W > 4 ? _mm_sub_epi32(low_halves(k.y[n] + 4), bias1) : y0;
            const __m128i y = _mm_max_epi16(_mm_packs_epi32(y0, y1), bottom);
            const __m128i lo = _mm_mullo_epi16(y, gain), hi = _mm_mulhi_epi16(y, gain);
            __m128i* out = reinterpret_cast<__m128i*>(shaped + n * W);
            _mm_storeu_si128(out, _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 15));
            if constexpr (W > 4)
                _mm_storeu_si128(out + 1, _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 15));
        }
        return;
    }
#endif
    for (int n = 0; n < N; ++n)
        for (int j = 0; j < W; ++j)
        {
            const int32_t y = int32_t(uint32_t(k.y[n][j]) - uint32_t(k.ky[j]));
            shaped[n * W + j] = (gains[j] * (y < -32767 ? -32767 : (y > 32767 ? 32767 : y))) >> 15;
        }
}

#if SYNTH_DSP_LANES_AVX2
// shape_lanes and synth_dsp_quorin_shaped_samples at once in the AVX2 form,
// eight lanes a sample in 32-bit lanes: out[n 8 + j] = sample(shape16(tanh,
// shaped)) of lane j, the table's neighbouring entries gathered as one 32-bit
// pair (entry i in its low half). The interpolation's product f (right - left)
// (f < 2^16, neighbours less than 2^15 apart) fits 32 bits.
inline void shaped_lanes_avx2(const lanes_block_t<8>& k, const int32_t* gains, float* out)
{
    using v8si = int32_t __attribute__((vector_size(32), aligned(4)));
    using v8sf = float __attribute__((vector_size(32), aligned(4)));
    auto low_halves = [](const uint64_t* p) {
        v8si a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 4, sizeof b);
        return v8si(__builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
    };
    v8si gain;
    std::memcpy(&gain, gains, sizeof gain);
    const v8si bias = low_halves(k.ky);
    const v8si bottom = v8si{} - 32767, top = v8si{} + 32767;
    const int* table = reinterpret_cast<const int*>(synth_dsp_quorin_tanh_table);
    for (int n = 0; n < N; ++n)
    {
        v8si y = low_halves(k.y[n]) - bias;
        y = y < bottom ? bottom : (y > top ? top : y);
        const v8si v = (gain * y) >> 15;
        const v8si index = ((v >> 8) & 0xFF) ^ 0x80;
        const v8si fraction = (v & 0xFF) << 8;
        const v8si pair = v8si(__builtin_ia32_gathersiv8si(v8si{}, table, index, v8si{} - 1, 2));
        const v8si left = (pair << 16) >> 16, right = pair >> 16;
        const v8si shaped = left + ((fraction * (right - left)) >> 16);
        const v8sf x = __builtin_convertvector(shaped, v8sf) * synth_dsp_quorin_sample(1);
        std::memcpy(out + n * 8, &x, sizeof x);
    }
}
#endif

// k.h[n][j] = H of lane j at sample n, offsets[j] + (int32(draws[j][n]) >> 17)
// modulo 2^32 (within 1..2^32 - 1 for a voice's lane, 0 for a lane left
// over): only its low 32 bits matter to the loop.
template <class R, int W>
void noise_terms(lanes_block_t<W>& k, const uint32_t* const* draws, const uint32_t* offsets)
{
#if defined(__SSE2__)
    if constexpr (!std::is_same_v<R, uint64_t>)
    {
        // Four lanes' draws at four samples at a time, turned lane-major
        // to sample-major; each lane's value goes to both halves of its
        // 64-bit lane.
        for (int j = 0; j < W; j += 4)
        {
            const __m128i offset = _mm_load_si128(reinterpret_cast<const __m128i*>(offsets + j));
            for (int n = 0; n < N; n += 4)
            {
                auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws[j + i] + n)); };
                const __m128i a = at(0), b = at(1), c = at(2), d = at(3);
                const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
                const __m128i rows[4] = {_mm_unpacklo_epi64(ab0, cd0), _mm_unpackhi_epi64(ab0, cd0),
                                         _mm_unpacklo_epi64(ab1, cd1), _mm_unpackhi_epi64(ab1, cd1)};
                for (int i = 0; i < 4; ++i)
                {
                    const __m128i h = _mm_add_epi32(_mm_srai_epi32(rows[i], 17), offset);
                    __m128i* out = reinterpret_cast<__m128i*>(k.h[n + i] + j);
                    _mm_storeu_si128(out, _mm_unpacklo_epi32(h, h));
                    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(h, h));
                }
            }
        }
        return;
    }
#endif
    for (int j = 0; j < W; ++j)
        for (int n = 0; n < N; ++n)
            k.h[n][j] = uint32_t(offsets[j] + uint32_t(synth_dsp_quorin_signed(draws[j][n], 17)));
}

template <class V>
void run_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    using R = typename lane_registers<V>::type;
    constexpr int G = lane_registers<V>::count;
    constexpr int W = G * int(sizeof(R) / sizeof(uint64_t));
    static_assert(W == V::width);
    synth_dsp_osc_quorin_nois* objects[W];
    filter_controls_t controls[W];
    const uint32_t* draws[W];
    uint32_t drawn[W][N];
    // Each voice's settings, then its draws when the voice did not draw them
    // ahead: in voice order, as render() on each in turn draws.
    for (int j = 0; j < count; ++j)
    {
        objects[j] = static_cast<synth_dsp_osc_quorin_nois*>(osc[j]);
        controls[j] = block_controls(*objects[j], ctx[j]);
        draws[j] = ctx[j]->random_block;
        if (draws[j] == nullptr)
        {
            nextSharedRandomBlock(drawn[j], N);
            draws[j] = drawn[j];
        }
    }

    // The voices whose states lie within the lanes' bounds take the lanes;
    // the lanes left over run on zeros.
    // The voices whose states lie within the lanes' bounds take the lanes;
    // the lanes left over run on zeros.
    static constexpr uint32_t no_draws[N] = {};
    alignas(32) lanes_block_t<W> k;
    const uint32_t* lane_draws[W];
    alignas(16) uint32_t offsets[W];
    bool in_lanes[W];
    int32_t gains[W];
    int lows = 0, highs = 0;
    for (int j = 0; j < W; ++j)
    {
        uint64_t b = 0, l = 0;
        if (j < count)
        {
            b = uint64_t(int64_t(objects[j]->bp)) + bp_bias;
            l = uint64_t(int64_t(objects[j]->lp)) + lp_bias;
        }
        in_lanes[j] = j < count && b < 2 * bp_bias && l <= 2 * lp_bias;
        const filter_controls_t f = in_lanes[j] ? controls[j] : filter_controls_t{};
        const uint64_t c = uint64_t(f.c), q = uint64_t(f.q);
        k.c[j] = c;
        k.q[j] = q;
        k.e[j] = (uint64_t(1) << 47) - (c << 31);
        k.cl[j] = c << 14;
        k.wl[j] = f.high ? 0 : uint64_t(f.w);
        k.wh[j] = f.high ? uint64_t(f.w) : 0;
        k.wb[j] = uint64_t(f.wb);
        k.ky[j] = 2 * k.wl[j] + (k.wh[j] << 17) + (k.wb[j] << 15);
        k.b[j] = in_lanes[j] ? b : 0;
        k.l[j] = in_lanes[j] ? l : 0;
        gains[j] = f.gain;
        offsets[j] = in_lanes[j] ? uint32_t(lp_bias + (q << 14) + (uint64_t(1) << 31)) : 0;
        lane_draws[j] = in_lanes[j] ? draws[j] : no_draws;
        if (in_lanes[j])
            (f.high ? highs : lows) += 1;
    }
    noise_terms<R>(k, lane_draws, offsets);

    if (lows + highs > 0)
    {
        if (highs == 0)
            filter_lanes<R, G, sides::low>(k);
        else if (lows == 0)
            filter_lanes<R, G, sides::high>(k);
        else
            filter_lanes<R, G, sides::both>(k);
        alignas(32) float out[N][W];
        float* const values = &out[0][0]; // the rows' N x W values in a row
#if SYNTH_DSP_LANES_AVX2
        if constexpr (sizeof(R) == 32) // the AVX2 form's register
            shaped_lanes_avx2(k, gains, values);
        else
#endif
        {
            alignas(16) int32_t shaped[N * W];
            shape_lanes<R>(k, gains, shaped);
            for (int i = 0; i < W; ++i) // every value on its own: the lanes' order does not matter
                synth_dsp_quorin_shaped_samples(values + i * N, synth_dsp_quorin_tanh_table, shaped + i * N);
        }
        for (int j = 0; j < count; ++j)
        {
            if (!in_lanes[j] || (uint32_t(k.flags[j]) >> 30) != 0)
            {
                in_lanes[j] = false;
                continue;
            }
            synth_dsp_osc_quorin_nois& s = *objects[j];
            s.bp = int32_t(uint32_t(k.b[j]) - uint32_t(bp_bias));
            s.lp = int32_t(k.l[j] - lp_bias);
        }
        // Each voice's block out of the rows (a lane not kept writes to scratch).
        alignas(16) float scratch[N];
        float* blocks[W];
        for (int j = 0; j < W; ++j)
            blocks[j] = j < count && in_lanes[j] ? ctx[j]->output : scratch;
        synth_dsp_lanes_to_blocks<V>(out, blocks);
    }
    // The voices beyond the lanes' bounds, voice by voice.
    for (int j = 0; j < count; ++j)
        if (!in_lanes[j])
            run_block(*objects[j], controls[j], draws[j], ctx[j]->output);
}

} // namespace

void synth_dsp_osc_quorin_nois::render(const synth_dsp_osc_context_t* ctx)
{
    const filter_controls_t k = block_controls(*this, ctx);
    const synth_dsp_quorin_draws_t draws(ctx->random_block);
    run_block(*this, k, draws.values, ctx->output);
}

template <class V>
void synth_dsp_osc_quorin_nois::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    run_lanes<V>(osc, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_nois, synth_dsp_osc, synth_dsp_osc_context_t)
