// Classic waveforms: sine, triangle, square (with pulse width) and sawtooth.
//
// The triangle, square and sawtooth are band-limited by polynomial
// corrections on the two samples around each corner or jump; the correction
// for the sample after the discontinuity is carried in a held sample, so these
// three lag the naive waveform by one sample. The sine reads the shared sine
// table. Phases run freely across notes.
#pragma once

#include "engine/oscillators/osc.h"

#include <cmath>
#include <cstdint>

// One sample of the band-limited triangle (-1 at phase 0, +1 at phase 0.5),
// with polyBLAMP corrections at both corners and one sample of delay.
// Advances *phase by `x` (cycles per sample, above 0) and updates the held
// next sample and the rising flag (1 while the phase is below 0.5).
inline float synth_dsp_triangle_step(float* phase, float* held, uint8_t* rising, float x)
{
    float p = *phase + x;
    const float c = p - 0.5f;
    const uint8_t r = c < 0.0f ? 1 : 0;

    float out = *held;
    float next = 0.0f;
    const float e = 4.0f * x;

    if (r != *rising)
    {
        // The peak at phase 0.5 fell inside this sample.
        *rising = r;
        const float g = c * 0.5f / x;
        const float h = (0.5f - g) * (0.5f - g);
        out += e * (0.3125f - g + (h - 1.5f) * h);
        next = e * (g - 0.1875f + g * g * (g * g - 1.5f));
    }

    float unipolar;
    if (p >= 1.0f)
    {
        // The trough at the wrap fell inside this sample.
        p -= 1.0f;
        *rising = 1;
        const float g = p * 0.5f / x;
        const float h = (0.5f - g) * (0.5f - g);
        out += e * (g - 0.3125f + (1.5f - h) * h);
        next += e * (0.1875f - g + g * g * (1.5f - g * g));
        unipolar = 2.0f * p;
    }
    else
    {
        unipolar = r ? 2.0f * p : 1.0f - 2.0f * c;
    }

    *phase = p;
    *held = next + unipolar;
    return 2.0f * out - 1.0f;
}

// One sample of the band-limited rising saw (-1 at phase 0, towards +1 at the
// end of the cycle), with polyBLEP corrections at the wrap and one sample of
// delay. Advances *phase by `increment` (above 0) and updates the held next
// sample. An advance of a whole cycle or more per sample (far above the
// audible range, e.g. a saw modulated to many times a high note) wraps by
// whole cycles, so the phase stays within 0..1.
inline float synth_dsp_saw_step(float* phase, float* held, float increment)
{
    float p = *phase + increment;
    float out = *held;
    float next = 0.0f;
    if (p >= 1.0f)
    {
        p -= 1.0f;
        if (p >= 1.0f)
            p -= std::floor(p);
        const float t = p / increment;
        out -= t * t * 0.5f;
        next = (1.0f - t) * (1.0f - t) * 0.5f;
    }
    *phase = p;
    *held = p + next;
    return 2.0f * out - 1.0f;
}

// One sample of the band-limited pulse, low (-1) from the start of the cycle
// up to the width and high (+1) after it, with polyBLEP corrections at both
// edges and one sample of delay. `p` is the phase after this sample's advance
// `x` (it may have reached 1: the caller wraps it), `w` this sample's width
// and `width_step` how far the width moved since the last sample. Updates the
// held next sample and the high flag.
inline float synth_dsp_pulse_step(float p, float w, float x, float width_step, float* held, uint8_t* high)
{
    float out = *held;
    float next = 0.0f;
    const uint8_t h = (p - w >= 0.0f) ? 1 : 0;
    if (h != *high)
    {
        *high = h;
        if (h)
        {
            // Rising edge: the phase passed the width.
            const float t = synth_dsp_clamp((p - w) / x, 0.0f, 1.0f);
            out += t * t * 0.5f;
            next = -(1.0f - t) * (1.0f - t) * 0.5f;
        }
        else
        {
            // Falling edge: a width opening faster than the phase overtook
            // it. The crossing time comes from the relative speed.
            const float t = synth_dsp_clamp((p - w) / (x - width_step), 0.0f, 1.0f);
            out -= t * t * 0.5f;
            next = (1.0f - t) * (1.0f - t) * 0.5f;
        }
    }
    if (p >= 1.0f)
    {
        // Falling edge at the end of the cycle.
        p -= 1.0f;
        const float t = p / x;
        out -= t * t * 0.5f;
        next += (1.0f - t) * (1.0f - t) * 0.5f;
        *high = 0;
    }
    *held = (p < w ? 0.0f : 1.0f) + next;
    return 2.0f * out - 1.0f;
}

// Kind 34 "Sine wave".
class synth_dsp_osc_sine : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each as its own render() gives it, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    float previous_increment = 0.001f;
    float phase = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_sine);

// Kind 35 "Triangle wave".
class synth_dsp_osc_triangle : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each as its own render() gives it, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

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

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each as its own render() gives it, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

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

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each as its own render() gives it, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    float phase = 0.5f;
    float previous_increment = 0.001f;
    float held = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_sawtooth);
