// Constrain and combine modulators: stateless, one value per block from value
// sources (a source byte names one of the voice's 47 value sources; any other
// byte reads 0). Clamp, wrap and fold keep a value inside an interval of
// bytes 2 and 3 read as value/127 (a reversed interval mirrors the input
// first); the others cross-fade, map through four points or calculate.
#pragma once

#include "engine/modulators/mod.h"

// Kind 42 "Clamp". Bytes: 1 input, 2 minimum, 3 maximum.
class synth_dsp_mod_clamp : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_clamp);

// Kind 43 "Wrap". Bytes as clamp: whole widths of the interval are taken off.
class synth_dsp_mod_wrap : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_wrap);

// Kind 44 "Fold". Bytes as clamp: the value is reflected at the interval's ends.
class synth_dsp_mod_fold : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_fold);

// Kind 45 "Interpolate". Bytes: 1 start, 2 end, 3 position (not clamped).
class synth_dsp_mod_lerp : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_lerp);

// Kind 46 "Interpolate (4-point)". Bytes: 1 position of P1, 2 position of P2,
// 3 position source, 4..7 the bipolar values at 0, at the lower point, at the
// higher point and at 1. Between the points the value is interpolated
// linearly; the outer pieces extend past 0 and 1.
class synth_dsp_mod_morph : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    // Bytes 1, 2 and 4..7 decoded (their key): the two points and the four levels.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    float low = 0.0f, high = 0.0f;
    float levels[4] = {};
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_morph);

// Kind 47 "Calculate". Bytes: 1 input 1, 2/4/6 operations (0 add,
// 1 subtract, 2 multiply, 3 minimum, 4 maximum; others keep the result),
// 3/5/7 inputs 2..4. The result is clamped to -1..1.
class synth_dsp_mod_calculate : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    // Bytes 1..8 as last decoded (a word of them) while `decoded`: the
    // sources read (an index of the value sources and a mask of the bits read
    // there, 0 for a byte that reads 0) and the operations (5: keeps the result).
    uint64_t decoded_key = 0;
    bool decoded = false;
    uint8_t source[4] = {};
    uint8_t operation[3] = {};
    uint32_t source_mask[4] = {};
    // The last block's source bits and output: a block runs whenever the
    // bytes are decoded, so they are those of the decoded bytes.
    uint32_t held_bits[4] = {};
    float held_output = 0.0f;
    // Blocks to run before looking for held sources again: sources seen to
    // move are not compared in the next moved_wait blocks.
    static constexpr uint8_t moved_wait = 7;
    uint8_t wait = 0;

private:
    void run(synth_dsp_mod_context_t* ctx, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3);
    [[gnu::noinline]] void read_and_run(synth_dsp_mod_context_t* ctx);
    [[gnu::noinline]] void decode_and_run(synth_dsp_mod_context_t* ctx);
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_calculate);
