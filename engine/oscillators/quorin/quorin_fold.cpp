#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_multi.h"

namespace
{

constexpr int fold_byte = 4;
constexpr int waveform_byte = 5;

// A fold gain g eased off toward the top notes: g x (top - slope x p) / 32768
// once slope x p passes `knee`, nothing once it passes `last`.
int32_t eased(int32_t g, int32_t p, int32_t slope, int32_t knee, int32_t top, int32_t last)
{
    const int32_t sp = slope * p;
    if (sp > last)
        return 0;
    return sp > knee ? int32_t((int64_t(g) * (top - sp)) >> 15) : g;
}

// x (16 bits) times the drive folded through a 257-entry curve: the product's
// signed top byte (bits 23..30) + 128 the entry, bits 15..22 the fraction.
int32_t folded(const int16_t* curve, int32_t x, int32_t drive)
{
    const int32_t v = x * drive; // |x| <= 32768, drive <= 32767: within 31 bits
    const uint32_t i = uint32_t(int8_t(uint8_t(uint32_t(v) >> 23)) + 128);
    return synth_dsp_quorin_lerp16(curve, i, (uint32_t(v) >> 7) & 0xFF00u);
}

// tri16(x): the triangle -32768..32767 over a 32-bit phase.
int32_t tri16(uint32_t x)
{
    const uint32_t t = ((2u * (x >> 16)) ^ (x >= 0x80000000u ? 0xFFFFu : 0u)) & 0xFFFFu;
    return int32_t(t) - 32768;
}

} // namespace

void synth_dsp_osc_quorin_fold::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t p = synth_dsp_quorin_pitch(note);
    const int32_t g = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_fold, ctx, fold_byte));
    waveform = int16_t(synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_waveform, ctx, waveform_byte) *
                                              32767.0f) &
                       0x7FFF);
    const int32_t targets[2] = {eased(g, p, 6, 70656, 103423, 103422), eased(g, p, 7, 71680, 104447, 104447)};
    const int32_t w2 = 2 * waveform;

    const float target_increment = synth_dsp_quorin_increment(note);
    synth_dsp_quorin_increment_ramp_t increment(previous_increment, target_increment);
    float* out = ctx->output;
    // Gains at rest (the usual case) give the same drives all block.
    const bool steady = gains[0] == targets[0] && gains[1] == targets[1];
    const int32_t steady_drive1 = 2048 + ((15 * gains[0]) >> 4);
    const int32_t steady_drive2 = 2048 + ((15 * gains[1]) >> 4);
    // One sample from the sines at the half step's two points (h and 2h past
    // the sine's phase).
    auto sample = [&](int n, uint32_t h, int32_t sine_h, int32_t sine_2h) {
        const int32_t drive1 =
            steady ? steady_drive1 : 2048 + ((15 * synth_dsp_quorin_ramp_at(gains[0], targets[0], n + 1)) >> 4);
        const int32_t drive2 =
            steady ? steady_drive2 : 2048 + ((15 * synth_dsp_quorin_ramp_at(gains[1], targets[1], n + 1)) >> 4);
        const int32_t sine = (folded(synth_dsp_quorin_sine_fold_table, sine_h, drive1) +
                              folded(synth_dsp_quorin_sine_fold_table, sine_2h, drive1)) >>
                             1;
        const int32_t triangle = (folded(synth_dsp_quorin_triangle_fold_table, tri16(phases[1] + h), drive2) +
                                  folded(synth_dsp_quorin_triangle_fold_table, tri16(phases[1] + 2 * h), drive2)) >>
                                 1;
        phases[0] += 2 * h;
        phases[1] += 2 * h;
        const int32_t s = int32_t((int64_t(sine) * (65535 - w2) + int64_t(triangle) * w2) >> 16);
        out[n] = synth_dsp_quorin_sample(s);
    };
    if (increment.flat())
    {
        // A steady half step: the sines' phases advance by 2h a sample, so
        // both blocks of sines are read ahead of the loop.
        const uint32_t h = (increment.steady >> 1) & 0x7FFFFFFFu;
        int32_t sines_h[SYNTH_DSP_BLOCK], sines_2h[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_sines(sines_h, phases[0] + h, 2 * h);
        synth_dsp_quorin_sines(sines_2h, phases[0] + 2 * h, 2 * h);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            sample(n, h, sines_h[n], sines_2h[n]);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t h = (increment.step() >> 1) & 0x7FFFFFFFu;
            sample(n, h, synth_dsp_quorin_sine(phases[0] + h), synth_dsp_quorin_sine(phases[0] + 2 * h));
        }
    }
    previous_increment = target_increment;
    gains[0] = targets[0];
    gains[1] = targets[1];
}
