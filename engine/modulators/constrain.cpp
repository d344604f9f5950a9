#include "engine/modulators/constrain.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace
{

// The interval of bytes 2 and 3 and the input, mirrored when the interval is reversed.
struct interval_t
{
    float a, b; // a <= b
    float v;
};

interval_t interval(const synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float lo = synth_dsp_mod_param_over_127(p[2], ctx->mod_slots);
    const float hi = synth_dsp_mod_param_over_127(p[3], ctx->mod_slots);
    const float in = synth_dsp_mod_source(ctx, p[1]);
    if (hi < lo)
        return {hi, lo, lo + hi - in};
    return {lo, hi, in};
}

} // namespace

void synth_dsp_mod_clamp::process(synth_dsp_mod_context_t* ctx)
{
    const interval_t i = interval(ctx);
    ctx->output = synth_dsp_clamp(i.v, i.a, i.b);
}

void synth_dsp_mod_wrap::process(synth_dsp_mod_context_t* ctx)
{
    const interval_t i = interval(ctx);
    const float w = i.b - i.a;
    ctx->output = w == 0.0f ? i.v : i.v - std::floor((i.v - i.a) / w) * w;
}

void synth_dsp_mod_fold::process(synth_dsp_mod_context_t* ctx)
{
    const interval_t i = interval(ctx);
    const float w = i.b - i.a;
    if (w == 0.0f)
    {
        ctx->output = i.v;
        return;
    }
    const float d = i.v - i.a;
    // Within the first two widths (d's sign bit clear: a -0 takes the full
    // path) the quotient's floor is 0 or 1 without the division: below w the
    // rounded quotient stays below 1, below 2w below 2, and r * w is +0 or w.
    int32_t d_bits;
    std::memcpy(&d_bits, &d, sizeof d_bits);
    if (d_bits >= 0 && d < w + w)
    {
        ctx->output = d < w ? i.v : i.a + i.b - (i.v - w);
        return;
    }
    const float r = std::floor(d / w);
    const float wrapped = i.v - r * w;
    // Whether r is an even whole number (fmod(r, 2) == 0): from its integer
    // below 2^24; from there on every float is even; infinities and NaN are not.
    const bool even = std::fabs(r) < 16777216.0f ? (int32_t(r) & 1) == 0 : std::isfinite(r);
    ctx->output = even ? wrapped : i.a + i.b - wrapped;
}

void synth_dsp_mod_lerp::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float x1 = synth_dsp_mod_source(ctx, p[1]);
    const float x2 = synth_dsp_mod_source(ctx, p[2]);
    ctx->output = x1 + (x2 - x1) * synth_dsp_mod_source(ctx, p[3]);
}

void synth_dsp_mod_morph::process(synth_dsp_mod_context_t* ctx)
{
    static constexpr uint64_t key_mask = synth_dsp_mod_key_mask(1, {1, 2, 4, 5, 6, 7});
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_decode_due(p, 1, key_mask, &decoded_key))
    {
        const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
        float p1 = synth_dsp_clamp(synth_dsp_param_unit(p[1], slots), 0.001f, 0.998f);
        const float p2 = synth_dsp_clamp(synth_dsp_param_unit(p[2], slots), 0.002f, 0.999f);
        // Equal points part by 0.01; the lower is held at 0.001 at the least, so
        // the first piece never shrinks to nothing (a division by zero).
        if (p1 == p2)
            p1 = std::fmax(p2 - 0.01f, 0.001f);
        low = p1 < p2 ? p1 : p2;
        high = p1 < p2 ? p2 : p1;
        for (int i = 0; i < 4; ++i)
            levels[i] = synth_dsp_param_bipolar(p[4 + i], slots);
    }
    const float lo = low, hi = high;
    const float y1 = levels[0], y2 = levels[1], y3 = levels[2], y4 = levels[3];
    const float x = synth_dsp_mod_source(ctx, p[3]);
    if (x < lo)
        ctx->output = y1 + (y2 - y1) * (x / lo);
    else if (x < hi)
        ctx->output = y2 + (y3 - y2) * ((x - lo) / (hi - lo));
    else
        ctx->output = y3 + (y4 - y3) * ((x - hi) / (1.0f - hi));
}

namespace
{

// Calculate's bytes 1..8 as one word (byte 8 is not read: a change there
// only decodes again). None is a modulation slot's value (a source or an
// operation of 128 or more reads 0 or keeps the result), so any word decodes
// once.
inline uint64_t calculate_key(const uint8_t* p)
{
    uint64_t word;
    std::memcpy(&word, p + 1, sizeof word);
    return word;
}

} // namespace

// The block from the sources' bits (a source that reads 0 as +0), each read
// as synth_dsp_mod_source reads it; the bits and the output are kept.
inline void synth_dsp_mod_calculate::run(synth_dsp_mod_context_t* ctx, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3)
{
    held_bits[0] = b0;
    held_bits[1] = b1;
    held_bits[2] = b2;
    held_bits[3] = b3;
    const auto value = [](uint32_t bits) {
        const float x = std::bit_cast<float>(bits);
        return x >= -SYNTH_DSP_SIGNAL_LIMIT ? std::min(x, SYNTH_DSP_SIGNAL_LIMIT)
                                            : (x < -SYNTH_DSP_SIGNAL_LIMIT ? -SYNTH_DSP_SIGNAL_LIMIT : 0.0f);
    };
    const float in[3] = {value(b1), value(b2), value(b3)};
    float acc = value(b0);
    for (int k = 0; k < 3; ++k)
    {
        const float x = in[k];
        switch (operation[k]) // 0..5
        {
        case 0: acc += x; break;
        case 1: acc -= x; break;
        case 2: acc *= x; break;
        case 3: acc = x < acc ? x : acc; break;
        case 4: acc = x > acc ? x : acc; break;
        case 5: break;
        default: __builtin_unreachable();
        }
    }
    const float out = synth_dsp_clamp(acc, -1.0f, 1.0f);
    ctx->output = out;
    held_output = out;
}

void synth_dsp_mod_calculate::process(synth_dsp_mod_context_t* ctx)
{
    const float* sources = ctx->value_sources;
    if (calculate_key(ctx->params) != decoded_key || !decoded || sources == nullptr)
    {
        decode_and_run(ctx);
        return;
    }
    // The same bytes and the same bits of the sources read give the held
    // output. Where they moved, the next blocks run without looking.
    if (wait == 0)
    {
        uint32_t differ = 0;
        for (int k = 0; k < 4; ++k)
            differ |= (std::bit_cast<uint32_t>(sources[source[k]]) & source_mask[k]) ^ held_bits[k];
        if (differ == 0)
        {
            ctx->output = held_output;
            return;
        }
        wait = moved_wait;
    }
    else
        --wait;
    read_and_run(ctx);
}

void synth_dsp_mod_calculate::read_and_run(synth_dsp_mod_context_t* ctx)
{
    const float* sources = ctx->value_sources;
    run(ctx, std::bit_cast<uint32_t>(sources[source[0]]) & source_mask[0],
        std::bit_cast<uint32_t>(sources[source[1]]) & source_mask[1],
        std::bit_cast<uint32_t>(sources[source[2]]) & source_mask[2],
        std::bit_cast<uint32_t>(sources[source[3]]) & source_mask[3]);
}

void synth_dsp_mod_calculate::decode_and_run(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float* sources = ctx->value_sources;
    uint32_t bits[4];
    for (int k = 0; k < 4; ++k)
    {
        const uint8_t b = p[k == 0 ? 1 : 1 + 2 * k];
        const bool read = b < SYNTH_DSP_VALUE_SOURCES && sources != nullptr;
        source[k] = read ? b : 0;
        source_mask[k] = read ? ~uint32_t(0) : 0;
        bits[k] = read ? std::bit_cast<uint32_t>(sources[b]) : 0;
    }
    for (int k = 0; k < 3; ++k)
        operation[k] = p[2 + 2 * k] < 5 ? p[2 + 2 * k] : 5;
    // With no value sources every source reads 0 for this block alone.
    decoded_key = calculate_key(p);
    decoded = sources != nullptr;
    run(ctx, bits[0], bits[1], bits[2], bits[3]);
}
