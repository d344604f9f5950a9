// Quorin analog-style waveforms: single oscillator shapes in integer
// arithmetic on the family frame (quorin_frame.h). None owns its amplitude.
// Phases run freely; nothing is reset by notes.
#pragma once

#include "engine/oscillators/quorin/quorin_renderers.h"

#include <cstdint>

// synth_dsp_quorin_fast_wave of the pulse.
void synth_dsp_quorin_fast_pulse(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge);

// Quorin SUB's mix of a block of its two waves (16-bit samples) as output
// samples, sample(((main x (65535 - balance)) + sub x balance) >> 16) for a
// balance of 0..32766; on x86-64 eight samples at a time, the reference
// sample by sample.
void synth_dsp_quorin_sub_mix(float* out, const int32_t* mains, const int32_t* subs, int32_t balance);
void synth_dsp_quorin_sub_mix_reference(float* out, const int32_t* mains, const int32_t* subs, int32_t balance);

// Kind 39 "Quorin SUB": a pulse or dephased saw (byte 4 its width or shape)
// with a sub-oscillator two octaves down (byte 5 left of centre), none
// (centre) or one octave down (right). Byte 6 chooses the square (0) or saw
// (1) set, each with state of its own.
class synth_dsp_osc_quorin_sub : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    struct set_t
    {
        float previous_increment = 0.001f;
        synth_dsp_quorin_edge_osc_t main{};
        synth_dsp_quorin_edge_osc_t sub{}; // a half-width pulse
        uint32_t edge = 0;
        int32_t sub_shift = 1;
        int32_t balance = 0;
    };
    set_t sets[2]; // square, saw
    float smoothed_width = 0.0f;
    float smoothed_sub = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_sub);

// Kind 40 "Quorin CSAW": a saw that sits at a notch level from the start of
// each cycle up to an edge, then jumps to its ramp. Byte 4 sets the notch's
// width (up to 0.375 of a cycle), byte 5 its level.
class synth_dsp_osc_quorin_csaw : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The widest notch the width control sets; the notch is also kept at
    // least 8 samples long, but never wider than this.
    static constexpr uint32_t widest_edge = 32767u * 49152u;

    uint32_t phase = 0;
    float previous_increment = 0.001f;
    int32_t next = 0;
    uint32_t edge = 0;
    int16_t notch = 0;      // the notch level of this cycle (latched at the wrap)
    int16_t next_notch = 0; // the level the next cycle will latch
    int16_t offset = 0;
    uint8_t high = 0;
    float smoothed_width = 0.0f;
    float smoothed_depth = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_csaw);

// Kind 41 "Quorin MORPH": triangle to saw to square to narrowing pulse (byte
// 4), then a low-pass and a saturating drive that the tone (byte 5) closes and
// raises.
class synth_dsp_osc_quorin_morph : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // Waveform ranges of the control's integer form.
    static constexpr int32_t triangle_to_saw = 10922; // and below
    static constexpr int32_t saw_to_square = 21845;   // and below
    // The square of the saw-to-square range: half a cycle, the width the
    // pulse range starts from.
    static constexpr uint32_t square_edge = 0x80000000u;

    int32_t previous_pitch = 128;
    synth_dsp_quorin_edge_osc_t shape_a{}; // triangle or pulse
    synth_dsp_quorin_edge_osc_t shape_b{}; // saw
    int16_t filter = 0;
    uint16_t balance = 0;
    uint32_t pulse_edge = 0;
    uint16_t cutoff = 0;
    uint16_t drive = 0;
    float smoothed_waveform = 0.0f;
    float smoothed_tone = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_morph);

// Kind 42 "Quorin SAWSQR": the saw-square renderer, byte 4 the pulse width and
// the saw's dephasing, byte 5 the blend from saw to square.
class synth_dsp_osc_quorin_sawsqr : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    synth_dsp_quorin_saw_square_t renderer = {0.001f, 0.0f, {}, {}, 0, 0};
    float smoothed_timbre = 0.0f;
    float smoothed_waveform = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_sawsqr);

// Kind 44 "Quorin SYNC": a slave oscillator hard-synced to the master, 1 to
// about 40 times its frequency (byte 4), blended from master to slave (byte
// 5); both a pulse or dephased saw (byte 6) of width or shape byte 7, each
// waveform with state of its own.
class synth_dsp_osc_quorin_sync : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    static constexpr float fastest_slave = 0.95f; // cycles per sample

    struct set_t
    {
        float previous_increment = 0.001f;
        synth_dsp_quorin_edge_osc_t master{};
        synth_dsp_quorin_edge_osc_t slave{};
        uint32_t edge = 0;
    };
    set_t sets[2]; // square, saw
    float smoothed_sync = 0.0f;
    float smoothed_balance = 0.0f;
    float smoothed_width = 0.0f;

    // A block of a set at steady increments (0x20000 or more each): sample
    // by sample, or (`fast`, on x86-64) where the slave is under 64 samples
    // a cycle and its flag of having passed the edge agrees with its phase,
    // the slave's steps for the block at once, to the bit.
    template <synth_dsp_quorin_wave W>
    static void steady_block(set_t& set, float* out, uint32_t master_inc, uint32_t slave_inc, float balance,
                             bool fast = true);

private:
    template <synth_dsp_quorin_wave W>
    void render_set(set_t& set, float* output, float increment, float ratio, float balance);
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_sync);
