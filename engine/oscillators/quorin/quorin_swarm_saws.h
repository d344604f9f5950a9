// SAWSWARM's seven saws (quorin_sawswarm.cpp), a sample at a time: the sum of
// each saw's 16-bit sample >> 3. The reference steps them one by one
// (synth_dsp_quorin_saw_step); on x86-64 the lane form steps them side by side
// in two vectors of four, for increments that all move (at least
// SYNTH_DSP_QUORIN_MIN_INCREMENT), and gives the same sums and states.
#pragma once

#include "engine/oscillators/quorin/quorin_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>

inline int32_t synth_dsp_quorin_swarm_step_reference(uint32_t* phases, int32_t* next, const uint32_t* incs)
{
    int32_t x = 0;
    for (int s = 0; s < 7; ++s)
        x += synth_dsp_quorin_saw_step(phases[s], next[s], incs[s]) >> 3;
    return x;
}

#if defined(__SSE2__)
// The eighth lane stands still at phase 0 with no increment (it never wraps)
// and is left out of the sum. Every phase moves and its naive value p >> 17
// follows; a sample in which a saw wraps corrects that saw's two values, all
// the lanes at once (at high pitches several saws wrap in most samples).
struct synth_dsp_quorin_swarm_saws_t
{
    __m128i phase[2], next[2], inc[2];
    __m128d divisor[4];    // inc >> 16 of the saws, two a register (the eighth 1)
    __m128d reciprocal[4]; // 1 / divisor, rounded

    synth_dsp_quorin_swarm_saws_t(const uint32_t* phases, const int32_t* nexts, const uint32_t* incs)
    {
        alignas(16) uint32_t p[8] = {}, i[8] = {};
        alignas(16) int32_t n[8] = {};
        for (int s = 0; s < 7; ++s)
        {
            p[s] = phases[s];
            i[s] = incs[s];
            n[s] = nexts[s];
        }
        for (int k = 0; k < 4; ++k)
        {
            divisor[k] = _mm_setr_pd(double(i[2 * k] >> 16), double(std::max(i[2 * k + 1] >> 16, 1u)));
            reciprocal[k] = _mm_div_pd(_mm_set1_pd(1.0), divisor[k]);
        }
        for (int h = 0; h < 2; ++h)
        {
            phase[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 4 * h));
            inc[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(i + 4 * h));
            next[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(n + 4 * h));
        }
    }

    void store(uint32_t* phases, int32_t* nexts) const
    {
        alignas(16) uint32_t p[8];
        alignas(16) int32_t n[8];
        for (int h = 0; h < 2; ++h)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 4 * h), phase[h]);
            _mm_store_si128(reinterpret_cast<__m128i*>(n + 4 * h), next[h]);
        }
        for (int s = 0; s < 7; ++s)
        {
            phases[s] = p[s];
            nexts[s] = n[s];
        }
    }

    // Edge times of four saws' phases p (after a wrap: the time since it),
    // min(p / (inc >> 16), 65535), in 32-bit lanes. In doubles, two lanes a
    // register, where every product and difference of these integers (below
    // 2^49) is exact: the quotient through the rounded reciprocal of the
    // divisor d lies within 2^-19 of p / d, so its whole part q is the
    // integer quotient or, where p / d is a whole number, one less, which
    // the remainder p - q d >= d shows.
    [[gnu::always_inline]] __m128i edge_times(__m128i p, int h) const
    {
        const __m128i flipped = _mm_xor_si128(p, _mm_set1_epi32(INT32_MIN)); // p - 2^31, signed
        const __m128d bias = _mm_set1_pd(2147483648.0);
        __m128i t[2];
        for (int k = 0; k < 2; ++k)
        {
            const __m128d d = divisor[2 * h + k], r = reciprocal[2 * h + k];
            const __m128d x = _mm_add_pd(_mm_cvtepi32_pd(k == 0 ? flipped : _mm_shuffle_epi32(flipped, 0x0E)), bias);
            // The whole part, held to 65536 first (so that it converts).
            __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(x, r), _mm_set1_pd(65536.0))));
            q = _mm_add_pd(q, _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(x, _mm_mul_pd(q, d)), d), _mm_set1_pd(1.0)));
            t[k] = _mm_cvttpd_epi32(_mm_min_pd(q, _mm_set1_pd(65535.0)));
        }
        return _mm_unpacklo_epi64(t[0], t[1]);
    }

    // The saws' current values with the wrapped ones (`wrap`: all ones)
    // corrected. The two halves of the full steps, t^2 >> 18 and (65535 -
    // t)^2 >> 18, from the edge times in 16-bit lanes: the high half of the
    // unsigned square, >> 2.
    [[gnu::always_inline]] void correct(__m128i (&current)[2], const __m128i (&wrap)[2])
    {
        const __m128i middle = _mm_set1_epi32(32768), flip = _mm_set1_epi16(INT16_MIN);
        const __m128i t = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(edge_times(phase[0], 0), middle),
                                                        _mm_sub_epi32(edge_times(phase[1], 1), middle)),
                                        flip);
        const __m128i u = _mm_xor_si128(t, _mm_set1_epi16(-1)); // 65535 - t
        const __m128i before = _mm_srli_epi16(_mm_mulhi_epu16(t, t), 2), after = _mm_srli_epi16(_mm_mulhi_epu16(u, u), 2);
        const __m128i zero = _mm_setzero_si128();
        const __m128i befores[2] = {_mm_unpacklo_epi16(before, zero), _mm_unpackhi_epi16(before, zero)};
        const __m128i afters[2] = {_mm_unpacklo_epi16(after, zero), _mm_unpackhi_epi16(after, zero)};
        for (int h = 0; h < 2; ++h)
        {
            current[h] = _mm_sub_epi32(current[h], _mm_and_si128(befores[h], wrap[h]));
            next[h] = _mm_add_epi32(next[h], _mm_and_si128(afters[h], wrap[h]));
        }
    }

    [[gnu::always_inline]] int32_t step()
    {
        const __m128i sign = _mm_set1_epi32(INT32_MIN);
        __m128i current[2], wrap[2];
        for (int h = 0; h < 2; ++h)
        {
            current[h] = next[h];
            const __m128i p = _mm_add_epi32(phase[h], inc[h]);
            // p < phase, unsigned.
            wrap[h] = _mm_cmpgt_epi32(_mm_xor_si128(phase[h], sign), _mm_xor_si128(p, sign));
            phase[h] = p;
            next[h] = _mm_srli_epi32(p, 17);
        }
        const int wrapped = _mm_movemask_ps(_mm_castsi128_ps(wrap[0])) | (_mm_movemask_ps(_mm_castsi128_ps(wrap[1])) << 4);
        if (wrapped != 0)
            correct(current, wrap);
        // bipolar(v) >> 3: (2v XOR 0x8000) taken as 16 bits, then >> 3; the
        // eighth lane dropped.
        const __m128i flip = _mm_set1_epi32(0x8000);
        __m128i sum = _mm_setzero_si128();
        for (int h = 0; h < 2; ++h)
        {
            const __m128i v = _mm_xor_si128(_mm_slli_epi32(current[h], 1), flip);
            __m128i b = _mm_srai_epi32(_mm_slli_epi32(v, 16), 19);
            if (h == 1)
                b = _mm_and_si128(b, _mm_setr_epi32(-1, -1, -1, 0));
            sum = _mm_add_epi32(sum, b);
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        return _mm_cvtsi128_si32(sum);
    }
};
#endif
