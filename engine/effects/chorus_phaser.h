// Chorus and phaser: two modulation effects swept by a sine of the LFO core.
// The chorus reads a short feedback delay line at a modulated delay; the
// phaser runs six first-order allpasses with a common swept coefficient and
// feedback from the last. Both send the bus into the wet path and mix it back.
#pragma once

#include "engine/effects/fx.h"
#include "engine/modulators/lfo.h"

#include <cstdint>

constexpr uint32_t SYNTH_DSP_CHORUS_LINE_FLOATS = 1272; // 26.5 ms
constexpr size_t SYNTH_DSP_CHORUS_LINE_SIZE = SYNTH_DSP_CHORUS_LINE_FLOATS * sizeof(float);

// Effect kind 25 "Chorus". Bytes: 1 bus, 2 send, 3 dry/wet, 4 time (base
// delay, 1 to 26.5 ms), 5 feedback (0..0.96, squared), 6 modulation rate,
// 7 modulation amount (0..6.5 ms either way).
class synth_dsp_fx_chorus : public synth_dsp_fx
{
public:
    synth_dsp_fx_chorus();
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_lfo_t lfo{};
    float* line = nullptr; // SYNTH_DSP_CHORUS_LINE_FLOATS floats of work memory
    float delay = 0.0f;    // smoothed delay in samples
    float feedback = 0.0f; // smoothed feedback gain
    uint32_t write_index = 0;
    float send = 0.0f;
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_chorus);

constexpr int SYNTH_DSP_PHASER_STAGES = 6;

// Effect kind 26 "Phaser". Bytes: 1 bus, 2 send, 3 dry/wet, 4 rate,
// 5 feedback (0..0.995, squared). The wet path is the allpass chain alone:
// the notches appear where the mix adds it to the dry bus.
class synth_dsp_fx_phaser : public synth_dsp_fx
{
public:
    synth_dsp_fx_phaser();
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    synth_dsp_lfo_t lfo{};
    float sweep = 0.0f;    // smoothed allpass tuning c
    float feedback = 0.0f; // smoothed feedback gain
    float stages[SYNTH_DSP_PHASER_STAGES] = {};
    float last = 0.0f;     // the last stage's previous output
    float send = 0.0f;
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_phaser);
