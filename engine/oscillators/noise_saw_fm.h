// White noise and saw FM.
//
// The white noise reads the shared random table, one value per sample, and
// has no pitch or state. The saw FM runs three band-limited saws: saw A at
// the note bends the frequency of saw B, which runs four to five times
// higher, and the output crossfades from saw C (a plain saw at the note) to
// saw B.
#pragma once

#include "engine/oscillators/osc.h"

// Kind 4 "White noise": the slot has only its kind byte.
class synth_dsp_osc_noise : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_noise);

// Kind 54 "Saw FM".
class synth_dsp_osc_meow : public synth_dsp_osc
{
public:
    static constexpr int index_byte = 4;     // ratio of saw B: 4 (0) .. 5 (127) times the note
    static constexpr int feedback_byte = 5;  // depth of saw A's bend of saw B
    static constexpr int crossfade_byte = 6; // saw C alone (0) .. saw B alone (127)

    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form: render() of `count` objects (1..V::width), each a
    // different voice's, their saws side by side in the lanes of V
    // (engine/dsp/lanes.h), to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    float fm_phase = 0.0f; // saw B
    float fm_held = 0.0f;
    float modulator_phase = 0.0f; // saw A
    float modulator_held = 0.0f;
    float plain_phase = 0.0f; // saw C, which starts with saw A and stays identical to it
    float plain_held = 0.0f;
    float increment = 0.0f; // smoothed per sample
    float ratio = 0.0f;
    float depth = 0.0f;
    float crossfade = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_meow);
