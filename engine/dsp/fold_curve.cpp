#include "engine/dsp/fold_curve.h"

#include "engine/dsp/vec4.h"

void synth_dsp_fold_read_block(float* x, int count)
{
    const synth_dsp_v4i last = {SYNTH_DSP_FOLD_CURVE_CENTRE - 1, SYNTH_DSP_FOLD_CURVE_CENTRE - 1,
                                SYNTH_DSP_FOLD_CURVE_CENTRE - 1, SYNTH_DSP_FOLD_CURVE_CENTRE - 1};
    for (int n = 0; n < count; n += 4)
    {
        const synth_dsp_v4 p = synth_dsp_v4_clamp(synth_dsp_v4_load(x + n), -2048.0f, 2048.0f);
        synth_dsp_v4i i = synth_dsp_v4_trunc(p);
        const synth_dsp_v4i beyond = i > last;
        i = (beyond & last) | (~beyond & i);
        const synth_dsp_v4 f = p - synth_dsp_v4_float(i);
        float a[4], b[4];
        for (int l = 0; l < 4; ++l)
        {
            const int16_t* t = synth_dsp_fold_curve + SYNTH_DSP_FOLD_CURVE_CENTRE + i[l];
            a[l] = float(t[0]);
            b[l] = float(t[1]);
        }
        const synth_dsp_v4 va = synth_dsp_v4_load(a), vb = synth_dsp_v4_load(b);
        synth_dsp_v4_store(x + n, (va + (vb - va) * f) * (1.0f / 32767.0f));
    }
}
