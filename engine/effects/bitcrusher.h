// Bitcrusher: lowers the resolution of a bus in amplitude (16 bits down to 1)
// and in time (sample and hold over 1 to 48 samples), both continuously: a
// fractional setting crossfades the two neighbouring whole ones.
#pragma once

#include "engine/effects/fx.h"

#include <cstdint>

// Effect kind 20 "Bitcrusher". Bytes: 1 bus, 2 dry/wet, 3 depth (0: 16 bits
// .. 127: 1 bit), 4 reduction (0: every sample .. 127: held 48 samples).
//
// A sample is quantised as an unsigned 32-bit word, (x + 1) 2^31 of the input
// held within -1..1, cut to its top t bits: 2^t levels from -1 up to
// 1 - 2^(1 - t), every value truncated toward -1. One bit therefore gives two
// levels, -1 for a negative input and 0 for the rest; +1 itself, which does not
// fit the word, is held at its largest value.
class synth_dsp_fx_bitcrusher : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    float fade = 0.0f;      // start fade of the input, 0 -> 1
    float mix = 0.0f;       // smoothed dry/wet
    float held[2] = {};     // the two hold streams' samples
    uint32_t counters[2] = {}; // samples each stream still holds
    float depth = 0.0f;     // smoothed per block, unit values
    float reduction = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_bitcrusher);

// The unsigned word of a sample z of -1..1: trunc(z 2^31 + 2^31) in single
// precision, held at 2^32 - 1 where that reaches 2^32 (z = 1, or within
// 2^-25 of it).
uint32_t synth_dsp_bitcrusher_word(float z);

// The level of the word's top `bits` bits (1..16): (H AND mask) 2^-31 - 1.
float synth_dsp_bitcrusher_level(uint32_t word, int bits);
