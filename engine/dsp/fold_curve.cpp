/*
 * Interpolates the fold curve in place, four positions per step: the clamp, truncation and
 * interpolation run in lanes, and only the table fetches go lane by lane.
 */
#include "engine/dsp/fold_curve.h"

#include "engine/dsp/lanes.h"

void synth_dsp_fold_read_block(float* x, int count)
{
    const synth_dsp_i4 last = synth_dsp_i4::splat(SYNTH_DSP_FOLD_CURVE_CENTRE - 1);
    for (int n = 0; n < count; n += 4)
    {
        const synth_dsp_f4 p = synth_dsp_clamp4(synth_dsp_f4::load(x + n), -2048.0f, 2048.0f);
        synth_dsp_i4 i = p.truncated();
        // A position of 2048 truncates to 2048; holding it at 2047 with f = 1 keeps t[1] inside
        // the table.
        i = select(i > last, last, i);
        const synth_dsp_f4 f = p - synth_dsp_f4::from_ints(i);
        int32_t index[4];
        i.store(index);
        float a[4], b[4];
        for (int l = 0; l < 4; ++l)
        {
            const int16_t* t = synth_dsp_fold_curve + SYNTH_DSP_FOLD_CURVE_CENTRE + index[l];
            a[l] = float(t[0]);
            b[l] = float(t[1]);
        }
        const synth_dsp_f4 va = synth_dsp_f4::load(a), vb = synth_dsp_f4::load(b);
        ((va + (vb - va) * f) * (1.0f / 32767.0f)).store(x + n);
    }
}
