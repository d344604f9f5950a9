// Read-only tables of the multi-segment envelope generator.
//
// All four tables have 258 entries: entry k (0..256) belongs to the position
// k / 256, and entry 257 repeats entry 256 (1.0 for the curves), so a reader
// interpolating at position 256 never reads past the end.
#pragma once

#include <cstddef>

constexpr size_t SYNTH_DSP_ENVELOPE_TABLE_SIZE = 258;

// Phase increment per 1 ms block of a segment whose time t has t x 256 = k.
// 1 / entry is the segment duration in ms: 2 ms at k = 0, 507.2 ms at 128,
// 8000 ms at 256. The time formatters read the same table.
extern const float synth_dsp_envelope_rate_table[SYNTH_DSP_ENVELOPE_TABLE_SIZE];

// Segment shapes over the phase x = k / 256.
extern const float synth_dsp_envelope_curve_linear[SYNTH_DSP_ENVELOPE_TABLE_SIZE]; // x
extern const float synth_dsp_envelope_curve_slow[SYNTH_DSP_ENVELOPE_TABLE_SIZE];   // x^3.32
extern const float synth_dsp_envelope_curve_fast[SYNTH_DSP_ENVELOPE_TABLE_SIZE];   // (1 - e^-4x) / (1 - e^-4)

// Linear interpolation in one of these tables at position p (0..256);
// positions outside that range (and NaN) read the nearest end.
inline float synth_dsp_envelope_table_read(const float* table, float p)
{
    if (!(p > 0.0f))
        return table[0];
    if (p >= 256.0f)
        return table[256];
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}
