#include "engine/effects/bitcrusher.h"

#include "engine/dsp/smoothing.h"

namespace
{

constexpr float block_smoothing = 0.8709245f; // per block
constexpr float scale = 4.656612873e-10f;     // 2^-31

inline uint32_t top_bits(int bits)
{
    return ~uint32_t(0) << (32 - bits);
}

} // namespace

uint32_t synth_dsp_bitcrusher_word(float z)
{
    const float h = z * 2147483648.0f + 2147483648.0f;
    if (!(h > 0.0f))
        return 0;
    return h < 4294967296.0f ? uint32_t(h) : 0xFFFFFFFFu;
}

float synth_dsp_bitcrusher_level(uint32_t word, int bits)
{
    return float(word & top_bits(bits)) * scale - 1.0f;
}

void synth_dsp_fx_bitcrusher::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    depth = synth_dsp_smooth_step(depth, synth_dsp_param_unit(p[3], slots), block_smoothing);
    reduction = synth_dsp_smooth_step(reduction, synth_dsp_param_unit(p[4], slots), block_smoothing);

    // Bits: t and the next finer count r, weighted by the fraction beta.
    const float b = 16.0f - 15.0f * synth_dsp_clamp(depth, 0.0f, 1.0f);
    const int t = int(b);
    const int r = t + 1 < 16 ? t + 1 : 16;
    const float beta = b - float(t);
    // Hold: stream 1 holds L samples, stream 2 min(L, 46) + 1; weight rho of stream 2.
    const float hold = 47.0f * synth_dsp_clamp(reduction, 0.0f, 1.0f) + 1.0f;
    const uint32_t length = uint32_t(hold);
    const float rho = hold - float(length);
    const uint32_t length2 = (length < 46 ? length : 46) + 1;

    synth_dsp_smooth_copy(wet, bus, fade, 1.0f, SYNTH_DSP_GAIN_SMOOTHING);
    // The two hold streams, sample by sample; then the quantiser, which
    // carries nothing from sample to sample.
    float held1 = held[0], held2 = held[1];
    uint32_t count1 = counters[0], count2 = counters[1];
    alignas(16) float z[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = synth_dsp_clamp(wet[n], -1.0f, 1.0f);
        if (count1 != 0)
            --count1;
        else
            held1 = x, count1 = length - 1;
        if (count2 != 0)
            --count2;
        else
            held2 = x, count2 = length2 - 1;
        z[n] = held1 + (held2 - held1) * rho;
    }
    held[0] = held1;
    held[1] = held2;
    counters[0] = count1;
    counters[1] = count2;
    const uint32_t mask_t = top_bits(t), mask_r = top_bits(r);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t word = synth_dsp_bitcrusher_word(z[n]);
        const float qt = float(word & mask_t) * scale - 1.0f;
        const float qr = float(word & mask_r) * scale - 1.0f;
        wet[n] = synth_dsp_clamp(qt + (qr - qt) * beta, -1.0f, 1.0f);
    }
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
