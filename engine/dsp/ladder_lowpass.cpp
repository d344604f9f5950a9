#include "engine/dsp/ladder_lowpass.h"

namespace
{

constexpr float half_pi = 1.5707964f;

// The one-pole factor N of a cutoff; both branches, then a select, so a loop
// of it runs as vectors. Above c = 0.5, 1/(1 + 1/t) is taken as t/(t + 1),
// which holds at t = 0 as well.
inline float pole(float c)
{
    const float low = 1.0f / (1.0f + synth_dsp_tan_approx(c * half_pi));
    const float t = synth_dsp_tan_approx(half_pi - c * half_pi);
    const float high = t / (t + 1.0f);
    return c < 0.5f ? low : (c < 1.0f ? high : 0.0f);
}

inline void coefficients(synth_dsp_ladder_coefficients_t* q, int n, float c, float k)
{
    const float nn = pole(c);
    const float a = 1.0f - nn;
    const float a2 = a * a;
    const float b = 1.0f / (1.0f + k * a2 * a2);
    q->a[n] = a;
    q->input[n] = b * (1.0f + 0.5f * k);
    q->back[n] = b * k * nn;
}

} // namespace

void synth_dsp_ladder_coefficients(synth_dsp_ladder_coefficients_t* q, const float* cutoff, const float* feedback,
                                   bool steady)
{
    if (steady)
    {
        coefficients(q, 0, cutoff[0], feedback[0]);
        for (int n = 1; n < SYNTH_DSP_BLOCK; ++n)
        {
            q->a[n] = q->a[0];
            q->input[n] = q->input[0];
            q->back[n] = q->back[0];
        }
        return;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        coefficients(q, n, cutoff[n], feedback[n]);
}

void synth_dsp_ramp_back(float* ramp, float current, float previous)
{
    const float span = previous - current;
    for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
        ramp[i] = current + span * float(i + 1) * SYNTH_DSP_BLOCK_STEP;
}

void synth_dsp_ramp_scale(float* x, float& previous, float current)
{
    const float step = (current - previous) * SYNTH_DSP_BLOCK_STEP;
    float g = previous;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        g += step;
        x[n] *= g;
    }
    previous = current;
}
