#include "engine/oscillators/quorin/quorin_percussion.h"

#include <algorithm>

namespace
{

constexpr int damping_byte = 4;
constexpr int brightness_byte = 5;
constexpr int trigger_byte = 6;
constexpr int partials = synth_dsp_osc_quorin_drum::partials;

constexpr int32_t offsets[partials] = {0, 0, 1041, 1747, 1846, 3072};
constexpr int32_t strike[partials] = {16986, 2654, 3981, 5308, 3981, 2985};

// A drum still ringing louder than this keeps its phases when struck again.
constexpr int32_t ringing = 1023;

// Per-block decay factor (/65536) of partial i at damping term d (0..126).
int32_t decay(int i, int32_t d)
{
    if (i == 0)
        return 65533 - ((450 * d) >> 7);
    if (i == partials - 1)
        return 65516 - ((3204 * d) >> 7);
    return 65531 - ((816 * d) >> 7);
}

} // namespace

void synth_dsp_osc_quorin_drum::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    damping = int16_t(synth_dsp_quorin_trunc16(
        32767.0f - 32767.0f * synth_dsp_quorin_smooth_unit(smoothed_damping, ctx, damping_byte)));
    brightness = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_brightness, ctx, brightness_byte)));
    const int32_t g = damping, b = brightness;

    // 1. A strike sets new amplitudes (reached over this block); 2. otherwise
    //    they decay once a block, unless the damping is near 0.
    struck = synth_dsp_quorin_triggered(ctx, trigger_byte);
    if (struck)
    {
        const float s = synth_dsp_quorin_strength(ctx);
        const bool restart = amplitudes[0] <= ringing;
        for (int i = 0; i < partials; ++i)
        {
            amplitudes[i] = int32_t(float(strike[i]) * s);
            if (restart)
                phases[i] = 0x40000000u;
        }
    }
    else if (g <= 31999)
    {
        const int32_t d = (((32767 - g) >> 8) * ((32767 - g) >> 8)) >> 7;
        for (int i = 0; i < partials; ++i)
            amplitudes[i] = int32_t((int64_t(amplitudes[i]) * decay(i, d)) >> 16);
    }
    // 3. Increments.
    for (int i = 0; i < partials; ++i)
    {
        const int32_t pitch = p + offsets[i];
        increments[i] = synth_dsp_quorin_pitch_increment(pitch < 16383 ? pitch : 16383);
    }
    // 4. The noise filter opens with the pitch and the brightness; above half
    //    brightness the noise rings partial 3 as well as partial 1, and the
    //    direct sound is at full level from 12888 on.
    const int32_t q = p + (b >> 2);
    const int32_t v = q < 1536 ? 0 : (q < 34303 ? q - 1536 : 32767);
    const int32_t e0 = synth_dsp_quorin_cutoff_table[v >> 8];
    const int32_t c = e0 + (((v & 0xFF) * (synth_dsp_quorin_cutoff_table[(v >> 8) + 1] - e0)) >> 8);
    const int32_t r = b < 16384 ? 0 : (b * 12888 - 0xC960000) >> 14;
    const int32_t a1 = 12288 - r;
    const int32_t a0 = b < 12888 ? b + 4096 : 16384;

    // 5. The noise runs through three one-pole stages; the third rings
    //    partials 1 and 3 (a ring modulation), over the direct sum. The
    //    stages' chain runs alone, then each partial a block at a time, and
    //    the mix a block at a time.
    // Each stage moves towards its input by c / 32768 (c within 35..25078):
    // s + (((x - s) c) >> 15) = (s (32768 - c) + x c) >> 15, a weighted mean
    // rounded down, which stays within -16384..16384 as the white noise does.
    // The white noise's inputs to the first stage, white x c, are worked out
    // a block at a time ahead of the stages' chain.
    const synth_dsp_quorin_draws_t draws;
    alignas(16) int32_t driven[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        driven[n] = synth_dsp_quorin_clamp(synth_dsp_quorin_signed(draws.values[n], 16), -16384, 16384) * c;
    alignas(16) int16_t rung[SYNTH_DSP_BLOCK];
    int32_t n0 = noise[0], n1 = noise[1], n2 = noise[2];
    const int32_t keep = 32768 - c;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        n0 = (n0 * keep + driven[n]) >> 15;
        n1 = (n1 * keep + n0 * c) >> 15;
        n2 = (n2 * keep + n1 * c) >> 15;
        rung[n] = int16_t(n2);
    }
    noise[0] = n0;
    noise[1] = n1;
    noise[2] = n2;
    // x[i][n] = (sine x a) >> 16 at the amplitude ramp a = previous +
    // ((difference x 1365 x (n + 1)) >> 16), in 16-bit lanes: amplitudes lie
    // in 0..16986 and the ramp never passes its end (1365 x 48 < 65536), so a
    // is a 16-bit value and the product's top half is the partial; each
    // partial lies within half its strike. The ramp's product (under 2^31 at
    // n + 1 = 48) is a running sum of the step. The sum and the mix stay in
    // 32 bits.
    alignas(16) int16_t x[partials][SYNTH_DSP_BLOCK];
    int32_t sum[SYNTH_DSP_BLOCK] = {};
    for (int i = 0; i < partials; ++i)
    {
        const int32_t from = previous_amplitudes[i];
        if (from == 0 && amplitudes[i] == 0)
        {
            // Silent all block (every sample's amplitude is 0): its products
            // are 0 whatever the sine, and only its phase moves on.
            std::fill_n(x[i], SYNTH_DSP_BLOCK, int16_t(0));
            phases[i] += increments[i] * uint32_t(SYNTH_DSP_BLOCK);
            continue;
        }
        synth_dsp_quorin_sines16(x[i], phases[i] + increments[i], increments[i]);
        phases[i] += increments[i] * uint32_t(SYNTH_DSP_BLOCK);
        const int32_t step = (amplitudes[i] - from) * 1365;
        alignas(16) int16_t a[SYNTH_DSP_BLOCK];
        int32_t ramp = 0;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            ramp += step;
            a[n] = int16_t(from + (ramp >> 16));
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            x[i][n] = int16_t((int32_t(x[i][n]) * a[n]) >> 16);
            sum[n] += x[i][n];
        }
    }
    // The mix in 32 bits: the direct sum (under 17947) times a0 (at most
    // 16384), and the noise (within 16384) times partial 1 (within 1327) or 3
    // (within 2654), shifted, times a1 or r (within 12888), all stay below 2^31.
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t y3 = rung[n];
        const int32_t s = ((a0 * sum[n]) >> 14) + x[0][n] + ((((y3 * x[1][n]) >> 8) * a1) >> 14) +
                          ((((y3 * x[3][n]) >> 9) * r) >> 14);
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(s, -32767, 32767));
    }
    for (int i = 0; i < partials; ++i)
        previous_amplitudes[i] = amplitudes[i];
}
