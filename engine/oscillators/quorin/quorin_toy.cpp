#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int clock_byte = 4;
constexpr int crush_byte = 5;

} // namespace

void synth_dsp_osc_quorin_toy::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t c = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_clock, ctx, clock_byte) * 32767.0f);
    clock_rate = int16_t(512 - (int32_t(uint32_t(c >> 6) << 22) >> 22)); // 10 bits, signed
    crush = uint8_t(synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_crush, ctx, crush_byte) * 32767.0f) >> 8);
    const uint32_t quarter = (synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note)) & ~3u) >> 2;
    const uint32_t s = crush;
    const uint32_t base = (s >> 1) & 0x7Fu, mask = ~s & 0xFFu, flip = (2 * s) & 0xFFu;

    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        int32_t w[4];
        for (int k = 0; k < 4; ++k)
        {
            phase += quarter;
            if (hold < clock_rate)
            {
                ++hold;
            }
            else
            {
                hold = 1;
                value = uint8_t(base + (mask & ((phase >> 24) ^ flip)));
            }
            w[k] = value;
        }
        // Decimation around the 8-bit centre.
        out[n] = synth_dsp_quorin_sample(int16_t(((10530 * w[0] + 14751 * w[1] + 16384 * w[2] + 14751 * w[3]) >> 8) - 28208));
    }
}
