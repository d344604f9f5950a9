// Whole blocks of a group's voices moved into lane-major rows and back: row n
// holds sample n of every voice, voice l in lane l (rows[n][l] = blocks[l][n]).
// A lane form that reads each voice's block sample by sample in lanes copies
// it in once, runs its loops over the rows, and copies its output back out.
//
// The copies move 4 x 4 (SSE2, the 4-lane type and each half of the 8-lane
// pair) or 8 x 8 (the 256-bit type) tiles, transposed in registers: a tile of
// four or eight samples of four or eight voices is loaded voice by voice and
// stored sample by sample, instead of one float at a time. The plain lane types
// (the armhf build) copy float by float. Every form moves the same floats.
#pragma once

#include "engine/dsp/simd4.h"

#include <concepts>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace synth_dsp_lane_blocks_detail
{

#if defined(__SSE2__)
// Four floats at each of the four addresses `from` stored transposed at the
// four addresses `to`: element k of row j becomes element j of row k.
inline void transpose4(float* const (&from)[4], float* const (&to)[4])
{
    __m128 r0 = _mm_loadu_ps(from[0]), r1 = _mm_loadu_ps(from[1]), r2 = _mm_loadu_ps(from[2]),
           r3 = _mm_loadu_ps(from[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(to[0], r0);
    _mm_storeu_ps(to[1], r1);
    _mm_storeu_ps(to[2], r2);
    _mm_storeu_ps(to[3], r3);
}
#endif

#if SYNTH_DSP_LANES_AVX2
// Eight floats at each of the eight addresses `from` stored transposed at the
// eight addresses `to`: element k of row j becomes element j of row k. Three
// rounds of shuffles (pairs of rows interleaved, then pairs of pairs, then the
// 128-bit halves), 24 in all; written out value by value, so that the rows
// stay in registers.
inline void transpose8(float* const (&from)[8], float* const (&to)[8])
{
    using A = synth_dsp_f8_avx;
    const synth_dsp_v8f r0 = A::load(from[0]).v, r1 = A::load(from[1]).v, r2 = A::load(from[2]).v,
                        r3 = A::load(from[3]).v, r4 = A::load(from[4]).v, r5 = A::load(from[5]).v,
                        r6 = A::load(from[6]).v, r7 = A::load(from[7]).v;
    const synth_dsp_v8f t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13),
                        t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15),
                        t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13),
                        t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15),
                        t4 = __builtin_shufflevector(r4, r5, 0, 8, 1, 9, 4, 12, 5, 13),
                        t5 = __builtin_shufflevector(r4, r5, 2, 10, 3, 11, 6, 14, 7, 15),
                        t6 = __builtin_shufflevector(r6, r7, 0, 8, 1, 9, 4, 12, 5, 13),
                        t7 = __builtin_shufflevector(r6, r7, 2, 10, 3, 11, 6, 14, 7, 15);
    const synth_dsp_v8f u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                        u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                        u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                        u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15),
                        u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13),
                        u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15),
                        u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13),
                        u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    A{__builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11)}.store(to[0]);
    A{__builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11)}.store(to[1]);
    A{__builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11)}.store(to[2]);
    A{__builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11)}.store(to[3]);
    A{__builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15)}.store(to[4]);
    A{__builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15)}.store(to[5]);
    A{__builtin_shufflevector(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15)}.store(to[6]);
    A{__builtin_shufflevector(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15)}.store(to[7]);
}
#endif

// Every sample of a block between W blocks and W-wide rows, in the direction
// `to_rows` says, moved as tiles for lane type V.
template <synth_dsp_lanes V, bool to_rows>
inline void move(float* const* blocks, float* rows)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::same_as<V, synth_dsp_f8_avx>)
    {
        static_assert(N % 8 == 0);
        for (int n = 0; n < N; n += 8)
        {
            float* const block_rows[8] = {blocks[0] + n, blocks[1] + n, blocks[2] + n, blocks[3] + n,
                                          blocks[4] + n, blocks[5] + n, blocks[6] + n, blocks[7] + n};
            float* const lane_rows[8] = {rows + n * W,       rows + (n + 1) * W, rows + (n + 2) * W,
                                         rows + (n + 3) * W, rows + (n + 4) * W, rows + (n + 5) * W,
                                         rows + (n + 6) * W, rows + (n + 7) * W};
            if constexpr (to_rows)
                transpose8(block_rows, lane_rows);
            else
                transpose8(lane_rows, block_rows);
        }
        return;
    }
#endif
#if defined(__SSE2__)
    if constexpr (std::same_as<V, synth_dsp_f4_sse> || std::same_as<V, synth_dsp_f_pair<synth_dsp_f4_sse>>)
    {
        static_assert(N % 4 == 0);
        for (int g = 0; g < W; g += 4)
            for (int n = 0; n < N; n += 4)
            {
                float* const block_rows[4] = {blocks[g] + n, blocks[g + 1] + n, blocks[g + 2] + n, blocks[g + 3] + n};
                float* const lane_rows[4] = {rows + n * W + g, rows + (n + 1) * W + g, rows + (n + 2) * W + g,
                                             rows + (n + 3) * W + g};
                if constexpr (to_rows)
                    transpose4(block_rows, lane_rows);
                else
                    transpose4(lane_rows, block_rows);
            }
        return;
    }
#endif
    for (int n = 0; n < N; ++n)
        for (int l = 0; l < W; ++l)
        {
            if constexpr (to_rows)
                rows[n * W + l] = blocks[l][n];
            else
                blocks[l][n] = rows[n * W + l];
        }
}

} // namespace synth_dsp_lane_blocks_detail

// rows[n][l] = blocks[l][n] for every sample n of a block and every lane l of
// V: V::width blocks (a lane the group leaves unused reads a block of zeros,
// such as synth_dsp_zero_block).
template <synth_dsp_lanes V>
inline void synth_dsp_blocks_to_lanes(const float* const* blocks, float (*rows)[V::width])
{
    synth_dsp_lane_blocks_detail::move<V, true>(const_cast<float* const*>(blocks), rows[0]);
}

// blocks[l][n] = rows[n][l]: V::width blocks (a lane whose output is not
// wanted writes to a scratch block).
template <synth_dsp_lanes V>
inline void synth_dsp_lanes_to_blocks(const float (*rows)[V::width], float* const* blocks)
{
    synth_dsp_lane_blocks_detail::move<V, false>(blocks, const_cast<float*>(rows[0]));
}
