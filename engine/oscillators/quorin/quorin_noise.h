// Quorin noise and digital kinds: noise, random sequences and digital
// artefacts in integer arithmetic on the family frame (quorin_frame.h). None
// owns its amplitude; nothing depends on notes but the pitch.
#pragma once

#include "engine/oscillators/quorin/quorin_frame.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include <cstdint>

// Kind 5 "Quorin NOIS": noise through a state-variable filter at the note;
// byte 4 its resonance, byte 5 low-pass through band-pass to high-pass.
class synth_dsp_osc_quorin_nois : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each with its own state and draws, as render() on each in turn
    // would give, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    int32_t bp;
    int32_t lp;
    int16_t resonance;
    int16_t mode;
    float smoothed_resonance = 0.0f;
    float smoothed_mode = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_nois);

// Kind 6 "Quorin TWNQ": noise through two resonances, one at the note and
// one up to 64 semitones either side (byte 5); byte 4 their sharpness.
class synth_dsp_osc_quorin_twnq : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    int32_t resonators[2][2]; // y1, y2 of each
    int16_t resonance;
    int16_t peak_distance;
    float smoothed_resonance = 0.0f;
    float smoothed_distance = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_twnq);

// Kind 7 "Quorin CLKN": random values clocked at the note, in a loop whose
// length byte 4 sets (shorter as it rises) and quantised to 2..32 levels
// (byte 5). The trigger (byte 6) chooses a new loop.
class synth_dsp_osc_quorin_clkn : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    static constexpr uint32_t first_seed = 33;

    uint32_t clock;
    uint32_t seed = first_seed;
    uint32_t position;
    uint32_t position_increment;
    uint32_t state;
    int16_t held;
    int16_t cycle_length; // the accepted controls (with hysteresis)
    int16_t quantization;
    float smoothed_length = 0.0f;
    float smoothed_quantization = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_clkn);

// Kind 8 "Quorin CLOU": up to four windowed sine grains at the note; byte 4
// their length (shorter as it rises), byte 5 how far up their pitch scatters.
class synth_dsp_osc_quorin_clou : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    struct grain_t
    {
        uint32_t phase;
        uint32_t increment;
        uint32_t window_phase;
        uint32_t window_increment; // 0: idle
    };
    grain_t grains[4];
    int16_t density;
    int16_t randomization;
    float smoothed_density = 0.0f;
    float smoothed_randomization = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_clou);

// Kind 9 "Quorin PRTC": random particles (byte 4 how often) ringing three
// resonances above the note, retuned at random (byte 5 how far) by each.
class synth_dsp_osc_quorin_prtc : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each with its own state and draws, as render() on each in turn
    // would give, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    int32_t resonators[3][2]; // y1, y2 of each
    int32_t gains[3];
    int32_t feedback[3];
    uint16_t impulse;
    int32_t threshold = 1024;
    int16_t randomization;
    float smoothed_density = 0.0f;
    float smoothed_randomization = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_prtc);

// Kind 10 "Quorin QPSK": a carrier at the note carrying frames of data
// symbols (two bits each) at a baud rate below it (byte 4); byte 5 the data.
// A frame: a gap, two training patterns, then data; the trigger (byte 6)
// restarts it.
class synth_dsp_osc_quorin_qpsk : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    uint32_t carrier_phase;
    uint32_t symbol_clock;
    uint16_t counter;
    uint8_t data_byte;
    int32_t smoothed_data;
    int16_t baud;
    int16_t modulation;
    uint8_t sending; // 0 in the gap between frames: the carrier is silent
    float smoothed_baud = 0.0f;
    float smoothed_modulation = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_qpsk);

// Kind 11 "Quorin TOY*": an 8-bit saw at four times the rate, held for up to
// 512 sub-steps (byte 4 the clock, held less as it rises) and bent by bit
// logic (byte 5), then decimated.
class synth_dsp_osc_quorin_toy : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    uint32_t phase;
    uint16_t hold;
    uint8_t value;
    int16_t clock_rate;
    uint8_t crush;
    float smoothed_clock = 0.0f;
    float smoothed_crush = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_toy);

// The toy's block of 48 samples from its 192 sub-steps, each advancing the
// phase by `quarter`: a sub-step past the hold (clock_rate) sets the value
// from the phase, then the samples are the decimated sub-steps. The values at
// every sub-step are read at once and the hold runs from sampling to
// sampling; on x86-64 the decimation runs four samples at a time. The
// reference runs sub-step by sub-step and is what the other form gives.
void synth_dsp_quorin_toy_block(synth_dsp_osc_quorin_toy& toy, float* out, uint32_t quarter);
void synth_dsp_quorin_toy_block_reference(synth_dsp_osc_quorin_toy& toy, float* out, uint32_t quarter);
