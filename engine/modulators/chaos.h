// Chaos modulators: discrete dynamical systems iterated once per advance
// trigger (byte 3) and held between triggers; the reset trigger (byte 1)
// returns them to their initial state.
#pragma once

#include "engine/modulators/mod.h"

#include <cstdint>

// Kind 24 "Logistic map": x <- r x (1 - x). Bytes: 1 reset trigger,
// 2 r (2..4), 3 advance trigger, 4 centre (output less the fixed point (r-1)/r).
class synth_dsp_mod_logistic_map : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float x = 0.5f;
    // Byte 2 as last decoded (a plain value; 0xFFFF before the first block),
    // its r and the fixed point (r - 1) / r.
    uint16_t decoded_byte = 0xFFFF;
    float r = 0.0f;
    float fixed_point = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_logistic_map);

// Kind 25 "Tent map": x <- mu min(x, 1 - x). Bytes: 1 reset trigger,
// 2 mu (1..2), 3 advance trigger, 4 centre (output less the fixed point mu/(1+mu)).
class synth_dsp_mod_tent_map : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float x = 0.5f;
    // Byte 2 as last decoded (a plain value; 0xFFFF before the first block),
    // its mu and the fixed point mu / (1 + mu).
    uint16_t decoded_byte = 0xFFFF;
    float mu = 0.0f;
    float fixed_point = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_tent_map);

// Kind 26 "Circle map": x <- x + omega + K sin(2 pi x), wrapped into 0..1.
// Bytes: 1 reset trigger, 2 coupling K, 3 advance trigger, 4 omega.
class synth_dsp_mod_circle_map : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float x = 0.5f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_circle_map);

// Kind 27 "Discrete chaotic map": a sweep through the Duffing,
// gingerbreadman, Bernoulli-like and Henon maps, folded into 0..1. Bytes:
// 1 reset trigger, 2 equation, 3 advance trigger, 4 initial value (taken on a
// reset and on the first block).
class synth_dsp_mod_chaotic_map : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
    // A block that resets or advances.
    [[gnu::noinline]] void step(synth_dsp_mod_context_t* ctx);

    float x = -1.0f;        // negative: not started
    float previous = -1.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_chaotic_map);

// Kind 28 "Cellular automaton": a ring of 32 cells under an elementary rule.
// Bytes: 1 reset trigger, 2 rule, 3 advance trigger, 4 initial state (below
// 32 one cell, else a seeded random ring), 5/7/9 three watched cells and
// 6/8/10 their trigger outputs (fired when the cell changes). The output is
// the ring read as a 32-bit number (cell 0 lowest) over 2^32.
class synth_dsp_mod_cellular_automaton : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
    // A block that resets, starts or advances.
    [[gnu::noinline]] void step(synth_dsp_mod_context_t* ctx);

    static constexpr int cell_count = 32;
    uint32_t cells = 0; // cell i is bit i
    uint8_t initialised = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_cellular_automaton);

// The elementary rule (a Wolfram code) a `rule` value selects.
uint8_t synth_dsp_cellular_automaton_rule(float value);
