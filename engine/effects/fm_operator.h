// The FM operator: an oscillator in an effect slot. It reads its bus as the
// modulation signal and replaces it with its own output (engine/dsp/fm_core.h)
// times a level: the first mapping to its extra destination `level`, else the
// voice's expression. Chained in consecutive slots, fed by the oscillators,
// operators build FM structures.
#pragma once

#include "engine/dsp/fm_core.h"
#include "engine/dsp/oversampling.h"
#include "engine/effects/fx.h"

// Effect kind 29 "FM Operator". Bytes: 1 bus, 2 modulation index, 3 index
// scale (0.7734375 v + 1, 100 at 127), 4 waveform, 5 pitch source,
// 6 semitone, 7 fine, 8 self-modulation, 9 index damping for high notes,
// 10 through-zero FM (non-zero lets the phase run backwards), 11 oversampling
// (at 2x or 4x the oscillator renders 12 or 24 semitones lower at the higher
// rate, so it sounds at its pitch).
class synth_dsp_fx_fm_operator : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t): the voices' oscillators in one
    // group call of the core (synth_dsp_fm_core_group; the AVX2 form calls
    // the core's AVX2 build). The lane type V otherwise only names the form.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    // A block's controls: the bus, the oversampling factor, the level's
    // target and the core's call on the bus.
    struct block_t
    {
        float* bus;
        int factor;
        float level;
        synth_dsp_fm_core_call_t core;
    };
    block_t begin_block(const synth_dsp_fx_context_t* ctx);
    // The core's call at 2x or 4x, from the bus and back to it.
    void render_oversampled(block_t& b);

    synth_dsp_upsampler_t up{};
    synth_dsp_downsampler_t down{};
    synth_dsp_fm_core_t core{};
    float level = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_fm_operator);
