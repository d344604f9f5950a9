#include "engine/oscillators/va.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/sine_lanes.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/classic.h"
#include "engine/oscillators/classic_lanes.h"

#include <type_traits>

namespace
{

// Pulse width of a morph position q = 0..4: a square up to the square (3),
// narrowing to 1 % on the way to the pulse (4), then held within two
// increments of either edge of the cycle.
inline float pulse_width(float q, float x)
{
    float w = q < 3.0f ? 0.5f : (q < 4.0f ? 0.5f - 0.49f * (q - 3.0f) : 0.01f);
    if (w < 2.0f * x)
        w = 2.0f * x;
    if (w > 1.0f - 2.0f * x)
        w = 1.0f - 2.0f * x;
    return w;
}

// Phase of the sine half a cycle from the offset phase o (0..1).
inline float sine_phase(float o)
{
    return o < 0.5f ? o + 0.5f : o - 0.5f;
}

// The block's start, shared by render() and the lane form: the increment's
// target and step, the morph control smoothed per sample into `wave`, and the
// pulse width the last block ended on.
struct va_block_t
{
    float target, step, w_previous;
};

va_block_t va_block_start(synth_dsp_osc_va& s, const synth_dsp_osc_context_t* ctx, float* wave)
{
    va_block_t b;
    b.target = synth_dsp_clamp(synth_dsp_osc_target_increment(ctx), 0.0f, 1.0f);
    b.step = (b.target - s.previous_increment) * SYNTH_DSP_BLOCK_STEP;
    const float wave_target = synth_dsp_param_unit(ctx->params[synth_dsp_osc_va::waveform_byte], ctx->mod_slots);
    b.w_previous = pulse_width(4.0f * s.smoothed_waveform, s.previous_increment);
    if (!synth_dsp_gain_ramp(wave, s.smoothed_waveform, wave_target, SYNTH_DSP_GAIN_SMOOTHING))
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            wave[n] = wave_target;
    return b;
}

// The offset phase the triangle, saw and pulse start the block on.
float va_offset_phase(float phase)
{
    float o = phase + 0.5f;
    if (o >= 1.0f)
        o -= 1.0f;
    return o;
}

} // namespace

void synth_dsp_osc_va::render(const synth_dsp_osc_context_t* ctx)
{
    // The morph control, smoothed per sample.
    alignas(16) float wave[SYNTH_DSP_BLOCK];
    const va_block_t b = va_block_start(*this, ctx, wave);
    const float target = b.target, step = b.step;
    float w_previous = b.w_previous;

    // The triangle, saw and pulse run half a cycle ahead of the sine on one
    // offset phase, carried from sample to sample; the sine's phase is taken
    // from it. (Two phases advanced and wrapped separately can round to
    // opposite sides of the wrap, and a triangle stepping from the one that
    // wrapped early would read the missed trough as a peak half a cycle away.)
    float o = va_offset_phase(phase);
    float x = previous_increment;
    float tri_held = triangle_held;
    uint8_t tri_rising = triangle_rising;
    float saw_hold = saw_held;
    float pulse_hold = pulse_held;
    uint8_t high = pulse_high;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        const float q = 4.0f * wave[n];
        const int k = int(q);
        const float phi = q - float(k);

        const float e = o + x; // may reach 1
        const float w = pulse_width(q, x);
        const float c = e - 0.5f;
        const uint8_t r = c < 0.0f ? 1 : 0;
        const uint8_t h = (e - w >= 0.0f) ? 1 : 0;
        float triangle, saw, pulse, wrapped;
        if ((r != tri_rising) | (h != high) | (e >= 1.0f)) [[unlikely]]
        {
            // A corner, the wrap or a pulse edge fell inside this sample: the
            // full steps.
            float scratch = o;
            triangle = synth_dsp_triangle_step(&scratch, &tri_held, &tri_rising, x);
            wrapped = o;
            saw = synth_dsp_saw_step(&wrapped, &saw_hold, x);
            pulse = synth_dsp_pulse_step(e, w, x, w - w_previous, &pulse_hold, &high);
        }
        else
        {
            // The steps with none of them: no corrections, each held sample
            // its plain value (a zero correction added leaves it as it is:
            // none is ever -0), each output 2 held - 1 of the sample before.
            const float rise = 2.0f * e, fall = 1.0f - 2.0f * c;
            const float low = 0.0f, high_level = 1.0f;
            triangle = 2.0f * tri_held - 1.0f;
            saw = 2.0f * saw_hold - 1.0f;
            pulse = 2.0f * pulse_hold - 1.0f;
            tri_held = r ? rise : fall;
            saw_hold = e;
            pulse_hold = e < w ? low : high_level;
            wrapped = e;
        }
        w_previous = w;
        o = wrapped;

        float y;
        switch (k)
        {
        case 0: {
            const float sine = synth_dsp_sine_read(sine_phase(wrapped));
            y = sine + (triangle - sine) * phi;
            break;
        }
        case 1: y = triangle + (saw - triangle) * phi; break;
        case 2: y = saw + (pulse - saw) * phi; break;
        default: y = pulse; break;
        }
        out[n] = y;
    }
    phase = sine_phase(o);
    triangle_held = tri_held;
    triangle_rising = tri_rising;
    saw_held = saw_hold;
    pulse_held = pulse_hold;
    pulse_high = high;
    previous_increment = target;
}

// The lane form: render() of up to V::width voices side by side, one a lane,
// every sample taking each lane's whole steps where render() takes them and
// its short steps elsewhere (engine/oscillators/classic_lanes.h), so that no
// voice waits on a corner's branch. Each voice's block start and end run as
// in render(); its morph control is read in lanes from rows.
template <class V>
void synth_dsp_osc_va::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    using I = typename V::ints;
    constexpr int W = V::width;
    alignas(32) float wave[W][SYNTH_DSP_BLOCK];
    alignas(32) float scratch[SYNTH_DSP_BLOCK];
    const float* wave_of[W];
    float* out_of[W];
    alignas(32) float x0[W], steps[W], w0[W], o0[W], tri0[W], saw0[W], pulse0[W], rising0[W], high0[W];
    for (int l = 0; l < W; ++l)
    {
        // A lane the group leaves unused plays the first voice's block once more, into scratch.
        const int v = l < count ? l : 0;
        auto& s = *static_cast<synth_dsp_osc_va*>(osc[v]);
        if (l < count)
        {
            x0[l] = s.previous_increment;
            const va_block_t b = va_block_start(s, ctx[l], wave[l]);
            steps[l] = b.step;
            w0[l] = b.w_previous;
            s.previous_increment = b.target;
        }
        else
        {
            x0[l] = x0[0];
            steps[l] = steps[0];
            w0[l] = w0[0];
        }
        wave_of[l] = wave[v];
        out_of[l] = l < count ? ctx[l]->output : scratch;
        o0[l] = va_offset_phase(s.phase);
        tri0[l] = s.triangle_held;
        saw0[l] = s.saw_held;
        pulse0[l] = s.pulse_held;
        rising0[l] = s.triangle_rising;
        high0[l] = s.pulse_high;
    }
    // The morph control in rows where a voice's moves; a constant one (the
    // usual case) is read once.
    bool moving = false;
    for (int l = 0; l < W; ++l)
        for (int n = 1; n < SYNTH_DSP_BLOCK; ++n)
            moving |= wave_of[l][n] != wave_of[l][0];
    alignas(32) float rows[SYNTH_DSP_BLOCK][W];
    if (moving)
        synth_dsp_blocks_to_lanes<V>(wave_of, rows);
    alignas(32) float held_wave[W];
    for (int l = 0; l < W; ++l)
        held_wave[l] = wave_of[l][0];

    const I all = I::splat(-1);
    const V step = V::load(steps);
    V x = V::load(x0), w_previous = V::load(w0), o = V::load(o0);
    V tri_held = V::load(tri0), saw_hold = V::load(saw0), pulse_hold = V::load(pulse0);
    I tri_rising = V::zero() < V::load(rising0), high = V::zero() < V::load(high0);
    const auto run = [&](auto moving_wave) {
        V q = 4.0f * V::load(held_wave);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            x += step;
            if constexpr (decltype(moving_wave)::value)
                q = 4.0f * V::load(rows[n]);
            const I k = q.truncated();
            const V phi = q - V::from_ints(k);

            const V e = o + x;
            // pulse_width(q, x)
            V w = select(q < V::splat(3.0f), V::splat(0.5f),
                         select(q < V::splat(4.0f), 0.5f - 0.49f * (q - 3.0f), V::splat(0.01f)));
            const V two_x = 2.0f * x;
            w = select(w < two_x, two_x, w);
            const V upper = 1.0f - two_x;
            w = select(upper < w, upper, w);

            const V c = e - 0.5f;
            const I r = c < V::zero();
            const I h = (e - w < V::zero()) ^ all;
            const I full = (r ^ tri_rising) | (h ^ high) | synth_dsp_lanes_at_least(e, V::splat(1.0f));

            V triangle, saw, pulse, wrapped;
            if (synth_dsp_all_lanes(full ^ all))
            {
                // No lane meets a corner, the wrap or a pulse edge: render()'s short steps.
                triangle = 2.0f * tri_held - 1.0f;
                saw = 2.0f * saw_hold - 1.0f;
                pulse = 2.0f * pulse_hold - 1.0f;
                tri_held = select(r, 2.0f * e, 1.0f - 2.0f * c);
                saw_hold = e;
                pulse_hold = select(e < w, V::zero(), V::splat(1.0f));
                wrapped = e;
            }
            else
            {
                V ignored;
                triangle = synth_dsp_triangle_step_lanes(e, x, tri_held, tri_rising, full, ignored);
                saw = synth_dsp_saw_step_lanes(e, x, saw_hold, full, wrapped);
                pulse = synth_dsp_pulse_step_lanes(e, w, x, w - w_previous, pulse_hold, high, full);
            }
            w_previous = w;
            o = wrapped;

            V y = select(k == I::splat(2), saw + (pulse - saw) * phi, pulse);
            y = select(k == I::splat(1), triangle + (saw - triangle) * phi, y);
            const I sine_lanes = k == I::splat(0);
            if (!synth_dsp_all_lanes(sine_lanes ^ all))
            {
                const V sine =
                    synth_dsp_sine_read_lanes(select(wrapped < V::splat(0.5f), wrapped + 0.5f, wrapped - 0.5f));
                y = select(sine_lanes, sine + (triangle - sine) * phi, y);
            }
            y.store(rows[n]);
        }
    };
    if (moving)
        run(std::true_type{});
    else
        run(std::false_type{});
    synth_dsp_lanes_to_blocks<V>(rows, out_of);

    alignas(32) float o1[W];
    o.store(o1);
    tri_held.store(tri0);
    saw_hold.store(saw0);
    pulse_hold.store(pulse0);
    select(tri_rising, V::splat(1.0f), V::zero()).store(rising0);
    select(high, V::splat(1.0f), V::zero()).store(high0);
    for (int l = 0; l < count; ++l)
    {
        auto& s = *static_cast<synth_dsp_osc_va*>(osc[l]);
        s.phase = sine_phase(o1[l]);
        s.triangle_held = tri0[l];
        s.saw_held = saw0[l];
        s.pulse_held = pulse0[l];
        s.triangle_rising = rising0[l] != 0.0f ? 1 : 0;
        s.pulse_high = high0[l] != 0.0f ? 1 : 0;
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_va, synth_dsp_osc, synth_dsp_osc_context_t)
