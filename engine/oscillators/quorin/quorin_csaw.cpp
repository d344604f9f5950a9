#include "engine/oscillators/quorin/quorin_analog.h"

#include <algorithm>

namespace
{

constexpr int width_byte = 4;
constexpr int depth_byte = 5;

// Corrects a jump of u (new level - old level, 14-bit ramp scale) at edge time t.
void jump(int32_t& current, int32_t& corrections, int32_t u, uint32_t t)
{
    current += (u * synth_dsp_quorin_step_before(t)) >> 15;
    corrections += (-(u * synth_dsp_quorin_step_after(t))) >> 15;
}

} // namespace

void synth_dsp_osc_quorin_csaw::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float width = synth_dsp_quorin_smooth_unit(smoothed_width, ctx, width_byte);
    const float depth = synth_dsp_quorin_smooth_unit(smoothed_depth, ctx, depth_byte);

    edge = uint32_t(synth_dsp_quorin_q15(width)) * 49152u;
    const int32_t c = synth_dsp_quorin_q15(depth);
    offset = int16_t((32767 - c) >> 4);
    next_notch = int16_t((c >> 2) - 2048);

    const float increment = synth_dsp_quorin_increment(note);
    synth_dsp_quorin_increment_ramp_t ramp(previous_increment, increment);
    // The state in locals: the stores into the output could otherwise alias
    // it (the flag is a byte) and have it read back every sample.
    uint32_t p0 = phase, e = edge;
    int32_t prepared = next, level = notch;
    bool up = high != 0;
    const int32_t latched = next_notch, bias = offset * 13 - 0x34000;
    float* out = ctx->output;
    // The notch lasts at least 8 samples at `inc`, short of the widest the control sets.
    const auto hold_notch = [&e](uint32_t inc) {
        const uint64_t shortest = std::min<uint64_t>(uint64_t(inc) * 8u, widest_edge);
        if (e < shortest)
            e = uint32_t(shortest);
    };
    // One sample at `inc`, its edge times divided by `by` (a divisor of its top 16 bits).
    const auto sample = [&](uint32_t inc, const auto& by) {
        const auto time = [&by](uint32_t since) {
            const uint32_t t = by.divide(since);
            return t < 65535u ? t : 65535u;
        };
        int32_t current = prepared;
        int32_t corrections = 0;
        const uint32_t p = p0 + inc;
        auto up_at_edge = [&] {
            if (!up && p >= e)
            {
                jump(current, corrections, int32_t(p >> 18) - level, time(p - e));
                up = true;
            }
        };
        up_at_edge();
        if (p < p0)
        {
            level = latched;
            up = false;
            jump(current, corrections, level - 16383, time(p));
            up_at_edge();
        }
        p0 = p;
        prepared = corrections + (p < e ? level : int32_t(p >> 18));
        return synth_dsp_quorin_sample(int16_t((current * 26 + bias) >> 3));
    };
    if (ramp.flat() && ramp.steady >= 0x20000u)
    {
        // A steady pitch: the notch's bound holds over the block, and the edge
        // times divide by the increment's exact reciprocal.
        hold_notch(ramp.steady);
        const synth_dsp_quorin_divisor_t by(ramp.steady >> 16);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = sample(ramp.steady, by);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t inc = ramp.step();
            if (inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
            {
                out[n] = 0.0f;
                continue;
            }
            hold_notch(inc);
            out[n] = sample(inc, synth_dsp_quorin_plain_divisor_t{inc >> 16});
        }
    }
    phase = p0;
    edge = e;
    next = prepared;
    notch = int16_t(level);
    high = up ? 1 : 0;
    previous_increment = increment;
}
