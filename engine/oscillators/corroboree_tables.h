// Level curves of the corroboree noise voice: 16 points over the level 0..1
// (read at 15 x position with linear interpolation) and a 17th point that is
// read only with weight 0.
#pragma once

constexpr int SYNTH_DSP_CORROBOREE_CURVE_SIZE = 17;

// Noise amplitude: (k/15)^2.895478, k = 0..15.
extern const float synth_dsp_corroboree_noise_curve[SYNTH_DSP_CORROBOREE_CURVE_SIZE];

// Spread of the filters' tuning above the note: (k/15)^0.748301, k = 0..15.
extern const float synth_dsp_corroboree_spread_curve[SYNTH_DSP_CORROBOREE_CURVE_SIZE];

// A curve at position x (0..15) with linear interpolation; x is held within 0..15.
inline float synth_dsp_corroboree_curve_read(const float* curve, float x)
{
    x = x >= 0.0f ? (x <= 15.0f ? x : 15.0f) : 0.0f;
    const int i = static_cast<int>(x);
    return curve[i] + (curve[i + 1] - curve[i]) * (x - static_cast<float>(i));
}
