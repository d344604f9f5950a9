// Two driven voices folded together: the fold curve (fold_curve.h) at
// 17.8474941 (u + e + u e/4) entries from its centre, sample by sample.
// The bagpipe and the overdrive guitar join their two sources this way.
#pragma once

#include "engine/dsp/fold_curve.h"

// out[n] = fold(17.8474941 (u[n] + e[n] + 0.25 u[n] e[n])) over one block;
// `out` may be `u` or `e`.
inline void synth_dsp_fold_pair(const float* u, const float* e, float* out)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = 17.8474941f * (u[n] + e[n] + 0.25f * u[n] * e[n]);
    synth_dsp_fold_read_block(out, SYNTH_DSP_BLOCK);
}
