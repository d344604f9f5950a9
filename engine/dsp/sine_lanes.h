// synth_dsp_sine_read (engine/dsp/dsp_tables.h) of four or eight phases at
// once, with the same result to the bit: the positions, their whole parts and
// the interpolation in the lanes, the table's two neighbouring points fetched
// lane by lane (with SSE2 as one 64-bit load per lane, the four pairs then
// taken apart into the points below and above).
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/simd4.h"

#include <concepts>
#include <cstdint>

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
        const auto pair = [](int32_t i) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(synth_dsp_sine_table + i)));
        };
        const __m128 first = _mm_unpacklo_ps(pair(index[0]), pair(index[1]));  // a0 a1 b0 b1
        const __m128 second = _mm_unpacklo_ps(pair(index[2]), pair(index[3])); // a2 a3 b2 b3
        below = {_mm_movelh_ps(first, second)};
        above = {_mm_movehl_ps(second, first)};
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
