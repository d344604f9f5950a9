// React modulators: they react to triggers or thresholds of one value source
// (an `input` byte names one of the voice's 47 value sources; any other byte
// reads 0): an impulse, a counter, a ramp since a trigger, a delay, sample and
// hold, running extremes and a comparator with hysteresis.
#pragma once

#include "engine/modulators/envelope.h"
#include "engine/modulators/mod.h"

#include <cstdint>

// Kind 34 "Impulse". Bytes: 1 input, 2 trigger, 3 fall time. A trigger jumps
// to the input's value, which then falls back toward 0.
class synth_dsp_mod_impulse : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float level = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_impulse);

// Kind 35 "Count". Bytes: 1 trigger, 2 steps N (2 below 3), 3 wrap-around,
// 4 reset trigger, 5 trigger output (the N-th count). The output is the count
// over N - 1: with wrap it steps from 0 to 1 and returns to 0 on the N-th
// trigger; without, it keeps rising past 1.
class synth_dsp_mod_count : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    uint8_t count = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_count);

// Kind 36 "Time". Bytes: 1 trigger, 2 time, 3 trigger output (end). A linear
// ramp from 0 to 1 over the time, restarted by the trigger (and run once from
// construction), then 1; the trigger output fires once at each ramp's end.
class synth_dsp_mod_time : public synth_dsp_mod
{
public:
    synth_dsp_mod_time();
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_envelope_def_t definition{};
    synth_dsp_envelope_t state{};
    uint8_t fired = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_time);

// Kind 37 "Delay". Bytes: 1 input, 2 delay time (up to 1000 blocks, a
// fraction interpolated). The ring of 1000 values lives in work memory.
class synth_dsp_mod_delay : public synth_dsp_mod
{
public:
    void init(void* work) override;
    void process(synth_dsp_mod_context_t* ctx) override;

    static constexpr int length = 1000;
    float* ring = nullptr;
    uint64_t write = 0;

    // Byte 2 as last decoded (a plain value; 0xFFFF before the first block)
    // and its delay in blocks.
    uint16_t decoded_byte = 0xFFFF;
    float decoded_blocks = 0.0f;

    // The bits of the last value written and how many writes in a row, up to
    // `length`, wrote them: at `length` the whole ring holds them, and a block
    // whose input has them too reads nothing from the ring.
    uint32_t held_bits = 0;
    int held_count = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_delay);

// Kind 38 "Latch". Bytes: 1 input, 2 trigger (takes the input).
class synth_dsp_mod_latch : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float held = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_latch);

// Kinds 39 "Minimum" and 40 "Maximum". Bytes: 1 input, 2 trigger (restarts
// from the input). The output is the extreme of the input since the trigger.
class synth_dsp_mod_min : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float held = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_min);

class synth_dsp_mod_max : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float held = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_max);

// Kind 41 "Compare". Bytes: 1 input, 2 upper and 3 lower threshold (either
// order), 4 gate output, 5 gate operation (combines the state into the gate),
// 6 trigger output (rises above), 7 trigger output (falls below). The output
// is 1 while above: above the higher threshold until below the lower one.
class synth_dsp_mod_compare : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    uint8_t above = 0;

    // Bytes 2, 3 and 5 decoded (their key): the threshold to cross from each
    // state (0 below: the upper one to rise above; 1 above: the lower one to
    // stay above) and the gate operation's result for each gate and state
    // (bit 2 x gate + state).
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    float threshold[2] = {};
    uint8_t gate_table = 0;

private:
    void step(synth_dsp_mod_context_t* ctx);
    [[gnu::noinline]] void decode_and_step(synth_dsp_mod_context_t* ctx);
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_compare);
