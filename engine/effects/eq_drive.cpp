/*
 * Runs three in-place bus effects once per block. The simple EQ smooths its five level bytes per
 * block and derives a band_t of coefficients in begin_block, which also writes the send-scaled bus
 * into work[0]. It then filters that block sample by sample, and end_block flushes the states and
 * mixes work[0] back into the bus. lanes does the same for several EQ voices at once, one voice
 * per lane. The overdrive upsamples, shapes each sample with a gain ramp computed in closed form,
 * then decimates and mixes. The VCA scales the bus by a smoothed level.
 */
#include "engine/effects/eq_drive.h"

#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/smoothing.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

// Per-block one-pole pull toward the target: new = target + (old - target) x 0.8709245, so a level
// moving from 0 to 1 reaches about 0.129 after one block.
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
    // The negated comparison also sends NaN to 0.
    if (!(std::fabs(m) >= 1.1754944e-38f))
        return 0.0f;
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(m) >> 1));
    // One Newton step on y for 1/sqrt(m); then 2 m y = 2 sqrt(m).
    y = y * (1.5f - 0.5f * m * y * y);
    return 2.0f * m * y;
}

// Whether the EQ's four states are +0, bit for bit.
inline bool resting(float bp, float blp, float hf, float lp)
{
    // -0 sets the sign bit, so only four +0 states pass.
    return (std::bit_cast<uint32_t>(bp) | std::bit_cast<uint32_t>(blp) | std::bit_cast<uint32_t>(hf) |
            std::bit_cast<uint32_t>(lp)) == 0;
}

} // namespace

synth_dsp_fx_simple_eq::band_t synth_dsp_fx_simple_eq::begin_block(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    for (int i = 0; i < 5; ++i)
    {
        // Index i reads bytes 4 to 8, in the order low-pass corner, high-pass corner, peak
        // frequency, Peak Q, Peak gain.
        const float level = synth_dsp_param_unit(p[4 + i], slots);
        levels[i] = synth_dsp_flush(level + (levels[i] - level) * block_smoothing);
    }
    const float L = levels[0], H = levels[1], P = levels[2], A = levels[3], G = levels[4];

    synth_dsp_smooth_copy(ctx->work[0], synth_dsp_fx_bus(ctx), send, synth_dsp_param_unit(p[2], slots),
                          SYNTH_DSP_GAIN_SMOOTHING);

    band_t b;
    // H = 0 gives 0.0016667 cycles/sample, H = 1 gives 0.0266667, and H = 0.5 gives 0.0079167,
    // about 0.0497 after the 2 pi scale. The result is used directly as the one-pole step.
    b.high = two_pi * corner(0.0016666667f + 0.025f * H * H);
    b.low = two_pi * corner(0.0041666667f + 0.13333334f * L * L);
    // The peak's integrator step runs from 0.0104720 at P = 0 to 0.8220501 at P = 1.
    b.k = 0.8115781f * P * P + 0.010471976f;
    // The damping falls from 1.1 at G = 0 to about 0.027 at G = 1, and q = 2 sqrt(m) falls from
    // about 2.10 to about 0.33.
    b.m = (1.1f - 0.99f * G) * (1.0f + 23.76f * G) / (0.99f * G * (63.68f + 37.125f * G) + 1.0f);
    b.q = twice_root(b.m);
    b.peak = A;
    return b;
}

void synth_dsp_fx_simple_eq::end_block(const synth_dsp_fx_context_t* ctx, float bp, float blp, float hf, float lp)
{
    band_pass = synth_dsp_flush(bp);
    band_low = synth_dsp_flush(blp);
    high_pass = synth_dsp_flush(hf);
    low_pass = synth_dsp_flush(lp);
    // Byte 3 is dry/wet; the states must be stored before the mix, because process returns right
    // after this call.
    synth_dsp_smooth_mix(synth_dsp_fx_bus(ctx), ctx->work[0], mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

void synth_dsp_fx_simple_eq::process(const synth_dsp_fx_context_t* ctx)
{
    const band_t c = begin_block(ctx);
    float* wet = ctx->work[0];
    float bp = band_pass, blp = band_low, hf = high_pass, lp = low_pass;
    const auto step = [&c](float x, float& bp, float& blp, float& hf, float& lp) {
        // blp advances on the previous bp before bhp reads it; lanes repeats this exact order, so
        // both forms give the same samples.
        blp += c.k * bp;
        const float bhp = c.q * x - (c.m * bp + blp);
        bp += c.k * bhp;
        const float y = x + c.peak * bp;
        hf += (y - hf) * c.high;
        // lp low-passes y - hf, the part of y above the high-pass corner, and that is the output.
        lp += (y - hf - lp) * c.low;
        return lp;
    };
    if (synth_dsp_rest_shortcuts && resting(bp, blp, hf, lp) && synth_dsp_block_is_positive_zero(wet))
    {
        // At rest: a block of +0 into states of +0. Where one sample leaves
        // the states at +0 again, every sample of the block is that one: the
        // same output, the states unchanged.
        float bp1 = bp, blp1 = blp, hf1 = hf, lp1 = lp;
        // The trial step runs on copies, so the real states stay untouched if it leaves anything
        // non-zero.
        const float w = step(wet[0], bp1, blp1, hf1, lp1);
        if (resting(bp1, blp1, hf1, lp1))
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                wet[n] = w;
            // The states passed are the untouched +0 ones.
            end_block(ctx, bp, blp, hf, lp);
            return;
        }
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        wet[n] = step(wet[n], bp, blp, hf, lp);
    end_block(ctx, bp, blp, hf, lp);
}

// Each voice's sample chain waits on its previous sample: the lanes run the
// voices' chains side by side, in the same operations in the same order.
template <class V>
void synth_dsp_fx_simple_eq::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    // Lanes from count up stay all zero, so they filter silence and are never written back.
    alignas(32) float k[W] = {}, m[W] = {}, q[W] = {}, peak[W] = {}, high[W] = {}, low[W] = {};
    alignas(32) float bp[W] = {}, blp[W] = {}, hf[W] = {}, lp[W] = {};
    alignas(32) float signal[SYNTH_DSP_BLOCK][W] = {};
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_fx_simple_eq* e = static_cast<synth_dsp_fx_simple_eq*>(fx[l]);
        const band_t c = e->begin_block(ctx[l]);
        k[l] = c.k, m[l] = c.m, q[l] = c.q, peak[l] = c.peak, high[l] = c.high, low[l] = c.low;
        bp[l] = e->band_pass, blp[l] = e->band_low, hf[l] = e->high_pass, lp[l] = e->low_pass;
        const float* wet = ctx[l]->work[0];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            signal[n][l] = wet[n];
    }
    const V K = V::load(k), M = V::load(m), Q = V::load(q), PEAK = V::load(peak), HIGH = V::load(high),
            LOW = V::load(low);
    V BP = V::load(bp), BLP = V::load(blp), HF = V::load(hf), LP = V::load(lp);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V x = V::load(signal[n]);
        BLP = BLP + K * BP;
        const V bhp = Q * x - (M * BP + BLP);
        BP = BP + K * bhp;
        const V y = x + PEAK * BP;
        HF = HF + (y - HF) * HIGH;
        LP = LP + (y - HF - LP) * LOW;
        LP.store(signal[n]);
    }
    BP.store(bp), BLP.store(blp), HF.store(hf), LP.store(lp);
    // Each voice gets its filtered block and its flushed states, and is mixed through its own
    // end_block.
    for (int l = 0; l < count; ++l)
    {
        float* wet = ctx[l]->work[0];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            wet[n] = signal[n][l];
        static_cast<synth_dsp_fx_simple_eq*>(fx[l])->end_block(ctx[l], bp[l], blp[l], hf[l], lp[l]);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_simple_eq, synth_dsp_fx, synth_dsp_fx_context_t)

void synth_dsp_fx_drive::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float level = synth_dsp_param_unit(p[3], slots);
    drive = synth_dsp_flush(level + (drive - level) * drive_smoothing);
    const float s = 20.0f * drive;
    // The gain settles at step / 0.001 = 2^(-1.660964 drive); drive 0.5 gives about 0.562.
    const float step = 0.001f * synth_dsp_fast_exp2(-1.660964f * drive);

    const int factor = synth_dsp_oversampling_factor(p[4]);
    const int count = SYNTH_DSP_BLOCK * factor;
    float* bus = synth_dsp_fx_bus(ctx);
    // Sized for the largest oversampling factor; only count samples are used.
    alignas(16) float x[SYNTH_DSP_OVERSAMPLED_MAX];
    synth_dsp_upsample(&up, factor, bus, x);

    // g <- 0.999 g + step once per processed sample, in closed form: it
    // settles at step/(1 - 0.999).
    const float settled = step / (1.0f - drive_gain_pole);
    const float start = gain - settled;
    for (int n = 0; n < count; ++n)
    {
        // start is the offset from settled at the block's start; it decays by the pole's powers.
        const float g = settled + start * drive_gain_powers.p[n];
        const float v = x[n];
        const float a = std::fabs(v);
        // The denominator is a^2 - a + 1 + a s, never below 0.75 when s >= 0. At drive 0.5 (s =
        // 10) and v = 0.1, this gives 1.01 / 1.91, about 0.529 g.
        x[n] = g * v * (a + s) / (v * v + 1.0f + a * (s - 1.0f));
    }
    // The gain after the block's last processed sample carries into the next block.
    gain = settled + start * drive_gain_powers.p[count - 1];
    synth_dsp_settle(gain, settled);

    float* wet = ctx->work[0];
    synth_dsp_decimate(&down, factor, x, wet);
    // Byte 2 is the overdrive's dry/wet; work[0] holds the decimated wet block.
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

void synth_dsp_fx_vca::process(const synth_dsp_fx_context_t* ctx)
{
    // Byte 2 is the target level; gain carries the smoothed value between blocks.
    synth_dsp_smooth_scale(synth_dsp_fx_bus(ctx), gain, synth_dsp_param_unit(ctx->params[2], ctx->mod_slots),
                           SYNTH_DSP_GAIN_SMOOTHING);
}
