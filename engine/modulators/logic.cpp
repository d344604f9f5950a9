/*
 * Runs the logic kinds once per block. The combinators fold a gate or trigger channel's own state
 * through three operation/input pairs read from the packed truth tables. The gate-to-trigger kind
 * fires outputs on a gate's edges, and the delays replay a channel through a 1000-entry ring in
 * work memory. Each kind writes its result back into the voice's gate or trigger array, where
 * later slots read it. Kinds that produce triggers output a display level that jumps to 1 and then
 * decays per block.
 */
#include "engine/modulators/logic.h"

#include <cstring>

namespace
{

// The operations' truth tables, four bits each (operation k at bits 4k..4k+3):
// bit 2a + x of an operation's four is its result for the running result a
// and the input x.
constexpr uint64_t operation_tables = 0xAull      // replace
                                      | 0xEull << 4  // OR
                                      | 0x8ull << 8  // AND
                                      | 0x6ull << 12 // XOR
                                      | 0xBull << 16 // IMPLY
                                      | 0x1ull << 20 // NOR
                                      | 0x7ull << 24 // NAND
                                      | 0x9ull << 28 // XNOR
                                      | 0x4ull << 32; // NIMPLY

// Reads bit 4k + 2a + x, and an op past last reads the replace table: AND (2) with a = 1 and x = 1
// reads bit 11, which 0x8 << 8 sets, so the result is true.
inline bool operation(uint8_t op, bool a, bool x, uint8_t last)
{
    const unsigned k = op <= last ? op : 0u;
    return ((operation_tables >> (4u * k + 2u * unsigned(a) + unsigned(x))) & 1u) != 0;
}

} // namespace

// Folding an op above 8 to 0 keeps the shift inside the 36 table bits even when a caller passes a
// last above 8.
bool synth_dsp_logic_operation(uint8_t op, bool a, bool x, uint8_t last)
{
    // Operations past NIMPLY replace, whatever `last` allows.
    return operation(op <= 8 ? op : 0, a, x, last);
}

namespace
{

// An input byte of 0, or one above these lasts, leaves the running result unchanged.
constexpr uint8_t last_gate_operation = 8;
constexpr uint8_t last_trigger_operation = 4;
constexpr uint8_t last_gate_source = 10;
constexpr uint8_t last_trigger_source = 25;

// The display level: 1 in a block where the kind's trigger is set, else decaying.
float flash_level(float flash, bool set)
{
    return set ? 1.0f : synth_dsp_flush(flash * SYNTH_DSP_FLASH_DECAY);
}

} // namespace

void synth_dsp_mod_gate_combinator::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    uint8_t* out = synth_dsp_mod_gate_channel(ctx, p[1]);
    if (out == nullptr)
    {
        ctx->output = 0.0f;
        return;
    }
    // The output's own state is the base: if it is closed, OR with an open input gives 1, and a
    // following AND with a closed input gives 0 again.
    bool a = *out != 0;
    for (int k = 0; k < 3; ++k)
    {
        const uint8_t g = p[3 + 2 * k];
        if (g >= 1 && g <= last_gate_source)
            a = operation(p[2 + 2 * k], a, ctx->gates[g] != 0, last_gate_operation);
    }
    *out = a ? 1 : 0;
    ctx->output = a ? 1.0f : 0.0f;
}

void synth_dsp_mod_trigger_combinator::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    uint8_t* out = synth_dsp_mod_trigger_channel(ctx, p[1]);
    if (out == nullptr)
    {
        flash = flash_level(flash, false);
        ctx->output = flash;
        return;
    }
    bool a = *out != 0;
    for (int k = 0; k < 3; ++k)
    {
        const uint8_t t = p[3 + 2 * k];
        if (t >= 1 && t <= last_trigger_source)
            a = operation(p[2 + 2 * k], a, ctx->triggers[t] != 0, last_trigger_operation);
    }
    *out = a ? 1 : 0;
    flash = flash_level(flash, a);
    ctx->output = flash;
}

void synth_dsp_mod_gate2trig::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const bool open = synth_dsp_mod_gate_on(ctx, p[1]);
    // previous_gate starts at 0, so a gate open in the first block counts as an opening; either
    // edge sets the display to 1 even when its output byte is 0 and nothing fires.
    if (open && !previous_gate)
    {
        synth_dsp_mod_fire_trigger(ctx, p[2]);
        flash = 1.0f;
    }
    else if (!open && previous_gate)
    {
        synth_dsp_mod_fire_trigger(ctx, p[3]);
        flash = 1.0f;
    }
    else
    {
        flash = flash_level(flash, false);
    }
    previous_gate = open ? 1 : 0;
    ctx->output = flash;
}

// ---- delays ------------------------------------------------------------------------------------------

void synth_dsp_channel_delay_t::init(void* work)
{
    ring = static_cast<uint8_t*>(work);
    write = 0;
    if (ring != nullptr)
        std::memset(ring, 0, length);
}

void synth_dsp_mod_gate_delay::init(void* work)
{
    delay.init(work);
}

void synth_dsp_mod_gate_delay::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    uint8_t* channel = synth_dsp_mod_gate_channel(ctx, p[1]);
    if (channel == nullptr || delay.ring == nullptr)
    {
        ctx->output = 0.0f;
        return;
    }
    // With write = 5, a 1-block delay reads entry 4, written in the last block; a 1000-block delay
    // reads entry 5 before it is overwritten.
    const bool delayed = delay.step(*channel != 0, delay.blocks(p[2], ctx->mod_slots));
    *channel = delayed ? 1 : 0;
    ctx->output = delayed ? 1.0f : 0.0f;
}

void synth_dsp_mod_trigger_delay::init(void* work)
{
    delay.init(work);
}

void synth_dsp_mod_trigger_delay::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    uint8_t* channel = synth_dsp_mod_trigger_channel(ctx, p[1]);
    bool delayed = false;
    if (channel != nullptr && delay.ring != nullptr)
    {
        delayed = delay.step(*channel != 0, delay.blocks(p[2], ctx->mod_slots));
        *channel = delayed ? 1 : 0;
    }
    flash = flash_level(flash, delayed);
    ctx->output = flash;
}
