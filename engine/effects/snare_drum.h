// Snare drum: the bus rings like a drum head with rattling snares. The sent
// signal enters a small feedback network of delay lines: a head line whose
// length sets the pitch and jitters at random, a strike line whose length
// follows the hit position, and two diffusion lines joined by an orthogonal
// mixer, all mixed by randomly drifting rotations. The output is the
// difference of two one-pole lowpasses whose cutoffs follow the damping and
// an activity level that decays while the input is quiet.
#pragma once

#include "engine/dsp/delay_core.h"
#include "engine/effects/fx.h"

#include <cstdint>

constexpr uint32_t SYNTH_DSP_SNARE_LINE_FLOATS = 2400; // 50 ms
constexpr int SYNTH_DSP_SNARE_LINES = 5;
constexpr size_t SYNTH_DSP_SNARE_WORK_SIZE = SYNTH_DSP_SNARE_LINES * SYNTH_DSP_SNARE_LINE_FLOATS * sizeof(float);

// Highest activity level kept. Above about 3.6 the first lowpass already sits
// at its highest cutoff, so the level only needs to stay finite: with the
// settings that make it grow in silence (a decay factor above 1) it would
// otherwise overflow in under two minutes and turn the voice to NaN.
constexpr float SYNTH_DSP_SNARE_MAX_ACTIVITY = 8.0f;

// Effect kind 3 "Snare drum". Bytes: 1 bus, 2 send, 3 dry/wet, 4 head tuning,
// 5 buzz, 6 damping, 7 strike position.
//
// Work memory: five lines of 2,400 floats: head, an unused one, diffusion
// lines C and D, strike.
class synth_dsp_fx_snare_drum : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_delay_ring_t head{}, c_line{}, d_line{}, strike{};
    float highpass[4] = {};  // states of the four high-passes
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;
    float jitter = 0.0f;     // head jitter phase o
    float drift = 0.0f;      // drift angle t
    float head_length = 0.0f;   // smoothed, samples
    float strike_length = 0.0f; // smoothed, samples
    float low = 0.0f;        // smoothed low-frequency input e
    float gain = 0.0f;       // smoothed output gain
    float cutoff1 = 0.0f;    // smoothed lowpass cutoffs, cycles per sample
    float cutoff2 = 0.0f;
    float activity = 1.0f;
    float send = 0.0f;
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_snare_drum);
