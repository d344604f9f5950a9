// SAWSWARM's seven saws (quorin_sawswarm.cpp): a block of sums, each sample's
// the sum of every saw's 16-bit sample >> 3. The reference steps them one by
// one, a sample at a time (synth_dsp_quorin_saw_step); on x86-64 the block
// form takes each saw four samples at a time, for increments that all move
// (at least SYNTH_DSP_QUORIN_MIN_INCREMENT), and gives the same sums and
// states (the sums are of integers: their order does not matter).
#pragma once

#include "engine/dsp/synth_dsp.h"
#include "engine/oscillators/quorin/quorin_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// loses the step's first half and the next value gains the second, the few
// wraps one by one. Then each sample's sum of the seven bipolar(v) >> 3.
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
        for (int g = 0; g < SYNTH_DSP_BLOCK; g += 4)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + g + 1), _mm_srli_epi32(p, 17));
            int wraps = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(inc_biased, _mm_xor_si128(p, sign))));
            while (wraps != 0)
            {
                const int n = g + __builtin_ctz(unsigned(wraps));
                wraps &= wraps - 1;
                const uint32_t t = synth_dsp_quorin_swarm_edge_time(phase + uint32_t(n + 1) * inc, r);
                vs[n] -= synth_dsp_quorin_step_before(t);
                vs[n + 1] += synth_dsp_quorin_step_after(t);
            }
            p = _mm_add_epi32(p, step4);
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
