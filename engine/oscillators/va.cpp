#include "engine/oscillators/va.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/classic.h"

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

} // namespace

void synth_dsp_osc_va::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_clamp(synth_dsp_osc_target_increment(ctx), 0.0f, 1.0f);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    const float wave_target = synth_dsp_param_unit(ctx->params[waveform_byte], ctx->mod_slots);

    // The morph control, smoothed per sample.
    alignas(16) float wave[SYNTH_DSP_BLOCK];
    float w_previous = pulse_width(4.0f * smoothed_waveform, previous_increment);
    if (!synth_dsp_gain_ramp(wave, smoothed_waveform, wave_target, SYNTH_DSP_GAIN_SMOOTHING))
        for (float& v : wave)
            v = wave_target;

    // The triangle, saw and pulse run half a cycle ahead of the sine on one
    // offset phase, carried from sample to sample; the sine's phase is taken
    // from it. (Two phases advanced and wrapped separately can round to
    // opposite sides of the wrap, and a triangle stepping from the one that
    // wrapped early would read the missed trough as a peak half a cycle away.)
    float o = phase + 0.5f;
    if (o >= 1.0f)
        o -= 1.0f;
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
