#include "engine/oscillators/quorin/quorin_formant.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if SYNTH_DSP_LANES_AVX2
#include <immintrin.h>
#endif

#include <type_traits>

namespace
{

constexpr int vowel_byte = 4;
constexpr int age_byte = 5;

} // namespace

void synth_dsp_osc_quorin_vfof::saw_block(const synth_dsp_osc_context_t* ctx, int32_t* saws)
{
    // The five band-passes' coefficients, interpolated again only when a
    // control moved; their amplitudes go unused.
    const float vowel = synth_dsp_quorin_smooth_unit(smoothed_vowel, ctx, vowel_byte);
    const float age = synth_dsp_quorin_smooth_unit(smoothed_age, ctx, age_byte);
    if (!(vowel == formants_vowel && age == formants_age))
    {
        synth_dsp_formant_interpolate(&formants, vowel, age);
        formants_vowel = vowel;
        formants_age = age;
    }

    // The saw at the block's increment, unramped, a pass over the block of its
    // own (its phase in locals, its wraps' corrections off the filters' chains).
    const uint32_t inc = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
    uint32_t saw_phase = phase;
    int32_t saw_next = next;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        saws[n] = synth_dsp_quorin_saw_step(saw_phase, saw_next, inc);
    phase = saw_phase;
    next = saw_next;
}

void synth_dsp_osc_quorin_vfof::filter_block(const synth_dsp_osc_context_t* ctx, const int32_t* saws)
{
    int64_t f[SYNTH_DSP_FORMANTS], lp[SYNTH_DSP_FORMANTS], bp[SYNTH_DSP_FORMANTS];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        f[k] = formants.coefficients[k];
        lp[k] = lowpass[k];
        bp[k] = bandpass[k];
    }
    alignas(16) int32_t sums[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t saw = saws[n];
        int32_t sum = 0;
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            // lp = clamp(lp + ((f bp) >> 15)); bp = clamp(bp + ((f (saw - lp - (bp >> 6))) >> 15)),
            // with saw - (bp >> 6) formed beside lp's step and the limits (almost
            // never reached) tested by predicted branches: only a multiply, a
            // shift and two adds lie on each state's chain from one sample to the next.
            const int64_t rest = saw - (bp[k] >> 6);
            lp[k] = synth_dsp_quorin_clamp_rare(lp[k] + ((f[k] * bp[k]) >> 15), -32767, 32767);
            bp[k] = synth_dsp_quorin_clamp_rare(bp[k] + ((f[k] * (rest - lp[k])) >> 15), -32767, 32767);
            sum += int32_t(bp[k]);
        }
        sums[n] = sum;
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        lowpass[k] = int16_t(lp[k]);
        bandpass[k] = int16_t(bp[k]);
    }
}

void synth_dsp_osc_quorin_vfof::render(const synth_dsp_osc_context_t* ctx)
{
    alignas(16) int32_t saws[SYNTH_DSP_BLOCK];
    saw_block(ctx, saws);
    filter_block(ctx, saws);
}

namespace
{

#if defined(__SSE2__)

// A group's band-passes in lanes, a voice a 32-bit lane: the coefficients,
// the states and the saws in, the states and the output samples (the sum of
// the five band-passes held within 16 bits, as floats) out. A lane left over
// holds zeros throughout.
template <int W>
struct vfof_lanes_t
{
    alignas(32) int32_t f[SYNTH_DSP_FORMANTS][W];
    alignas(32) int32_t lp[SYNTH_DSP_FORMANTS][W];
    alignas(32) int32_t bp[SYNTH_DSP_FORMANTS][W];
    alignas(32) int32_t saws[SYNTH_DSP_BLOCK][W];
    alignas(32) float out[SYNTH_DSP_BLOCK][W];
};

// Why the voice's arithmetic fits 32-bit lanes exactly: the coefficient f
// lies within 0..25078 and every state, held within +-32767, and the saw
// within 16 bits, so f bp (below 2^30) and f (saw - (bp >> 6) - lp) (at most
// 25078 x 66046, below 2^31) are 32-bit products, formed by pmaddwd from the
// 16-bit values in the low halves of the lanes (f's high half is 0, so the
// high halves add nothing). (f bp) >> 15 lies within 16 bits, so lp's step
// and its clamp are a saturating 16-bit add and a max with -32767 in the low
// halves; f (saw - (bp >> 6) - lp) is f saw - f (bp >> 6) - f lp, each a
// product of 16-bit values, and bp's clamp packs the 32-bit sum to 16 bits
// with saturation, then the max.
//
// Eight lanes (G = 2) or four (G = 1) in SSE2 registers of four.
template <int G>
void vfof_filter_sse(vfof_lanes_t<4 * G>& l)
{
    constexpr int W = 4 * G;
    auto load = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
    const __m128i floor16 = _mm_set1_epi16(-32767);
    const __m128 unit = _mm_set1_ps(synth_dsp_quorin_sample(1));
    // Per formant and half: f; lp (its low halves hold it); bp as the pair
    // (bp, bp) of its 16-bit halves and as 32 bits.
    __m128i f[SYNTH_DSP_FORMANTS][G], lp[SYNTH_DSP_FORMANTS][G], bp[SYNTH_DSP_FORMANTS][G],
        bp32[SYNTH_DSP_FORMANTS][G];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        for (int g = 0; g < G; ++g)
        {
            f[k][g] = load(l.f[k] + 4 * g);
            lp[k][g] = load(l.lp[k] + 4 * g);
            bp32[k][g] = load(l.bp[k] + 4 * g);
            bp[k][g] = bp32[k][g];
        }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        __m128i saw[G], sum[G];
        for (int g = 0; g < G; ++g)
        {
            saw[g] = load(l.saws[n] + 4 * g);
            sum[g] = _mm_setzero_si128();
        }
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            __m128i next[G];
            for (int g = 0; g < G; ++g)
            {
                const __m128i fk = f[k][g];
                const __m128i rest = _mm_sub_epi32(_mm_madd_epi16(saw[g], fk),
                                                   _mm_madd_epi16(_mm_srai_epi16(bp[k][g], 6), fk));
                const __m128i step = _mm_srai_epi32(_mm_madd_epi16(bp[k][g], fk), 15);
                lp[k][g] = _mm_max_epi16(_mm_adds_epi16(lp[k][g], step), floor16);
                const __m128i q = _mm_sub_epi32(rest, _mm_madd_epi16(lp[k][g], fk));
                next[g] = _mm_add_epi32(bp32[k][g], _mm_srai_epi32(q, 15));
            }
            const __m128i held = _mm_max_epi16(_mm_packs_epi32(next[0], next[G - 1]), floor16);
            bp[k][0] = _mm_unpacklo_epi16(held, held);
            if constexpr (G == 2)
                bp[k][1] = _mm_unpackhi_epi16(held, held);
            for (int g = 0; g < G; ++g)
            {
                bp32[k][g] = _mm_srai_epi32(bp[k][g], 16);
                sum[g] = _mm_add_epi32(sum[g], bp32[k][g]);
            }
        }
        const __m128i held = _mm_max_epi16(_mm_packs_epi32(sum[0], sum[G - 1]), floor16);
        _mm_store_ps(l.out[n], _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(held, held), 16)), unit));
        if constexpr (G == 2)
            _mm_store_ps(l.out[n] + 4,
                         _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(held, held), 16)), unit));
    }
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        for (int g = 0; g < G; ++g)
        {
            // lp's high halves are left over from the saturating adds: its low halves, widened.
            _mm_store_si128(reinterpret_cast<__m128i*>(l.lp[k] + 4 * g),
                            _mm_srai_epi32(_mm_slli_epi32(lp[k][g], 16), 16));
            _mm_store_si128(reinterpret_cast<__m128i*>(l.bp[k] + 4 * g), bp32[k][g]);
        }
    static_assert(W == 4 || W == 8);
}

#endif

#if SYNTH_DSP_LANES_AVX2
// vfof_filter_sse's eight lanes in 256-bit registers, built for AVX2 and run
// only inside the AVX2 lane form: the same steps, bp held as 32 bits by
// vpmaxsd and vpminsd.
[[gnu::target("avx2"), gnu::noinline]] void vfof_filter_lanes_avx2(vfof_lanes_t<8>& l)
{
    const __m256i floor16 = _mm256_set1_epi16(-32767);
    const __m256i bottom = _mm256_set1_epi32(-32767), top = _mm256_set1_epi32(32767);
    const __m256 unit = _mm256_set1_ps(synth_dsp_quorin_sample(1));
    __m256i f[SYNTH_DSP_FORMANTS], lp[SYNTH_DSP_FORMANTS], bp[SYNTH_DSP_FORMANTS];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        f[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.f[k]));
        lp[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.lp[k]));
        bp[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.bp[k]));
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const __m256i saw = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.saws[n]));
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            const __m256i fk = f[k];
            const __m256i rest =
                _mm256_sub_epi32(_mm256_madd_epi16(saw, fk), _mm256_madd_epi16(_mm256_srai_epi16(bp[k], 6), fk));
            const __m256i step = _mm256_srai_epi32(_mm256_madd_epi16(bp[k], fk), 15);
            lp[k] = _mm256_max_epi16(_mm256_adds_epi16(lp[k], step), floor16);
            const __m256i q = _mm256_sub_epi32(rest, _mm256_madd_epi16(lp[k], fk));
            bp[k] = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(bp[k], _mm256_srai_epi32(q, 15)), bottom), top);
            sum = _mm256_add_epi32(sum, bp[k]);
        }
        sum = _mm256_min_epi32(_mm256_max_epi32(sum, bottom), top);
        _mm256_store_ps(l.out[n], _mm256_mul_ps(_mm256_cvtepi32_ps(sum), unit));
    }
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        _mm256_store_si256(reinterpret_cast<__m256i*>(l.lp[k]), _mm256_srai_epi32(_mm256_slli_epi32(lp[k], 16), 16));
        _mm256_store_si256(reinterpret_cast<__m256i*>(l.bp[k]), bp[k]);
    }
}
#endif

} // namespace

template <class V>
void synth_dsp_osc_quorin_vfof::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    if constexpr (!synth_dsp_vector_lanes<V>)
    {
        for (int j = 0; j < count; ++j)
            osc[j]->render(ctx[j]);
    }
#if defined(__SSE2__)
    else
    {
        using vfof = synth_dsp_osc_quorin_vfof;
        constexpr int W = V::width;
        vfof_lanes_t<W> l;
        alignas(32) int32_t saws[W][SYNTH_DSP_BLOCK];
        vfof* taken[W];
        float* blocks[W];
        alignas(16) float scratch[SYNTH_DSP_BLOCK];
        int lanes_taken = 0;
        for (int j = 0; j < count; ++j)
        {
            vfof& s = *static_cast<vfof*>(osc[j]);
            s.saw_block(ctx[j], saws[lanes_taken]);
            bool in_bounds = true;
            for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
                in_bounds = in_bounds && s.formants.coefficients[k] >= 0 &&
                            s.formants.coefficients[k] <= largest_coefficient;
            if (!in_bounds) // not from the interpolation: the voice's own 64-bit arithmetic
            {
                s.filter_block(ctx[j], saws[lanes_taken]);
                continue;
            }
            const int i = lanes_taken++;
            for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
            {
                l.f[k][i] = s.formants.coefficients[k];
                l.lp[k][i] = s.lowpass[k];
                l.bp[k][i] = s.bandpass[k];
            }
            taken[i] = &s;
            blocks[i] = ctx[j]->output;
        }
        if (lanes_taken == 0)
            return;
        for (int i = lanes_taken; i < W; ++i)
        {
            for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
                l.f[k][i] = l.lp[k][i] = l.bp[k][i] = 0;
            for (int32_t& x : saws[i])
                x = 0;
            blocks[i] = scratch;
        }
        const float* from[W];
        for (int i = 0; i < W; ++i)
            from[i] = reinterpret_cast<const float*>(saws[i]);
        synth_dsp_blocks_to_lanes<V>(from, reinterpret_cast<float(*)[W]>(l.saws));
#if SYNTH_DSP_LANES_AVX2
        if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
            vfof_filter_lanes_avx2(l);
        else
#endif
            vfof_filter_sse<W / 4>(l);
        synth_dsp_lanes_to_blocks<V>(l.out, blocks);
        for (int i = 0; i < lanes_taken; ++i)
            for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
            {
                taken[i]->lowpass[k] = int16_t(l.lp[k][i]);
                taken[i]->bandpass[k] = int16_t(l.bp[k][i]);
            }
    }
#endif
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_vfof, synth_dsp_osc, synth_dsp_osc_context_t)
