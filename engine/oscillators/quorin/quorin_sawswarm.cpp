#include "engine/dsp/lanes_avx2.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_multi.h"
#include "engine/oscillators/quorin/quorin_swarm_saws.h"

#include <type_traits>

#if SYNTH_DSP_LANES_AVX2
#include <immintrin.h>
#endif

namespace
{

constexpr int detune_byte = 4;
constexpr int filter_byte = 5;

// The saws' wraps in a block from which they go a block at a time.
constexpr uint32_t often_wraps = 8;

// Where the seven saws sit, as shares of the spread.
constexpr float spread[7] = {0.099f, 0.07261225f, 0.05030612f, 0.032081626f, 0.017938772f, 0.007877549f, 0.0018979568f};

} // namespace

int32_t synth_dsp_osc_quorin_sawswarm::controls(const synth_dsp_osc_context_t* ctx, uint32_t* incs)
{
    const float note = synth_dsp_osc_note(ctx);
    const float d = synth_dsp_quorin_smooth_unit(smoothed_detune, ctx, detune_byte);
    detune = d * d * d + 0.0015f;
    const float increment = synth_dsp_quorin_increment(note);
    for (int k = 0; k < 7; ++k)
        incs[k] = synth_dsp_quorin_phase_increment(increment * (1.0f + detune * spread[k]));

    // The high-pass follows the note, moved down (left half) or up by byte 5.
    const int32_t k = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_filter, ctx, filter_byte));
    const int32_t offset = k < 10922 ? 6 * (k - 10922) / 8 : 3 * (k - 10922) / 8;
    return synth_dsp_quorin_cutoff(synth_dsp_quorin_clamp(synth_dsp_quorin_pitch(note) + offset, 0, 32767));
}

synth_dsp_osc_quorin_sawswarm::saw_path synth_dsp_osc_quorin_sawswarm::path(const uint32_t* incs) const
{
    bool all_move = true;
    uint32_t wraps = 0;
    for (int s = 0; s < 7; ++s)
    {
        all_move = all_move && incs[s] >= SYNTH_DSP_QUORIN_MIN_INCREMENT;
        wraps += uint32_t((uint64_t(phases[s]) + uint64_t(incs[s]) * SYNTH_DSP_BLOCK) >> 32);
    }
    if (!all_move)
        return saw_path::reference;
    return wraps >= often_wraps ? saw_path::block : saw_path::side_by_side;
}

void synth_dsp_osc_quorin_sawswarm::render(const synth_dsp_osc_context_t* ctx)
{
    uint32_t incs[7];
    const int32_t c = controls(ctx, incs);

    // The saws' sums: where they wrap often (high notes), for the block,
    // each saw four samples at a time, then the high-pass over them; else a
    // sample at a time, the seven side by side, beside the high-pass's chain.
#if defined(__SSE2__)
    const saw_path way = path(incs);
    if (way == saw_path::block)
    {
        alignas(16) int32_t x[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_swarm_block(phases, next, incs, x);
        filter_block(ctx->output, c, [&x](int n) { return x[n]; });
        return;
    }
    if (way == saw_path::side_by_side)
    {
        synth_dsp_quorin_swarm_saws_t saws(phases, next, incs);
        filter_block(ctx->output, c, [&saws](int) { return saws.step(); });
        saws.store(phases, next);
        return;
    }
#endif
    filter_block(ctx->output, c, [this, &incs](int) { return synth_dsp_quorin_swarm_step_reference(phases, next, incs); });
}

template <typename Saws>
void synth_dsp_osc_quorin_sawswarm::filter_block(float* out, int32_t c, Saws saws)
{
    // The chain from one sample's band to the next runs through the two
    // products only: the band and c in 64 bits (no widening on it), the input
    // less the low-pass formed beside it. hp = x - ((65534 band) >> 15) - lp
    // - step, its terms grouped as (x - lp) - (((65534 band) >> 15) + step):
    // every value within a few times 2^16, so the sums are the same.
    int64_t low = lp, band = bp;
    const int64_t c64 = c;
    alignas(16) int32_t hps[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int64_t x = saws(n);
        const int64_t input = x - low;
        // Both limits are seldom reached: tested by predicted branches rather
        // than on the chain from one sample to the next.
        const int64_t step = (band * c64) >> 15;
        const int64_t rest = (65534 * band) >> 15;
        int64_t l = low + step;
        int64_t hp = input - (rest + step);
        if (__builtin_expect(l < -32767 || l > 32767, 0))
        {
            l = synth_dsp_quorin_clamp_rare(l, -32767, 32767);
            hp = x - rest - l;
        }
        low = l;
        band = synth_dsp_quorin_clamp_rare(band + ((c64 * hp) >> 15), -32767, 32767);
        hps[n] = int32_t(hp);
    }
    // The output apart from the chain, where the conversions go four at a time.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = float(int16_t(hps[n])) * 5.340739e-5f;
    lp = int32_t(low);
    bp = int32_t(band);
}

void synth_dsp_osc_quorin_sawswarm::sums(const uint32_t* incs, int32_t* x)
{
#if defined(__SSE2__)
    // Apart from the high-pass's chain the block form is the shorter at every
    // pitch: the side-by-side form's gain is only that it runs beside it.
    if (path(incs) != saw_path::reference)
    {
        synth_dsp_quorin_swarm_block(phases, next, incs, x);
        return;
    }
#endif
    synth_dsp_quorin_swarm_block_reference(phases, next, incs, x);
}

namespace
{

// The high-passes of N voices over their blocks of sums x, as filter_block
// runs each, the N chains interleaved sample by sample.
template <int N>
void swarm_filters(synth_dsp_osc_quorin_sawswarm* const* o, const int32_t* cutoffs, const int32_t (*x)[SYNTH_DSP_BLOCK],
                   float* const* out)
{
    int64_t low[N], band[N], c64[N];
    alignas(16) int32_t hps[N][SYNTH_DSP_BLOCK];
    for (int k = 0; k < N; ++k)
    {
        low[k] = o[k]->lp;
        band[k] = o[k]->bp;
        c64[k] = cutoffs[k];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int k = 0; k < N; ++k)
        {
            const int64_t input = x[k][n];
            const int64_t step = (band[k] * c64[k]) >> 15;
            const int64_t rest = (65534 * band[k]) >> 15;
            int64_t l = low[k] + step;
            int64_t hp = (input - low[k]) - (rest + step);
            if (__builtin_expect(l < -32767 || l > 32767, 0))
            {
                l = synth_dsp_quorin_clamp_rare(l, -32767, 32767);
                hp = input - rest - l;
            }
            low[k] = l;
            band[k] = synth_dsp_quorin_clamp_rare(band[k] + ((c64[k] * hp) >> 15), -32767, 32767);
            hps[k][n] = int32_t(hp);
        }
    for (int k = 0; k < N; ++k)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[k][n] = float(int16_t(hps[k][n])) * 5.340739e-5f;
        o[k]->lp = int32_t(low[k]);
        o[k]->bp = int32_t(band[k]);
    }
}

#if defined(__SSE2__)
// The 4 x 4 block of 32-bit lanes a, b, c, d turned about its diagonal.
[[gnu::always_inline]] inline void swarm_transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

// All ones in the lanes of v outside -32767..32767.
[[gnu::always_inline]] inline __m128i swarm_outside(__m128i v)
{
    return _mm_or_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(32767)), _mm_cmpgt_epi32(_mm_set1_epi32(-32767), v));
}

// v held within -32767..32767.
inline __m128i swarm_clamp(__m128i v)
{
    const __m128i hi = _mm_set1_epi32(32767), lo = _mm_set1_epi32(-32767);
    const __m128i above = _mm_cmpgt_epi32(v, hi), below = _mm_cmpgt_epi32(lo, v);
    v = _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, hi));
    return _mm_or_si128(_mm_andnot_si128(below, v), _mm_and_si128(below, lo));
}

#if SYNTH_DSP_LANES_AVX2
// The chains of swarm_filters_vector<2> in one 256-bit vector, voice k in lane
// k, as its two vectors of four run them: xs[n] holds sample n of every lane,
// hps[n] takes the outputs; low, band and c are the lanes' states (in and
// out) and cutoffs.
[[gnu::target("avx2"), gnu::noinline]] void swarm_high_passes_lanes_avx2(const int32_t (*xs)[8], int32_t (*hps)[8],
                                                                         int32_t* low_io, int32_t* band_io,
                                                                         const int32_t* c_in)
{
    const __m256i hi = _mm256_set1_epi32(32767), lo = _mm256_set1_epi32(-32767), zero = _mm256_setzero_si256();
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c_in));
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low_io));
    __m256i band = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(band_io));
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const __m256i step = _mm256_srai_epi32(_mm256_madd_epi16(band, c), 15);
        const __m256i rest =
            _mm256_add_epi32(_mm256_add_epi32(band, band), _mm256_srai_epi32(_mm256_sub_epi32(zero, band), 14));
        __m256i l = _mm256_add_epi32(low, step);
        const __m256i l_out = _mm256_or_si256(_mm256_cmpgt_epi32(l, hi), _mm256_cmpgt_epi32(lo, l));
        if (__builtin_expect(!_mm256_testz_si256(l_out, l_out), 0))
            l = _mm256_max_epi32(_mm256_min_epi32(l, hi), lo);
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs[n]));
        const __m256i hp = _mm256_sub_epi32(_mm256_sub_epi32(input, rest), l);
        low = l;
        const __m256i whole = _mm256_madd_epi16(_mm256_srai_epi32(hp, 15), c);
        const __m256i part = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_and_si256(hp, hi), c), 15);
        band = _mm256_add_epi32(band, _mm256_add_epi32(whole, part));
        const __m256i band_out = _mm256_or_si256(_mm256_cmpgt_epi32(band, hi), _mm256_cmpgt_epi32(lo, band));
        if (__builtin_expect(!_mm256_testz_si256(band_out, band_out), 0))
            band = _mm256_max_epi32(_mm256_min_epi32(band, hi), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hps[n]), hp);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(low_io), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(band_io), band);
}
#endif

// The high-passes of `count` voices (H vectors of four, 4 (H - 1) < count <=
// 4 H) as filter_block runs each, voice k in lane k, in 32-bit lanes. The
// band, low-pass and cutoff stay within 16 bits, so band c is one pmaddwd
// (the high halves 0 or the band's sign against the cutoff's 0); c hp, up to
// 2^33, is c (hp >> 15) + ((c (hp & 32767)) >> 15), two such products.
// (65534 band) >> 15 is 2 band + ((-band) >> 14). hp = x - rest - l with l
// the clamped low-pass, the scalar form's value in both its branches. The
// limits, seldom reached, are tested for all lanes at once by one branch.
// `Wide` (the AVX2 form, H = 2): the eight chains in one 256-bit vector.
template <int H, bool Wide = false>
void swarm_filters_vector(synth_dsp_osc_quorin_sawswarm* const* o, const int32_t* cutoffs,
                          const int32_t (*x)[SYNTH_DSP_BLOCK], float* const* out, int count)
{
    alignas(16) static const int32_t silent[SYNTH_DSP_BLOCK] = {};
    alignas(16) int32_t low_in[4 * H] = {}, band_in[4 * H] = {}, c_in[4 * H] = {};
    const int32_t* rows[4 * H];
    for (int k = 0; k < 4 * H; ++k)
    {
        rows[k] = silent;
        if (k < count)
        {
            low_in[k] = o[k]->lp;
            band_in[k] = o[k]->bp;
            c_in[k] = cutoffs[k];
            rows[k] = x[k];
        }
    }
    // The sums sample by sample: xs[n] holds sample n of every lane.
    alignas(16) int32_t xs[SYNTH_DSP_BLOCK][4 * H];
    for (int h = 0; h < H; ++h)
        for (int g = 0; g < SYNTH_DSP_BLOCK; g += 4)
        {
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[4 * h + i] + g));
            swarm_transpose(r[0], r[1], r[2], r[3]);
            for (int i = 0; i < 4; ++i)
                _mm_store_si128(reinterpret_cast<__m128i*>(xs[g + i] + 4 * h), r[i]);
        }
    __m128i low[H], band[H], c[H];
    for (int h = 0; h < H; ++h)
    {
        low[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(low_in + 4 * h));
        band[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(band_in + 4 * h));
        c[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(c_in + 4 * h));
    }
    alignas(16) int32_t hps[SYNTH_DSP_BLOCK][4 * H];
#if SYNTH_DSP_LANES_AVX2
    if constexpr (Wide)
    {
        static_assert(H == 2);
        swarm_high_passes_lanes_avx2(xs, hps, low_in, band_in, c_in);
        for (int h = 0; h < H; ++h)
        {
            low[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(low_in + 4 * h));
            band[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(band_in + 4 * h));
        }
    }
    else
#endif
    {
        const __m128i fraction = _mm_set1_epi32(32767);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            __m128i rest[H], l[H], outside = _mm_setzero_si128();
            for (int h = 0; h < H; ++h)
            {
                const __m128i step = _mm_srai_epi32(_mm_madd_epi16(band[h], c[h]), 15);
                rest[h] = _mm_add_epi32(_mm_add_epi32(band[h], band[h]),
                                        _mm_srai_epi32(_mm_sub_epi32(_mm_setzero_si128(), band[h]), 14));
                l[h] = _mm_add_epi32(low[h], step);
                outside = _mm_or_si128(outside, swarm_outside(l[h]));
            }
            if (__builtin_expect(_mm_movemask_epi8(outside) != 0, 0))
                for (int h = 0; h < H; ++h)
                    l[h] = swarm_clamp(l[h]);
            outside = _mm_setzero_si128();
            for (int h = 0; h < H; ++h)
            {
                const __m128i input = _mm_load_si128(reinterpret_cast<const __m128i*>(xs[n] + 4 * h));
                const __m128i hp = _mm_sub_epi32(_mm_sub_epi32(input, rest[h]), l[h]);
                low[h] = l[h];
                const __m128i whole = _mm_madd_epi16(_mm_srai_epi32(hp, 15), c[h]);
                const __m128i part = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(hp, fraction), c[h]), 15);
                band[h] = _mm_add_epi32(band[h], _mm_add_epi32(whole, part));
                outside = _mm_or_si128(outside, swarm_outside(band[h]));
                _mm_store_si128(reinterpret_cast<__m128i*>(hps[n] + 4 * h), hp);
            }
            if (__builtin_expect(_mm_movemask_epi8(outside) != 0, 0))
                for (int h = 0; h < H; ++h)
                    band[h] = swarm_clamp(band[h]);
        }
    }
    // The output voice by voice: float(int16_t(hp)) * 5.340739e-5f.
    for (int h = 0; h < H; ++h)
    {
        for (int g = 0; g < SYNTH_DSP_BLOCK; g += 4)
        {
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(hps[g + i] + 4 * h));
            swarm_transpose(r[0], r[1], r[2], r[3]);
            for (int i = 0; i < 4 && 4 * h + i < count; ++i)
                _mm_storeu_ps(out[4 * h + i] + g,
                              _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(r[i], 16), 16)),
                                         _mm_set1_ps(5.340739e-5f)));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(low_in + 4 * h), low[h]);
        _mm_store_si128(reinterpret_cast<__m128i*>(band_in + 4 * h), band[h]);
    }
    for (int k = 0; k < count; ++k)
    {
        o[k]->lp = low_in[k];
        o[k]->bp = band_in[k];
    }
}
#endif

} // namespace

#if SYNTH_DSP_LANES_AVX2
// Sample n's phase p_n = phase + (n + 1) inc; the saw's value in sample n is
// p_(n-1) >> 17, less the first half of the step where p_n wrapped (p_n <
// inc), plus the second half where p_(n-1) did (sample 0's value is the
// stored next value, which holds it). Each group's second halves go one lane
// on, the last lane's into the next group's first (carry, lane 0; the first
// group's carry is next less phase >> 17). Lanes that did not wrap form
// edge times from any phase, then masked.
//
// The edge time min(p / d, 65535), d = inc >> 16, of a wrapped phase p < inc
// < 2^31 goes through floats: p and 1 / d each within a relative 2^-24, so
// their product within 3 2^-24 of p / d (below 65537), less than 2^-6 off.
// Its whole part (taken of at most 65536) is the quotient or one off either
// way, which the remainder p - t d shows (below 0, or d or more) and one
// step mends; then t is held at 65535. The steps' halves t^2 >> 18 and
// (65535 - t)^2 >> 18 are the high halves of the 16-bit squares (pmulhuw on
// lanes whose top halves are 0), >> 2. An increment of 2^31 or more (the
// pitch above half the rate) takes the SSE2 block form.
[[gnu::target("avx2"), gnu::noinline]] void synth_dsp_quorin_swarm_block_lanes_avx2(uint32_t* phases, int32_t* next,
                                                                                    const uint32_t* incs, int32_t* x)
{
    static_assert(SYNTH_DSP_BLOCK % 8 == 0);
    constexpr int groups = SYNTH_DSP_BLOCK / 8;
    for (int s = 0; s < 7; ++s)
        if (incs[s] >= 0x80000000u)
        {
            synth_dsp_quorin_swarm_block(phases, next, incs, x);
            return;
        }
    const __m256i sign = _mm256_set1_epi32(INT32_MIN), full = _mm256_set1_epi32(65535);
    const __m256i one_on = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256 most = _mm256_set1_ps(65536.0f);
    for (int s = 0; s < 7; ++s)
    {
        const uint32_t inc = incs[s], phase = phases[s];
        const __m256i incv = _mm256_set1_epi32(int32_t(inc));
        const __m256i inc_biased = _mm256_set1_epi32(int32_t(inc ^ 0x80000000u));
        const __m256i step8 = _mm256_set1_epi32(int32_t(inc * 8u));
        const __m256i d = _mm256_set1_epi32(int32_t(inc >> 16)), d_less = _mm256_set1_epi32(int32_t(inc >> 16) - 1);
        const __m256 r = _mm256_set1_ps(1.0f / float(inc >> 16));
        __m256i p = _mm256_add_epi32(_mm256_set1_epi32(int32_t(phase)),
                                     _mm256_mullo_epi32(incv, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)));
        __m256i carry = _mm256_setr_epi32(int32_t(uint32_t(next[s]) - (phase >> 17)), 0, 0, 0, 0, 0, 0, 0);
        for (int g = 0; g < groups; ++g)
        {
            const __m256i naive = _mm256_srli_epi32(_mm256_sub_epi32(p, incv), 17);
            const __m256i wrap = _mm256_cmpgt_epi32(inc_biased, _mm256_xor_si256(p, sign));
            const __m256i t0 = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(p), r), most));
            const __m256i rest = _mm256_sub_epi32(p, _mm256_mullo_epi32(t0, d));
            // + 1 where the remainder is d or more, - 1 where it is below 0 (each mask is -1).
            const __m256i t = _mm256_min_epu32(_mm256_add_epi32(_mm256_sub_epi32(t0, _mm256_cmpgt_epi32(rest, d_less)),
                                                                _mm256_cmpgt_epi32(_mm256_setzero_si256(), rest)),
                                               full);
            const __m256i u = _mm256_sub_epi32(full, t);
            const __m256i before = _mm256_and_si256(_mm256_srli_epi32(_mm256_mulhi_epu16(t, t), 2), wrap);
            const __m256i after = _mm256_and_si256(_mm256_srli_epi32(_mm256_mulhi_epu16(u, u), 2), wrap);
            const __m256i moved = _mm256_permutevar8x32_epi32(after, one_on);
            const __m256i v = _mm256_sub_epi32(_mm256_add_epi32(naive, _mm256_blend_epi32(moved, carry, 0x01)), before);
            carry = moved;
            // bipolar(v) >> 3: (2v XOR 0x8000) taken as 16 bits, >> 3.
            const __m256i b = _mm256_srai_epi32(_mm256_xor_si256(_mm256_slli_epi32(v, 17), sign), 19);
            __m256i* sum = reinterpret_cast<__m256i*>(x + 8 * g);
            _mm256_storeu_si256(sum, s == 0 ? b : _mm256_add_epi32(_mm256_loadu_si256(sum), b));
            p = _mm256_add_epi32(p, step8);
        }
        const uint32_t last = phase + inc * uint32_t(SYNTH_DSP_BLOCK);
        phases[s] = last;
        next[s] = int32_t((last >> 17) + uint32_t(_mm256_cvtsi256_si32(carry)));
    }
}
#endif

template <class V>
void synth_dsp_osc_quorin_sawswarm::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx,
                                          int count)
{
    // Each voice's sums of its saws over the block, then the high-passes: one
    // voice's chain from sample to sample runs through two products, so the
    // group's chains go side by side in vector lanes (the scalar form four
    // voices interleaved, filling each other's waits).
    synth_dsp_osc_quorin_sawswarm* o[SYNTH_DSP_OSC_LANES];
    alignas(16) int32_t x[SYNTH_DSP_OSC_LANES][SYNTH_DSP_BLOCK];
    int32_t cutoffs[SYNTH_DSP_OSC_LANES];
    float* out[SYNTH_DSP_OSC_LANES];
    for (int j = 0; j < count; ++j)
    {
        o[j] = static_cast<synth_dsp_osc_quorin_sawswarm*>(osc[j]);
        uint32_t incs[7];
        cutoffs[j] = o[j]->controls(ctx[j], incs);
#if SYNTH_DSP_LANES_AVX2
        // The AVX2 form's block form: eight samples at a time, its wraps by masks.
        if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
            if (o[j]->path(incs) != saw_path::reference)
            {
                synth_dsp_quorin_swarm_block_lanes_avx2(o[j]->phases, o[j]->next, incs, x[j]);
                out[j] = ctx[j]->output;
                continue;
            }
#endif
        o[j]->sums(incs, x[j]);
        out[j] = ctx[j]->output;
    }
#if defined(__SSE2__)
    // With a vector unit, the chains four voices to a vector, both vectors'
    // samples interleaved.
    if constexpr (!std::is_same_v<V, synth_dsp_f4_scalar>)
    {
        if (count > 4)
        {
#if SYNTH_DSP_LANES_AVX2
            if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
            {
                swarm_filters_vector<2, true>(o, cutoffs, x, out, count);
                return;
            }
#endif
            swarm_filters_vector<2>(o, cutoffs, x, out, count);
        }
        else
            swarm_filters_vector<1>(o, cutoffs, x, out, count);
        return;
    }
#endif
    int j = 0;
    for (; j + 4 <= count; j += 4)
        swarm_filters<4>(o + j, cutoffs + j, x + j, out + j);
    switch (count - j)
    {
    case 3:
        swarm_filters<3>(o + j, cutoffs + j, x + j, out + j);
        break;
    case 2:
        swarm_filters<2>(o + j, cutoffs + j, x + j, out + j);
        break;
    case 1:
        swarm_filters<1>(o + j, cutoffs + j, x + j, out + j);
        break;
    default:
        break;
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_sawswarm, synth_dsp_osc, synth_dsp_osc_context_t)
