/*
 * Holds the two 17-point curves that corroboree's render reads with linear interpolation: one sets
 * the noise amplitude from the level, the other raises the filters' tuning from the level.
 */
#include "engine/oscillators/corroboree_tables.h"

// Render reads this at 15 times the level, so the noise grows from silence at level 0 to 1 at full
// level.
const float synth_dsp_corroboree_noise_curve[SYNTH_DSP_CORROBOREE_CURVE_SIZE] = {
    0.0f,          0.000393236318f, 0.00292603392f, 0.00946559105f, 0.0217723399f, 0.0415437706f,
    0.0704325587f, 0.110056683f,    0.162005901f,   0.22784622f,    0.309123218f,  0.407364547f,
    0.524081945f,  0.660772741f,    0.818921268f,   1.0f,           1.0f,
};

// Render reads this at 15 v^4, which keeps the spread low until the level is high: at v = 0.5 it
// reads position 0.9375, about 0.124.
const float synth_dsp_corroboree_spread_curve[SYNTH_DSP_CORROBOREE_CURVE_SIZE] = {
    0.0f,      0.131804347f, 0.221406713f, 0.29988867f,  0.371921957f, 0.439510942f,
    0.503757f, 0.565350056f, 0.624759495f, 0.682323575f, 0.73829639f,  0.79287535f,
    0.846217752f, 0.898451567f, 0.949682593f, 1.0f,        1.0f,
};
