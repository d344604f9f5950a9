// The fold curve: a folding transfer curve of 4,097 signed 16-bit entries at
// positions -2048..+2048 from its centre (entry 2048), scaled by 1/32767. It
// swings through ten turning points between two monotonic outer flanks that
// saturate at -28435 and +28431; it passes through 0 at its centre, so
// silence folds to silence. The cross-folder and the oscillators that fold
// two driven voices together read it.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <cstdint>

constexpr int SYNTH_DSP_FOLD_CURVE_SIZE = 4097;
constexpr int SYNTH_DSP_FOLD_CURVE_CENTRE = 2048;

extern const int16_t synth_dsp_fold_curve[SYNTH_DSP_FOLD_CURVE_SIZE];

// The curve at `position` entries from the centre: with i = trunc(position)
// and f = position - i (negative for a negative position), entry i plus
// (entry i + 1 - entry i) x f, divided by 32767. Positions beyond +-2048 (and
// NaN, read as -2048) are held at the curve's ends, so both entries read lie
// in the table: the ends are its saturation levels.
inline float synth_dsp_fold_read(float position)
{
    const float p = synth_dsp_clamp(position, -2048.0f, 2048.0f);
    int i = int(p);
    if (i > SYNTH_DSP_FOLD_CURVE_CENTRE - 1)
        i = SYNTH_DSP_FOLD_CURVE_CENTRE - 1;
    const float f = p - float(i);
    const int16_t* t = synth_dsp_fold_curve + SYNTH_DSP_FOLD_CURVE_CENTRE + i;
    const float a = float(t[0]);
    return (a + (float(t[1]) - a) * f) * (1.0f / 32767.0f);
}

// The same read in place over `count` positions (a multiple of 4), four at a
// time where only the table reads go one by one; the very bits of
// synth_dsp_fold_read.
void synth_dsp_fold_read_block(float* x, int count);
