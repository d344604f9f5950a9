// Function-style names of the 4-lane type (engine/dsp/simd4.h), kept for the
// kernels still written with them (the cross-folder, the free reed). New code
// uses synth_dsp_f4 directly.
#pragma once

#include "engine/dsp/simd4.h"

using synth_dsp_v4 = synth_dsp_f4;

inline synth_dsp_v4 synth_dsp_v4_load(const float* p)
{
    return synth_dsp_v4::load(p);
}

inline void synth_dsp_v4_store(float* p, synth_dsp_v4 v)
{
    v.store(p);
}

// Held within lo..hi lane by lane; NaN becomes lo.
inline synth_dsp_v4 synth_dsp_v4_clamp(synth_dsp_v4 x, float lo, float hi)
{
    return synth_dsp_clamp4(x, lo, hi);
}
