#include "engine/dsp/fm_core.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/sine_lanes.h"

#include <cmath>

namespace
{

constexpr float damping_smoothing = 0.93323338f; // per call
constexpr float selfmod_smoothing = 0.99712497f;  // per sample
constexpr synth_dsp_long_powers_t selfmod_powers = synth_dsp_long_powers_of(double(selfmod_smoothing));

// Fraction of the sample that lies past an edge `distance` behind the phase,
// for a phase step of `step` (both 0 or more): 0..1.
inline float past_edge(float distance, float step)
{
    return step > 0.0f ? synth_dsp_clamp(distance / step, 0.0f, 1.0f) : 0.0f;
}

// A jump of the unipolar value by `sign` (+-1) a fraction t before the sample:
// two-sample polyBLEP residual on the held sample and the next one.
inline void jump(float& out, float& next, float sign, float t)
{
    out += sign * 0.5f * t * t;
    next -= sign * 0.5f * (1.0f - t) * (1.0f - t);
}

// A corner of the triangle, a fraction t before the sample: +1 for the peak,
// -1 for the trough; `e` is 4 |increment|, the change of slope per sample.
inline void corner(float& out, float& next, float sign, float e, float t)
{
    const float g = 0.5f * t;
    const float h = (0.5f - g) * (0.5f - g);
    out += sign * e * (0.3125f - g + (h - 1.5f) * h);
    next += sign * e * (g - 0.1875f + g * g * (g * g - 1.5f));
}

struct shapes_t
{
    float sine, triangle, saw, pulse; // bipolar
};

// Advances the oscillator by one sample of phase step `inc` (-0.999..0.999)
// with the pulse edge at `width`.
[[gnu::always_inline]] inline shapes_t step(synth_dsp_fm_core_t& s, float inc, float width)
{
    const float ax = std::fabs(inc);
    const float e = 4.0f * ax;

    // The half-shifted phase before the step, and after it, unwrapped.
    float o = s.phase + 0.5f;
    if (o >= 1.0f)
        o -= 1.0f;
    const float q = o + inc;

    float phase = s.phase + inc;
    if (phase > 1.0f)
        phase -= 1.0f;
    else if (phase < 0.0f)
        phase += 1.0f;
    s.phase = phase;

    float tri = s.triangle, tri_next = 0.0f;
    float saw = s.saw, saw_next = 0.0f;
    float pul = s.pulse, pul_next = 0.0f;

    // Peak of the triangle at 0.5, whichever way the phase crossed it.
    const uint8_t below_half = q < 0.5f ? 1 : 0;
    if (below_half != s.half)
    {
        s.half = below_half;
        corner(tri, tri_next, 1.0f, e, past_edge(std::fabs(q - 0.5f), ax));
    }
    // Pulse edge at the width, whichever way it was crossed (or moved across the phase).
    const uint8_t high = q >= width ? 1 : 0;
    if (high != s.pulse_high)
    {
        s.pulse_high = high;
        jump(pul, pul_next, high ? 1.0f : -1.0f, past_edge(std::fabs(q - width), ax));
    }

    float w = q; // the half-shifted phase after the step, wrapped
    if (q >= 1.0f)
    {
        // Upward through the end of the cycle: triangle trough, saw and pulse fall.
        w = q - 1.0f;
        const float t = past_edge(w, ax);
        corner(tri, tri_next, -1.0f, e, t);
        jump(saw, saw_next, -1.0f, t);
        jump(pul, pul_next, -1.0f, t);
        s.half = 1;
        s.pulse_high = 0;
        if (w >= 0.5f) // a step above half a cycle reaches the peak again
        {
            corner(tri, tri_next, 1.0f, e, past_edge(w - 0.5f, ax));
            s.half = 0;
        }
        if (w >= width)
        {
            jump(pul, pul_next, 1.0f, past_edge(w - width, ax));
            s.pulse_high = 1;
        }
    }
    else if (q < 0.0f)
    {
        // Downward through the start of the cycle: the same edges, the other way.
        w = q + 1.0f;
        const float t = past_edge(-q, ax);
        corner(tri, tri_next, -1.0f, e, t);
        jump(saw, saw_next, 1.0f, t);
        jump(pul, pul_next, 1.0f, t);
        s.half = 0;
        s.pulse_high = 1;
        if (w < 0.5f)
        {
            corner(tri, tri_next, 1.0f, e, past_edge(0.5f - w, ax));
            s.half = 1;
        }
        if (w < width)
        {
            jump(pul, pul_next, -1.0f, past_edge(width - w, ax));
            s.pulse_high = 0;
        }
    }

    s.triangle = tri_next + (w < 0.5f ? 2.0f * w : 2.0f - 2.0f * w);
    s.saw = saw_next + w;
    s.pulse = pul_next + (w < width ? 0.0f : 1.0f);

    return {synth_dsp_sine_read(phase), 2.0f * tri - 1.0f, 2.0f * saw - 1.0f, 2.0f * pul - 1.0f};
}

// Whole part and fraction of 4 x the waveform position (0..1).
struct morph_t
{
    int shape;
    float f;
};

inline morph_t morph_of(float waveform)
{
    const float w = 4.0f * synth_dsp_clamp(waveform, 0.0f, 1.0f);
    const int v = int(w);
    return {v, w - float(v)};
}

inline float select(bool mask, float a, float b)
{
    return mask ? a : b;
}

// The pulse edge `width` held 2 |increment| (ax) clear of both ends of the
// cycle; V is float or synth_dsp_f4.
template <class V>
inline V held_width(V width, V ax)
{
    const V low = 2.0f * ax;
    width = select(width < low, low, width);
    const V high = 1.0f - 2.0f * ax;
    return select(width > high, high, width);
}

inline float pulse_width(morph_t m, float ax)
{
    return held_width(m.shape < 3 ? 0.5f : m.shape == 3 ? 0.5f - 0.49f * m.f : 0.01f, ax);
}

inline float blend(morph_t m, const shapes_t& x)
{
    switch (m.shape)
    {
    case 0: return x.sine + (x.triangle - x.sine) * m.f;
    case 1: return x.triangle + (x.saw - x.triangle) * m.f;
    case 2: return x.saw + (x.pulse - x.saw) * m.f;
    default: return x.pulse;
    }
}

struct ramps_t
{
    alignas(16) float scale[SYNTH_DSP_RAMP_MAX];     // index gain x depth x increment
    alignas(16) float increment[SYNTH_DSP_RAMP_MAX];
    alignas(16) float waveform[SYNTH_DSP_RAMP_MAX];  // with a known shape: the fraction of its morph
    alignas(16) float selfmod[SYNTH_DSP_RAMP_MAX];
    alignas(16) float width[SYNTH_DSP_RAMP_MAX];    // without self-modulation, with a known shape: the pulse width
};

// One sample of the oscillator before its soft clip, at phase step `inc`
// (held within lowest..0.999). With the shape known for the whole block, its
// switches fold away and the sine is read only for the shape that blends it.
template <int Shape, bool WidthFound = false>
[[gnu::always_inline]] inline float raw_sample(synth_dsp_fm_core_t& s, const ramps_t& r, int n, float inc)
{
    const morph_t shape = Shape < 0 ? morph_of(r.waveform[n]) : morph_t{Shape, r.waveform[n]};
    return blend(shape, step(s, inc, WidthFound ? r.width[n] : pulse_width(shape, std::fabs(inc))));
}

// With self-modulation each sample needs the last one's output; without, the
// phase steps are found first, four samples at a time, and the soft clip runs
// afterwards over the whole block. Both run on a local copy of the state,
// which the compiler keeps in registers: it could not keep the fields of a
// record that the output block might overlap.
template <int Shape>
void render_self_modulated(synth_dsp_fm_core_t& state, const ramps_t& r, const float* in, float* out, int count,
                           float lowest)
{
    synth_dsp_fm_core_t s = state;
    float y = s.last_output;
    for (int n = 0; n < count; ++n)
    {
        const float x = in[n];
        const float inc = synth_dsp_clamp(r.scale[n] * (x + r.selfmod[n] * (y - x)) + r.increment[n], lowest, 0.999f);
        y = synth_dsp_soft_clip(raw_sample<Shape>(s, r, n, inc));
        out[n] = y;
    }
    s.last_output = y;
    state = s;
}

template <int Shape>
void render_plain(synth_dsp_fm_core_t& state, ramps_t& r, const float* in, float* out, int count, float lowest)
{
    using f4 = synth_dsp_f4;
    // The steps overwrite the scale, before the loop writes the output (which may be the input),
    // and with them the pulse widths of a known shape.
    for (int n = 0; n < count; n += 4)
    {
        const f4 inc = synth_dsp_clamp4(f4::load(r.scale + n) * f4::load(in + n) + f4::load(r.increment + n),
                                        lowest, 0.999f);
        inc.store(r.scale + n);
        if constexpr (Shape >= 0)
        {
            const f4 width =
                Shape == 3 ? 0.5f - 0.49f * f4::load(r.waveform + n) : f4::splat(Shape < 3 ? 0.5f : 0.01f);
            held_width(width, inc.abs()).store(r.width + n);
        }
    }
    synth_dsp_fm_core_t s = state;
    for (int n = 0; n < count; ++n)
        out[n] = raw_sample<Shape, (Shape >= 0)>(s, r, n, r.scale[n]);
    for (int n = 0; n < count; n += 4)
        synth_dsp_soft_clip4(f4::load(out + n)).store(out + n);
    s.last_output = out[count - 1];
    state = s;
}

// One call's block: its ramps, the lowest phase step, the shape known for the
// whole block (-1: none) and whether the output feeds back.
struct prepared_t
{
    ramps_t r;
    float lowest;
    int shape;
    bool self_modulated;
};

// Everything of a call before its sample loop: the per-call controls and the
// per-sample ramps.
// (Not inlined: the group call's AVX2 build calls this baseline copy, as it
// calls render() and the interleaved scalar lanes.)
[[gnu::noinline]] void prepare(prepared_t& p, synth_dsp_fm_core_t& s, int count, bool through_zero, float pitch, float waveform,
             float depth, float selfmod, float damping)
{
    ramps_t& r = p.r;
    // Index damping for high pitches, once per call.
    s.damping = synth_dsp_flush((s.damping - damping) * damping_smoothing + damping);
    const float h = synth_dsp_clamp(pitch * (1.0f / 127.0f), 0.0f, 1.0f);
    float d;
    if (s.damping < 0.5f)
        d = 2.0f * s.damping * h;
    else
    {
        const float position = 63.0f * h;
        const int j = int(position); // 0..63; entry 64 repeats entry 63
        const float curve = synth_dsp_curve_exponential[j] +
                            (synth_dsp_curve_exponential[j + 1] - synth_dsp_curve_exponential[j]) * (position - float(j));
        d = h + (curve - h) * (2.0f * s.damping - 1.0f);
    }
    const float increment = synth_dsp_pitch_increment(pitch);
    const float gain = 1.0f - d;

    // Per-sample ramps: increment and index gain linear from the previous
    // call's values (the last sample exactly on the new ones), the smoothed
    // controls in closed form.
    alignas(16) float depths[SYNTH_DSP_RAMP_MAX];
    synth_dsp_smooth_ramp(depths, s.depth, depth, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    synth_dsp_smooth_ramp(r.waveform, s.waveform, waveform, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    const float selfmod_target = 0.5f * selfmod;
    p.self_modulated = s.selfmod != 0.0f || selfmod_target != 0.0f;
    if (p.self_modulated)
        synth_dsp_smooth_ramp(r.selfmod, s.selfmod, selfmod_target, count, selfmod_powers.p);
    const float inc_step = (increment - s.increment) / float(count);
    const float gain_step = (gain - s.index_gain) / float(count);
    using f4 = synth_dsp_f4;
    for (int n = 0; n < count; n += 4)
    {
        const f4 k = f4::splat(float(n)) + f4::set(1.0f, 2.0f, 3.0f, 4.0f); // n + 1 .. n + 4, exact
        const f4 inc = s.increment + inc_step * k;
        const f4 g = s.index_gain + gain_step * k;
        inc.store(r.increment + n);
        (g * f4::load(depths + n) * inc).store(r.scale + n);
    }
    // The last sample exactly on the new values.
    r.increment[count - 1] = increment;
    r.scale[count - 1] = gain * depths[count - 1] * increment;
    s.increment = increment;
    s.index_gain = gain;

    p.lowest = through_zero ? -0.999f : 0.001f;
    // The ramp of the waveform is monotonic, so when its first and last
    // samples have one shape, every sample has.
    const int first = morph_of(r.waveform[0]).shape;
    p.shape = first == morph_of(r.waveform[count - 1]).shape ? first : -1;
    if (p.shape >= 0) // the waveform ramp becomes the fraction of that shape's morph
        for (int n = 0; n < count; n += 4)
            (synth_dsp_clamp4(f4::load(r.waveform + n), 0.0f, 1.0f) * 4.0f - float(p.shape)).store(r.waveform + n);
}

[[gnu::noinline]] void render(prepared_t& p, synth_dsp_fm_core_t& s, const float* in, float* out, int count)
{
    const auto render = [&]<int Shape>() {
        if (p.self_modulated)
            render_self_modulated<Shape>(s, p.r, in, out, count, p.lowest);
        else
            render_plain<Shape>(s, p.r, in, out, count, p.lowest);
    };
    switch (p.shape)
    {
    case 0: render.template operator()<0>(); break;
    case 1: render.template operator()<1>(); break;
    case 2: render.template operator()<2>(); break;
    case 3: render.template operator()<3>(); break;
    case 4: render.template operator()<4>(); break;
    default: render.template operator()<-1>(); break;
    }
}

// One sample of a self-modulated lane, as render_self_modulated<Shape> gives
// it; Shape -1 with the lane's shape known only at run time.
template <int Shape>
[[gnu::always_inline]] inline float self_modulated_sample(synth_dsp_fm_core_t& s, const prepared_t& p, int n, float x,
                                                          float y)
{
    const ramps_t& r = p.r;
    const float inc = synth_dsp_clamp(r.scale[n] * (x + r.selfmod[n] * (y - x)) + r.increment[n], p.lowest, 0.999f);
    if constexpr (Shape >= 0)
        return synth_dsp_soft_clip(raw_sample<Shape>(s, r, n, inc));
    switch (p.shape)
    {
    case 0: return synth_dsp_soft_clip(raw_sample<0>(s, r, n, inc));
    case 1: return synth_dsp_soft_clip(raw_sample<1>(s, r, n, inc));
    case 2: return synth_dsp_soft_clip(raw_sample<2>(s, r, n, inc));
    case 3: return synth_dsp_soft_clip(raw_sample<3>(s, r, n, inc));
    case 4: return synth_dsp_soft_clip(raw_sample<4>(s, r, n, inc));
    default: return synth_dsp_soft_clip(raw_sample<-1>(s, r, n, inc));
    }
}

// Self-modulated blocks of `lanes` calls (2..SYNTH_DSP_FM_CORE_GROUP) of
// `count` samples each side by side: each sample waits on the last one's
// output, so the calls' chains run interleaved, each on a local copy of its
// state. Shape: the shape every lane keeps for the whole block, -1 where they
// differ or one lane's changes.
template <int Shape>
[[gnu::noinline]] void render_self_modulated_lanes(const synth_dsp_fm_core_call_t* const* calls, prepared_t* const* p, int lanes,
                                 int count)
{
    synth_dsp_fm_core_t s[SYNTH_DSP_FM_CORE_GROUP];
    float y[SYNTH_DSP_FM_CORE_GROUP];
    for (int j = 0; j < lanes; ++j)
    {
        s[j] = *calls[j]->state;
        y[j] = s[j].last_output;
    }
    for (int n = 0; n < count; ++n)
        for (int j = 0; j < lanes; ++j)
        {
            y[j] = self_modulated_sample<Shape>(s[j], *p[j], n, calls[j]->in[n], y[j]);
            calls[j]->out[n] = y[j];
        }
    for (int j = 0; j < lanes; ++j)
    {
        s[j].last_output = y[j];
        *calls[j]->state = s[j];
    }
}

#if defined(__SSE2__)
// The pulse width and the oscillator's raw sample of one shape (0..4), as
// raw_sample<Shape> gives them, each lane on its own phase step.
template <int Shape, class V>
[[gnu::always_inline]] inline V lanes_width(V f, V ax)
{
    return held_width(Shape == 3 ? 0.5f - 0.49f * f : V::splat(Shape < 3 ? 0.5f : 0.01f), ax);
}

template <class V>
[[gnu::always_inline]] inline V lanes_past_edge(V distance, V step)
{
    return select(step > 0.0f, synth_dsp_clamp4(distance / step, 0.0f, 1.0f), V::zero());
}

// corner() and jump() in the lanes of `where`, with a sign per lane.
template <class V>
[[gnu::always_inline]] inline void lanes_corner(typename V::ints where, V& out, V& next, V sign_e, V t)
{
    const V g = 0.5f * t;
    const V h = (0.5f - g) * (0.5f - g);
    out = select(where, out + sign_e * (0.3125f - g + (h - 1.5f) * h), out);
    next = select(where, next + sign_e * (g - 0.1875f + g * g * (g * g - 1.5f)), next);
}

template <class V>
[[gnu::always_inline]] inline void lanes_jump(typename V::ints where, V& out, V& next, V half_sign, V t)
{
    out = select(where, out + half_sign * t * t, out);
    next = select(where, next - half_sign * (1.0f - t) * (1.0f - t), next);
}

// The oscillator's state in the lanes; half and pulse_high as masks.
template <class V>
struct lanes_state_t
{
    V phase, triangle, saw, pulse;
    typename V::ints half, pulse_high;
};

// step() in every lane: each branch of the scalar step computed and taken
// where its condition holds, with that branch's operations in its order.
// SineOnly (with Shape 0): every lane's morph fraction f is 0 (or -0), so the
// blend gives the sine itself wherever the sine is not 0, and only there waits
// on the triangle; the sample's chain runs on without it.
template <int Shape, bool SineOnly, class V>
[[gnu::always_inline]] inline V lanes_raw_sample(lanes_state_t<V>& s, V inc, V f)
{
    using ints = typename V::ints;
    const ints all = ints::splat(-1);
    const V one = V::splat(1.0f);
    const V ax = inc.abs();
    const V e = 4.0f * ax;
    const V width = lanes_width<Shape>(f, ax);

    V o = s.phase + 0.5f;
    o = select(o < V::splat(1.0f), o, o - 1.0f);
    const V q = o + inc;

    V phase = s.phase + inc;
    phase = select(phase > 1.0f, phase - 1.0f, select(phase < V::splat(0.0f), phase + 1.0f, phase));
    s.phase = phase;

    V tri = s.triangle, tri_next = V::zero();
    V saw = s.saw, saw_next = V::zero();
    V pul = s.pulse, pul_next = V::zero();

    const ints below_half = q < V::splat(0.5f);
    lanes_corner(below_half ^ s.half, tri, tri_next, e, lanes_past_edge((q - 0.5f).abs(), ax));
    s.half = below_half;
    const ints high = (q < width) ^ all;
    lanes_jump(high ^ s.pulse_high, pul, pul_next, select(high, V::splat(0.5f), V::splat(-0.5f)),
               lanes_past_edge((q - width).abs(), ax));
    s.pulse_high = high;

    // Through the end of the cycle upward or through its start downward.
    const ints up = (q < V::splat(1.0f)) ^ all;
    const ints down = q < V::splat(0.0f);
    const ints wraps = up | down;
    const V w = select(up, q - 1.0f, select(down, q + 1.0f, q));
    const V t = lanes_past_edge(select(up, w, -q), ax);
    lanes_corner(wraps, tri, tri_next, -e, t);
    const V wrap_sign = select(up, V::splat(-0.5f), V::splat(0.5f));
    lanes_jump(wraps, saw, saw_next, wrap_sign, t);
    lanes_jump(wraps, pul, pul_next, wrap_sign, t);
    s.half = select(wraps, up, s.half);
    s.pulse_high = select(wraps, down, s.pulse_high);
    const ints peak = (up & ((w < V::splat(0.5f)) ^ all)) | (down & (w < V::splat(0.5f)));
    lanes_corner(peak, tri, tri_next, e, lanes_past_edge(select(up, w - 0.5f, 0.5f - w), ax));
    s.half = select(peak, down, s.half);
    const ints edge = (up & ((w < width) ^ all)) | (down & (w < width));
    lanes_jump(edge, pul, pul_next, select(up, V::splat(0.5f), V::splat(-0.5f)),
               lanes_past_edge(select(up, w - width, width - w), ax));
    s.pulse_high = select(edge, up, s.pulse_high);

    s.triangle = tri_next + select(w < V::splat(0.5f), 2.0f * w, 2.0f - 2.0f * w);
    s.saw = saw_next + w;
    s.pulse = pul_next + select(w < width, V::zero(), one);

    if constexpr (Shape == 0)
    {
        const V sine = synth_dsp_sine_read_lanes(phase);
        if constexpr (SineOnly)
        {
            if (synth_dsp_all_lanes((sine < V::zero()) | (V::zero() < sine))) [[likely]]
                return sine;
        }
        return sine + ((2.0f * tri - 1.0f) - sine) * f;
    }
    else if constexpr (Shape == 1)
    {
        const V triangle = 2.0f * tri - 1.0f;
        return triangle + ((2.0f * saw - 1.0f) - triangle) * f;
    }
    else if constexpr (Shape == 2)
    {
        const V sawtooth = 2.0f * saw - 1.0f;
        return sawtooth + ((2.0f * pul - 1.0f) - sawtooth) * f;
    }
    else
        return 2.0f * pul - 1.0f;
}

// render_self_modulated_lanes<Shape> for a shape every lane keeps, the
// lanes' samples side by side in vector lanes: the scalar step's branches
// follow no pattern under strong or through-zero modulation, and each lane's
// chain waited on its mispredictions. The blocks' ramps and inputs are laid
// out sample by sample first; lanes past `lanes` repeat the first one.
template <int Shape, class V>
void render_self_modulated_vector(const synth_dsp_fm_core_call_t* const* calls, prepared_t* const* p, int lanes,
                                  int count)
{
    constexpr int W = V::width;
    static_assert(W == SYNTH_DSP_FM_CORE_GROUP);
    alignas(16) float x[SYNTH_DSP_RAMP_MAX][W], scale[SYNTH_DSP_RAMP_MAX][W], selfmod[SYNTH_DSP_RAMP_MAX][W],
        increment[SYNTH_DSP_RAMP_MAX][W], fraction[SYNTH_DSP_RAMP_MAX][W];
    alignas(16) float phase[W], triangle[W], saw[W], pulse[W], y0[W], lowest[W];
    alignas(16) float half_set[W], high_set[W];
    alignas(16) int32_t half[W], pulse_high[W];
    for (int j = 0; j < W; ++j)
    {
        const int l = j < lanes ? j : 0;
        const synth_dsp_fm_core_t& st = *calls[l]->state;
        const ramps_t& r = p[l]->r;
        for (int n = 0; n < count; ++n)
        {
            x[n][j] = calls[l]->in[n];
            scale[n][j] = r.scale[n];
            selfmod[n][j] = r.selfmod[n];
            increment[n][j] = r.increment[n];
            fraction[n][j] = r.waveform[n];
        }
        phase[j] = st.phase;
        triangle[j] = st.triangle;
        saw[j] = st.saw;
        pulse[j] = st.pulse;
        half_set[j] = st.half ? 1.0f : 0.0f;
        high_set[j] = st.pulse_high ? 1.0f : 0.0f;
        y0[j] = st.last_output;
        lowest[j] = p[l]->lowest;
    }
    lanes_state_t<V> s{V::load(phase), V::load(triangle), V::load(saw), V::load(pulse), V::load(half_set) > 0.0f,
                       V::load(high_set) > 0.0f};
    const V low = V::load(lowest);
    V y = V::load(y0);
    // The outputs go where the inputs were read (each lane reads its sample before it writes it).
    const auto run = [&]<bool SineOnly>() {
        for (int n = 0; n < count; ++n)
        {
            const V in = V::load(x[n]);
            const V inc = min(
                max(V::load(scale[n]) * (in + V::load(selfmod[n]) * (y - in)) + V::load(increment[n]), low),
                V::splat(0.999f));
            y = synth_dsp_soft_clip4(lanes_raw_sample<Shape, SineOnly>(s, inc, V::load(fraction[n])));
            y.store(x[n]);
        }
    };
    bool sine_only = Shape == 0;
    for (int n = 0; n < count && sine_only; ++n)
        for (int j = 0; j < W; ++j)
            sine_only = sine_only && fraction[n][j] == 0.0f;
    if constexpr (Shape == 0)
    {
        if (sine_only)
            run.template operator()<true>();
        else
            run.template operator()<false>();
    }
    else
        run.template operator()<false>();
    s.phase.store(phase);
    s.triangle.store(triangle);
    s.saw.store(saw);
    s.pulse.store(pulse);
    s.half.store(half);
    s.pulse_high.store(pulse_high);
    y.store(y0);
    for (int j = 0; j < lanes; ++j)
    {
        synth_dsp_fm_core_t& st = *calls[j]->state;
        for (int n = 0; n < count; ++n)
            calls[j]->out[n] = x[n][j];
        st.phase = phase[j];
        st.triangle = triangle[j];
        st.saw = saw[j];
        st.pulse = pulse[j];
        st.half = half[j] != 0 ? 1 : 0;
        st.pulse_high = pulse_high[j] != 0 ? 1 : 0;
        st.last_output = y0[j];
    }
}
#endif

// A run of self-modulated blocks of one length side by side: in vector lanes
// of type V where every lane keeps one shape.
template <class V>
void render_self_modulated_run(const synth_dsp_fm_core_call_t* const* calls, prepared_t* const* p, int lanes,
                               int count)
{
    int shape = p[0]->shape;
    for (int j = 1; j < lanes; ++j)
        shape = p[j]->shape == shape ? shape : -1;
#if defined(__SSE2__)
    switch (shape)
    {
    case 0: render_self_modulated_vector<0, V>(calls, p, lanes, count); return;
    case 1: render_self_modulated_vector<1, V>(calls, p, lanes, count); return;
    case 2: render_self_modulated_vector<2, V>(calls, p, lanes, count); return;
    case 3: render_self_modulated_vector<3, V>(calls, p, lanes, count); return;
    case 4: render_self_modulated_vector<4, V>(calls, p, lanes, count); return;
    default: break;
    }
#endif
    switch (shape)
    {
    case 0: render_self_modulated_lanes<0>(calls, p, lanes, count); break;
    case 1: render_self_modulated_lanes<1>(calls, p, lanes, count); break;
    case 2: render_self_modulated_lanes<2>(calls, p, lanes, count); break;
    case 3: render_self_modulated_lanes<3>(calls, p, lanes, count); break;
    case 4: render_self_modulated_lanes<4>(calls, p, lanes, count); break;
    default: render_self_modulated_lanes<-1>(calls, p, lanes, count); break;
    }
}

} // namespace

void synth_dsp_fm_core(synth_dsp_fm_core_t* state, const float* in, float* out, int count, bool through_zero,
                       float pitch, float waveform, float depth, float selfmod, float damping)
{
    prepared_t p;
    prepare(p, *state, count, through_zero, pitch, waveform, depth, selfmod, damping);
    render(p, *state, in, out, count);
}

namespace
{

// synth_dsp_fm_core_group with the self-modulated blocks of one shape in
// lanes of type V (8 lanes).
template <class V>
void fm_core_group(const synth_dsp_fm_core_call_t* calls, int count)
{
    prepared_t prepared[SYNTH_DSP_FM_CORE_GROUP];
    const synth_dsp_fm_core_call_t* together[SYNTH_DSP_FM_CORE_GROUP];
    prepared_t* together_prepared[SYNTH_DSP_FM_CORE_GROUP];
    int lanes = 0;
    for (int j = 0; j < count; ++j)
    {
        const synth_dsp_fm_core_call_t& c = calls[j];
        prepared_t& p = prepared[j];
        prepare(p, *c.state, c.count, c.through_zero, c.pitch, c.waveform, c.depth, c.selfmod, c.damping);
        if (p.self_modulated)
        {
            together[lanes] = &c;
            together_prepared[lanes++] = &p;
        }
        else
            render(p, *c.state, c.in, c.out, c.count);
    }
    // The self-modulated calls side by side, those of one length at a time.
    while (lanes > 0)
    {
        const int length = together[0]->count;
        const synth_dsp_fm_core_call_t* run[SYNTH_DSP_FM_CORE_GROUP];
        prepared_t* run_prepared[SYNTH_DSP_FM_CORE_GROUP];
        int in_run = 0, rest = 0;
        for (int j = 0; j < lanes; ++j)
            if (together[j]->count == length)
            {
                run[in_run] = together[j];
                run_prepared[in_run++] = together_prepared[j];
            }
            else
            {
                together[rest] = together[j];
                together_prepared[rest++] = together_prepared[j];
            }
        lanes = rest;
        if (in_run == 1)
            render(*run_prepared[0], *run[0]->state, run[0]->in, run[0]->out, length);
        else
            render_self_modulated_run<V>(run, run_prepared, in_run, length);
    }
}

} // namespace

void synth_dsp_fm_core_group(const synth_dsp_fm_core_call_t* calls, int count)
{
    fm_core_group<synth_dsp_f8>(calls, count);
}

#if SYNTH_DSP_LANES_AVX2
[[gnu::target("avx2"), gnu::flatten]] void synth_dsp_fm_core_group_lanes_avx2(const synth_dsp_fm_core_call_t* calls,
                                                                             int count)
{
    fm_core_group<synth_dsp_f8_avx>(calls, count);
}
#endif
