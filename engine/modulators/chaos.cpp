#include "engine/modulators/chaos.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/chaos_tables.h"

#include <bit>
#include <cmath>

namespace
{

// r of the logistic map at positions 0..8 (8 at 127).
constexpr float logistic_r[9] = {2.0f, 2.5f, 3.0f, 3.4494901f, 3.54409f, 3.54409f, 3.5699501f, 3.8284299f, 3.9999001f};
// mu of the tent map at positions 0..2, the last entry repeated.
constexpr float tent_mu[4] = {1.0f, 1.41421354f, 1.999f, 1.999f};

// Linear interpolation at position x (0..count - 1) of a table of `count`
// entries; the last position reads the last entry alone, never past it.
template <int count>
float table_read(const float (&table)[count], float x)
{
    const int i = int(x);
    if (i >= count - 1)
        return table[count - 1];
    return table[i] + (table[i + 1] - table[i]) * (x - float(i));
}

// sin(2 pi phase) from a 128-point sine table, interpolated (phase 0..1).
// Entry k of that table, sin(2 pi k / 128), is entry 8k of the shared
// 1024-point table.
float circle_sine(float phase)
{
    const float x = phase * 128.0f;
    const int i = int(x);
    const float a = synth_dsp_sine_table[8 * i];
    const float b = synth_dsp_sine_table[8 * i + 8];
    return a + (b - a) * (x - float(i));
}

} // namespace

void synth_dsp_mod_logistic_map::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (decoded_byte != p[2] || p[2] >= 128)
    {
        decoded_byte = p[2];
        r = table_read(logistic_r, 8.0f * synth_dsp_param_unit(p[2], ctx->mod_slots));
        fixed_point = (r - 1.0f) / r;
    }
    if (synth_dsp_mod_trigger_on(ctx, p[1]))
        x = 0.5f;
    if (synth_dsp_mod_trigger_on(ctx, p[3]))
        x = r * x * (1.0f - x);
    ctx->output = p[4] != 0 ? x - fixed_point : x;
}

void synth_dsp_mod_tent_map::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (decoded_byte != p[2] || p[2] >= 128)
    {
        decoded_byte = p[2];
        mu = table_read(tent_mu, 2.0f * synth_dsp_param_unit(p[2], ctx->mod_slots));
        fixed_point = mu / (1.0f + mu);
    }
    if (synth_dsp_mod_trigger_on(ctx, p[1]))
        x = 0.5f;
    if (synth_dsp_mod_trigger_on(ctx, p[3]))
        x = mu * (x < 0.5f ? x : 1.0f - x);
    ctx->output = p[4] != 0 ? x - fixed_point : x;
}

void synth_dsp_mod_circle_map::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_trigger_on(ctx, p[1]))
        x = 0.5f;
    if (synth_dsp_mod_trigger_on(ctx, p[3]))
    {
        const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
        const float s = circle_sine(x - std::floor(x));
        x = x + synth_dsp_param_unit(p[4], slots) + s * synth_dsp_param_unit(p[2], slots);
        while (x >= 1.0f)
            x -= 1.0f;
        while (x < 0.0f)
            x += 1.0f;
    }
    ctx->output = x;
}

void synth_dsp_mod_chaotic_map::process(synth_dsp_mod_context_t* ctx)
{
    // Most blocks neither reset nor advance: they hold x, without the
    // step's frame.
    const uint8_t* p = ctx->params;
    if (x >= 0.0f && !synth_dsp_mod_trigger_on(ctx, p[1]) && !synth_dsp_mod_trigger_on(ctx, p[3]))
    {
        ctx->output = x;
        return;
    }
    step(ctx);
}

void synth_dsp_mod_chaotic_map::step(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    if (synth_dsp_mod_trigger_on(ctx, p[1]) || x < 0.0f)
        x = previous = synth_dsp_param_unit(p[4], slots);
    if (!synth_dsp_mod_trigger_on(ctx, p[3]))
    {
        ctx->output = x;
        return;
    }

    // Neighbouring maps crossfade as the equation value moves between them.
    const float y = previous;
    const float e = 5.0f * synth_dsp_param_unit(p[2], slots);
    const int n = int(e);
    const float f = e - float(n);
    auto duffing = [&](float b) { return (2.75f - x * x) * x - b * y; };
    const float gingerbread = 1.0f - y + std::fabs(x);
    const float bernoulli = x > 0.25f ? 4.0f * x - 1.0f : 4.0f * x;
    auto henon = [&](float a) { return 1.0f + 0.3f * y - a * x * x; };
    float next;
    switch (n)
    {
    case 0: next = 2.75f * x - x * x * x - 0.2f * f * y; break;
    case 1: next = duffing(0.2f) + (gingerbread - duffing(0.2f)) * f; break;
    case 2: next = gingerbread + (bernoulli - gingerbread) * f; break;
    case 3: next = bernoulli + (henon(1.4f) - bernoulli) * f; break;
    case 4: next = henon(1.4f - 0.4f * f); break;
    default: next = henon(1.4f); break;
    }

    // Folded into 0..1: an odd number of whole steps reflects.
    const float k = std::floor(next);
    next -= k;
    if (std::fmod(k, 2.0f) != 0.0f)
        next = 1.0f - next;
    previous = x;
    x = next;
    ctx->output = x;
}

uint8_t synth_dsp_cellular_automaton_rule(float value)
{
    return synth_dsp_cellular_automaton_rules[synth_dsp_cellular_automaton_rule_index(value)];
}

void synth_dsp_mod_cellular_automaton::process(synth_dsp_mod_context_t* ctx)
{
    // Most blocks neither reset nor advance: they output the ring as it is,
    // without the step's frame.
    const uint8_t* p = ctx->params;
    if (initialised && !synth_dsp_mod_trigger_on(ctx, p[1]) && !synth_dsp_mod_trigger_on(ctx, p[3]))
    {
        ctx->output = float(cells) * (1.0f / 4294967296.0f);
        return;
    }
    step(ctx);
}

void synth_dsp_mod_cellular_automaton::step(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    if (synth_dsp_mod_trigger_on(ctx, p[1]) || !initialised)
    {
        initialised = 1;
        const float s = synth_dsp_param_value(p[4], slots);
        if (s < 32.0f)
        {
            cells = 1u << int(s);
        }
        else
        {
            uint32_t h = uint32_t(s);
            cells = 0;
            for (int i = 0; i < cell_count; ++i)
            {
                h = h * 1664525u + 1013904223u;
                cells |= (1u - ((h >> 2) & 1u)) << i;
            }
        }
    }

    if (synth_dsp_mod_trigger_on(ctx, p[3]))
    {
        const uint32_t old = cells;
        const uint8_t rule = synth_dsp_cellular_automaton_rule(synth_dsp_param_value(p[2], slots));
        // Each cell's neighbourhood on the ring: the left neighbour is cell i - 1.
        // Cell i takes bit (left_i << 2 | old_i << 1 | right_i) of the rule:
        // the cells of each of the eight neighbourhoods whose rule bit is set.
        const uint32_t left = std::rotl(old, 1), right = std::rotr(old, 1);
        uint32_t next = 0;
        for (unsigned pattern = 0; pattern < 8; ++pattern)
        {
            const uint32_t l = (pattern & 4u) != 0 ? left : ~left;
            const uint32_t c = (pattern & 2u) != 0 ? old : ~old;
            const uint32_t r = (pattern & 1u) != 0 ? right : ~right;
            next |= (l & c & r) & (0u - ((uint32_t(rule) >> pattern) & 1u));
        }
        cells = next;
        const uint32_t changed = old ^ next;
        for (int w = 0; w < 3; ++w)
        {
            const int c = int(0.24409449f * synth_dsp_param_value(p[5 + 2 * w], slots));
            if ((changed >> (c < cell_count ? c : cell_count - 1)) & 1u)
                synth_dsp_mod_fire_trigger(ctx, p[6 + 2 * w]);
        }
    }
    ctx->output = float(cells) * (1.0f / 4294967296.0f);
}
