// Sequencer and lookup-table modulators.
//
// The three sequencers advance on a trigger and restart on a reset trigger;
// the lookup table maps a value source through up to 16 values.
#pragma once

#include "engine/modulators/mod.h"

#include <cstdint>

// Kind 8 "Step sequencer". Bytes: 1 step count (1..16), 2 step trigger,
// 3 reset trigger, 4..19 the 16 step values. A step's value is read when the
// step is entered.
class synth_dsp_mod_sequencer : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    uint64_t index = 0;
    float current = 0.0f;
    uint8_t started = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_sequencer);

// Kind 9 "Euclidean sequencer": k beats spread evenly over n steps. Bytes:
// 1 beats (a proportion of the steps), 2 steps (2..64), 3 trigger,
// 4 rotation (a proportion of the steps), 5 reset trigger, 6 trigger output
// (fired on a beat). The output is 1 on a beat step, else 0.
class synth_dsp_mod_euclidean_sequencer : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    int32_t counter = 0;
    uint8_t beat = 0;
    float held = 0.0f; // the output of the last step: 1 on a beat, else 0

private:
    // A block that advances or resets.
    void step(synth_dsp_mod_context_t* ctx);
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_euclidean_sequencer);

// Kind 10 "Hex sequencer": plays the bits of a 32-bit pattern of eight
// hexadecimal digits (digit 0 holds bits 0-3), over the pattern's bit length.
// Bytes: digits 0..7 at 1, 2, 4, 5, 8, 9, 10, 11 (value >> 3 each), 3 trigger,
// 6 reset trigger, 7 trigger output (fired on a set bit).
class synth_dsp_mod_hexadecimal_sequencer : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    int32_t counter = 0;

    // The digit bytes (1, 2, 4, 5 and 8..11) decoded: their keys, the pattern and its length.
    uint64_t decoded_low_key = SYNTH_DSP_MOD_NO_KEY;
    uint64_t decoded_high_key = SYNTH_DSP_MOD_NO_KEY;
    uint32_t pattern = 0;
    int32_t pattern_length = 1;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_hexadecimal_sequencer);

// Kind 20 "Lookup table": maps value source byte 1 (clamped to 0..1) through
// the first `size` values (byte 2, 1..16) of bytes 4..19, interpolating
// between them when byte 3 is 1.
class synth_dsp_mod_lut16 : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_lut16);

// Bit length of a hexadecimal pattern as the sequencer measures it: 1 for 0,
// else the fast base-2 logarithm of h as a float rounded up. Exact up to
// 2^24; above, the float rounding of h can add one (33 at most).
int32_t synth_dsp_hex_pattern_length(uint32_t h);
