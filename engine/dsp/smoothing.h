// Per-sample smoothing of gains over one block.
//
// A gain g moving towards a target by g <- (g - target) c + target each sample
// is computed in closed form, target + (g0 - target) c^(n + 1) for sample n,
// so a block has no chain from sample to sample. Two coefficients are in use:
// levels (oscillator and input levels, the fade) and gains (sends, output
// levels, dry/wet, volume).
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <bit>
#include <cmath>
#include <cstring>

constexpr float SYNTH_DSP_LEVEL_SMOOTHING = 0.9942582f; // oscillator and input levels, the fade
constexpr float SYNTH_DSP_GAIN_SMOOTHING = 0.99856144f; // sends, output levels, dry/wet, volume, lamps

// A smoothed gain takes its target once it is within 1e-4 of it (relative,
// -0.0009 dB; absolute 1e-9 near 0), so a settled gain runs the constant-gain
// loops (in single precision the plain recursion stalls a few 1e-5 short of
// its target), and a decay towards 0 never lingers among denormals in the ARM
// builds, which do not flush them.
constexpr float SYNTH_DSP_SETTLE_RELATIVE = 1e-4f;
constexpr float SYNTH_DSP_SETTLE_ABSOLUTE = 1e-9f;

inline void synth_dsp_settle(float& g, float target)
{
    if (std::fabs(g - target) <= SYNTH_DSP_SETTLE_RELATIVE * std::fabs(target) + SYNTH_DSP_SETTLE_ABSOLUTE)
        g = target;
}

// c^1 .. c^Count of a smoothing coefficient. Sample n of a block smoothed with
// g <- (g - target) c + target is target + (g0 - target) c^(n + 1): the same
// per-sample recursion in closed form, with no chain from sample to sample.
template <int Count>
struct synth_dsp_power_table_t
{
    float p[Count];
};

template <int Count>
constexpr synth_dsp_power_table_t<Count> synth_dsp_power_table(double c)
{
    synth_dsp_power_table_t<Count> r{};
    double x = 1.0;
    for (int n = 0; n < Count; ++n)
    {
        x *= c;
        r.p[n] = float(x);
    }
    return r;
}

// For a block of 48 samples.
using synth_dsp_powers_t = synth_dsp_power_table_t<SYNTH_DSP_BLOCK>;

constexpr synth_dsp_powers_t synth_dsp_powers_of(double c)
{
    return synth_dsp_power_table<SYNTH_DSP_BLOCK>(c);
}

constexpr synth_dsp_powers_t SYNTH_DSP_LEVEL_POWERS = synth_dsp_powers_of(double(SYNTH_DSP_LEVEL_SMOOTHING));
constexpr synth_dsp_powers_t SYNTH_DSP_GAIN_POWERS = synth_dsp_powers_of(double(SYNTH_DSP_GAIN_SMOOTHING));

// The powers of one of the two coefficients above; these helpers take no other.
inline const float* synth_dsp_powers(float c)
{
    return c == SYNTH_DSP_LEVEL_SMOOTHING ? SYNTH_DSP_LEVEL_POWERS.p : SYNTH_DSP_GAIN_POWERS.p;
}

// For states that step once per sample of an oversampled block (96 or 192
// samples, see engine/dsp/oversampling.h).
constexpr int SYNTH_DSP_RAMP_MAX = 4 * SYNTH_DSP_BLOCK;
using synth_dsp_long_powers_t = synth_dsp_power_table_t<SYNTH_DSP_RAMP_MAX>;

constexpr synth_dsp_long_powers_t synth_dsp_long_powers_of(double c)
{
    return synth_dsp_power_table<SYNTH_DSP_RAMP_MAX>(c);
}

constexpr synth_dsp_long_powers_t SYNTH_DSP_GAIN_POWERS_LONG = synth_dsp_long_powers_of(double(SYNTH_DSP_GAIN_SMOOTHING));

// Fills ramp[0..count-1] (count up to 192) for a state g stepping once per
// sample towards target with the coefficient whose powers are given; g
// becomes the last value, settled onto the target when close enough.
inline void synth_dsp_smooth_ramp(float* ramp, float& g, float target, int count, const float* powers)
{
    const float d = g - target;
    for (int n = 0; n < count; ++n)
        ramp[n] = target + d * powers[n];
    g = target + d * powers[count - 1];
    synth_dsp_settle(g, target);
}

// Moves g where synth_dsp_smooth_ramp leaves it after `count` samples,
// without writing the ramp (for a stage whose output nobody hears).
inline void synth_dsp_smooth_skip(float& g, float target, int count, const float* powers)
{
    const float d = g - target;
    g = target + d * powers[count - 1];
    synth_dsp_settle(g, target);
}

// Moves g where the block loops below (synth_dsp_smooth_copy, _add, _scale,
// _scale_stereo, _mix) leave it, for a block on which they would change
// nothing: silence that stays silent.
inline void synth_dsp_gain_skip(float& g, float target, float c)
{
    if (g != target)
        synth_dsp_smooth_skip(g, target, SYNTH_DSP_BLOCK, synth_dsp_powers(c));
}

// Whether `step` leaves x where it is, to the bit: a per-sample state on such
// a fixed point has that value at every sample of the block.
template <class Step>
inline bool synth_dsp_step_fixed(float x, Step step)
{
    return std::bit_cast<uint32_t>(step(x)) == std::bit_cast<uint32_t>(x);
}

// A per-sample state moved over one block by `step`. A step that leaves it
// where it is leaves it there for the whole block, which is then skipped.
template <class Step>
inline float synth_dsp_step_block(float x, Step step)
{
    if (step(x) == x)
        return x;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x = step(x);
    return x;
}

// Fills gains[0..47] for a state moving from g towards target, with p the
// powers of its coefficient (synth_dsp_powers_of); g becomes the last one.
// False (gains untouched) when the state already sits on its target.
inline bool synth_dsp_gain_ramp(float* gains, float& g, float target, const float* p)
{
    if (g == target)
        return false;
    synth_dsp_smooth_ramp(gains, g, target, SYNTH_DSP_BLOCK, p);
    return true;
}

// The same for one of the two coefficients above.
inline bool synth_dsp_gain_ramp(float* gains, float& g, float target, float c)
{
    return synth_dsp_gain_ramp(gains, g, target, synth_dsp_powers(c));
}

// dst = x * g, g smoothed per sample towards target (p: the powers of its
// coefficient, or c: one of the two coefficients above).
inline void synth_dsp_smooth_copy(float* dst, const float* x, float& g, float target, const float* p)
{
    alignas(16) float gains[SYNTH_DSP_BLOCK];
    if (synth_dsp_gain_ramp(gains, g, target, p))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            dst[n] = x[n] * gains[n];
    }
    else if (target == 0.0f)
    {
        synth_dsp_clear_block(dst);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            dst[n] = x[n] * target;
    }
}

inline void synth_dsp_smooth_copy(float* dst, const float* x, float& g, float target, float c)
{
    synth_dsp_smooth_copy(dst, x, g, target, synth_dsp_powers(c));
}

// dst += x * g, g smoothed per sample towards target.
inline void synth_dsp_smooth_add(float* dst, const float* x, float& g, float target, float c)
{
    alignas(16) float gains[SYNTH_DSP_BLOCK];
    if (synth_dsp_gain_ramp(gains, g, target, c))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            dst[n] += x[n] * gains[n];
    }
    else if (target != 0.0f)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            dst[n] += x[n] * target;
    }
}

// x *= g, g smoothed per sample towards target.
inline void synth_dsp_smooth_scale(float* x, float& g, float target, float c)
{
    alignas(16) float gains[SYNTH_DSP_BLOCK];
    if (synth_dsp_gain_ramp(gains, g, target, c))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            x[n] *= gains[n];
    }
    else if (target != 1.0f)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            x[n] *= target;
    }
}

// Both channels *= one smoothed gain.
inline void synth_dsp_smooth_scale_stereo(float* left, float* right, float& g, float target, float c)
{
    alignas(16) float gains[SYNTH_DSP_BLOCK];
    if (synth_dsp_gain_ramp(gains, g, target, c))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            left[n] *= gains[n];
            right[n] *= gains[n];
        }
    }
    else if (target != 1.0f)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            left[n] *= target;
            right[n] *= target;
        }
    }
}

// x += (wet - x) * g, g smoothed per sample towards target.
inline void synth_dsp_smooth_mix(float* x, const float* wet, float& g, float target, float c)
{
    alignas(16) float gains[SYNTH_DSP_BLOCK];
    if (synth_dsp_gain_ramp(gains, g, target, c))
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            x[n] += (wet[n] - x[n]) * gains[n];
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            x[n] += (wet[n] - x[n]) * target;
    }
}

// One step of a state smoothed once per block: (state - target) c + target,
// landing on the target once within a millionth of it (a float one-pole
// would stall just short of it, or run down among subnormals toward 0).
inline float synth_dsp_smooth_step(float state, float target, float c)
{
    const float s = (state - target) * c + target;
    return std::fabs(s - target) < 1e-6f ? target : s;
}

// Per-block coefficients in common use: 0.99856144 to the 48th and 96th power.
constexpr float SYNTH_DSP_BLOCK_SMOOTHING_48 = 0.9332334f;
constexpr float SYNTH_DSP_BLOCK_SMOOTHING_96 = 0.8709245f;
