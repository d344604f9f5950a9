// Two-pole state-variable filters: a single low-pass or high-pass (the
// resonator kernels' excitation and loop filters, the granular processor's
// feedback), and four band-pass filters run side by side,
// one per lane of the 4-lane type (engine/dsp/lanes.h): the mode groups of the
// modal resonator and the filter bank.
//
// Each is the two-pole filter in trapezoidal form with coefficient g,
// damping r and states s1, s2, which for an input x computes
//     v = (x - (r + g) s1 - s2) g / (1 + g (r + g)),  bp = s1 + v,
//     s1 <- bp + v,  s2 <- s2 + 2 g bp.
// That is linear in (s1, s2, x); it runs here in that state-space form, whose
// per-block coefficients fold the division in, so a sample costs one multiply
// and two adds of latency per state instead of four multiplies and adds in a
// row. The low-pass output is lp = s2 + g bp, the high-pass v / g. Lane sums are taken in a fixed
// order, so the SSE2 and the plain lane type give the same bits.
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <type_traits>

// Per-block coefficients of one filter: s1' = a11 s1 + a12 s2 + b1 x,
// s2' = a21 s1 + a22 s2 + b2 x, and its output o1 s1 + o2 s2 + o0 x.
struct synth_dsp_svf1_t
{
    float a11, a12, b1, a21, a22, b2, o1, o2, o0;
};

// The filter with coefficient g and damping r, its output the low-pass
// (lp = s2 + g bp) or the high-pass ((x - (r + g) s1 - s2) / (1 + g (r + g))).
inline synth_dsp_svf1_t synth_dsp_svf1(float g, float r, bool highpass)
{
    const float inverse = 1.0f / (1.0f + g * (r + g));
    const float G = g * inverse;
    const float a1 = G * (r + g);
    const float pass = 1.0f - a1; // bp = pass s1 - G s2 + G x
    synth_dsp_svf1_t c;
    c.a11 = 1.0f - 2.0f * a1;
    c.a12 = -2.0f * G;
    c.b1 = 2.0f * G;
    c.a21 = 2.0f * g * pass;
    c.a22 = 1.0f - 2.0f * g * G;
    c.b2 = 2.0f * g * G;
    if (highpass)
    {
        c.o1 = -(r + g) * inverse;
        c.o2 = -inverse;
        c.o0 = inverse;
    }
    else
    {
        c.o1 = g * pass;
        c.o2 = 1.0f - g * G;
        c.o0 = g * G;
    }
    return c;
}

inline synth_dsp_svf1_t synth_dsp_svf1_lowpass(float g, float r)
{
    return synth_dsp_svf1(g, r, false);
}

inline synth_dsp_svf1_t synth_dsp_svf1_highpass(float g, float r)
{
    return synth_dsp_svf1(g, r, true);
}

// One sample: returns the output and advances the states.
inline float synth_dsp_svf1_step(const synth_dsp_svf1_t& c, float& s1, float& s2, float x)
{
    const float y = c.o1 * s1 + c.o2 * s2 + c.o0 * x;
    const float t1 = c.a11 * s1 + c.a12 * s2;
    const float t2 = c.a21 * s1 + c.a22 * s2;
    s1 = t1 + c.b1 * x;
    s2 = t2 + c.b2 * x;
    return y;
}

// Per-block coefficients of four lanes: s1' = a11 s1 + a12 s2 + b1 x,
// s2' = a21 s1 + a22 s2 + b2 x; the lanes' band-pass outputs weighted by their
// gains sum to c1 s1 + c2 s2 (over the lanes) + d x. Two samples at once:
// s1'' = p11 s1 + p12 s2 + e1 x + b1 x', s2'' = p21 s1 + p22 s2 + e2 x + b2 x'.
template <class V>
struct synth_dsp_svf4_t
{
    V a11, a12, a21, a22, b1, b2, c1, c2;
    V p11, p12, p21, p22, e1, e2;
    float d;
};

// Coefficients of four lanes from their g, r and output gain.
template <class V>
inline synth_dsp_svf4_t<V> synth_dsp_svf4_coefficients(const float* g4, const float* r4, const float* gain4)
{
    const V one = V::splat(1.0f), two = V::splat(2.0f);
    const V g = V::load(g4), r = V::load(r4), gain = V::load(gain4);
    const V rg = r + g;
    const V G = g / (one + g * rg);
    const V a1 = G * rg;
    const V pass = one - a1; // bp = pass s1 - G s2 + G x
    synth_dsp_svf4_t<V> c;
    c.a11 = one - two * a1;
    c.a12 = V::zero() - two * G;
    c.b1 = two * G;
    c.a21 = two * g * pass;
    c.a22 = one - two * g * G;
    c.b2 = two * g * G;
    c.c1 = gain * pass;
    c.c2 = V::zero() - gain * G;
    c.p11 = c.a11 * c.a11 + c.a12 * c.a21;
    c.p12 = c.a11 * c.a12 + c.a12 * c.a22;
    c.p21 = c.a21 * c.a11 + c.a22 * c.a21;
    c.p22 = c.a21 * c.a12 + c.a22 * c.a22;
    c.e1 = c.a11 * c.b1 + c.a12 * c.b2;
    c.e2 = c.a21 * c.b1 + c.a22 * c.b2;
    c.d = (gain * G).sum();
    return c;
}

// Loads the states of `Groups` sets of four lanes; stores them back flushed
// to zero below SYNTH_DSP_FLUSH_LEVEL.
template <class V, int Groups>
struct synth_dsp_svf4_states_t
{
    V z1[Groups], z2[Groups];

    synth_dsp_svf4_states_t(float* const* s1, float* const* s2)
    {
        for (int k = 0; k < Groups; ++k)
        {
            z1[k] = V::load(s1[k]);
            z2[k] = V::load(s2[k]);
        }
    }
    void store(float* const* s1, float* const* s2) const
    {
        for (int k = 0; k < Groups; ++k)
        {
            z1[k].flushed(SYNTH_DSP_FLUSH_LEVEL).store(s1[k]);
            z2[k].flushed(SYNTH_DSP_FLUSH_LEVEL).store(s2[k]);
        }
    }
};

// The source of lanes that are not driven: they ring on.
struct synth_dsp_svf4_no_input
{
};

// Runs `Groups` sets of four lanes over the block, interleaved sample by
// sample (their states are independent, so their arithmetic overlaps):
// out[n] += the weighted band-pass sum of every lane for the input
// source(n), which is called once per sample in order (so it may run a filter
// of its own, whose chain then overlaps with the lanes'). With
// synth_dsp_svf4_no_input for a source the lanes ring on without input.
// States are s1[k], s2[k] of group k, 4 floats each.
template <class V, int Groups, class Source>
inline void synth_dsp_svf4_run(float* const* s1, float* const* s2, const synth_dsp_svf4_t<V>* c, Source source,
                               float* out)
{
    constexpr bool driven = !std::is_same_v<Source, synth_dsp_svf4_no_input>;
    synth_dsp_svf4_states_t<V, Groups> z(s1, s2);
    float d = 0.0f;
    for (int k = 0; k < Groups; ++k)
        d += c[k].d;
    if constexpr (Groups == 1)
    {
        // A single group would wait on its own states from sample to sample:
        // two samples at a time it waits half as long. Sample n + 1 comes from
        // the one-sample step; the states advance by the two-sample step.
        const synth_dsp_svf4_t<V>& q = c[0];
        V z1 = z.z1[0], z2 = z.z2[0];
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 2)
        {
            float x0 = 0.0f, x1 = 0.0f;
            if constexpr (driven)
            {
                x0 = source(n);
                x1 = source(n + 1);
            }
            const V X0 = V::splat(x0), X1 = V::splat(x1);
            V m1 = q.a11 * z1 + q.a12 * z2;
            V m2 = q.a21 * z1 + q.a22 * z2;
            V n1 = q.p11 * z1 + q.p12 * z2;
            V n2 = q.p21 * z1 + q.p22 * z2;
            if constexpr (driven)
            {
                m1 = m1 + q.b1 * X0;
                m2 = m2 + q.b2 * X0;
                n1 = n1 + (q.e1 * X0 + q.b1 * X1);
                n2 = n2 + (q.e2 * X0 + q.b2 * X1);
            }
            const V y0 = q.c1 * z1 + q.c2 * z2;
            const V y1 = q.c1 * m1 + q.c2 * m2;
            z1 = n1;
            z2 = n2;
            if constexpr (driven)
            {
                out[n] += y0.sum() + d * x0;
                out[n + 1] += y1.sum() + d * x1;
            }
            else
            {
                out[n] += y0.sum();
                out[n + 1] += y1.sum();
            }
        }
        z.z1[0] = z1;
        z.z2[0] = z2;
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            float x = 0.0f;
            if constexpr (driven)
                x = source(n);
            const V X = V::splat(x);
            V y = V::zero();
            for (int k = 0; k < Groups; ++k)
            {
                const synth_dsp_svf4_t<V>& q = c[k];
                y = y + (q.c1 * z.z1[k] + q.c2 * z.z2[k]);
                const V t1 = q.a11 * z.z1[k] + q.a12 * z.z2[k];
                const V t2 = q.a21 * z.z1[k] + q.a22 * z.z2[k];
                if constexpr (driven)
                {
                    z.z1[k] = t1 + q.b1 * X;
                    z.z2[k] = t2 + q.b2 * X;
                }
                else
                {
                    z.z1[k] = t1;
                    z.z2[k] = t2;
                }
            }
            if constexpr (driven)
                out[n] += y.sum() + d * x;
            else
                out[n] += y.sum();
        }
    }
    z.store(s1, s2);
}
