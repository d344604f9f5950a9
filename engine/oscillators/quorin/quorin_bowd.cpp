#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include <cstdlib>

namespace
{

constexpr int friction_byte = 4;
constexpr int position_byte = 5;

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
    // The states live in locals for the block: every store into the 8-bit
    // lines could otherwise alias them and force a reload each sample.
    uint32_t head = write;
    int32_t filtered = bridge_filter, body0 = body[0], body1 = body[1];
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t from_neck = (synth_dsp_quorin_read8(neck, head, g) >> 16) << 8;
        const int32_t from_bridge = synth_dsp_quorin_read8(bridge, head, f) >> 16;
        filtered = int32_t((int64_t(from_bridge) * 3586048 + int64_t(filtered) * 18022) >> 15);
        int32_t q = from_neck + filtered + velocity;
        const int64_t slip = synth_dsp_quorin_clamp64(std::abs(int64_t(slope) * q) >> 5, 0, 0x1FFFF);
        q = int32_t((int64_t(q) * synth_dsp_quorin_bow_table[slip >> 9]) >> 15);
        neck[head & 4095] = synth_dsp_quorin_to_8bit((q - filtered) >> 8);
        bridge[head & 1023] = synth_dsp_quorin_to_8bit((q - from_neck) >> 8);
        head = (head + 1) & 4095;

        const int64_t y = ((int64_t(body0) * 6948) >> 12) + ((int64_t(body1) * -2959) >> 12) +
                          ((int64_t(from_bridge) * 1677568) >> 15);
        const int32_t s = int32_t(synth_dsp_quorin_clamp64(y - body1, -32767, 32767));
        body1 = body0;
        body0 = int32_t(y);
        out[n] = float(s) * scale;
    }
    write = uint16_t(head);
    bridge_filter = filtered;
    body[0] = body0;
    body[1] = body1;
}
