#include "engine/oscillators/noise_saw_fm.h"

#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/classic.h"

namespace
{

constexpr float increment_smoothing = 0.9305503f; // about 14 samples
constexpr float control_smoothing = 0.99712497f;  // ratio, depth and crossfade: about 350 samples
constexpr synth_dsp_powers_t increment_powers = synth_dsp_powers_of(double(increment_smoothing));
constexpr synth_dsp_powers_t control_powers = synth_dsp_powers_of(double(control_smoothing));

} // namespace

void synth_dsp_osc_noise::render(const synth_dsp_osc_context_t* ctx)
{
    uint32_t r[SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(r, SYNTH_DSP_BLOCK);
    float* out = ctx->output;
    // r 2^-31 - 1, taken as the signed (r - 2^31) 2^-31: one rounding, and a
    // conversion that runs four at a time.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = float(int32_t(r[n] ^ 0x80000000u)) * 0x1p-31f;
}

void synth_dsp_osc_meow::render(const synth_dsp_osc_context_t* ctx)
{
    const float i = synth_dsp_osc_target_increment(ctx);
    const float r = synth_dsp_param_unit(ctx->params[index_byte], ctx->mod_slots) + 3.0f;
    const float k = synth_dsp_param_unit(ctx->params[feedback_byte], ctx->mod_slots);
    const float x = synth_dsp_param_unit(ctx->params[crossfade_byte], ctx->mod_slots);

    // The four controls glide per sample, in closed form: worked out for the
    // whole block first, then the two saws sample by sample (saw B's advance
    // waits on saw A's output), then the crossfade.
    const float d0 = increment - i, r0 = ratio - r, k0 = depth - k, x0 = crossfade - x;
    alignas(16) float advance[SYNTH_DSP_BLOCK], ratios[SYNTH_DSP_BLOCK], depths[SYNTH_DSP_BLOCK];
    alignas(16) float fades[SYNTH_DSP_BLOCK], saw_a[SYNTH_DSP_BLOCK], saw_b[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float c = control_powers.p[n];
        advance[n] = i + d0 * increment_powers.p[n];
        ratios[n] = r + r0 * c;
        depths[n] = k + k0 * c;
        fades[n] = x + x0 * c;
    }
    float a_phase = modulator_phase, a_held = modulator_held;
    float b_phase = fm_phase, b_held = fm_held;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float d = advance[n];
        // Saw C would take the same steps as saw A from the same start:
        // its output is saw A's.
        const float a = synth_dsp_saw_step(&a_phase, &a_held, d);
        saw_a[n] = a;
        saw_b[n] = synth_dsp_saw_step(&b_phase, &b_held, d * (1.0f + ratios[n] * (1.0f + depths[n] * a)));
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = 0.5f * (saw_a[n] + (saw_b[n] - saw_a[n]) * fades[n]);
    const int last = SYNTH_DSP_BLOCK - 1;
    increment = i + d0 * increment_powers.p[last];
    ratio = r + r0 * control_powers.p[last];
    depth = synth_dsp_flush(k + k0 * control_powers.p[last]);
    crossfade = synth_dsp_flush(x + x0 * control_powers.p[last]);
    modulator_phase = plain_phase = a_phase;
    modulator_held = plain_held = a_held;
    fm_phase = b_phase;
    fm_held = b_held;
}
