#include "engine/oscillators/quorin/quorin_formant.h"

namespace
{

constexpr int frequency_byte = 4;
constexpr int bandwidth_byte = 5;

} // namespace

void synth_dsp_osc_quorin_harm::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t v = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_frequency, ctx, frequency_byte));
    const int32_t w = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_bandwidth, ctx, bandwidth_byte));
    frequency = int16_t(v);
    bandwidth = int16_t(w);

    // 1. A floor that rises with the bandwidth, and the width of the peak.
    const int32_t floor = (w * w / 256) & 0x7FFF80;
    const int32_t d = w < 16384 ? w >> 6 : 511 - (w >> 6);
    const int32_t d2 = (d * d) >> 10;
    const int32_t width = d2 * d2 + 4;

    // 2. Targets: a peak around the central harmonic over the floor, normalised.
    int32_t targets[harmonics];
    int32_t e = -((3 * v) >> 6) - 1536, g = -((12 * v) >> 7);
    int64_t sum = 0;
    for (int i = 0; i < harmonics; ++i)
    {
        targets[i] = 0x400000 / (g * g / width + 128) + floor / (e * e / width + 128);
        sum += targets[i];
        e += 256;
        g += 256;
    }
    const int64_t scale = 0x7FFFFFFF / sum;
    for (int i = 0; i < harmonics; ++i)
        targets[i] = int32_t((scale * targets[i]) >> 16);

    // 3. Nothing above a quarter of the sample rate.
    const uint32_t k = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
    int active = 0;
    for (int i = 0; i < harmonics; ++i)
    {
        if (uint32_t(i + 1) * (k >> 16) > 16384u)
            targets[i] = 0;
        if (targets[i] != 0 || amplitudes[i] != 0)
            active = i + 1;
    }

    if (ctx->unheard)
    {
        // No output: only the moving amplitudes and the phase.
        for (int i = 0; i < active; ++i)
        {
            const int32_t target = targets[i];
            int32_t a = amplitudes[i];
            if (((target - a) >> 8) == 0)
                continue;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                a += (target - a) >> 8;
            amplitudes[i] = a;
        }
        phase += uint32_t(SYNTH_DSP_BLOCK) * k;
        return;
    }

    // Harmonic by harmonic over the block (the integer sums come out the same
    // in any order), so each harmonic's amplitude stays in a register. A
    // settled amplitude (less than 256 below its target) holds over the block.
    int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (int i = 0; i < active; ++i)
    {
        const uint32_t h = uint32_t(i + 1);
        const int32_t target = targets[i];
        int32_t a = amplitudes[i];
        if (((target - a) >> 8) == 0)
        {
            synth_dsp_quorin_add_sines(sums, h * (phase + k), h * k, a, 15);
            continue;
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            sums[n] += (a * synth_dsp_quorin_sine(h * (phase + uint32_t(n + 1) * k))) >> 15;
            a += (target - a) >> 8;
        }
        amplitudes[i] = a;
    }
    phase += uint32_t(SYNTH_DSP_BLOCK) * k;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
}
