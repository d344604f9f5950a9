#include "engine/effects/eq_drive.h"

#include "engine/dsp/smoothing.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

constexpr float block_smoothing = 0.8709245f;  // EQ levels, per block
constexpr float drive_smoothing = 0.9332334f;  // per block
constexpr float drive_gain_pole = 0.999f;      // output gain, per processed sample
constexpr synth_dsp_long_powers_t drive_gain_powers = synth_dsp_long_powers_of(double(drive_gain_pole));
constexpr float two_pi = 6.2831855f;

// Corner of a one-pole in cycles per sample, held within 1 Hz and 7,100 Hz.
inline float corner(float f)
{
    return synth_dsp_clamp(f, 2.0833333e-5f, 0.14791666f);
}

// 2 sqrt(m) by an approximate reciprocal square root refined by one Newton
// step; 0 when m is below the smallest normal float.
inline float twice_root(float m)
{
    if (!(std::fabs(m) >= 1.1754944e-38f))
        return 0.0f;
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(m) >> 1));
    y = y * (1.5f - 0.5f * m * y * y);
    return 2.0f * m * y;
}

} // namespace

void synth_dsp_fx_simple_eq::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    for (int i = 0; i < 5; ++i)
    {
        const float level = synth_dsp_param_unit(p[4 + i], slots);
        levels[i] = synth_dsp_flush(level + (levels[i] - level) * block_smoothing);
    }
    const float L = levels[0], H = levels[1], P = levels[2], A = levels[3], G = levels[4];

    float* bus = synth_dsp_fx_bus(ctx);
    float* wet = ctx->work[0];
    synth_dsp_smooth_copy(wet, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);

    const float high_coefficient = two_pi * corner(0.0016666667f + 0.025f * H * H);
    const float low_coefficient = two_pi * corner(0.0041666667f + 0.13333334f * L * L);
    const float k = 0.8115781f * P * P + 0.010471976f;
    const float m = (1.1f - 0.99f * G) * (1.0f + 23.76f * G) / (0.99f * G * (63.68f + 37.125f * G) + 1.0f);
    const float q = twice_root(m);

    float bp = band_pass, blp = band_low, hf = high_pass, lp = low_pass;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = wet[n];
        blp += k * bp;
        const float bhp = q * x - (m * bp + blp);
        bp += k * bhp;
        const float y = x + A * bp;
        hf += (y - hf) * high_coefficient;
        lp += (y - hf - lp) * low_coefficient;
        wet[n] = lp;
    }
    band_pass = synth_dsp_flush(bp);
    band_low = synth_dsp_flush(blp);
    high_pass = synth_dsp_flush(hf);
    low_pass = synth_dsp_flush(lp);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

void synth_dsp_fx_drive::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float level = synth_dsp_param_unit(p[3], slots);
    drive = synth_dsp_flush(level + (drive - level) * drive_smoothing);
    const float s = 20.0f * drive;
    const float step = 0.001f * synth_dsp_fast_exp2(-1.660964f * drive);

    const int factor = synth_dsp_oversampling_factor(p[4]);
    const int count = SYNTH_DSP_BLOCK * factor;
    float* bus = synth_dsp_fx_bus(ctx);
    alignas(16) float x[SYNTH_DSP_OVERSAMPLED_MAX];
    synth_dsp_upsample(&up, factor, bus, x);

    // g <- 0.999 g + step once per processed sample, in closed form: it
    // settles at step/(1 - 0.999).
    const float settled = step / (1.0f - drive_gain_pole);
    const float start = gain - settled;
    for (int n = 0; n < count; ++n)
    {
        const float g = settled + start * drive_gain_powers.p[n];
        const float v = x[n];
        const float a = std::fabs(v);
        x[n] = g * v * (a + s) / (v * v + 1.0f + a * (s - 1.0f));
    }
    gain = settled + start * drive_gain_powers.p[count - 1];
    synth_dsp_settle(gain, settled);

    float* wet = ctx->work[0];
    synth_dsp_decimate(&down, factor, x, wet);
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

void synth_dsp_fx_vca::process(const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_smooth_scale(synth_dsp_fx_bus(ctx), gain, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                           SYNTH_DSP_GAIN_SMOOTHING);
}
