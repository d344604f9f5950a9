/*
 * Fills a block's ladder coefficients, sample by sample or once for a steady block, and builds the
 * ramps that move a cutoff or a gain across a block between block values.
 */
#include "engine/dsp/ladder_lowpass.h"

namespace
{

inline void coefficients(synth_dsp_ladder_coefficients_t* q, int n, float c, float k)
{
    synth_dsp_ladder_coefficients_of(c, k, q->a[n], q->input[n], q->back[n]);
}

} // namespace

void synth_dsp_ladder_coefficients(synth_dsp_ladder_coefficients_t* q, const float* cutoff, const float* feedback,
                                   bool steady)
{
    if (steady)
    {
        // Computed once from sample 0 and copied, so all 48 samples match it.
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
        ramp[i] = synth_dsp_ramp_back_at(current, span, i + 1);
}

void synth_dsp_ramp_scale(float* x, float& previous, float current)
{
    const float step = (current - previous) * SYNTH_DSP_BLOCK_STEP;
    float g = previous;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // Stepped before the multiply, so sample 1 already moves one step and the last sample
        // lands on current within rounding.
        g += step;
        x[n] *= g;
    }
    previous = current;
}
