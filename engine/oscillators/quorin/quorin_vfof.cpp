#include "engine/oscillators/quorin/quorin_formant.h"

namespace
{

constexpr int vowel_byte = 4;
constexpr int age_byte = 5;

} // namespace

void synth_dsp_osc_quorin_vfof::render(const synth_dsp_osc_context_t* ctx)
{
    // The five band-passes' coefficients; their amplitudes go unused.
    synth_dsp_formant_interpolate(&formants, synth_dsp_quorin_smooth_unit(smoothed_vowel, ctx, vowel_byte),
                                  synth_dsp_quorin_smooth_unit(smoothed_age, ctx, age_byte));
    int64_t f[SYNTH_DSP_FORMANTS];
    int32_t lp[SYNTH_DSP_FORMANTS], bp[SYNTH_DSP_FORMANTS];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        f[k] = formants.coefficients[k];
        lp[k] = lowpass[k];
        bp[k] = bandpass[k];
    }

    // The saw at the block's increment, unramped.
    const uint32_t inc = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t saw = synth_dsp_quorin_saw_step(phase, next, inc);
        int32_t sum = 0;
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            lp[k] = synth_dsp_quorin_clamp(lp[k] + int32_t((f[k] * bp[k]) >> 15), -32767, 32767);
            bp[k] = synth_dsp_quorin_clamp(bp[k] + int32_t((f[k] * (saw - lp[k] - (bp[k] >> 6))) >> 15), -32767, 32767);
            sum += bp[k];
        }
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sum, -32767, 32767));
    }
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        lowpass[k] = int16_t(lp[k]);
        bandpass[k] = int16_t(bp[k]);
    }
}
