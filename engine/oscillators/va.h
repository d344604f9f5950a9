// Virtual analog: one phase drives a sine, a triangle, a sawtooth and a pulse
// at once, and the waveform control morphs through them in four steps, from
// sine through triangle, saw and square to a narrow pulse. Every waveform
// advances on every sample whatever is selected, so a change of the control
// never restarts a phase.
#pragma once

#include "engine/oscillators/osc.h"

#include <cstdint>

// Kind 38 "Virtual analog".
class synth_dsp_osc_va : public synth_dsp_osc
{
public:
    static constexpr int waveform_byte = 4;

    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each as its own render() gives it, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    float phase = 0.0f;
    float triangle_held = 0.0f;
    float saw_held = 0.0f;
    float pulse_held = 0.0f;
    uint8_t triangle_rising = 1;
    uint8_t pulse_high = 1;
    float smoothed_waveform = 0.0f;
    float previous_increment = 0.001f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_va);
