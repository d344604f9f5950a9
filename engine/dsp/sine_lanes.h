// synth_dsp_sine_read (engine/dsp/dsp_tables.h) of four or eight phases at
// once, with the same result to the bit: the positions, their whole parts and
// the interpolation in the lanes, the table's two neighbouring points fetched
// lane by lane (with SSE2 as one 64-bit load per lane, the four pairs then
// taken apart into the points below and above; the 256-bit type as two such
// fours).
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes.h"

#include <concepts>
#include <cstdint>

#if defined(__SSE2__)
// The table's points at index[0..3] and one further on: each lane's two
// points as one 64-bit load, the four pairs then taken apart.
inline void synth_dsp_sine_points_sse(const int32_t* index, __m128& below, __m128& above)
{
    const auto pair = [](int32_t i) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(synth_dsp_sine_table + i)));
    };
    const __m128 first = _mm_unpacklo_ps(pair(index[0]), pair(index[1]));  // a0 a1 b0 b1
    const __m128 second = _mm_unpacklo_ps(pair(index[2]), pair(index[3])); // a2 a3 b2 b3
    below = _mm_movelh_ps(first, second);
    above = _mm_movehl_ps(second, first);
}
#endif

// The table's points at `whole` and one further on, lane by lane.
template <synth_dsp_lanes V>
inline void synth_dsp_sine_points(typename V::ints whole, V& below, V& above)
{
    if constexpr (requires { typename V::half; })
    {
        synth_dsp_sine_points<typename V::half>(whole.lo, below.lo, above.lo);
        synth_dsp_sine_points<typename V::half>(whole.hi, below.hi, above.hi);
        return;
    }
    alignas(32) int32_t index[V::width];
    whole.store(index);
#if defined(__SSE2__)
    if constexpr (std::same_as<V, synth_dsp_f4_sse>)
    {
        synth_dsp_sine_points_sse(index, below.v, above.v);
        return;
    }
#endif
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::same_as<V, synth_dsp_f8_avx>)
    {
        // Each half as the 4-lane type fetches it, the halves then joined.
        __m128 below_lo, above_lo, below_hi, above_hi;
        synth_dsp_sine_points_sse(index, below_lo, above_lo);
        synth_dsp_sine_points_sse(index + 4, below_hi, above_hi);
        below.v = __builtin_shufflevector(below_lo, below_hi, 0, 1, 2, 3, 4, 5, 6, 7);
        above.v = __builtin_shufflevector(above_lo, above_hi, 0, 1, 2, 3, 4, 5, 6, 7);
        return;
    }
#endif
    alignas(32) float a[V::width], b[V::width];
    for (int i = 0; i < V::width; ++i)
    {
        a[i] = synth_dsp_sine_table[index[i]];
        b[i] = synth_dsp_sine_table[index[i] + 1];
    }
    below = V::load(a);
    above = V::load(b);
}

// synth_dsp_sine_read of each lane's phase (0..1, 1.0 included).
template <synth_dsp_lanes V>
inline V synth_dsp_sine_read_lanes(V phase)
{
    const V position = phase * float(SYNTH_DSP_SINE_POINTS);
    const typename V::ints whole = position.truncated();
    const V f = position - V::from_ints(whole);
    V below, above;
    synth_dsp_sine_points<V>(whole, below, above);
    return below + (above - below) * f;
}
