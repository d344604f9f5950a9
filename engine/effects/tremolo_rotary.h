// Tremolo and rotary speakers: periodic modulation by a sine oscillator of
// their own, read from the shared sine table.
//
// - The tremolo scales the bus by 1 - depth |sine|: the gain dips twice per cycle.
// - The rotary speakers run two short delay lines read at a position the sine
//   sways by up to a sample, with opposite amplitude modulation, and cross-mix
//   them: the mono kind on one bus, the stereo kind from one or both buses
//   into both.
#pragma once

#include "engine/dsp/delay_core.h"
#include "engine/effects/fx.h"

#include <cstdint>

// Effect kind 11 "Tremolo". Bytes: 1 bus, 2 speed (0.1..7 Hz), 3 amount.
class synth_dsp_fx_tremolo : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    float depth = 0.0f; // smoothed amount
    float rate = 0.0f;  // smoothed cycles per sample
    float phase = 0.0f; // 0..1
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_tremolo);

constexpr uint32_t SYNTH_DSP_ROTARY_LINE_FLOATS = 240;

// The two lines of a rotary speaker, SYNTH_DSP_ROTARY_LINE_FLOATS cells each.
struct synth_dsp_rotary_t
{
    synth_dsp_delay_ring_t line1;
    synth_dsp_delay_ring_t line2;
};

// One sample of the rotary core: writes in1 and in2 into the lines, reads
// each at (new write index) - a (a = -1..1: a delay of 239 + a samples, or for
// a > 0 a blend of the newest and the oldest cell), and with P = d1 (1 - a)
// and Q = d2 (1 + a) writes P + 0.7 Q to *out_a and 0.7 P + Q to *out_b.
// Inline: the speakers run it once per sample, and a call kept the lines'
// write index in memory from one sample to the next.
inline void synth_dsp_rotary_core(synth_dsp_rotary_t* core, float* out_a, float* out_b, float in1, float in2, float a)
{
    constexpr float cross = 0.7f; // share of each line in the other output
    // Both lines move together: one write index, one read position.
    synth_dsp_ring_write(core->line1, in1);
    synth_dsp_ring_write(core->line2, in2);
    const synth_dsp_delay_tap_t t = synth_dsp_delay_tap(core->line1.write_index, a, core->line1.length);
    const float p = synth_dsp_delay_read(core->line1.cells, t) * (1.0f - a);
    const float q = synth_dsp_delay_read(core->line2.cells, t) * (1.0f + a);
    *out_a = p + cross * q;
    *out_b = cross * p + q;
}

// Work memory of both lines, cleared by init: 1,920 bytes.
constexpr size_t SYNTH_DSP_ROTARY_WORK_SIZE = 2 * SYNTH_DSP_ROTARY_LINE_FLOATS * sizeof(float);

// What the two rotary kinds share: the lines, the smoothed amount, the
// smoothed rate (0.5..7 Hz) and the phase.
class synth_dsp_fx_rotary_base : public synth_dsp_fx
{
public:
    void init(void* work) override;

    synth_dsp_rotary_t core{};
    float amount = 0.0f;
    float rate = 0.0f;
    float phase = 0.0f;

protected:
    // The modulation a = amount x sine for each sample of the block.
    void modulation(const synth_dsp_fx_context_t* ctx, float* a);
};

// Effect kind 28 "Rotary speaker". Bytes: 1 bus, 2 speed, 3 amount. Output A
// of the core replaces the bus.
class synth_dsp_fx_rotary_speaker : public synth_dsp_fx_rotary_base
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_rotary_speaker);

// Effect kind 17 "Rotary speaker (stereo)". Bytes: 1 input (0 both buses,
// line 1 Main and line 2 Aux; 1 Main into both; 2 Aux into both), 2 speed,
// 3 amount. Output A goes to Main, output B to Aux.
class synth_dsp_fx_rotary_speaker_stereo : public synth_dsp_fx_rotary_base
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_rotary_speaker_stereo);
