#include "engine/dsp/resonator_voices.h"

#include <cmath>

void synth_dsp_resonator_limit(float* peak, float* block)
{
    float follower = *peak;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = block[n];
        const float magnitude = std::fabs(x);
        follower += (magnitude - follower) * (magnitude > follower ? 0.05f : 0.00002f);
        const float gain = follower > 1.0f ? 0.8f / follower : 0.8f;
        block[n] = synth_dsp_soft_clip(gain * x);
    }
    *peak = synth_dsp_flush(follower);
}
