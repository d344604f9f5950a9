// Logic modulators: they work on the voice's gates and triggers rather than
// on values. Their results go to the gate channels GATE1..GATE4 (a
// `gate_output` byte n drives gate 6 + n) or the trigger channels (a
// `trigger_output` byte n sets trigger 19 + n), where later slots of the same
// block and the rest of the voice read them.
#pragma once

#include "engine/modulators/mod.h"

#include <cstdint>

// Per-block decay of the display level a trigger-producing kind outputs (1 in
// a block where its trigger is set).
constexpr float SYNTH_DSP_FLASH_DECAY = 0.9727385f;

// Operation `op` on the running result a and the next input x: 0 replace,
// 1 OR, 2 AND, 3 XOR, 4 IMPLY, 5 NOR, 6 NAND, 7 XNOR, 8 NIMPLY; any other
// value replaces. `last` is the last operation the list offers (8 for gates,
// 4 for triggers); the ones above it replace too.
bool synth_dsp_logic_operation(uint8_t op, bool a, bool x, uint8_t last = 8);

// Kind 29 "Gate combinator". Bytes: 1 output gate (its state is the base
// input), 2/4/6 operations, 3/5/7 input gates. Output 1 while the result is open.
class synth_dsp_mod_gate_combinator : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_gate_combinator);

// Kind 30 "Trigger combinator". Bytes: 1 output trigger (its state is the
// base input), 2/4/6 operations, 3/5/7 input triggers.
class synth_dsp_mod_trigger_combinator : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float flash = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_trigger_combinator);

// Kind 31 "Gate to trigger". Bytes: 1 input gate, 2 trigger output on
// opening, 3 trigger output on closing.
class synth_dsp_mod_gate2trig : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float flash = 0.0f;
    uint8_t previous_gate = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_gate2trig);

// The ring of states of the gate and trigger delays, in work memory: up to
// 1000 blocks (one second) of one channel.
struct synth_dsp_channel_delay_t
{
    static constexpr int length = 1000;
    uint8_t* ring = nullptr;
    uint64_t write = 0;
    // The delay byte as last decoded (a plain value; 0xFFFF before the first
    // block) and its delay in blocks.
    uint16_t decoded_byte = 0xFFFF;
    float decoded_blocks = 0.0f;

    void init(void* work);
    // The delay in blocks of the delay byte `byte` (synth_dsp_mod_delay_blocks
    // of its value), decoded again only when the byte changes or reads a
    // modulation slot.
    float blocks(uint8_t byte, const synth_dsp_modulation_slots_t* slots);
    // Writes `state` and returns the state `delay_blocks` blocks before.
    bool step(bool state, float delay_blocks);
};

// Kind 32 "Gate delay". Bytes: 1 gate channel (GATE1..GATE4), 2 delay time
// (up to 1000 blocks). The channel is replaced by its delayed copy.
class synth_dsp_mod_gate_delay : public synth_dsp_mod
{
public:
    void init(void* work) override;
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_channel_delay_t delay;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_gate_delay);

// Kind 33 "Trigger delay". Bytes: 1 trigger channel (trigger outputs 1..6),
// 2 delay time. The channel is replaced by its delayed copy.
class synth_dsp_mod_trigger_delay : public synth_dsp_mod
{
public:
    void init(void* work) override;
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_channel_delay_t delay;
    float flash = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_trigger_delay);

// Delay in blocks of a `delay_time` value: 1000 x u(value), held within 1..1000.
// Inline, as the next one: the delays call both every block.
inline float synth_dsp_mod_delay_blocks(float value)
{
    return synth_dsp_clamp(1000.0f * synth_dsp_unit(value), 1.0f, 1000.0f);
}

// Read position `delay` blocks before write position `write` (0..999) of a
// ring of 1000, as the index of the older of the two entries around it and
// the fraction.
struct synth_dsp_ring_position_t
{
    int index;    // 0..999
    int next;     // index + 1, wrapped
    float fraction;
};
inline synth_dsp_ring_position_t synth_dsp_mod_ring_position(uint64_t write, float delay)
{
    // The position converts as a signed number (the same float for 0..999),
    // one instruction where an unsigned 64-bit one takes a branch.
    float r = float(int64_t(write)) - delay;
    while (r < 0.0f)
        r += 1000.0f;
    const int i = int(r);
    return {i, i + 1 < 1000 ? i + 1 : 0, r - float(i)};
}

// Inline, as the helpers above: both delays call both every block.
inline float synth_dsp_channel_delay_t::blocks(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    if (decoded_byte != byte || byte >= 128)
    {
        decoded_byte = byte;
        decoded_blocks = synth_dsp_mod_delay_blocks(synth_dsp_param_value(byte, slots));
    }
    return decoded_blocks;
}

inline bool synth_dsp_channel_delay_t::step(bool state, float delay_blocks)
{
    const synth_dsp_ring_position_t r = synth_dsp_mod_ring_position(write, delay_blocks);
    const bool older = ring[r.index] != 0, newer = ring[r.next] != 0;
    ring[write] = state ? 1 : 0;
    write = write + 1 < uint64_t(length) ? write + 1 : 0;
    return r.fraction >= 0.5f ? newer : older;
}
