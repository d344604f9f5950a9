// What the resonator oscillators and effects share around the kernels: three
// voice states played in rotation (each trigger moves to the next voice, the
// others ring on at the pitch they had), the mapping of their voice-count and
// quality bytes, and the peak-following soft limiter on the voices' sum.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <cstdint>
#include <cstring>

constexpr int SYNTH_DSP_RESONATOR_VOICES = 3;
constexpr float SYNTH_DSP_RESONATOR_PEAK_START = 0.5f;

// Voice count of a string resonator's byte: 0 is 1, above 3 is 2.
inline int synth_dsp_string_voice_count(uint8_t byte)
{
    return byte == 0 ? 1 : byte > 3 ? 2 : int(byte);
}

// Voice count of a modal resonator's byte: 0 is 1, 3 and above is 3.
inline int synth_dsp_modal_voice_count(uint8_t byte)
{
    return byte == 0 ? 1 : byte >= 3 ? 3 : int(byte);
}

// Kernel quality index of a modal quality byte: 4 - byte for 0..4 (so "Lowest"
// renders 4 modes and "Highest" 24), 3 for any other value.
inline int synth_dsp_modal_quality_index(uint8_t byte)
{
    return byte <= 4 ? 4 - int(byte) : 3;
}

// The limiter, per sample x: the peak follows |x| (5 % of the way up, 0.002 %
// down); the gain is 0.8, or 0.8/peak while the peak is above 1; the result is
// soft-clipped (synth_dsp_soft_clip).
void synth_dsp_resonator_limit(float* peak, float* block);

// Renders the voices below `count` and sums them into `sum`: voice `current` at
// frequency a, the others at their stored frequency; a voice whose frequency is
// 0 (never played) is skipped. render(i, frequency, out) renders voice i into
// the 48-float scratch block `out`. The current voice's stored frequency then
// becomes a.
template <class Render>
void synth_dsp_resonator_voices_render(float* frequencies, int count, int current, float a, float* sum,
                                       float* scratch, Render render)
{
    std::memset(sum, 0, sizeof(float) * SYNTH_DSP_BLOCK);
    for (int i = 0; i < count; ++i)
    {
        const float f = i == current ? a : frequencies[i];
        if (f == 0.0f)
            continue;
        render(i, f, scratch);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            sum[n] += scratch[n];
    }
    frequencies[current] = a;
}
