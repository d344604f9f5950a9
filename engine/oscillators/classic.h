// Classic waveforms: sine, triangle, square (with pulse width) and sawtooth.
//
// The triangle, square and sawtooth are band-limited by polynomial
// corrections on the two samples around each corner or jump; the correction
// for the sample after the discontinuity is carried in a held sample, so these
// three lag the naive waveform by one sample. The sine reads the shared sine
// table. Phases run freely across notes.
#pragma once

#include "engine/oscillators/osc.h"

#include <cstdint>

// One sample of the band-limited triangle (-1 at phase 0, +1 at phase 0.5),
// with polyBLAMP corrections at both corners and one sample of delay.
// Advances *phase by `increment` (cycles per sample, above 0) and updates the
// held next sample and the rising flag (1 while the phase is below 0.5).
float synth_dsp_triangle_step(float* phase, float* held, uint8_t* rising, float increment);

// Kind 34 "Sine wave".
class synth_dsp_osc_sine : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    float previous_increment = 0.001f;
    float phase = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_sine);

// Kind 35 "Triangle wave".
class synth_dsp_osc_triangle : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    float phase = 0.5f;
    float previous_increment = 0.001f;
    float held = 0.0f;
    uint8_t rising = 1;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_triangle);

// Kind 36 "Square wave": low from the start of the cycle up to the pulse
// width (byte 4), high after it.
class synth_dsp_osc_square : public synth_dsp_osc
{
public:
    static constexpr int pulse_width_byte = 4;

    void render(const synth_dsp_osc_context_t* ctx) override;

    float phase = 0.5f;
    float previous_increment = 0.001f;
    float previous_pulse_width = 0.5f;
    float held = 0.0f;
    uint8_t high = 1;
    float smoothed_pulse_width = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_square);

// Kind 37 "Sawtooth wave": a rising ramp.
class synth_dsp_osc_sawtooth : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    float phase = 0.5f;
    float previous_increment = 0.001f;
    float held = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_sawtooth);
