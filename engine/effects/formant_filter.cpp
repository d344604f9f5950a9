#include "engine/effects/formant_filter.h"

#include "engine/dsp/smoothing.h"

namespace
{

constexpr float block_smoothing = 0.8709245f; // per block

inline int32_t saturate(int32_t x)
{
    return x > 32767 ? 32767 : (x < -32767 ? -32767 : x);
}

// The products of a filter step fit 32 bits: |c| <= 25078 (the coefficient
// table's ceiling) and |x - lp - (bp >> 6)| <= 32768 + 32767 + 512.
static_assert(int64_t(25078) * (32768 + 32767 + 512) < INT32_MAX, "a filter product fits 32 bits");

} // namespace

int16_t synth_dsp_formant_input(float x)
{
    const float v = 32767.0f * x;
    if (!(v == v))
        return 0;
    constexpr float limit = 4.611686e18f; // 2^62
    return int16_t(int64_t(synth_dsp_clamp(v, -limit, limit)));
}

void synth_dsp_fx_formant_filter::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    vowel = synth_dsp_smooth_step(vowel, synth_dsp_param_unit(p[4], slots), block_smoothing);
    age = synth_dsp_smooth_step(age, synth_dsp_param_unit(p[5], slots), block_smoothing);
    synth_dsp_formant_interpolate(&formants, vowel, age);

    synth_dsp_smooth_copy(wet, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);

    int32_t lp[SYNTH_DSP_FORMANTS], bp[SYNTH_DSP_FORMANTS], c[SYNTH_DSP_FORMANTS], amp[SYNTH_DSP_FORMANTS];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        lp[k] = states[k][0];
        bp[k] = states[k][1];
        c[k] = formants.coefficients[k];
        amp[k] = formants.amplitudes[k];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t x = synth_dsp_formant_input(wet[n]);
        int32_t y = 0;
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            lp[k] = saturate(lp[k] + ((c[k] * bp[k]) >> 15));
            bp[k] = saturate(bp[k] + ((c[k] * (x - lp[k] - (bp[k] >> 6))) >> 15));
            y += (amp[k] * bp[k]) >> 15;
        }
        wet[n] = synth_dsp_soft_clip(float(int16_t(y)) * (1.0f / 32767.0f));
    }
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        states[k][0] = int16_t(lp[k]);
        states[k][1] = int16_t(bp[k]);
    }

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
