// The sigmoid curve tables of the shape modulators: 65 entries over x = k/63,
// entry 64 a guard for interpolation, like the linear, logarithmic and
// exponential curve tables (engine/dsp/dsp_tables.h) they are used with.
// engine/modulators/data/shape_tables.cpp is written by tools/curvegen.
#pragma once

#include "engine/dsp/dsp_tables.h"

// The "Sigmoid" curve type's left end: flat around 0.5.
extern const float synth_dsp_curve_sigmoid_left[SYNTH_DSP_CURVE_TABLE_SIZE];
// Its right end: steep around 0.5.
extern const float synth_dsp_curve_sigmoid_right[SYNTH_DSP_CURVE_TABLE_SIZE];
