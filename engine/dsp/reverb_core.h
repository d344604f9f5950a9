// Mono reverb kernel.
//
// The kernel runs four diffusing allpasses (the first with a slowly modulated
// tap) into one feedback loop: damping lowpass, two allpasses and a long delay
// whose modulated tap closes the loop. All delay sections share one ring of
// SYNTH_DSP_REVERB_RING_FLOATS floats owned by the caller. The reverb effect
// (engine/effects/reverb.h) and the voice's own reverb both run it.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <cstdint>

// A sine made by the two-term recurrence: stepped every 32 samples.
struct synth_dsp_reverb_lfo_t
{
    float value;       // value in use
    float next;        // next value
    float coefficient; // 2 cos(step)
};

struct synth_dsp_reverb_core_t
{
    int32_t write_index; // 0..16383, moves down by one per sample
    float* ring;         // SYNTH_DSP_REVERB_RING_FLOATS floats
    synth_dsp_reverb_lfo_t lfo1; // tap inside the first allpass
    synth_dsp_reverb_lfo_t lfo2; // tap closing the feedback loop
    float diffusion; // smoothed allpass coefficient g
    float damping;   // smoothed lowpass coefficient k
    float decay;     // smoothed feedback gain d
    float lowpass;   // lowpass state
    // Samples in a row that wrote only zeros into the ring (at least the ring's
    // length means the whole ring holds zeros).
    uint32_t quiet_samples;
};

// Start values of the two LFO records.
constexpr synth_dsp_reverb_lfo_t SYNTH_DSP_REVERB_LFO1_START = {0.4999991f, 0.5f, 1.9999964f};
constexpr synth_dsp_reverb_lfo_t SYNTH_DSP_REVERB_LFO2_START = {0.49999967f, 0.5f, 1.9999987f};

// Attaches `ring` and resets the state: ring cleared, write index 0, the LFOs
// at their start values, the smoothers and the lowpass at 0.
void synth_dsp_reverb_core_reset(synth_dsp_reverb_core_t* state, float* ring);

// Renders 48 samples. time, diffusion and damping are levels 0..1. `input`
// and `output` may be the same block. Returns true when the kernel was at
// rest (or has no ring) and wrote a block of zeros; false says nothing.
bool synth_dsp_reverb_core_render(synth_dsp_reverb_core_t* state, const float* input, float* output, float time,
                                  float diffusion, float damping);

// The same render one sample at a time, as the kernel is specified; the render
// above takes four samples at a time where it can and must match it exactly.
void synth_dsp_reverb_core_render_reference(synth_dsp_reverb_core_t* state, const float* input, float* output,
                                            float time, float diffusion, float damping);
