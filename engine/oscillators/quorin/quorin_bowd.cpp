#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"


namespace
{

constexpr int friction_byte = 4;
constexpr int position_byte = 5;
// Runs of samples shorter than this go sample by sample.
constexpr uint32_t shortest_run = 8;

} // namespace

void synth_dsp_osc_quorin_bowd::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float friction = synth_dsp_quorin_smooth_unit(smoothed_friction, ctx, friction_byte);
    const float position = synth_dsp_quorin_smooth_unit(smoothed_position, ctx, position_byte);
    const int32_t w = (synth_dsp_quorin_q15(position) >> 9) + 6;
    const int32_t slope = 172 - int8_t(synth_dsp_quorin_trunc(friction * 32767.0f) >> 8);

    // The string's period less the two samples the loop adds, split at the bow.
    // Lines too short for the low notes play them an octave (or more) up.
    uint32_t e = synth_dsp_quorin_pitch_delay(p) - 0x20000u;
    uint32_t f = uint32_t(w) * (e >> 8);
    while (f > 0x3FF0000u || e - f > 0xFFF0000u)
    {
        e >>= 1;
        f >>= 1;
    }
    const uint32_t g = e - f;

    const float level = synth_dsp_quorin_strength(ctx);
    const int32_t velocity = int32_t(5242.0f * level);
    const float scale = level / 32767.0f;
    bow_block({f, g, slope, velocity, scale}, ctx->output, true);
}

void synth_dsp_osc_quorin_bowd::bow_block(const bow_t& b, float* out, bool in_runs)
{
    const uint32_t f = b.f, g = b.g;
    const int32_t slope = b.slope, velocity = b.velocity;
    const float scale = b.scale;
    // The states live in locals for the block: every store into the 8-bit
    // lines could otherwise alias them and force a reload each sample.
    // The filter's and the body's states stay within 32 bits (the filter
    // within +-31200, a weighted sum of its state and 109 x the 8-bit read;
    // the body, a stable resonance, within a few hundred thousand), so their
    // chains go in 64 bits with no narrowing.
    uint32_t head = write;
    int64_t filtered = bridge_filter, body0 = body[0], body1 = body[1];
    const auto filter = [&](int32_t from_bridge) {
        filtered = (int64_t(from_bridge) * 3586048 + filtered * 18022) >> 15;
        return int32_t(filtered);
    };
    // The bow table's entry for q, the string's velocity under the bow:
    // min(|slope q| >> 5, 0x1FFFF) >> 9. q stays within +-72000 (the neck's
    // read within +-32768, the filter's output within +-33400, the velocity
    // below 5243) and the slope within 45..172, so slope x q fits 32 bits.
    const auto friction_index = [&](int32_t q) {
        const int32_t t = slope * q;
        const int32_t a = (t < 0 ? -t : t) >> 14;
        return a < 255 ? a : 255;
    };
    // The body resonates with the bridge's read: sample n's output.
    // (All but the newer state's term are summed apart from the chain.)
    const auto resonate = [&](int n, int32_t from_bridge) {
        const int64_t rest = ((body1 * -2959) >> 12) + ((int64_t(from_bridge) * 1677568) >> 15);
        const int64_t y = ((body0 * 6948) >> 12) + rest;
        const int32_t s = int32_t(synth_dsp_quorin_clamp64(y - body1, -32767, 32767));
        body1 = body0;
        body0 = y;
        out[n] = float(s) * scale;
    };
    // A read d samples behind the writes touches none of the next d samples'
    // writes: the samples go in runs as long as the shorter line's delay, and
    // each run goes in passes: the reads, the bridge filter's chain and beside
    // it the body's (which hears only the bridge's read); the bow's table
    // index; the table; the writes. Very
    // short runs, and the reference, go sample by sample.
    const uint32_t neck_delay = g >> 16, bridge_delay = f >> 16;
    const uint32_t run = neck_delay < bridge_delay ? neck_delay : bridge_delay;
    if (in_runs && run >= shortest_run && neck_delay <= 4094 && bridge_delay <= 1022)
    {
        for (int c = 0; c < SYNTH_DSP_BLOCK; c += int(run))
        {
            const int count = SYNTH_DSP_BLOCK - c < int(run) ? SYNTH_DSP_BLOCK - c : int(run);
            int16_t neck_read[SYNTH_DSP_BLOCK], from_bridge[SYNTH_DSP_BLOCK];
            int32_t from_neck[SYNTH_DSP_BLOCK], filtered_run[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_read8_tops(neck, head, g, neck_read, count);
            synth_dsp_quorin_read8_tops(bridge, head, f, from_bridge, count);
            for (int n = 0; n < count; ++n)
            {
                filtered_run[n] = filter(from_bridge[n]);
                resonate(c + n, from_bridge[n]);
            }
            int32_t q[SYNTH_DSP_BLOCK], index[SYNTH_DSP_BLOCK];
            for (int n = 0; n < count; ++n)
            {
                from_neck[n] = neck_read[n] << 8;
                q[n] = from_neck[n] + filtered_run[n] + velocity;
                index[n] = friction_index(q[n]);
            }
            for (int n = 0; n < count; ++n)
            {
                q[n] = int32_t((int64_t(q[n]) * synth_dsp_quorin_bow_table[index[n]]) >> 15);
            }
            int8_t to_neck[SYNTH_DSP_BLOCK], to_bridge[SYNTH_DSP_BLOCK];
            for (int n = 0; n < count; ++n)
            {
                to_neck[n] = synth_dsp_quorin_to_8bit((q[n] - filtered_run[n]) >> 8);
                to_bridge[n] = synth_dsp_quorin_to_8bit((q[n] - from_neck[n]) >> 8);
            }
            synth_dsp_quorin_line_write(neck, head, to_neck, count);
            synth_dsp_quorin_line_write(bridge, head, to_bridge, count);
            head = (head + uint32_t(count)) & 4095;
        }
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t from_neck = (synth_dsp_quorin_read8(neck, head, g) >> 16) << 8;
            const int32_t from_bridge = synth_dsp_quorin_read8(bridge, head, f) >> 16;
            filter(from_bridge);
            int32_t q = from_neck + filtered + velocity;
            q = int32_t((int64_t(q) * synth_dsp_quorin_bow_table[friction_index(q)]) >> 15);
            neck[head & 4095] = synth_dsp_quorin_to_8bit((q - filtered) >> 8);
            bridge[head & 1023] = synth_dsp_quorin_to_8bit((q - from_neck) >> 8);
            head = (head + 1) & 4095;
            resonate(n, from_bridge);
        }
    }
    write = uint16_t(head);
    bridge_filter = int32_t(filtered);
    body[0] = int32_t(body0);
    body[1] = int32_t(body1);
}
