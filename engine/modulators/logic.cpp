#include "engine/modulators/logic.h"

#include <cstring>

bool synth_dsp_logic_operation(uint8_t op, bool a, bool x, uint8_t last)
{
    switch (op <= last ? op : 0)
    {
    case 1: return a || x;
    case 2: return a && x;
    case 3: return a != x;
    case 4: return !a || x;
    case 5: return !(a || x);
    case 6: return !(a && x);
    case 7: return a == x;
    case 8: return a && !x;
    default: return x;
    }
}

namespace
{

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
    bool a = *out != 0;
    for (int k = 0; k < 3; ++k)
    {
        const uint8_t g = p[3 + 2 * k];
        if (g >= 1 && g <= last_gate_source)
            a = synth_dsp_logic_operation(p[2 + 2 * k], a, ctx->gates[g] != 0);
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
            a = synth_dsp_logic_operation(p[2 + 2 * k], a, ctx->triggers[t] != 0, last_trigger_operation);
    }
    *out = a ? 1 : 0;
    flash = flash_level(flash, a);
    ctx->output = flash;
}

void synth_dsp_mod_gate2trig::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const bool open = synth_dsp_mod_gate_on(ctx, p[1]);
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

bool synth_dsp_channel_delay_t::step(bool state, float time)
{
    const synth_dsp_ring_position_t r = synth_dsp_mod_ring_position(write, synth_dsp_mod_delay_blocks(time));
    const bool older = ring[r.index] != 0, newer = ring[r.next] != 0;
    ring[write] = state ? 1 : 0;
    write = write + 1 < uint64_t(length) ? write + 1 : 0;
    return r.fraction >= 0.5f ? newer : older;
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
    const bool delayed = delay.step(*channel != 0, synth_dsp_param_value(p[2], ctx->mod_slots));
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
        delayed = delay.step(*channel != 0, synth_dsp_param_value(p[2], ctx->mod_slots));
        *channel = delayed ? 1 : 0;
    }
    flash = flash_level(flash, delayed);
    ctx->output = flash;
}
