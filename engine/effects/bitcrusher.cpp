#include "engine/effects/bitcrusher.h"

#include "engine/dsp/smoothing.h"

namespace
{

constexpr float block_smoothing = 0.8709245f; // per block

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
    return float(word & top_bits(bits)) * 4.656612873e-10f - 1.0f;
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
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = synth_dsp_clamp(wet[n], -1.0f, 1.0f);
        float s[2];
        const uint32_t lengths[2] = {length, length2};
        for (int k = 0; k < 2; ++k)
        {
            if (counters[k] != 0)
                --counters[k];
            else
            {
                held[k] = x;
                counters[k] = lengths[k] - 1;
            }
            s[k] = held[k];
        }
        const uint32_t word = synth_dsp_bitcrusher_word(s[0] + (s[1] - s[0]) * rho);
        const float qt = synth_dsp_bitcrusher_level(word, t);
        const float qr = synth_dsp_bitcrusher_level(word, r);
        wet[n] = synth_dsp_clamp(qt + (qr - qt) * beta, -1.0f, 1.0f);
    }
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
