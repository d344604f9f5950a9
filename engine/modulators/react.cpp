/*
 * Implements modulators that react to one value source or to triggers, each keeping a few fields
 * of state and running once per block from its parameter bytes: an impulse with a one-pole fall, a
 * counter, a ramp built on the shared envelope, a fractional delay ring, sample and hold, running
 * extremes and a comparator with hysteresis. Several of them cache decoded parameter values and
 * decode again only when synth_dsp_mod_decode_due reports a changed key or a value byte changes.
 * The delay needs init with its work memory before process, and outputs 0 without it.
 */
#include "engine/modulators/react.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/logic.h"

#include <bit>
#include <cstring>

void synth_dsp_mod_impulse::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    // The target is the input only in a trigger block, else 0, so the level falls back toward 0
    // between triggers.
    const float target = synth_dsp_mod_trigger_on(ctx, p[2]) ? synth_dsp_mod_source(ctx, p[1]) : 0.0f;
    // A rise or an equal value is taken at once; only falls are smoothed, for example level 0.8,
    // target 0 and c 0.9 give 0.72.
    if (target >= level)
    {
        level = target;
    }
    else
    {
        // The fall time byte's unit value is scaled to a position 0..127 in the pole table.
        const float c = synth_dsp_amount_table_at(synth_dsp_pole_table, 127.0f * synth_dsp_param_unit(p[3], ctx->mod_slots));
        level = target + synth_dsp_flush((level - target) * c);
    }
    ctx->output = level;
}

void synth_dsp_mod_count::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    int n = int(synth_dsp_param_value(p[2], ctx->mod_slots));
    // Step values 0, 1 and 2 all give 2, so n - 1 below is at least 1 and the division cannot be
    // by zero.
    if (n < 3)
        n = 2;
    bool reached = false;
    if (synth_dsp_mod_trigger_on(ctx, p[1]))
    {
        ++count; // modulo 256
        // With n = 4 and wrap, triggers output 1/3, 2/3 and 1, and the fourth reaches 4, fires and
        // wraps to 0.
        reached = count == n;
    }
    // The reset comes after the count, so a trigger and a reset in one block still fire a reached
    // trigger but leave the count at 0.
    if (synth_dsp_mod_trigger_on(ctx, p[4]))
        count = 0;
    // Checking count >= n rather than == n also wraps a count left above a step count that was
    // since lowered.
    if (p[3] != 0 && count >= n)
        count = 0;
    ctx->output = float(count) / float(n - 1);
    if (reached)
        synth_dsp_mod_fire_trigger(ctx, p[5]);
}

synth_dsp_mod_time::synth_dsp_mod_time()
{
    definition.segment_count = 1;
    definition.segments[0] = {0.0f, 0.0f, 0.5f};
    definition.end_level = 1.0f;
    definition.hard_reset = 1;
    // Initialising here runs the first ramp from construction; each block then overwrites segment
    // 0's time.
    synth_dsp_envelope_init(&state, &definition);
}

void synth_dsp_mod_time::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const bool trigger = synth_dsp_mod_trigger_on(ctx, p[1]);
    if (trigger)
        fired = 0;
    // The time is set every block, so a change applies to a ramp already running.
    definition.segments[0].time = synth_dsp_param_unit(p[2], ctx->mod_slots);
    // A ramp at its end, its gate held and no trigger: the envelope's steady
    // state (finished, at its end level), taken here without the call.
    if (!trigger && state.from == nullptr && state.previous_gate != 0 && definition.segment_count != 0)
    {
        state.finished = 1;
        state.output = definition.end_level;
        ctx->output = state.output;
    }
    else
        ctx->output = synth_dsp_envelope_process(&state, true, trigger, nullptr);
    // fired keeps the trigger to one per ramp while the envelope stays finished.
    if (state.finished && !fired)
    {
        fired = 1;
        synth_dsp_mod_fire_trigger(ctx, p[3]);
    }
}

void synth_dsp_mod_delay::init(void* work)
{
    ring = static_cast<float*>(work);
    write = 0;
    // With held_count at length, held bits 0 match the zeroed ring, so a +0 input takes the fast
    // path from the first block.
    held_bits = 0; // +0
    held_count = length;
    if (ring != nullptr)
        std::memset(ring, 0, sizeof(float) * length);
}

void synth_dsp_mod_delay::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (ring == nullptr)
    {
        ctx->output = 0.0f;
        return;
    }
    const float in = synth_dsp_mod_source(ctx, p[1]);
    const uint32_t in_bits = std::bit_cast<uint32_t>(in);
    if (in_bits == held_bits && held_count == length)
    {
        // Every entry holds the input (a finite value): whatever the delay, both
        // entries read are `in`, and in + (in - in) * fraction is in + +0.
        write = write + 1 < uint64_t(length) ? write + 1 : 0;
        ctx->output = in + 0.0f;
        return;
    }
    // decoded_byte starts at 0xFFFF, which no byte equals, so the first block decodes; bytes of
    // 128 and above decode every block.
    if (decoded_byte != p[2] || p[2] >= 128)
    {
        decoded_byte = p[2];
        decoded_blocks = synth_dsp_mod_delay_blocks(synth_dsp_param_value(p[2], ctx->mod_slots));
    }
    const synth_dsp_ring_position_t r = synth_dsp_mod_ring_position(write, decoded_blocks);
    // Both entries are read before this block's write, so they hold earlier inputs.
    const float older = ring[r.index], newer = ring[r.next];
    ring[write] = in;
    write = write + 1 < uint64_t(length) ? write + 1 : 0;
    // Bits are compared rather than floats, so +0 and -0 count as different values; after 1000
    // identical writes the whole ring holds them.
    held_count = in_bits == held_bits ? held_count + (held_count < length ? 1 : 0) : 1;
    held_bits = in_bits;
    ctx->output = older + (newer - older) * r.fraction;
}

void synth_dsp_mod_latch::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_trigger_on(ctx, p[2]))
        held = synth_dsp_mod_source(ctx, p[1]);
    ctx->output = held;
}

void synth_dsp_mod_min::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float in = synth_dsp_mod_source(ctx, p[1]);
    if (synth_dsp_mod_trigger_on(ctx, p[2]))
        held = in;
    // The trigger block outputs the input itself; before any trigger the minimum starts from 0.
    held = in < held ? in : held;
    ctx->output = held;
}

void synth_dsp_mod_max::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float in = synth_dsp_mod_source(ctx, p[1]);
    if (synth_dsp_mod_trigger_on(ctx, p[2]))
        held = in;
    // Before any trigger the maximum starts from 0.
    held = in > held ? in : held;
    ctx->output = held;
}

// One block: the state, the edge's trigger and the gate.
inline void synth_dsp_mod_compare::step(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float in = synth_dsp_mod_source(ctx, p[1]);
    if (above)
    {
        // With thresholds 0.7 and 0.3 the state rises above 0.7 and falls at 0.3 or below; a NaN
        // input also falls, as the comparison is false.
        if (!(in > threshold[1]))
        {
            above = 0;
            synth_dsp_mod_fire_trigger(ctx, p[7]);
        }
    }
    else if (in > threshold[0])
    {
        above = 1;
        synth_dsp_mod_fire_trigger(ctx, p[6]);
    }
    ctx->output = above ? 1.0f : 0.0f;
    // The gate bit is the table bit at 2 x (gate set) + state; a set gate while above reads bit 3.
    if (uint8_t* gate = synth_dsp_mod_gate_channel(ctx, p[4]))
        *gate = (gate_table >> (2 * (*gate != 0 ? 1 : 0) + above)) & 1;
}

void synth_dsp_mod_compare::decode_and_step(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float hi = synth_dsp_param_unit(p[2], ctx->mod_slots), lo = synth_dsp_param_unit(p[3], ctx->mod_slots);
    // Sorting makes bytes 2 and 3 work in either order.
    threshold[1] = hi < lo ? hi : lo;
    threshold[0] = hi > lo ? hi : lo;
    gate_table = 0;
    // The gate operation is tabulated for all four gate and state pairs, so step reads a bit
    // instead of calling it.
    for (int g = 0; g < 2; ++g)
        for (int a = 0; a < 2; ++a)
            if (synth_dsp_logic_operation(p[5], g != 0, a != 0))
                gate_table |= uint8_t(1u << (2 * g + a));
    // The block is stepped with the thresholds just decoded.
    step(ctx);
}

void synth_dsp_mod_compare::process(synth_dsp_mod_context_t* ctx)
{
    static constexpr uint64_t key_mask = synth_dsp_mod_key_mask(2, {2, 3, 5});
    // The decoding in a call of its own, so that a block with nothing to
    // decode calls nothing.
    if (synth_dsp_mod_decode_due(ctx->params, 2, key_mask, &decoded_key))
        decode_and_step(ctx);
    else
        step(ctx);
}
