// Bagpipe: a chanter (a band-limited saw-square voice) and a drone (three
// band-limited saws: root, lower octave, fifth), each through a saturating
// gain stage, folded together and coloured by three ladder low-passes, two of
// them tracking the chanter's pitch. Notes below middle C do not play the
// chanter: they tune the drone.
#pragma once

#include "engine/dsp/synth_dsp.h"
#include "engine/dsp/gain_stage.h"
#include "engine/dsp/ladder_lowpass.h"
#include "engine/modulators/envelope.h"
#include "engine/oscillators/osc.h"
#include "engine/oscillators/quorin/quorin_renderers.h"

#include <cstdint>

// Kind 27 "Bagpipe": the slot level drives the chanter, so it owns its amplitude.
class synth_dsp_osc_bagpipe : public synth_dsp_osc
{
public:
    static constexpr int timbre_byte = 4;  // chanter pulse width and saw dephase
    static constexpr int color_byte = 5;   // chanter saw-to-square blend
    static constexpr int drone_byte = 6;   // drone amount
    static constexpr int trigger_byte = 7; // trigger source 0..25 of the chanter's pitch envelope

    static constexpr float lowest_chanter_note = 60.0f;

    synth_dsp_osc_bagpipe();
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // The lane form: render() of `count` bagpipes (1..V::width), each a
    // different voice's, with their ladders and DC blockers side by side in
    // the lanes of V (engine/dsp/lanes.h), to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    synth_dsp_quorin_saw_square_t chanter{};
    synth_dsp_quorin_triple_saw_t drone{};
    synth_dsp_gain_stage_t chanter_stage{};
    synth_dsp_gain_stage_t drone_stage{};
    synth_dsp_ladder_t ladders[3] = {};
    float previous_cutoffs[2] = {}; // ladders 2 and 3
    synth_dsp_envelope_def_t chanter_bend_definition{};
    synth_dsp_envelope_t chanter_bend{};
    synth_dsp_envelope_def_t drone_bend_definition{};
    synth_dsp_envelope_t drone_bend{};
    float last_chanter_note = 60.0f;
    float drone_note = 0.0f;
    float held_drone = 0.0f;
    uint8_t drone_active = 0;
    float chanter_drive = 0.0f;
    float drone_drive = 0.0f;
    float cutoffs[2] = {}; // ladders 2 and 3, smoothed per block
    float previous_gain = 0.0f;
    float gain = 0.0f;
    synth_dsp_dc_blocker_t dc{}; // the folded pulse's mean is not part of the sound

private:
    // Everything before the ladders: the mix, scaled by the output gain, in
    // the output block; the tracking ladders' cutoffs of this block in
    // `current` and the previous block's, toward which they ramp back, in
    // `previous`.
    void mix(const synth_dsp_osc_context_t* ctx, float* current, float* previous);
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_bagpipe);
