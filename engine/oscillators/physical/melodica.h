// Free reed: a sine at the note's frequency drives two cubic saturators whose
// sum, scaled and biased by the breath (the slot level), is the reed's
// output. A trigger late in a long note re-articulates it with a short dip.
// Optionally the reed runs at twice the rate and is decimated.
#pragma once

#include "engine/dsp/oversampling.h"
#include "engine/oscillators/osc.h"

#include <cstdint>

// Kind 26 "Free Reed": the breath shapes the amplitude, so it owns it.
class synth_dsp_osc_melodica : public synth_dsp_osc
{
public:
    static constexpr int timbre_byte = 4;       // drive of the main saturator
    static constexpr int color_byte = 5;        // bias
    static constexpr int oversampling_byte = 6; // any non-zero value: 2x
    static constexpr int trigger_byte = 7;      // trigger source 0..25

    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    synth_dsp_decimator_t decimator{}; // kept while oversampling is off
    float phase = 0.0f;                // 0..1
    float amplitude1 = 0.0f;
    float amplitude2 = 0.0f;           // E
    float timbre = 0.0f;               // smoothed X
    float bias = 0.0f;                 // smoothed K
    float frequency = 0.0f;            // cycles per (over)sample
    float articulation = 0.0f;         // v
    uint32_t blocks_sounding = 0;
    uint32_t blocks_since_trigger = 0;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_melodica);
