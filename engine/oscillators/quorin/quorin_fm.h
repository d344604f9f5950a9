// Kind 53 "Quorin FM": a two-operator sine FM oscillator in integer
// arithmetic on the family frame (quorin_frame.h), with three topologies:
// classic (the modulator at a ratio of the carrier), feedback (the modulator
// fed back its own output) and chaotic feedback (the modulator's speed
// following the output). Byte 4 is the modulation index, bytes 5 and 7 the
// coarse and fine ratio, byte 6 the topology. Each topology keeps its own
// phases.
#pragma once

#include "engine/oscillators/quorin/quorin_frame.h"

#include <cstdint>

class synth_dsp_osc_quorin_fm : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t): the voices of a group whose
    // topology feeds back run side by side (x86-64), each voice's chain as
    // render() runs it, four or eight chains interleaved sample by sample;
    // the classic topology runs voice by voice, in the AVX2 form with its
    // table reads gathered. The lane type V only names the form.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    enum topology_t : uint8_t
    {
        classic = 0,
        feedback = 1,
        chaotic = 2,
    };

    struct operators_t
    {
        int32_t previous_index = 0;
        uint32_t carrier_phase = 0;
        uint32_t modulator_phase = 0;
        int32_t previous_sample = 0; // the feedback topologies
    };
    operators_t topologies[3];
    float smoothed_index = 0.0f;
    float smoothed_ratio = 0.0f;
    float smoothed_fine = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_fm);

// One block of the classic topology: the index ramping from `from` to
// `index` (0..32767), the carrier and modulator increments bc and bm; writes
// the block's 48 samples to `out` and moves the operators' phases on. On
// x86-64 eight samples at a time; the reference runs sample by sample and is
// what the other form gives elsewhere.
void synth_dsp_quorin_fm_classic(float* out, synth_dsp_osc_quorin_fm::operators_t& op, int32_t from, int32_t index,
                                 uint32_t bc, uint32_t bm);
void synth_dsp_quorin_fm_classic_reference(float* out, synth_dsp_osc_quorin_fm::operators_t& op, int32_t from,
                                           int32_t index, uint32_t bc, uint32_t bm);
