#include "engine/oscillators/quorin/quorin_formant.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

namespace
{

constexpr int vowel_byte = 4;
constexpr int age_byte = 5;

} // namespace

void synth_dsp_osc_quorin_vfof::render(const synth_dsp_osc_context_t* ctx)
{
    // The five band-passes' coefficients, interpolated again only when a
    // control moved; their amplitudes go unused.
    const float vowel = synth_dsp_quorin_smooth_unit(smoothed_vowel, ctx, vowel_byte);
    const float age = synth_dsp_quorin_smooth_unit(smoothed_age, ctx, age_byte);
    if (!(vowel == formants_vowel && age == formants_age))
    {
        synth_dsp_formant_interpolate(&formants, vowel, age);
        formants_vowel = vowel;
        formants_age = age;
    }
    int64_t f[SYNTH_DSP_FORMANTS], lp[SYNTH_DSP_FORMANTS], bp[SYNTH_DSP_FORMANTS];
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        f[k] = formants.coefficients[k];
        lp[k] = lowpass[k];
        bp[k] = bandpass[k];
    }

    // The saw at the block's increment, unramped, a pass over the block of its
    // own (its phase in locals, its wraps' corrections off the filters' chains).
    const uint32_t inc = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
    alignas(16) int32_t saws[SYNTH_DSP_BLOCK], sums[SYNTH_DSP_BLOCK];
    uint32_t saw_phase = phase;
    int32_t saw_next = next;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        saws[n] = synth_dsp_quorin_saw_step(saw_phase, saw_next, inc);
    phase = saw_phase;
    next = saw_next;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t saw = saws[n];
        int32_t sum = 0;
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            // lp = clamp(lp + ((f bp) >> 15)); bp = clamp(bp + ((f (saw - lp - (bp >> 6))) >> 15)),
            // with saw - (bp >> 6) formed beside lp's step and the limits (almost
            // never reached) tested by predicted branches: only a multiply, a
            // shift and two adds lie on each state's chain from one sample to the next.
            const int64_t rest = saw - (bp[k] >> 6);
            lp[k] = synth_dsp_quorin_clamp_rare(lp[k] + ((f[k] * bp[k]) >> 15), -32767, 32767);
            bp[k] = synth_dsp_quorin_clamp_rare(bp[k] + ((f[k] * (rest - lp[k])) >> 15), -32767, 32767);
            sum += int32_t(bp[k]);
        }
        sums[n] = sum;
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
    for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
    {
        lowpass[k] = int16_t(lp[k]);
        bandpass[k] = int16_t(bp[k]);
    }
}
