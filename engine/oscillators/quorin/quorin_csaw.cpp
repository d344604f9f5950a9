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
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t inc = ramp.step();
        if (inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            out[n] = 0.0f;
            continue;
        }
        // The notch lasts at least 8 samples, short of the widest the control sets.
        const uint64_t shortest = std::min<uint64_t>(uint64_t(inc) * 8u, widest_edge);
        if (edge < shortest)
            edge = uint32_t(shortest);

        int32_t current = next;
        int32_t corrections = 0;
        const uint32_t p = phase + inc;
        auto up_at_edge = [&] {
            if (!high && p >= edge)
            {
                jump(current, corrections, int32_t(p >> 18) - notch, synth_dsp_quorin_edge_time(p, edge, inc));
                high = 1;
            }
        };
        up_at_edge();
        if (p < phase)
        {
            notch = next_notch;
            high = 0;
            jump(current, corrections, notch - 16383, synth_dsp_quorin_edge_time(p, 0, inc));
            up_at_edge();
        }
        phase = p;
        next = corrections + (p < edge ? int32_t(notch) : int32_t(p >> 18));
        out[n] = synth_dsp_quorin_sample(int16_t((current * 26 + offset * 13 - 0x34000) >> 3));
    }
    previous_increment = increment;
}
