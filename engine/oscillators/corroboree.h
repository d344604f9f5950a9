// Corroboree: a pitched noise voice. White noise, as loud as the slot level,
// runs through two identical, highly resonant state-variable high-passes in
// series, tuned near the played pitch two octaves up (brighter as the level
// rises), and then through a drive into a soft saturator.
#pragma once

#include "engine/oscillators/osc.h"

// One of the two high-pass filters: integrator states and the coefficients of
// the previous block.
struct synth_dsp_corroboree_filter_t
{
    float s1;
    float s2;
    float previous_cutoff;
    float previous_resonance;
};

// Kind 12 "Corroboree": the slot level sets the noise amplitude and the
// tuning inside the kind, so it owns its amplitude.
class synth_dsp_osc_corroboree : public synth_dsp_osc
{
public:
    static constexpr int drive_byte = 4;     // "timbre"
    static constexpr int resonance_byte = 5; // "color"

    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    synth_dsp_corroboree_filter_t filters[2] = {};
    float drive_applied = 0.0f;  // the ramps' end values of the last block
    float output_applied = 0.0f;
    float noise_amplitude = 0.0f; // smoothed per sample
    float drive_gain = 0.0f;      // smoothed per block
    float output_gain = 0.0f;
    float cutoff = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_corroboree);
