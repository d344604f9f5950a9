#include "engine/dsp/cross_drive.h"

#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

// Diode-like branch of the analog ring modulator: 0 within +-0.667, then a
// square law, with the sign of v (negative at 0, where it is 0 anyway).
inline float diode(float v)
{
    const float a = std::fabs(v) - 0.667f;
    const float b = 2.0f * (a > 0.0f ? a : 0.0f);
    const float f = 0.04324766f * b * b;
    return v > 0.0f ? f : -f;
}

// The same, V::width samples at a time, to the bit.
template <class V>
inline V diode4(V v)
{
    const V b = 2.0f * max(v.abs() - 0.667f, V::zero()); // max(NaN, 0) is 0, as the scalar's comparison
    const V f = 0.04324766f * b * b;
    return select(V::zero() < v, f, -f);
}

// The analog law over `count` samples (a multiple of 4), V::width at a time.
template <class V>
void analog_ring(const float* c, const float* x, const float* y, float* out, int count)
{
    for (int n = 0; n < count; n += V::width)
    {
        const V X = V::load(x + n), Y = V::load(y + n);
        const V z = (24.0f * V::load(c + n) + 4.0f) * (diode4(Y + 2.0f * X) + diode4(Y - 2.0f * X));
        synth_dsp_soft_clip4(z).store(out + n);
    }
}

// Whether `count` samples (a multiple of 4) are all +0, bit for bit.
inline bool positive_zeros(const float* x, int count)
{
    uint32_t bits = 0;
    for (int n = 0; n < count; ++n)
        bits |= std::bit_cast<uint32_t>(x[n]);
    return bits == 0;
}

// One input through its gain stage. Every gain a stage holds or takes lies
// between its curves' entries, finite and not negative (the post-gain above
// 0), so a block of +0 leaves the stage as post S(pre x +0) = +0: the gains
// only move, as the stage would move them, with the rest shortcuts on.
inline void drive_one(synth_dsp_gain_stage_t* stage, synth_dsp_gain_targets_t targets, const float* in, float* out,
                      int count)
{
    if (synth_dsp_rest_shortcuts && positive_zeros(in, count))
    {
        synth_dsp_gain_stage_skip(stage, targets, count);
        for (int n = 0; n < count; ++n)
            out[n] = 0.0f;
        return;
    }
    synth_dsp_gain_stage(stage, targets, in, out, count);
}

} // namespace

void synth_dsp_drive_pair(synth_dsp_drive_pair_t* drive, const float* this_in, const float* other_in,
                          float* driven_this, float* driven_other, float gain, float gain2, int count)
{
    drive_one(&drive->this_stage, synth_dsp_gain_targets(gain), this_in, driven_this, count);
    drive_one(&drive->other_stage, synth_dsp_gain_targets(gain2), other_in, driven_other, count);
}

synth_dsp_crossfade_weights_t synth_dsp_crossfade_weights(float x)
{
    constexpr int last = SYNTH_DSP_CROSSFADE_TABLE_SIZE - 1;
    if (x >= 1.0f)
        return {synth_dsp_crossfade_other[last], synth_dsp_crossfade_this[last]};
    if (!(x >= 0.0f))
        return {synth_dsp_crossfade_other[0], synth_dsp_crossfade_this[0]};
    const float p = 255.0f * x;
    const int i = int(p); // 0..254
    const float f = p - float(i);
    const float* o = synth_dsp_crossfade_other;
    const float* t = synth_dsp_crossfade_this;
    return {o[i] + (o[i + 1] - o[i]) * f, t[i] + (t[i + 1] - t[i]) * f};
}

void synth_dsp_ringmod_core(synth_dsp_ringmod_state_t* state, const float* this_in, const float* other_in,
                            float* driven_this, float* driven_other, float* out, float gain, float gain2, float boost,
                            int count, bool analog)
{
    synth_dsp_drive_pair(&state->drive, this_in, other_in, driven_this, driven_other, gain, gain2, count);
    const float* x = driven_this;
    const float* y = driven_other;
    const auto analog_sample = [](float c, float x, float y) {
        return synth_dsp_soft_clip((24.0f * c + 4.0f) * (diode(y + 2.0f * x) + diode(y - 2.0f * x)));
    };
    const auto digital_sample = [](float c, float x, float y) {
        const float z = (8.0f * c + 1.0f) * (4.0f * x * y);
        return z / (std::fabs(z) + 1.0f);
    };
    const float target = analog ? (2.0f * boost - 1.0f) * boost : (3.0f * boost - 2.0f) * boost;
    // A control on its target ramps to one value (target + (+-0) p) on every
    // sample; with both driven inputs +0 as well, every sample is the first.
    const bool steady = state->control == target;
    alignas(16) float c[SYNTH_DSP_RAMP_MAX];
    synth_dsp_smooth_ramp(c, state->control, target, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    if (synth_dsp_rest_shortcuts && steady && positive_zeros(x, count) && positive_zeros(y, count))
    {
        const float v = analog ? analog_sample(c[0], 0.0f, 0.0f) : digital_sample(c[0], 0.0f, 0.0f);
        for (int n = 0; n < count; ++n)
            out[n] = v;
        return;
    }
    if (analog)
    {
        const int whole = count & ~3;
        analog_ring<synth_dsp_f4>(c, x, y, out, whole);
        for (int n = whole; n < count; ++n)
            out[n] = analog_sample(c[n], x[n], y[n]);
    }
    else
        for (int n = 0; n < count; ++n)
            out[n] = digital_sample(c[n], x[n], y[n]);
}

void synth_dsp_crossfade_drive_core(synth_dsp_crossfade_drive_state_t* state, const float* this_in,
                                    const float* other_in, float* driven_this, float* driven_other, float* out,
                                    float gain, float gain2, float mix, int count)
{
    synth_dsp_drive_pair(&state->drive, this_in, other_in, driven_this, driven_other, gain, gain2, count);
    const synth_dsp_crossfade_weights_t w = synth_dsp_crossfade_weights(mix);
    alignas(16) float wo[SYNTH_DSP_RAMP_MAX], wt[SYNTH_DSP_RAMP_MAX];
    synth_dsp_smooth_ramp(wo, state->weight_other, w.other, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    synth_dsp_smooth_ramp(wt, state->weight_this, w.this_side, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    const float* x = driven_this;
    const float* y = driven_other;
    for (int n = 0; n < count; ++n)
        out[n] = wt[n] * x[n] + wo[n] * y[n];
}
