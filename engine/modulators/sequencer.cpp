/*
 * Runs three trigger-driven sequencers and a lookup table, each handling one block and writing
 * ctx->output. The step sequencer and the lookup table share step_count and step_value, which read
 * up to 16 step values from bytes 4 onward. The Euclidean sequencer splits into a hold path in
 * process and a separate step for blocks that advance or reset. The hex sequencer rebuilds its
 * 32-bit pattern and its bit length only when either digit key changes, then walks a counter over
 * that length.
 */
#include "engine/modulators/sequencer.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int max_steps = 16;
constexpr int first_step_byte = 4;

// A step count read raw. The editor stores 1..16; a byte outside that range
// (an imported patch may carry one) reads as the nearest end, so no step past
// the 16 values is ever read and a count of 0 stays on the first step.
int step_count(uint8_t byte)
{
    if (byte < 1)
        return 1;
    return byte > max_steps ? max_steps : int(byte);
}

float step_value(const synth_dsp_mod_context_t* ctx, uint64_t i)
{
    // Callers keep i below 16, so the byte read is at most 19.
    return synth_dsp_param_unit(ctx->params[first_step_byte + i], ctx->mod_slots);
}

} // namespace

void synth_dsp_mod_sequencer::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const uint64_t steps = uint64_t(step_count(p[1]));
    const bool advance = synth_dsp_mod_trigger_on(ctx, p[2]);
    const bool reset = synth_dsp_mod_trigger_on(ctx, p[3]);

    uint64_t next;
    // The first block acts as a reset; a reset together with an advance moves straight to step 1
    // in that block.
    if (reset || !started)
    {
        started = 1;
        index = 0;
        if (!advance)
        {
            current = step_value(ctx, 0);
            ctx->output = current;
            return;
        }
        next = 1;
    }
    else
    {
        if (!advance)
        {
            ctx->output = current;
            return;
        }
        next = index + 1;
    }
    // With one step, next is 1, which is not below 1, so index stays 0.
    index = next < steps ? next : 0;
    current = step_value(ctx, index);
    ctx->output = current;
}

void synth_dsp_mod_euclidean_sequencer::process(synth_dsp_mod_context_t* ctx)
{
    // Most blocks neither advance nor reset: the output of the last step holds.
    const uint8_t* p = ctx->params;
    // Holding skips the step value decoding and the beat arithmetic.
    if (!synth_dsp_mod_trigger_on(ctx, p[3]) && !synth_dsp_mod_trigger_on(ctx, p[5]))
    {
        ctx->output = held;
        return;
    }
    step(ctx);
}

[[gnu::noinline]] void synth_dsp_mod_euclidean_sequencer::step(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    // The reset clears the counter before the step, so the reset block plays position 0 with its
    // rotation.
    if (synth_dsp_mod_trigger_on(ctx, p[5]))
        counter = 0;

    const float steps_value = synth_dsp_param_value(p[2], ctx->mod_slots);
    // A value of 0 gives 2 steps, 64 gives 33, 126 gives 63, and 127 gives 64.
    const int32_t n = steps_value < 127.0f ? int32_t(0.484375f * steps_value + 2.0f) : 64; // 2..64
    // k of n or more makes every step a beat; k of 0 makes none, since the comparison below is
    // then 0 < 0.
    const int32_t k = int32_t(synth_dsp_param_unit(p[1], ctx->mod_slots) * float(n));
    const int32_t c = counter;

    bool is_beat = true;
    if (k < n)
    {
        // Adding n keeps w - 1 at least 1, so both % operands are non-negative.
        const int32_t w = n + c + int32_t(synth_dsp_param_unit(p[4], ctx->mod_slots) * float(n));
        // A beat falls where k x w wraps past a multiple of n; with n 4, k 2 and no rotation,
        // counters 0, 1, 2, 3 give beat, rest, beat, rest.
        is_beat = (k * w) % n < (k * (w - 1)) % n;
    }
    if (is_beat)
        synth_dsp_mod_fire_trigger(ctx, p[6]);
    beat = is_beat ? 1 : 0;
    held = is_beat ? 1.0f : 0.0f;
    // The modulo by the current n also brings back a counter left high by a larger earlier n.
    counter = (c + 1) % n;
    ctx->output = held;
}

int32_t synth_dsp_hex_pattern_length(uint32_t h)
{
    if (h == 0)
        return 1;
    // For h = 15, stored as 1.875 x 2^3, the exponent field and the mantissa give 3.909, rounded
    // up to 4 bits.
    const uint32_t bits = std::bit_cast<uint32_t>(float(h));
    const float e = float(int32_t(bits >> 23) & 0xFF);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u); // 1 <= m < 2
    return int32_t(std::ceil(e - 128.0f - 0.6748776f + (2.0246658f - 0.34484842f * m) * m));
}

void synth_dsp_mod_hexadecimal_sequencer::process(synth_dsp_mod_context_t* ctx)
{
    static constexpr int digit_bytes[8] = {1, 2, 4, 5, 8, 9, 10, 11};
    static constexpr uint64_t low_digits_mask = synth_dsp_mod_key_mask(1, {1, 2, 4, 5});
    static constexpr uint64_t high_digits_mask = synth_dsp_mod_key_mask(8, {8, 9, 10, 11});
    const uint8_t* p = ctx->params;
    // Both keys are looked at (and kept), whichever changed.
    const bool low_due = synth_dsp_mod_decode_due(p, 1, low_digits_mask, &decoded_low_key);
    const bool high_due = synth_dsp_mod_decode_due(p, 8, high_digits_mask, &decoded_high_key);
    if (low_due || high_due)
    {
        uint32_t pattern_bits = 0;
        for (int d = 0; d < 8; ++d)
        {
            // A value of 127 gives digit 15, a value of 8 gives 1; each digit is added at bit 4 x
            // d.
            const uint32_t digit = (uint32_t(synth_dsp_param_value(p[digit_bytes[d]], ctx->mod_slots)) >> 3) & 31u;
            pattern_bits += digit << (4 * d);
        }
        pattern = pattern_bits;
        pattern_length = synth_dsp_hex_pattern_length(pattern_bits);
    }
    const uint32_t h = pattern;
    const int32_t length = pattern_length;
    // position % length, without the division where the position is already within the pattern.
    const auto wrap = [length](int32_t position) {
        // The unsigned comparison sends any position outside 0..length-1 to the division.
        return uint32_t(position) < uint32_t(length) ? position : position % length;
    };
    const bool advance = synth_dsp_mod_trigger_on(ctx, p[3]);
    const bool reset = synth_dsp_mod_trigger_on(ctx, p[6]);

    int32_t position;
    if (reset)
    {
        // A reset plays bit 1 of the pattern in the same block, firing if it is set.
        position = 1;
    }
    else
    {
        position = counter;
        if (!advance)
        {
            // The counter is wrapped even without an advance, so a pattern shortened by a digit
            // change never reads past its new length.
            counter = wrap(position);
            ctx->output = ((h >> (uint32_t(counter) & 31u)) & 1u) != 0 ? 1.0f : 0.0f;
            return;
        }
        position += 1;
    }
    counter = wrap(position);
    if (((h >> (uint32_t(counter) & 31u)) & 1u) != 0)
    {
        synth_dsp_mod_fire_trigger(ctx, p[7]);
        ctx->output = 1.0f;
    }
    else
    {
        ctx->output = 0.0f;
    }
}

void synth_dsp_mod_lut16::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float x = synth_dsp_clamp(synth_dsp_mod_source(ctx, p[1]), 0.0f, 1.0f);
    // With 5 steps and x 0.6, t is 2.4, so step 2 is read and, with interpolation, blended 0.4 of
    // the way to step 3.
    const float t = x * float(step_count(p[2]) - 1);
    int i = int(t);
    if (i > max_steps - 1)
        i = max_steps - 1;
    const float v = step_value(ctx, uint64_t(i));
    // At the top step (t 15 with 16 steps) there is no next value, so interpolation never reads
    // beyond byte 19.
    if (p[3] != 1 || i >= max_steps - 1)
    {
        ctx->output = v;
        return;
    }
    const float w = step_value(ctx, uint64_t(i + 1));
    ctx->output = v + (w - v) * (t - float(i));
}
