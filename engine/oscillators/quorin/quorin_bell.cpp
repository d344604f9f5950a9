/*
 * An additive bell whose partials each have a fixed pitch offset, strike amplitude and decay pair
 * from the tables below. Each block reads the pitch and the smoothed damping and inharmonicity
 * controls. A strike restarts all partials at the strike strength; otherwise three pitch
 * increments a block are refreshed in rotation. Amplitudes then decay once per block, and the
 * partials' sines are summed into an integer block that is clamped and converted to output
 * samples.
 */
#include "engine/oscillators/quorin/quorin_percussion.h"

namespace
{

constexpr int damping_byte = 4;
constexpr int inharmonicity_byte = 5;
constexpr int trigger_byte = 6;
constexpr int partials = synth_dsp_osc_quorin_bell::partials;

// Per partial: pitch offset (1/128 semitone), strike amplitude, and the
// per-block decay factors (/65536) with no damping and with full damping.
constexpr int32_t offsets[partials] = {-1284, -1283, -184, -183, 385, 1175, 1536, 2233, 2434, 2934, 3110};
constexpr int32_t strike[partials] = {8192, 5488, 8192, 14745, 21872, 13680, 11960, 10895, 10895, 6144, 10895};
constexpr int32_t slow[partials] = {65533, 65533, 65533, 65532, 65531, 65531, 65530, 65529, 65527, 65523, 65519};
constexpr int32_t fast[partials] = {65308, 65283, 65186, 65123, 64839, 64889, 64632, 64409, 64038, 63302, 62575};

} // namespace

void synth_dsp_osc_quorin_bell::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    damping = int16_t(synth_dsp_quorin_trunc16(
        32767.0f - 32767.0f * synth_dsp_quorin_smooth_unit(smoothed_damping, ctx, damping_byte)));
    inharmonicity = int16_t(
        synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_inharmonicity, ctx, inharmonicity_byte)) >> 7);

    // 1. A strike restarts every partial and recomputes all of them; otherwise
    //    three partials a block follow the pitch, in rotation.
    struck = synth_dsp_quorin_triggered(ctx, trigger_byte);
    // The range stops at `partials`, so near the end of the table fewer than three partials are
    // refreshed in that block.
    int first = next_partial, last = first + 3 < partials ? first + 3 : partials;
    if (struck)
    {
        const float s = synth_dsp_quorin_strength(ctx);
        for (int i = 0; i < partials; ++i)
        {
            phases[i] = 0x40000000u;
            amplitudes[i] = int32_t(float(strike[i]) * s);
        }
        first = 0;
        last = partials;
    }
    else
    {
        // The rotation advances only on blocks without a strike, so a strike leaves it where it
        // was.
        next_partial = uint8_t((next_partial + 3) % partials);
    }
    range_end = uint8_t(last);
    for (int i = first; i < last; ++i)
    {
        // Even partials move down and odd ones up by the inharmonicity, which splits the close
        // pairs of offsets apart.
        const int32_t spread = (i & 1) ? inharmonicity : -inharmonicity;
        const int32_t pitch = p + offsets[i] + spread;
        increments[i] = synth_dsp_quorin_pitch_increment(pitch < 16383 ? pitch : 16383);
    }

    // 2. Decay once a block, between the slow and the fast factor; none with
    //    the damping near 0.
    if (damping <= 31999)
    {
        // With damping 0, (32767 >> 8) = 127 and 127 x 127 >> 7 = 126, so the factor sits close to
        // `fast`; with damping 31999, 768 >> 8 = 3 and 9 >> 7 = 0, giving `slow`.
        const int32_t d = ((((32767 - damping) >> 8) * ((32767 - damping) >> 8)) >> 7);
        for (int i = 0; i < partials; ++i)
        {
            const int64_t factor = slow[i] - ((d * (slow[i] - fast[i])) >> 7);
            amplitudes[i] = int32_t((amplitudes[i] * factor) >> 16);
        }
    }

    int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (int i = 0; i < partials; ++i)
    {
        const int32_t a = amplitudes[i];
        const uint32_t inc = increments[i];
        uint32_t phase = phases[i];
        // A silent partial still advances its phase, so it stays in step with the others.
        if (a == 0)
        {
            phases[i] = phase + inc * uint32_t(SYNTH_DSP_BLOCK);
            continue;
        }
        synth_dsp_quorin_add_sines(sums, phase + inc, inc, a, 17);
        phases[i] = phase + inc * uint32_t(SYNTH_DSP_BLOCK);
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
}
