// A four-pole ladder low-pass in topology-preserving form with a soft-clipped
// input, shared by the oscillators that colour a source with one (the bagpipe
// and the overdrive guitar), with the block ramps those oscillators share.
//
// Per sample, with a normalised cutoff c (1 = half the sampling rate) and a
// feedback k: N = 1/(1 + t(c pi/2)) below c = 0.5, 1/(1 + 1/t(pi/2 - c pi/2))
// up to c = 1, 0 from there on (t: synth_dsp_tan_approx); A = 1 - N;
// B = 1/(1 + k A^4); the input m = S(B (x (1 + k/2) - k N (s4 + A(s3 + A(s2 + A s1)))))
// runs through four one-poles: w = (y - s) A, y' = s + w, s <- y' + w.
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <type_traits>

struct synth_dsp_ladder_t
{
    float s[4]; // the stages' integrator states, zero-initialised by the owner
};

// The per-sample coefficients of one block: none depends on the signal, so
// they are computed ahead of the filter loop.
struct synth_dsp_ladder_coefficients_t
{
    float a[SYNTH_DSP_BLOCK];     // A
    float input[SYNTH_DSP_BLOCK]; // B (1 + k/2)
    float back[SYNTH_DSP_BLOCK];  // B k N
};

// The coefficients of one sample from its cutoff c and feedback k: A, B
// (1 + k/2) and B k N. N takes both of its forms, then a select, so a loop of
// it runs as vectors (above c = 0.5, 1/(1 + 1/t) is taken as t/(t + 1), which
// holds at t = 0 as well). T is float, or a lane type for one ladder in each
// lane, with the float form's bits in every lane.
template <class T>
inline void synth_dsp_ladder_coefficients_of(T c, T k, T& a, T& input, T& back)
{
    constexpr float half_pi = 1.5707964f;
    const T low = 1.0f / (1.0f + synth_dsp_tan_approx_of(c * half_pi));
    const T t = synth_dsp_tan_approx_of(half_pi - c * half_pi);
    const T high = t / (t + 1.0f);
    T nn;
    if constexpr (std::is_same_v<T, float>)
        nn = c < 0.5f ? low : (c < 1.0f ? high : 0.0f);
    else
        nn = select(c < T::splat(0.5f), low, select(c < T::splat(1.0f), high, T::zero()));
    const T aa = 1.0f - nn;
    const T a2 = aa * aa;
    const T b = 1.0f / (1.0f + k * a2 * a2);
    a = aa;
    input = b * (1.0f + 0.5f * k);
    back = b * k * nn;
}

// Coefficients of the 48 samples from a cutoff and a feedback per sample, or
// (steady) one cutoff and one feedback for all of them.
void synth_dsp_ladder_coefficients(synth_dsp_ladder_coefficients_t* q, const float* cutoff, const float* feedback,
                                   bool steady);

// Cutoffs of one block that run from this block's value c back toward the
// previous block's p: sample i (1..48) uses c + (p - c) i/48, so the last
// sample of the block sits on (within rounding of) the previous value.
void synth_dsp_ramp_back(float* ramp, float current, float previous);

// Sample i (1..48) of synth_dsp_ramp_back's ramp from `current` back toward
// `previous`, given as its span, previous - current. T is float or a lane type.
template <class T>
inline T synth_dsp_ramp_back_at(T current, T span, int i)
{
    return current + span * float(i) * SYNTH_DSP_BLOCK_STEP;
}

// x[i] *= p + (c - p) i/48 for sample i (1..48): a gain ramping over the
// block from the previous block's value p to this block's c; p becomes c.
void synth_dsp_ramp_scale(float* x, float& previous, float current);

// The four one-pole stages of a ladder (w = (y - s) g, y' = s + w,
// s <- y' + w) on an input x: the four stage outputs; the states advance. The
// ladder below, the ladder filter effect and the timbre follower run their
// cascades through it; T is float, or a lane type of engine/dsp/lanes.h for
// one ladder in each lane.
template <class T>
struct synth_dsp_ladder_taps
{
    T y1, y2, y3, y4;
};
using synth_dsp_ladder_taps_t = synth_dsp_ladder_taps<float>;

template <class T>
inline synth_dsp_ladder_taps<T> synth_dsp_ladder_stages(T x, T g, T& s1, T& s2, T& s3, T& s4)
{
    T w = (x - s1) * g;
    const T y1 = s1 + w;
    s1 = y1 + w;
    w = (y1 - s2) * g;
    const T y2 = s2 + w;
    s2 = y2 + w;
    w = (y2 - s3) * g;
    const T y3 = s3 + w;
    s3 = y3 + w;
    w = (y3 - s4) * g;
    const T y4 = s4 + w;
    s4 = y4 + w;
    return {y1, y2, y3, y4};
}

// The input's soft clip, for one ladder (float) or one in each lane.
inline float synth_dsp_ladder_clip(float x)
{
    return synth_dsp_soft_clip(x);
}

template <synth_dsp_lanes V>
inline V synth_dsp_ladder_clip(V x)
{
    return synth_dsp_soft_clip4(x);
}

// One sample of a ladder whose states the caller holds in s1..s4, with the
// sample's coefficients A, B (1 + k/2) and B k N; returns the output of stage
// `Stage` (1..4). T is float, or a lane type for one ladder in each lane.
template <int Stage, class T>
inline T synth_dsp_ladder_step(T& s1, T& s2, T& s3, T& s4, T a, T input, T back, T x)
{
    static_assert(Stage >= 1 && Stage <= 4);
    const T sum = s4 + a * (s3 + a * (s2 + a * s1));
    const T m = synth_dsp_ladder_clip(input * x - back * sum);
    const synth_dsp_ladder_taps<T> y = synth_dsp_ladder_stages(m, a, s1, s2, s3, s4);
    if constexpr (Stage == 1)
        return y.y1;
    else if constexpr (Stage == 2)
        return y.y2;
    else if constexpr (Stage == 3)
        return y.y3;
    else
        return y.y4;
}

// One sample n of a block's coefficients. Callers running several ladders
// in series interleave them sample by sample, so their chains overlap.
template <int Stage>
inline float synth_dsp_ladder_tick(float& s1, float& s2, float& s3, float& s4, const synth_dsp_ladder_coefficients_t& q,
                                   int n, float x)
{
    return synth_dsp_ladder_step<Stage>(s1, s2, s3, s4, q.a[n], q.input[n], q.back[n], x);
}

// Loads a ladder's states into locals and stores them back, flushed.
inline void synth_dsp_ladder_load(const synth_dsp_ladder_t* l, float& s1, float& s2, float& s3, float& s4)
{
    s1 = l->s[0];
    s2 = l->s[1];
    s3 = l->s[2];
    s4 = l->s[3];
}

inline void synth_dsp_ladder_store(synth_dsp_ladder_t* l, float s1, float s2, float s3, float s4)
{
    l->s[0] = synth_dsp_flush(s1);
    l->s[1] = synth_dsp_flush(s2);
    l->s[2] = synth_dsp_flush(s3);
    l->s[3] = synth_dsp_flush(s4);
}
