// Resonator oscillators: a struck string (kind 14) and a struck modal body
// (kind 13) at the slot's pitch. Each plays three kernel voices in rotation:
// every trigger (the note-on, or the trigger source the slot selects) moves to
// the next voice and strikes it with a noise burst as strong as the slot
// level, while the earlier voices ring on at the pitch they had. The sum
// passes a peak-following soft limiter. The slot level sets the strike, not
// the output gain, so both own their amplitude.
#pragma once

#include "engine/dsp/resonator_voices.h"
#include "engine/oscillators/osc.h"

#include <cstdint>

// Kind 14 "String resonator". Bytes: 4 structure, 5 brightness, 6 damping,
// 7 position, 8 voice count (0 is 1, above 3 is 2), 9 trigger source.
// Work memory: 5,120 bytes per voice (delay and dispersion lines).
class synth_dsp_osc_string_resonator : public synth_dsp_osc
{
public:
    void prepare(void* work) override;
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V: the group's
    // sounding strings through the kernel at once, in the order render()
    // renders them, then each voice's sum and the limiter on the group's
    // voices in V's lanes.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    // How many shared random values the next render() with `ctx` draws: for
    // each sounding string, its burst's values and one a string step where
    // the structure jitters the loop. A render given ctx->random_block takes
    // them from there instead.
    int draws(const synth_dsp_osc_context_t* ctx) const;

    synth_dsp_string_voices_t resonator;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_string_resonator);

// Kind 13 "Modal resonator". Bytes: 4 structure, 5 brightness, 6 damping,
// 7 position, 8 voice count (0 is 1, 3 and above is 3), 9 quality ("Lowest"
// 4 modes .. "Highest" 24), 10 trigger source.
class synth_dsp_osc_modal_resonator : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V: each voice's
    // modes as render() renders them, then the limiter on the group's voices
    // in V's lanes.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    // How many shared random values the next render() with `ctx` draws: the
    // sounding voices' burst values. A render given ctx->random_block takes
    // them from there instead.
    int draws(const synth_dsp_osc_context_t* ctx) const;

    synth_dsp_modal_voices_t resonator;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_modal_resonator);
