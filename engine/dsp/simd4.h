// Four floats processed side by side: the lane type of the kernels that run
// four filters at once (the modal resonator's mode groups, the filter bank).
//
// Two implementations with one interface: synth_dsp_f4_sse (SSE2, every
// x86-64 processor) and synth_dsp_f4_scalar (plain C++, for targets without a
// guaranteed vector unit, such as Debian's armhf baseline). synth_dsp_f4 is the
// one the target builds with. Every operation is a lane-wise IEEE operation
// (or a horizontal sum in a fixed order), so a kernel written once as a
// template over the lane type gives the same bits with both; the scalar type
// is also built on x86-64, where a test holds the two to that.
#pragma once

#include "engine/dsp/synth_dsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct synth_dsp_f4_scalar
{
    float v[4];

    static synth_dsp_f4_scalar load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static synth_dsp_f4_scalar splat(float x) { return {{x, x, x, x}}; }
    static synth_dsp_f4_scalar zero() { return splat(0.0f); }
    void store(float* p) const
    {
        p[0] = v[0];
        p[1] = v[1];
        p[2] = v[2];
        p[3] = v[3];
    }

    friend synth_dsp_f4_scalar operator+(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
    }
    friend synth_dsp_f4_scalar operator-(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
    }
    friend synth_dsp_f4_scalar operator*(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
    }
    friend synth_dsp_f4_scalar operator/(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
    }

    // Lane-wise a < b ? a : b and a > b ? a : b (b when either is NaN), as minps and maxps.
    friend synth_dsp_f4_scalar min(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1],
                 a.v[2] < b.v[2] ? a.v[2] : b.v[2], a.v[3] < b.v[3] ? a.v[3] : b.v[3]}};
    }
    friend synth_dsp_f4_scalar max(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1],
                 a.v[2] > b.v[2] ? a.v[2] : b.v[2], a.v[3] > b.v[3] ? a.v[3] : b.v[3]}};
    }

    // (v0 + v1) + (v2 + v3)
    float sum() const { return (v[0] + v[1]) + (v[2] + v[3]); }

    // The lanes in the opposite order.
    synth_dsp_f4_scalar reversed() const { return {{v[3], v[2], v[1], v[0]}}; }

    // Lanes whose magnitude is below `level` (not NaN) become 0.
    synth_dsp_f4_scalar flushed(float level) const
    {
        synth_dsp_f4_scalar r = *this;
        for (float& x : r.v)
            if (x < level && x > -level)
                x = 0.0f;
        return r;
    }
};

#if defined(__SSE2__)

struct synth_dsp_f4_sse
{
    __m128 v;

    static synth_dsp_f4_sse load(const float* p) { return {_mm_loadu_ps(p)}; }
    static synth_dsp_f4_sse splat(float x) { return {_mm_set1_ps(x)}; }
    static synth_dsp_f4_sse zero() { return {_mm_setzero_ps()}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }

    friend synth_dsp_f4_sse operator+(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_add_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator-(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator*(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator/(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_div_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse min(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_min_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse max(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_max_ps(a.v, b.v)}; }

    synth_dsp_f4_sse reversed() const { return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3))}; }

    float sum() const
    {
        // (v0 + v1) in lane 0 and (v2 + v3) in lane 2, then their sum.
        const __m128 pairs = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    }

    synth_dsp_f4_sse flushed(float level) const
    {
        const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        return {_mm_and_ps(v, _mm_cmpnlt_ps(magnitude, _mm_set1_ps(level)))};
    }
};

using synth_dsp_f4 = synth_dsp_f4_sse;

#else

using synth_dsp_f4 = synth_dsp_f4_scalar;

#endif

// The soft clip S of engine/dsp/synth_dsp.h (synth_dsp_soft_clip), four lanes
// at a time and with the same result to the bit: x held to +-3 (NaN to -3),
// then x(x^2 + 27)/(9x^2 + 27), held to +-1. (The compiler does not vectorise
// a loop of the scalar form: its clamps are branches.)
template <class V>
inline V synth_dsp_soft_clip4(V x)
{
    const V three = V::splat(3.0f), one = V::splat(1.0f);
    const V c = min(max(x, V::zero() - three), three); // max(NaN, -3) is -3
    const V c2 = c * c;
    const V y = c * (c2 + V::splat(27.0f)) / (V::splat(9.0f) * c2 + V::splat(27.0f));
    return min(max(y, V::zero() - one), one);
}

// S over a whole block, in place.
inline void synth_dsp_soft_clip_block(float* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_soft_clip4(synth_dsp_f4::load(x + n)).store(x + n);
}
