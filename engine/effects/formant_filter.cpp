#include "engine/effects/formant_filter.h"

#include "engine/dsp/simd4.h"
#include "engine/dsp/smoothing.h"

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

namespace
{

// Held within +-32767, each 32-bit lane (its value within 16 bits after).
inline __m128i saturate4(__m128i v)
{
    const __m128i packed = _mm_max_epi16(_mm_packs_epi32(v, v), _mm_set1_epi16(-32767));
    return _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
}

} // namespace

// Formants 1-4 side by side in the four 32-bit lanes, formant 5 as in the
// reference. Every product is taken by pmaddwd on 16-bit halves: c bp as
// (bp, sign) x (c, 0); c (x - lp - bp/64) as (x, lp) x (c, -c) plus
// (bp/64, sign) x (-c, 0), the same 32-bit integers as the reference's.
void synth_dsp_formant_bank(int16_t (*states)[2], const synth_dsp_formant_record_t* formants, const int16_t* words,
                            int16_t* sums)
{
    const int16_t* c = formants->coefficients;
    const int16_t* a = formants->amplitudes;
    const __m128i coefficients = _mm_setr_epi32(c[0], c[1], c[2], c[3]); // (c, 0) in each lane
    const __m128i plus_minus = _mm_setr_epi16(c[0], int16_t(-c[0]), c[1], int16_t(-c[1]), c[2], int16_t(-c[2]), c[3],
                                              int16_t(-c[3]));
    const __m128i minus = _mm_setr_epi16(int16_t(-c[0]), 0, int16_t(-c[1]), 0, int16_t(-c[2]), 0, int16_t(-c[3]), 0);
    const __m128i amplitudes = _mm_setr_epi32(a[0], a[1], a[2], a[3]);
    const __m128i low_half = _mm_set1_epi32(0xFFFF);
    __m128i lp = _mm_setr_epi32(states[0][0], states[1][0], states[2][0], states[3][0]);
    __m128i bp = _mm_setr_epi32(states[0][1], states[1][1], states[2][1], states[3][1]);
    int32_t lp5 = states[4][0], bp5 = states[4][1];
    const int32_t c5 = c[4], a5 = a[4];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t word = words[n];
        lp = saturate4(_mm_add_epi32(lp, _mm_srai_epi32(_mm_madd_epi16(bp, coefficients), 15)));
        const __m128i x_lp = _mm_or_si128(_mm_and_si128(_mm_set1_epi32(word), low_half), _mm_slli_epi32(lp, 16));
        const __m128i product =
            _mm_add_epi32(_mm_madd_epi16(x_lp, plus_minus), _mm_madd_epi16(_mm_srai_epi32(bp, 6), minus));
        bp = saturate4(_mm_add_epi32(bp, _mm_srai_epi32(product, 15)));
        step(lp5, bp5, c5, word);

        // Sum of a bp >> 15 over the five formants, wrapping at 16 bits.
        __m128i terms = _mm_srai_epi32(_mm_madd_epi16(bp, amplitudes), 15);
        terms = _mm_add_epi32(terms, _mm_shuffle_epi32(terms, _MM_SHUFFLE(1, 0, 3, 2)));
        terms = _mm_add_epi32(terms, _mm_shuffle_epi32(terms, _MM_SHUFFLE(2, 3, 0, 1)));
        sums[n] = int16_t(_mm_cvtsi128_si32(terms) + ((a5 * bp5) >> 15));
    }
    alignas(16) int32_t l[4], b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lp);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bp);
    for (int k = 0; k < 4; ++k)
    {
        states[k][0] = int16_t(l[k]);
        states[k][1] = int16_t(b[k]);
    }
    states[4][0] = int16_t(lp5);
    states[4][1] = int16_t(bp5);
}

#else

void synth_dsp_formant_bank(int16_t (*states)[2], const synth_dsp_formant_record_t* formants, const int16_t* words,
                            int16_t* sums)
{
    synth_dsp_formant_bank_reference(states, formants, words, sums);
}

#endif

int16_t synth_dsp_formant_input(float x)
{
    return input_word(x);
}

void synth_dsp_fx_formant_filter::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    vowel = synth_dsp_smooth_step(vowel, synth_dsp_param_unit(p[4], slots), block_smoothing);
    age = synth_dsp_smooth_step(age, synth_dsp_param_unit(p[5], slots), block_smoothing);
    synth_dsp_formant_interpolate(&formants, vowel, age);

    synth_dsp_smooth_copy(wet, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);

    // Three passes: the input words, the five filters and their sum (the
    // only part carried from sample to sample), the soft clip.
    int16_t words[SYNTH_DSP_BLOCK], sums[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        words[n] = input_word(wet[n]);
    synth_dsp_formant_bank(states, &formants, words, sums);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        wet[n] = float(sums[n]) * (1.0f / 32767.0f);
    synth_dsp_soft_clip_block(wet);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
