#include "engine/oscillators/classic.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/sine_lanes.h"

namespace
{

constexpr float pulse_width_smoothing = 0.8709245f; // one step per block

} // namespace

void synth_dsp_osc_sine::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float x = previous_increment;
    float p = phase;
    // The phases sample by sample, then their table reads four at a time.
    alignas(16) float phases[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        p += x;
        if (p > 1.0f)
            p -= 1.0f;
        phases[n] = p;
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_sine_read_lanes(synth_dsp_f4::load(phases + n)).store(out + n);
    phase = p;
    previous_increment = target;
}

void synth_dsp_osc_triangle::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float x = previous_increment;
    // The state in locals: the stores into the output could otherwise alias
    // it and have it read back from memory every sample.
    float p = phase, hold = held;
    uint8_t up = rising;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        const float before = p;
        p += x;
        const float c = p - 0.5f;
        const uint8_t r = c < 0.0f ? 1 : 0;
        if ((r != up) | (p >= 1.0f)) [[unlikely]]
        {
            // A corner fell inside this sample: the full step.
            p = before;
            out[n] = synth_dsp_triangle_step(&p, &hold, &up, x);
        }
        else
        {
            // The step between corners: no correction, and the held sample
            // is the unipolar value (the zero correction added to it leaves
            // it as it is; it is never -0). Both sides are worked out so that
            // the pick needs no branch.
            const float rise = 2.0f * p, fall = 1.0f - 2.0f * c;
            out[n] = 2.0f * hold - 1.0f;
            hold = r ? rise : fall;
        }
    }
    phase = p;
    held = hold;
    rising = up;
    previous_increment = target;
}

void synth_dsp_osc_square::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;

    const float w = synth_dsp_param_unit(ctx->params[pulse_width_byte], ctx->mod_slots);
    smoothed_pulse_width = synth_dsp_flush(w + (smoothed_pulse_width - w) * pulse_width_smoothing);
    // Keep both edges at least two samples' worth of phase apart; above an
    // increment of 0.25 the bounds cross and the upper one wins.
    float block_width = smoothed_pulse_width;
    if (block_width < 2.0f * target)
        block_width = 2.0f * target;
    if (block_width > 1.0f - 2.0f * target)
        block_width = 1.0f - 2.0f * target;
    const float width_step = (block_width - previous_pulse_width) * SYNTH_DSP_BLOCK_STEP;

    float x = previous_increment;
    float pw = previous_pulse_width;
    float p = phase;
    float hold = held;
    uint8_t hi = high;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        pw += width_step;
        p += x;
        const uint8_t h = (p - pw >= 0.0f) ? 1 : 0;
        if ((h != hi) | (p >= 1.0f)) [[unlikely]]
        {
            // An edge fell inside this sample: the full step.
            out[n] = synth_dsp_pulse_step(p, pw, x, width_step, &hold, &hi);
            if (p >= 1.0f)
                p -= 1.0f;
        }
        else
        {
            // The step between edges: no correction, and the held sample is
            // 0 or 1 (the zero correction added to it leaves it as it is).
            const float low = 0.0f, high_level = 1.0f;
            out[n] = 2.0f * hold - 1.0f;
            hold = p < pw ? low : high_level;
        }
    }
    phase = p;
    held = hold;
    high = hi;
    previous_increment = target;
    previous_pulse_width = block_width;
}

void synth_dsp_osc_sawtooth::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float x = previous_increment;
    float p = phase;
    float hold = held;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        out[n] = synth_dsp_saw_step(&p, &hold, x);
    }
    phase = p;
    held = hold;
    previous_increment = target;
}
