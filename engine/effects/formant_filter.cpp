#include "engine/effects/formant_filter.h"

#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr float block_smoothing = 0.8709245f; // per block

inline int32_t saturate(int32_t x)
{
    return x > 32767 ? 32767 : (x < -32767 ? -32767 : x);
}

// The products of a filter step fit 32 bits: |c| <= 25078 (the coefficient
// table's ceiling) and |x - lp - (bp >> 6)| <= 32768 + 32767 + 512.
static_assert(int64_t(25078) * (32768 + 32767 + 512) < INT32_MAX, "a filter product fits 32 bits");

// One sample of a band-pass: lp <- sat(lp + c bp / 2^15), then
// bp <- sat(bp + c (x - lp - bp / 64) / 2^15), with arithmetic shifts.
inline void step(int32_t& lp, int32_t& bp, int32_t c, int32_t x)
{
    lp = saturate(lp + ((c * bp) >> 15));
    bp = saturate(bp + ((c * (x - lp - (bp >> 6))) >> 15));
}

inline int16_t input_word(float x)
{
    const float v = 32767.0f * x;
    if (!(v == v))
        return 0;
    constexpr float limit = 4.611686e18f; // 2^62
    return int16_t(int64_t(synth_dsp_clamp(v, -limit, limit)));
}

} // namespace

void synth_dsp_formant_bank_reference(int16_t (*states)[2], const synth_dsp_formant_record_t* formants,
                                      const int16_t* words, int16_t* sums)
{
    int32_t lp[SYNTH_DSP_FORMANTS], bp[SYNTH_DSP_FORMANTS];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        lp[k] = states[k][0];
        bp[k] = states[k][1];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        int32_t y = 0;
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            step(lp[k], bp[k], formants->coefficients[k], words[n]);
            y += (formants->amplitudes[k] * bp[k]) >> 15;
        }
        sums[n] = int16_t(y); // the sum wraps round at 16 bits
    }
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        states[k][0] = int16_t(lp[k]);
        states[k][1] = int16_t(bp[k]);
    }
}

#if defined(__SSE2__)

// The five formants side by side in 16-bit lanes 0..4 (lanes 5..7 have c = 0
// and a = 0 and stay at 0).
//
// The low-pass step needs (c bp) >> 15 only, which fits 16 bits: pmulhw of
// 2c and bp gives (2c bp) >> 16, where 2c reads as 2c - 2^16 from 2^15 on,
// short by bp there, which is added back. A saturating add and a floor at
// -32767 then hold lp as the reference does. The same gives each formant's
// term (a bp) >> 15 of the sum (a up to 2^14), and the 16-bit lanes add up
// the terms wrapping round as the reference's sum does.
//
// The band-pass step's product c (x - lp - bp/64) needs 32 bits: pmaddwd of
// the pairs (lp, bp/64) with (-c, -c), plus c x (pmaddwd of (x, 0) with
// (c, 0)), in two halves of four lanes; then >> 15, + bp, and a saturating
// pack to 16 bits and the floor at -32767. Only that pack joins the halves.
namespace
{

// One voice's bank as the kernel below runs it: the coefficients as lane
// constants and the states.
struct sse_bank_t
{
    __m128i c2, cm, a2, am, mc_lo, mc_hi, pc_lo, pc_hi, lp, bp;
};

void sse_bank_begin(sse_bank_t& b, const int16_t (*states)[2], const synth_dsp_formant_record_t* formants)
{
    alignas(16) int16_t twice_c[8] = {}, c_mask[8] = {}, twice_a[8] = {}, a_mask[8] = {}, lp_in[8] = {}, bp_in[8] = {};
    alignas(16) int16_t minus_c[16] = {}, plus_c[16] = {};
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        const int32_t c = formants->coefficients[k], a = formants->amplitudes[k];
        twice_c[k] = int16_t(2 * c);
        c_mask[k] = int16_t(2 * c >= 32768 ? -1 : 0);
        twice_a[k] = int16_t(2 * a);
        a_mask[k] = int16_t(2 * a >= 32768 ? -1 : 0);
        minus_c[2 * k] = minus_c[2 * k + 1] = int16_t(-c);
        plus_c[2 * k] = int16_t(c);
        lp_in[k] = states[k][0];
        bp_in[k] = states[k][1];
    }
    const auto load = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    b.c2 = load(twice_c), b.cm = load(c_mask), b.a2 = load(twice_a), b.am = load(a_mask);
    b.mc_lo = load(minus_c), b.mc_hi = load(minus_c + 8), b.pc_lo = load(plus_c), b.pc_hi = load(plus_c + 8);
    b.lp = load(lp_in), b.bp = load(bp_in);
}

void sse_bank_end(const sse_bank_t& b, int16_t (*states)[2])
{
    alignas(16) int16_t lp_in[8], bp_in[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lp_in), b.lp);
    _mm_store_si128(reinterpret_cast<__m128i*>(bp_in), b.bp);
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        states[k][0] = lp_in[k];
        states[k][1] = bp_in[k];
    }
}

// G voices' banks over one block, their sample chains side by side so that
// one voice's steps fill the time another's wait on their previous sample.
// Each voice runs the same operations in the same order as alone.
template <int G>
void sse_banks(sse_bank_t* banks, const int16_t* const* words, int16_t* const* sums)
{
    const __m128i floor = _mm_set1_epi16(-32767);
    __m128i lp[G], bp[G];
    for (int g = 0; g < G; ++g)
    {
        lp[g] = banks[g].lp;
        bp[g] = banks[g].bp;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int g = 0; g < G; ++g)
        {
            const sse_bank_t& b = banks[g];
            const __m128i x = _mm_set1_epi32(int32_t(uint16_t(words[g][n]))); // (x, 0) pairs
            const __m128i cx_lo = _mm_madd_epi16(x, b.pc_lo), cx_hi = _mm_madd_epi16(x, b.pc_hi);
            const __m128i bp_lo = _mm_srai_epi32(_mm_unpacklo_epi16(bp[g], bp[g]), 16);
            const __m128i bp_hi = _mm_srai_epi32(_mm_unpackhi_epi16(bp[g], bp[g]), 16);
            const __m128i eighth = _mm_srai_epi16(bp[g], 6);

            const __m128i t = _mm_add_epi16(_mm_mulhi_epi16(b.c2, bp[g]), _mm_and_si128(bp[g], b.cm));
            lp[g] = _mm_max_epi16(_mm_adds_epi16(lp[g], t), floor);

            const __m128i p_lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(lp[g], eighth), b.mc_lo), cx_lo);
            const __m128i p_hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(lp[g], eighth), b.mc_hi), cx_hi);
            bp[g] = _mm_max_epi16(_mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(p_lo, 15), bp_lo),
                                                  _mm_add_epi32(_mm_srai_epi32(p_hi, 15), bp_hi)),
                                  floor);

            __m128i y = _mm_add_epi16(_mm_mulhi_epi16(b.a2, bp[g]), _mm_and_si128(bp[g], b.am));
            y = _mm_add_epi16(y, _mm_srli_si128(y, 8));
            y = _mm_add_epi16(y, _mm_srli_si128(y, 4));
            y = _mm_add_epi16(y, _mm_srli_si128(y, 2));
            sums[g][n] = int16_t(_mm_cvtsi128_si32(y));
        }
    for (int g = 0; g < G; ++g)
    {
        banks[g].lp = lp[g];
        banks[g].bp = bp[g];
    }
}

} // namespace

void synth_dsp_formant_bank(int16_t (*states)[2], const synth_dsp_formant_record_t* formants, const int16_t* words,
                            int16_t* sums)
{
    sse_bank_t b;
    sse_bank_begin(b, states, formants);
    sse_banks<1>(&b, &words, &sums);
    sse_bank_end(b, states);
}

void synth_dsp_formant_banks(int16_t (*const* states)[2], const synth_dsp_formant_record_t* const* formants,
                             const int16_t* const* words, int16_t* const* sums, int count)
{
    constexpr int group = 4;
    sse_bank_t b[group];
    for (int first = 0; first < count; first += group)
    {
        const int g = count - first < group ? count - first : group;
        for (int i = 0; i < g; ++i)
            sse_bank_begin(b[i], states[first + i], formants[first + i]);
        switch (g)
        {
        case 1: sse_banks<1>(b, words + first, sums + first); break;
        case 2: sse_banks<2>(b, words + first, sums + first); break;
        case 3: sse_banks<3>(b, words + first, sums + first); break;
        default: sse_banks<4>(b, words + first, sums + first); break;
        }
        for (int i = 0; i < g; ++i)
            sse_bank_end(b[i], states[first + i]);
    }
}

#else

void synth_dsp_formant_bank(int16_t (*states)[2], const synth_dsp_formant_record_t* formants, const int16_t* words,
                            int16_t* sums)
{
    synth_dsp_formant_bank_reference(states, formants, words, sums);
}

void synth_dsp_formant_banks(int16_t (*const* states)[2], const synth_dsp_formant_record_t* const* formants,
                             const int16_t* const* words, int16_t* const* sums, int count)
{
    for (int i = 0; i < count; ++i)
        synth_dsp_formant_bank_reference(states[i], formants[i], words[i], sums[i]);
}

#endif

int16_t synth_dsp_formant_input(float x)
{
    return input_word(x);
}

void synth_dsp_formant_inputs(const float* x, int16_t* words)
{
#if defined(__SSE2__)
    // Four at a time where every 32767 x lies within +-2^31 (a sanitised,
    // sent bus always does): there the 32-bit truncation is the 64-bit one,
    // and its low 16 bits, sign-extended, fit the saturating pack as they are.
    const __m128 scale = _mm_set1_ps(32767.0f), limit = _mm_set1_ps(2147483648.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128 a = _mm_mul_ps(scale, _mm_loadu_ps(x + n)), b = _mm_mul_ps(scale, _mm_loadu_ps(x + n + 4));
        const __m128 inside = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(a, magnitude), limit),
                                         _mm_cmplt_ps(_mm_and_ps(b, magnitude), limit));
        if (_mm_movemask_ps(inside) != 0xF)
        {
            for (int k = n; k < n + 8; ++k)
                words[k] = input_word(x[k]);
            continue;
        }
        const __m128i low_a = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(a), 16), 16);
        const __m128i low_b = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(b), 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + n), _mm_packs_epi32(low_a, low_b));
    }
#else
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        words[n] = input_word(x[n]);
#endif
}

void synth_dsp_fx_formant_filter::begin_block(const synth_dsp_fx_context_t* ctx, int16_t* words)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    vowel = synth_dsp_smooth_step(vowel, synth_dsp_param_unit(p[4], slots), block_smoothing);
    age = synth_dsp_smooth_step(age, synth_dsp_param_unit(p[5], slots), block_smoothing);
    synth_dsp_formant_interpolate(&formants, vowel, age);

    synth_dsp_smooth_copy(wet, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    synth_dsp_formant_inputs(wet, words);
}

void synth_dsp_fx_formant_filter::end_block(const synth_dsp_fx_context_t* ctx, const int16_t* sums)
{
    const uint8_t* p = ctx->params;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        wet[n] = float(sums[n]) * (1.0f / 32767.0f);
    synth_dsp_soft_clip_block(wet);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[3], ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

namespace
{

// Whether a block of input words into filters whose states are all 0 is
// all 0: then each step leaves lp and bp at 0 (every product is of a 0) and
// every sum is 0, so the bank's block is zeros and its states stay as they are.
bool bank_at_rest(const int16_t (*states)[2], const int16_t* words)
{
    int32_t bits = 0;
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        bits |= states[k][0] | states[k][1];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= words[n];
    return bits == 0 && synth_dsp_rest_shortcuts;
}

} // namespace

// Three passes: the input words, the five filters and their sum (the only
// part carried from sample to sample), the soft clip.
void synth_dsp_fx_formant_filter::process(const synth_dsp_fx_context_t* ctx)
{
    int16_t words[SYNTH_DSP_BLOCK], sums[SYNTH_DSP_BLOCK];
    begin_block(ctx, words);
    if (bank_at_rest(states, words))
        std::fill_n(sums, SYNTH_DSP_BLOCK, int16_t(0));
    else
        synth_dsp_formant_bank(states, &formants, words, sums);
    end_block(ctx, sums);
}

// The filters' sample chains of the voices run side by side; the passes
// around them run voice by voice as process() runs them. The lane type is
// not used: the filters are fixed point.
template <class V>
void synth_dsp_fx_formant_filter::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    int16_t words[SYNTH_DSP_FX_LANES][SYNTH_DSP_BLOCK], sums[SYNTH_DSP_FX_LANES][SYNTH_DSP_BLOCK];
    int16_t (*states[SYNTH_DSP_FX_LANES])[2] = {};
    const synth_dsp_formant_record_t* formants[SYNTH_DSP_FX_LANES] = {};
    const int16_t* word_blocks[SYNTH_DSP_FX_LANES] = {};
    int16_t* sum_blocks[SYNTH_DSP_FX_LANES] = {};
    int moving = 0; // the voices whose banks run; the others' blocks are zeros
    for (int l = 0; l < count; ++l)
    {
        auto* f = static_cast<synth_dsp_fx_formant_filter*>(fx[l]);
        f->begin_block(ctx[l], words[l]);
        if (bank_at_rest(f->states, words[l]))
        {
            std::fill_n(sums[l], SYNTH_DSP_BLOCK, int16_t(0));
            continue;
        }
        states[moving] = f->states;
        formants[moving] = &f->formants;
        word_blocks[moving] = words[l];
        sum_blocks[moving++] = sums[l];
    }
    if (moving > 0)
        synth_dsp_formant_banks(states, formants, word_blocks, sum_blocks, moving);
    for (int l = 0; l < count; ++l)
        static_cast<synth_dsp_fx_formant_filter*>(fx[l])->end_block(ctx[l], sums[l]);
}

template void synth_dsp_fx_formant_filter::lanes<synth_dsp_f4_scalar>(synth_dsp_fx* const*,
                                                                     const synth_dsp_fx_context_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_fx_formant_filter::lanes<synth_dsp_f4_sse>(synth_dsp_fx* const*,
                                                                  const synth_dsp_fx_context_t* const*, int);
template void synth_dsp_fx_formant_filter::lanes<synth_dsp_f8>(synth_dsp_fx* const*,
                                                              const synth_dsp_fx_context_t* const*, int);
#endif
