// Four floats as one value, in the compiler's generic vector extension: SSE
// on x86-64, NEON where the target has it, and four plain scalar operations
// on the 32-bit ARM baseline, which has no vector unit it can count on. Each
// lane does exactly what the scalar code would, so a kernel written on these
// gives the same bits on every target.
#pragma once

#include <cstdint>
#include <cstring>

typedef float synth_dsp_v4 __attribute__((vector_size(16)));
typedef int32_t synth_dsp_v4i __attribute__((vector_size(16)));

inline synth_dsp_v4 synth_dsp_v4_load(const float* p)
{
    synth_dsp_v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void synth_dsp_v4_store(float* p, synth_dsp_v4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline synth_dsp_v4 synth_dsp_v4_splat(float c)
{
    return synth_dsp_v4{c, c, c, c};
}

// Lane by lane: a where the mask is set (all ones), else b.
inline synth_dsp_v4 synth_dsp_v4_select(synth_dsp_v4i mask, synth_dsp_v4 a, synth_dsp_v4 b)
{
    return (synth_dsp_v4)((mask & (synth_dsp_v4i)a) | (~mask & (synth_dsp_v4i)b));
}

inline synth_dsp_v4 synth_dsp_v4_abs(synth_dsp_v4 x)
{
    return (synth_dsp_v4)((synth_dsp_v4i)x & 0x7FFFFFFF);
}

// Held within lo..hi lane by lane; NaN becomes lo (as synth_dsp_clamp).
inline synth_dsp_v4 synth_dsp_v4_clamp(synth_dsp_v4 x, float lo, float hi)
{
    const synth_dsp_v4 l = synth_dsp_v4_splat(lo), h = synth_dsp_v4_splat(hi);
    const synth_dsp_v4 c = synth_dsp_v4_select(x > l, x, l);
    return synth_dsp_v4_select(c < h, c, h);
}

// Toward zero, lane by lane; every lane must lie within the int32 range.
inline synth_dsp_v4i synth_dsp_v4_trunc(synth_dsp_v4 x)
{
    return __builtin_convertvector(x, synth_dsp_v4i);
}

inline synth_dsp_v4 synth_dsp_v4_float(synth_dsp_v4i x)
{
    return __builtin_convertvector(x, synth_dsp_v4);
}

// The soft clip S of synth_dsp.h, lane by lane: -1 below -3 and for NaN, +1
// above 3, else x(x^2 + 27)/(9x^2 + 27).
inline synth_dsp_v4 synth_dsp_v4_soft_clip(synth_dsp_v4 x)
{
    const synth_dsp_v4 c = synth_dsp_v4_clamp(x, -3.0f, 3.0f);
    const synth_dsp_v4 c2 = c * c;
    return c * (c2 + 27.0f) / (9.0f * c2 + 27.0f);
}
