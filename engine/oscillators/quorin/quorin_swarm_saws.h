// SAWSWARM's seven saws (quorin_sawswarm.cpp): a block of sums, each sample's
// the sum of every saw's 16-bit sample >> 3. The reference steps them one by
// one, a sample at a time (synth_dsp_quorin_saw_step); on x86-64, for
// increments that all move (at least SYNTH_DSP_QUORIN_MIN_INCREMENT), the
// block form takes each saw four samples at a time and the side-by-side form
// all seven a sample at a time; both give the same sums and states (the sums
// are of integers: their order does not matter).
#pragma once

#include "engine/dsp/synth_dsp.h"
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

inline void synth_dsp_quorin_swarm_block_reference(uint32_t* phases, int32_t* next, const uint32_t* incs, int32_t* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = synth_dsp_quorin_swarm_step_reference(phases, next, incs);
}

// The edge time min(p / d, 65535) of a phase p after a wrap (p < inc, so
// p / d < 2^17) for d = inc >> 16, through r = 1 / d in doubles: p r lies
// within 2^-34 of p / d, and p / d is a whole number or at least 1 / d >=
// 2^-16 from one, so p r + 2^-20 has the quotient's whole part.
inline uint32_t synth_dsp_quorin_swarm_edge_time(uint32_t p, double r)
{
    const auto t = uint32_t(double(p) * r + 0x1p-20);
    return t < 65535u ? t : 65535u;
}

#if defined(__SSE2__)
// The block's sums x (16-byte aligned) where every increment moves. Each saw
// runs through the block four samples at a time: sample n's phase p = phase +
// (n + 1) inc (modulo 2^32) gives the next value p >> 17, which is sample
// n + 1's current value (row v[s]: the stored next value, then the block's
// next values). Where p < inc (unsigned) the phase wrapped: the current value
// loses the step's first half and the next value gains the second, the
// block's wraps one by one once the row is written. Then each sample's sum of the seven bipolar(v) >> 3.
inline void synth_dsp_quorin_swarm_block(uint32_t* phases, int32_t* next, const uint32_t* incs, int32_t* x)
{
    static_assert(SYNTH_DSP_BLOCK % 4 == 0);
    constexpr int row = SYNTH_DSP_BLOCK + 4;
    alignas(16) int32_t v[7][row];
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    for (int s = 0; s < 7; ++s)
    {
        const uint32_t inc = incs[s], phase = phases[s];
        int32_t* vs = v[s];
        vs[0] = next[s];
        const __m128i inc_biased = _mm_set1_epi32(int32_t(inc ^ 0x80000000u));
        const __m128i step4 = _mm_set1_epi32(int32_t(inc * 4u));
        const double r = 1.0 / double(inc >> 16);
        __m128i p = _mm_setr_epi32(int32_t(phase + inc), int32_t(phase + 2u * inc), int32_t(phase + 3u * inc),
                                   int32_t(phase + 4u * inc));
        uint64_t wraps = 0; // bit n: a wrap in sample n
        for (int g = 0; g < SYNTH_DSP_BLOCK; g += 4)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + g + 1), _mm_srli_epi32(p, 17));
            wraps |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(inc_biased, _mm_xor_si128(p, sign)))))
                     << g;
            p = _mm_add_epi32(p, step4);
        }
        // The wraps of the whole block in one loop, whose count the
        // processor mispredicts once at most (a loop over each group's few
        // wraps mispredicted in most groups).
        while (wraps != 0)
        {
            const int n = __builtin_ctzll(wraps);
            wraps &= wraps - 1;
            const uint32_t t = synth_dsp_quorin_swarm_edge_time(phase + uint32_t(n + 1) * inc, r);
            vs[n] -= synth_dsp_quorin_step_before(t);
            vs[n + 1] += synth_dsp_quorin_step_after(t);
        }
        phases[s] = phase + inc * uint32_t(SYNTH_DSP_BLOCK);
        next[s] = vs[SYNTH_DSP_BLOCK];
    }
    for (int g = 0; g < SYNTH_DSP_BLOCK; g += 4)
    {
        // bipolar(v) >> 3: (2v XOR 0x8000) taken as 16 bits, >> 3.
        __m128i sum = _mm_setzero_si128();
        for (int s = 0; s < 7; ++s)
        {
            const __m128i vs = _mm_load_si128(reinterpret_cast<const __m128i*>(v[s] + g));
            sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_xor_si128(_mm_slli_epi32(vs, 17), sign), 19));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(x + g), sum);
    }
}
#endif

#if SYNTH_DSP_LANES_AVX2
// synth_dsp_quorin_swarm_block's sums and states (every increment moving),
// built for AVX2 and called only where the processor has it (the AVX2 lane
// form): each saw eight samples at a time, its wraps corrected in the same
// pass by masks (the edge times in doubles as synth_dsp_quorin_swarm_edge_time
// forms them), no branch on where the saws wrap.
void synth_dsp_quorin_swarm_block_lanes_avx2(uint32_t* phases, int32_t* next, const uint32_t* incs, int32_t* x);
#endif

#if defined(__SSE2__)
// The saws a sample at a time, side by side in two vectors of four (for
// blocks where they seldom wrap: the sums then go straight into the
// high-pass, beside its chain). The eighth lane stands still at phase 0 with no increment (it never wraps)
// and is left out of the sum. Every phase moves and its naive value p >> 17
// follows; a sample in which a saw wraps corrects that saw's two values, all
// the lanes at once (at high pitches several saws wrap in most samples).
struct synth_dsp_quorin_swarm_saws_t
{
    __m128i phase[2], next[2], inc[2];
    __m128i divisor[2];   // d = inc >> 16 of the saws (the eighth 1)
    __m128i divisor16;    // the same in 16-bit lanes, unsigned
    __m128 reciprocal[2]; // 1 / d, rounded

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
        alignas(16) int32_t d[8];
        alignas(16) float r[8];
        alignas(16) uint16_t d16[8];
        for (int s = 0; s < 8; ++s)
        {
            d[s] = int32_t(std::max(i[s] >> 16, 1u));
            r[s] = 1.0f / float(d[s]);
            d16[s] = uint16_t(d[s]);
        }
        divisor16 = _mm_load_si128(reinterpret_cast<const __m128i*>(d16));
        for (int h = 0; h < 2; ++h)
        {
            divisor[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(d + 4 * h));
            reciprocal[h] = _mm_load_ps(r + 4 * h);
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

    // The saws' current values with the wrapped ones (`wrap`: all ones)
    // corrected, all eight lanes at once.
    //
    // Edge times t = min(p / d, 65535) of the phases p after the wrap (the
    // time since it), d = inc >> 16: the quotient through the rounded
    // reciprocal in floats lies within a relative 2^-22, so within 2^-5, of
    // p / d wherever a saw wrapped (there p / d < 2^17), and its whole part is the integer quotient q or
    // one off, which the remainder p - t d shows (below 0, or d or more) and
    // one step mends; 16-bit lanes saturate the result at 65535. (Lanes that
    // did not wrap may read anything: they are masked.) Then the two halves
    // of the full steps, t^2 >> 18 and (65535 - t)^2 >> 18: the high half of
    // the unsigned square, >> 2.
    [[gnu::always_inline]] void correct(__m128i (&current)[2], const __m128i (&wrap)[2])
    {
        const __m128i sign = _mm_set1_epi32(INT32_MIN), middle = _mm_set1_epi32(32768);
        __m128i t[2];
        for (int h = 0; h < 2; ++h)
        {
            // p as a float to within a relative 2^-24: below 2^31 converted as
            // it is, above it less 2^31 with 2^31 added back.
            const __m128 high = _mm_castsi128_ps(_mm_srai_epi32(phase[h], 31));
            const __m128 p = _mm_or_ps(
                _mm_and_ps(high, _mm_add_ps(_mm_cvtepi32_ps(_mm_xor_si128(phase[h], sign)), _mm_set1_ps(2147483648.0f))),
                _mm_andnot_ps(high, _mm_cvtepi32_ps(phase[h])));
            t[h] = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(p, reciprocal[h]), _mm_set1_ps(65535.0f)));
        }
        // t d from the 16-bit lanes' halves of the product.
        const __m128i t16 = _mm_packs_epi32(_mm_sub_epi32(t[0], middle), _mm_sub_epi32(t[1], middle));
        const __m128i tu = _mm_xor_si128(t16, _mm_set1_epi16(INT16_MIN));
        const __m128i low = _mm_mullo_epi16(tu, divisor16), high = _mm_mulhi_epu16(tu, divisor16);
        const __m128i td[2] = {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
        for (int h = 0; h < 2; ++h)
        {
            const __m128i r = _mm_sub_epi32(phase[h], td[h]);
            // + 1 where r >= d, - 1 where r < 0 (each mask is -1).
            t[h] = _mm_add_epi32(_mm_sub_epi32(t[h], _mm_cmpgt_epi32(r, _mm_sub_epi32(divisor[h], _mm_set1_epi32(1)))),
                                 _mm_cmpgt_epi32(_mm_setzero_si128(), r));
        }
        const __m128i e = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(t[0], middle), _mm_sub_epi32(t[1], middle)),
                                        _mm_set1_epi16(INT16_MIN)); // at most 65535
        const __m128i u = _mm_xor_si128(e, _mm_set1_epi16(-1)); // 65535 - t
        const __m128i before = _mm_srli_epi16(_mm_mulhi_epu16(e, e), 2), after = _mm_srli_epi16(_mm_mulhi_epu16(u, u), 2);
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
