// The band-limited triangle, saw and pulse steps of classic.h on lanes: each
// lane one voice's waveform, one sample at a time, with the same result to
// the bit as the scalar step of that voice. Where the scalar step branches on
// a corner, a wrap or an edge, these work out the branch's values in every
// lane and select them where the branch would be taken; the quotients of
// lanes that take no branch are discarded (an infinity or NaN there never
// reaches a result).
//
// `full` marks the lanes whose caller takes the whole step; elsewhere the
// caller's short form applies, which sets the held sample to its plain value
// without adding the zero correction (the two differ only for a plain value
// of -0, which the waveforms never reach: the short form is kept to the bit
// all the same).
#pragma once

#include "engine/dsp/lanes.h"

// Lanes where a >= b (as the scalar comparison, for values that are not NaN).
template <synth_dsp_lanes V>
inline typename V::ints synth_dsp_lanes_at_least(V a, V b)
{
    return (a < b) ^ V::ints::splat(-1);
}

// synth_dsp_triangle_step on lanes: `p` the phase after this sample's advance
// `x`. Returns the sample; updates the held sample, the rising mask and
// `phase` (p, wrapped).
template <synth_dsp_lanes V>
inline V synth_dsp_triangle_step_lanes(V p, V x, V& held, typename V::ints& rising, typename V::ints full, V& phase)
{
    using I = typename V::ints;
    const V c = p - 0.5f;
    const I r = c < V::zero();
    const V e = 4.0f * x;
    V out = held;

    // The peak at phase 0.5 inside this sample.
    const I peak = r ^ rising;
    const V g = c * 0.5f / x;
    const V h = (0.5f - g) * (0.5f - g);
    out = select(peak, out + e * (0.3125f - g + (h - 1.5f) * h), out);
    V next = select(peak, e * (g - 0.1875f + g * g * (g * g - 1.5f)), V::zero());

    // The trough at the wrap inside this sample.
    const I wrap = synth_dsp_lanes_at_least(p, V::splat(1.0f));
    const V pw = p - 1.0f;
    const V gw = pw * 0.5f / x;
    const V hw = (0.5f - gw) * (0.5f - gw);
    out = select(wrap, out + e * (gw - 0.3125f + (1.5f - hw) * hw), out);
    next = select(wrap, next + e * (0.1875f - gw + gw * gw * (1.5f - gw * gw)), next);

    const V unipolar = select(wrap, 2.0f * pw, select(r, 2.0f * p, 1.0f - 2.0f * c));
    rising = wrap | r;
    phase = select(wrap, pw, p);
    held = select(full, next + unipolar, unipolar);
    return 2.0f * out - 1.0f;
}

// synth_dsp_saw_step on lanes: `p` the phase after this sample's advance
// `increment` (increment at most 1). Returns the sample; updates the held
// sample and `phase` (p, wrapped).
template <synth_dsp_lanes V>
inline V synth_dsp_saw_step_lanes(V p, V increment, V& held, typename V::ints full, V& phase)
{
    using I = typename V::ints;
    const I wrap = synth_dsp_lanes_at_least(p, V::splat(1.0f));
    V pw = p - 1.0f;
    // A whole cycle or more past the wrap (p below 2: its whole part is its floor).
    pw = select(synth_dsp_lanes_at_least(pw, V::splat(1.0f)), pw - V::from_ints(pw.truncated()), pw);
    const V t = pw / increment;
    const V out = select(wrap, held - t * t * 0.5f, held);
    const V next = select(wrap, (1.0f - t) * (1.0f - t) * 0.5f, V::zero());
    phase = select(wrap, pw, p);
    held = select(full, phase + next, phase);
    return 2.0f * out - 1.0f;
}

// synth_dsp_pulse_step on lanes: `p` the phase after this sample's advance
// `x` (it may have reached 1: the caller wraps it), `w` the width and
// `width_step` its move since the last sample. Returns the sample; updates
// the held sample and the high mask.
template <synth_dsp_lanes V>
inline V synth_dsp_pulse_step_lanes(V p, V w, V x, V width_step, V& held, typename V::ints& high,
                                    typename V::ints full)
{
    using I = typename V::ints;
    const I all = I::splat(-1);
    const V d = p - w;
    const I h = (d < V::zero()) ^ all;
    const I rise = h & (high ^ all), fall = high & (h ^ all);
    const V tr = synth_dsp_clamp4(d / x, 0.0f, 1.0f);
    V out = select(rise, held + tr * tr * 0.5f, held);
    V next = select(rise, -(1.0f - tr) * (1.0f - tr) * 0.5f, V::zero());
    if (!synth_dsp_all_lanes(fall ^ all)) [[unlikely]]
    {
        // A width opening faster than the phase overtook it (rare).
        const V tf = synth_dsp_clamp4(d / (x - width_step), 0.0f, 1.0f);
        out = select(fall, held - tf * tf * 0.5f, out);
        next = select(fall, (1.0f - tf) * (1.0f - tf) * 0.5f, next);
    }

    // The falling edge at the end of the cycle.
    const I wrap = synth_dsp_lanes_at_least(p, V::splat(1.0f));
    const V pw = p - 1.0f;
    const V t = pw / x;
    out = select(wrap, out - t * t * 0.5f, out);
    next = select(wrap, next + (1.0f - t) * (1.0f - t) * 0.5f, next);
    high = h & (wrap ^ all);

    const V level = select(select(wrap, pw, p) < w, V::zero(), V::splat(1.0f));
    held = select(full, level + next, level);
    return 2.0f * out - 1.0f;
}
