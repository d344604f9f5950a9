// The FM operator's oscillator: one phase driving a sine, and a band-limited
// triangle, saw and pulse (polynomial corrections on the two samples around
// each corner or jump, one sample of delay), morphed by a waveform control
// and soft-clipped. The phase is frequency-modulated by an input signal and
// optionally by the oscillator's own output; with through-zero on, strong
// modulation runs the phase backwards, and every edge is then also found and
// corrected when the phase crosses it downward.
#pragma once

#include "engine/dsp/lanes.h"

#include <cstdint>

struct synth_dsp_fm_core_t
{
    float phase = 0.0f;        // 0..1
    float triangle = 0.0f;     // held next samples (unipolar) of the three band-limited shapes
    float saw = 0.0f;
    float pulse = 0.0f;
    uint8_t half = 1;          // the half-shifted phase was below 0.5 (triangle rising)
    uint8_t pulse_high = 1;    // the half-shifted phase was at or past the pulse edge
    float waveform = 0.0f;     // smoothed per sample
    float depth = 0.0f;        // smoothed per sample
    float damping = 0.0f;      // smoothed per call
    float selfmod = 0.0f;      // smoothed per sample
    float increment = 1.0f;    // at the end of the previous call
    float index_gain = 1.0f;   // 1 - index damping at the end of the previous call
    float last_output = 0.0f;  // for the self-modulation
};

// Renders `count` samples (48, 96 or 192) from the modulator input `in` into
// `out` (may be `in`) at pitch p (1..127; at 96 or 192 kHz the caller lowers
// it by 12 or 24 semitones). Targets: waveform position w (0 sine, 0.25
// triangle, 0.5 saw, 0.75 square, 1 narrow pulse), modulation depth (index x
// scale), self-modulation s (the output feeds back with s/2) and damping d
// (how much the index falls for high pitches).
void synth_dsp_fm_core(synth_dsp_fm_core_t* state, const float* in, float* out, int count, bool through_zero,
                       float pitch, float waveform, float depth, float selfmod, float damping);

// One call of synth_dsp_fm_core, for synth_dsp_fm_core_group.
struct synth_dsp_fm_core_call_t
{
    synth_dsp_fm_core_t* state;
    const float* in;
    float* out;
    int count;
    bool through_zero;
    float pitch, waveform, depth, selfmod, damping;
};

constexpr int SYNTH_DSP_FM_CORE_GROUP = 8;

// The calls (1..SYNTH_DSP_FM_CORE_GROUP, each on its own state and blocks),
// as synth_dsp_fm_core on each in turn would give them, to the bit: the
// self-modulated blocks of one length run side by side, their sample chains
// interleaved.
void synth_dsp_fm_core_group(const synth_dsp_fm_core_call_t* calls, int count);

#if SYNTH_DSP_LANES_AVX2
// synth_dsp_fm_core_group built for AVX2, its lanes 256 bits wide (for the
// operator's AVX2 lane form; only where the processor has AVX2).
void synth_dsp_fm_core_group_lanes_avx2(const synth_dsp_fm_core_call_t* calls, int count);
#endif
