// A one-pole DC blocker, y[n] = x[n] - x[n-1] + R y[n-1], for the output of
// a model whose waveform carries a standing offset that a real instrument
// would not radiate (a bore's static pressure, a pulse train's mean). Its
// corner lies at about 5 Hz, far below any played note.
#pragma once

#include "engine/dsp/synth_dsp.h"

struct synth_dsp_dc_blocker_t
{
    float input;  // previous input
    float output; // previous output
};

constexpr float SYNTH_DSP_DC_BLOCKER_POLE = 0.99935f; // exp(-2 pi 5 / 48000)

// Filters `count` samples in place; the state is flushed at the end, so
// silence brings it (and the output) to exact 0.
inline void synth_dsp_dc_block(synth_dsp_dc_blocker_t* s, float* x, int count = SYNTH_DSP_BLOCK)
{
    float in = s->input, out = s->output;
    for (int n = 0; n < count; ++n)
    {
        const float y = x[n] - in + SYNTH_DSP_DC_BLOCKER_POLE * out;
        in = x[n];
        out = y;
        x[n] = y;
    }
    s->input = in;
    s->output = synth_dsp_flush(out);
}
