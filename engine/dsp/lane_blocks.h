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

#include "engine/dsp/lanes.h"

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

// Every sample of a block between V::width blocks and rows of `stride`
// floats (V::width, or more where V is a half of a wider type), in the
// direction `to_rows` says, moved as tiles for lane type V.
template <synth_dsp_lanes V, bool to_rows, int stride = V::width>
inline void move(float* const* blocks, float* rows)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::same_as<V, synth_dsp_f16_avx>)
    {
        move<synth_dsp_f8_avx, to_rows, stride>(blocks, rows);
        move<synth_dsp_f8_avx, to_rows, stride>(blocks + 8, rows + 8);
        return;
    }
    if constexpr (std::same_as<V, synth_dsp_f8_avx>)
    {
        static_assert(N % 8 == 0);
        for (int n = 0; n < N; n += 8)
        {
            float* const block_rows[8] = {blocks[0] + n, blocks[1] + n, blocks[2] + n, blocks[3] + n,
                                          blocks[4] + n, blocks[5] + n, blocks[6] + n, blocks[7] + n};
            float* const lane_rows[8] = {rows + n * stride,       rows + (n + 1) * stride, rows + (n + 2) * stride,
                                         rows + (n + 3) * stride, rows + (n + 4) * stride, rows + (n + 5) * stride,
                                         rows + (n + 6) * stride, rows + (n + 7) * stride};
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
                float* const lane_rows[4] = {rows + n * stride + g, rows + (n + 1) * stride + g,
                                             rows + (n + 2) * stride + g, rows + (n + 3) * stride + g};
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
                rows[n * stride + l] = blocks[l][n];
            else
                blocks[l][n] = rows[n * stride + l];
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

// Four floats in a row at each lane's address, as four lane values: lane l of
// p0, p1, p2, p3 is from[l][0], [1], [2], [3]. Lanes from `used` on read
// nothing and hold 0. Each lane's four floats are one load; a 4 x 4 tile (two
// side by side in the 256-bit type) is transposed in registers. Every form
// gives the same floats.
template <synth_dsp_lanes V, int used = V::width>
[[gnu::always_inline]] inline void synth_dsp_lanes_load4(const float* const* from, V& p0, V& p1, V& p2, V& p3)
{
    static_assert(used >= 1 && used <= V::width);
    if constexpr (requires { typename V::half; })
    {
        using H = typename V::half;
        constexpr int half = H::width;
        synth_dsp_lanes_load4<H, (used < half ? used : half)>(from, p0.lo, p1.lo, p2.lo, p3.lo);
        if constexpr (used > half)
            synth_dsp_lanes_load4<H, used - half>(from + half, p0.hi, p1.hi, p2.hi, p3.hi);
        else
            p0.hi = p1.hi = p2.hi = p3.hi = H::zero();
    }
#if defined(__SSE2__)
    else if constexpr (std::same_as<V, synth_dsp_f4_sse>)
    {
        const auto row = [&](int l) { return l < used ? _mm_loadu_ps(from[l]) : _mm_setzero_ps(); };
        __m128 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        p0.v = r0;
        p1.v = r1;
        p2.v = r2;
        p3.v = r3;
    }
#endif
#if SYNTH_DSP_LANES_AVX2
    else if constexpr (std::same_as<V, synth_dsp_f8_avx>)
    {
        // Rows l and l + 4 side by side, then pairs of rows interleaved and
        // pairs of pairs, in each 128-bit half.
        using v4f = float __attribute__((vector_size(16), aligned(4)));
        const auto row = [&](int l) {
            v4f r = {};
            if (l < used)
                __builtin_memcpy(&r, from[l], sizeof r);
            return r;
        };
        const synth_dsp_v8f r0 = __builtin_shufflevector(row(0), row(4), 0, 1, 2, 3, 4, 5, 6, 7),
                            r1 = __builtin_shufflevector(row(1), row(5), 0, 1, 2, 3, 4, 5, 6, 7),
                            r2 = __builtin_shufflevector(row(2), row(6), 0, 1, 2, 3, 4, 5, 6, 7),
                            r3 = __builtin_shufflevector(row(3), row(7), 0, 1, 2, 3, 4, 5, 6, 7);
        const synth_dsp_v8f t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13),
                            t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15),
                            t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13),
                            t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
        p0.v = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        p1.v = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        p2.v = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        p3.v = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    }
#endif
    else
    {
        alignas(32) float p[4][V::width] = {};
        for (int l = 0; l < used; ++l)
            for (int k = 0; k < 4; ++k)
                p[k][l] = from[l][k];
        p0 = V::load(p[0]);
        p1 = V::load(p[1]);
        p2 = V::load(p[2]);
        p3 = V::load(p[3]);
    }
}
