// Drawbar organ: an additive organ on a bank of 91 sine tonewheels at fixed,
// gear-derived frequencies. The note picks up to nine wheels through nine
// drawbars at the classic footages (folded back into the bank at either end);
// the twelve lowest wheels add their 3rd and 5th harmonics, as a band-limited
// square would. A key click sounds on every change of the integer note
// (glides and bends included), a decaying percussion on every note-on, and the
// drawbars morph between stored registrations and the slot's own. The sum
// drives the saturating gain stage, its drive following the gain control.
#pragma once

#include "engine/dsp/gain_stage.h"
#include "engine/oscillators/osc.h"
#include "engine/oscillators/tonewheel_organ_tables.h"

#include <cstdint>

// Kind 25 "Drawbar organ": the slot level enters before the saturator, so it
// owns its amplitude.
class synth_dsp_osc_tonewheel_organ : public synth_dsp_osc
{
public:
    static constexpr int gain_byte = 4;
    static constexpr int click_byte = 5;
    static constexpr int percussion_byte = 6; // bipolar: 2 2/3' below the centre, 4' above
    static constexpr int preset_byte = 7;
    static constexpr int mix_byte = 8;        // stored registration (0) .. the slot's drawbars (127)
    static constexpr int first_drawbar_byte = 9;
    static constexpr int click_drawbar = 7;   // the click rides on the 1 1/3'

    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // Phases and amplitudes belong to the positions of the note's wheel list:
    // on a new note each position runs on with its new wheel.
    float position_phases[SYNTH_DSP_DRAWBARS] = {};
    float harmonic_phases[4] = {}; // 3rd and 5th of low wheel 0, then of low wheel 1
    float low_increments[2] = {};
    float position_amplitudes[SYNTH_DSP_DRAWBARS] = {};
    float harmonic_amplitudes[4] = {};
    synth_dsp_gain_stage_t saturator = {}; // drive and make-up
    float click_envelope = 0.0f;
    float percussion_envelope = 0.0f;
    uint8_t last_note = 0; // 0 after a note-on, so the next block clicks
    float drawbar_levels[SYNTH_DSP_DRAWBARS] = {};
    float gain = 0.0f; // smoothed controls
    float click_level = 0.0f;
    float percussion_amount = 0.0f;
    float preset = 0.0f;
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_tonewheel_organ);
