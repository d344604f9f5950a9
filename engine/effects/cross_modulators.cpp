/*
 * Runs the six cross kinds one block at a time. The driven kinds go through driven_block, which
 * owns the choice between the direct and the oversampled path and the final dry/wet mix. The XOR
 * and comparison modulators and the cross-folder add a layer, combined_block: it drives both buses
 * through the shared drive pair, ramps the combiner control toward the kind's target, and then
 * calls that kind's vector combine. The ring modulator and the cross-fader with drive call their
 * own cores instead. The plain cross-fader skips driving and mixing and blends the two buses with
 * gliding weights.
 */
#include "engine/effects/cross_modulators.h"

#include "engine/dsp/fold_curve.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"

#include <cmath>
#include <cstdint>

namespace
{

using v4 = synth_dsp_f4;
using v4i = synth_dsp_i4;

// One block of a driven kind: `render(this_in, other_in, a, b, count)` drives
// and combines `count` samples into `a` (b is scratch for the other input),
// at the rate the oversampling byte selects; the result lands in work block
// A at 48 kHz and is mixed into the processed bus with u(dry/wet).
template <class Render>
void driven_block(synth_dsp_cross_frame_t& frame, float& mix, const synth_dsp_fx_context_t* ctx, uint8_t dry_wet,
                  uint8_t oversampling, Render render)
{
    float* bus = synth_dsp_fx_bus(ctx);
    const float* other = synth_dsp_fx_other_bus(ctx);
    float* wet = ctx->work[0];
    const int factor = synth_dsp_oversampling_factor(oversampling);
    // At factor 1 the kind renders straight into work block A, with work block B as scratch, and
    // no resampler state is touched.
    if (factor == 1)
        render(bus, other, wet, ctx->work[1], SYNTH_DSP_BLOCK);
    else
    {
        // The kind renders its result into a in place, and b serves as scratch once upsampled.
        // Both arrays are sized for the largest factor, since the count is SYNTH_DSP_BLOCK times
        // the factor.
        alignas(16) float a[SYNTH_DSP_OVERSAMPLED_MAX], b[SYNTH_DSP_OVERSAMPLED_MAX];
        // Each input keeps its own upsampler record, so the interpolation history of each bus
        // carries on from block to block.
        synth_dsp_upsample(&frame.this_up, factor, bus, a);
        synth_dsp_upsample(&frame.other_up, factor, other, b);
        render(a, b, a, b, SYNTH_DSP_BLOCK * factor);
        // Brings the combined signal in a back down to SYNTH_DSP_BLOCK samples in wet, the same
        // place the direct path writes.
        synth_dsp_decimate(&frame.down, factor, a, wet);
    }
    // The stored mix state glides toward u(dry/wet) and writes the blended result into the bus.
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(dry_wet, ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// The XOR, comparison and fold kinds: bytes 2 dry/wet, 3 gain, 4 gain2,
// 5 control, 6 oversampling. `combine(x, y, c, out, count)` gets the driven
// signals and the control's per-sample ramp toward `target`.
template <class Combine>
void combined_block(synth_dsp_fx_cross_combiner& fx, const synth_dsp_fx_context_t* ctx, float target, Combine combine)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float gain = synth_dsp_param_unit(p[3], slots);
    const float gain2 = synth_dsp_param_unit(p[4], slots);
    driven_block(fx.frame, fx.mix, ctx, p[2], p[6],
                 [&](const float* this_in, const float* other_in, float* a, float* b, int count) {
                     synth_dsp_drive_pair(&fx.drive, this_in, other_in, a, b, gain, gain2, count);
                     alignas(16) float c[SYNTH_DSP_RAMP_MAX];
                     // The ramp spans count samples, so at 4x it covers four times as many steps.
                     // fx.control carries the glide into the next block.
                     synth_dsp_smooth_ramp(c, fx.control, target, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
                     combine(a, b, c, a, count);
                 });
}

} // namespace

void synth_dsp_fx_ringmod::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float gain = synth_dsp_param_unit(p[3], slots);
    const float gain2 = synth_dsp_param_unit(p[4], slots);
    const float boost = synth_dsp_param_unit(p[5], slots);
    // Any non-zero byte selects the analog model.
    const bool analog = p[6] != 0;
    driven_block(frame, mix, ctx, p[2], p[7],
                 [&](const float* this_in, const float* other_in, float* a, float* b, int count) {
                     // The core writes its output into a, the same buffer driven_block decimates
                     // or mixes.
                     synth_dsp_ringmod_core(&core, this_in, other_in, a, b, a, gain, gain2, boost, count, analog);
                 });
}

void synth_dsp_fx_xormod::process(const synth_dsp_fx_context_t* ctx)
{
    const float bits = synth_dsp_param_unit(ctx->params[5], ctx->mod_slots);
    // Sample targets of (4b - 3)b: at b = 0 it is 0 (the plain sum), at 0.5 it is -0.5, at 0.75 it
    // is 0, and at 1 it is 1. The combine computes linear + k(bitwise - linear), so a negative k
    // pushes the output away from the XOR.
    combined_block(*this, ctx, (4.0f * bits - 3.0f) * bits,
                   [](const float* x, const float* y, const float* k, float* out, int count) {
                       for (int n = 0; n < count; n += 4)
                       {
                           const v4 X = v4::load(x + n), Y = v4::load(y + n);
                           const v4 linear = 0.7f * (X + Y);
                           // The positive parts as 15-bit numbers (held within 0..32767).
                           const v4i a = (synth_dsp_clamp4(X, 0.0f, 1.0f) * 32767.0f).truncated();
                           const v4i c = (synth_dsp_clamp4(Y, 0.0f, 1.0f) * 32767.0f).truncated();
                           const v4 bitwise = v4::from_ints(a ^ c) / 32767.0f;
                           (linear + v4::load(k + n) * (bitwise - linear)).store(out + n);
                       }
                   });
}

void synth_dsp_fx_cmpmod::process(const synth_dsp_fx_context_t* ctx)
{
    combined_block(*this, ctx, synth_dsp_param_unit(ctx->params[5], ctx->mod_slots),
                   [](const float* x, const float* y, const float* e, float* out, int count) {
                       for (int n = 0; n < count; n += 4)
                       {
                           const v4 X = v4::load(x + n), Y = v4::load(y + n);
                           const v4 ax = X.abs(), ay = Y.abs();
                           // On equal magnitudes the mask is false, so c1 and c2 take the X side.
                           const v4i y_larger = ay > ax;
                           const v4 c0 = select(Y < X, Y, X);         // the minimum
                           const v4 c1 = select(y_larger, ay, ax);    // the larger magnitude
                           const v4 c2 = select(y_larger, ay, -ax);   // ... signed by its input
                           const v4 c3 = select(ax > 0.05f, ax, ay);
                           // The factor 2.995 keeps position below 3 at e = 1 (i = 2, f = 0.995),
                           // so the blend never reaches a fourth segment. Example: e = 0.5 gives
                           // 1.4975, so i = 1 and the result is 49.75% of the way from c1 to c2.
                           const v4 position = 2.995f * synth_dsp_clamp4(v4::load(e + n), 0.0f, 1.0f);
                           const v4i i = position.truncated(); // 0..2
                           const v4 f = position - v4::from_ints(i);
                           // Each segment blends a neighbouring pair: i = 0 goes c0 to c1, i = 1
                           // goes c1 to c2, and i = 2 goes c2 to c3.
                           const v4i first = i == v4i::splat(0), second = i == v4i::splat(1);
                           const v4 low = select(first, c0, select(second, c1, c2));
                           const v4 high = select(first, c1, select(second, c2, c3));
                           (low + (high - low) * f).store(out + n);
                       }
                   });
}

void synth_dsp_fx_crossfolder::process(const synth_dsp_fx_context_t* ctx)
{
    const float fold = synth_dsp_param_unit(ctx->params[5], ctx->mod_slots);
    combined_block(*this, ctx, fold * fold,
                   [](const float* x, const float* y, const float* q, float* out, int count) {
                       for (int n = 0; n < count; n += 4)
                       {
                           const v4 X = v4::load(x + n), Y = v4::load(y + n);
                           // The scale runs from 17.847494 at q = 0 to about 910.2222 at q = 1.
                           // With X = Y = 1 the bracket is 2.25, giving about 2048.
                           const v4 scale = 892.3747f * v4::load(q + n) + 17.847494f;
                           (scale * (0.25f * X * Y + X + Y)).store(out + n);
                       }
                       // The whole block is scaled first, then read through the fold curve in
                       // place.
                       synth_dsp_fold_read_block(out, count);
                   });
}

void synth_dsp_fx_crossfader_drive::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float gain = synth_dsp_param_unit(p[2], slots);
    const float gain2 = synth_dsp_param_unit(p[3], slots);
    const float balance = synth_dsp_param_unit(p[5], slots);
    // The byte order differs from the other driven kinds: gains come at bytes 2 and 3, dry/wet at
    // 4 and the balance at 5.
    driven_block(frame, mix, ctx, p[4], p[6],
                 [&](const float* this_in, const float* other_in, float* a, float* b, int count) {
                     synth_dsp_crossfade_drive_core(&core, this_in, other_in, a, b, a, gain, gain2, balance, count);
                 });
}

void synth_dsp_fx_crossfader::process(const synth_dsp_fx_context_t* ctx)
{
    float* bus = synth_dsp_fx_bus(ctx);
    const float* other = synth_dsp_fx_other_bus(ctx);
    const synth_dsp_crossfade_weights_t w =
        synth_dsp_crossfade_weights(synth_dsp_param_unit(ctx->params[2], ctx->mod_slots));
    // When both stored weights already equal the law's targets, the block uses constant weights
    // and no ramp is built.
    if (weight_other == w.other && weight_this == w.this_side)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            bus[n] = w.this_side * bus[n] + w.other * other[n];
        return;
    }
    alignas(16) float wo[SYNTH_DSP_BLOCK], wt[SYNTH_DSP_BLOCK];
    // Each weight ramps from its stored value toward its new target, sample by sample.
    synth_dsp_smooth_ramp(wo, weight_other, w.other, SYNTH_DSP_BLOCK, SYNTH_DSP_GAIN_POWERS.p);
    synth_dsp_smooth_ramp(wt, weight_this, w.this_side, SYNTH_DSP_BLOCK, SYNTH_DSP_GAIN_POWERS.p);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bus[n] = wt[n] * bus[n] + wo[n] * other[n];
}
