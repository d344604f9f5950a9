#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int resonance_byte = 4;
constexpr int distance_byte = 5;

} // namespace

void synth_dsp_osc_quorin_twnq::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    resonance = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_resonance, ctx, resonance_byte)));
    peak_distance = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_distance, ctx, distance_byte)));
    const int32_t r = resonance, d = peak_distance;

    // Pole radius (x 65536) and its square (x 32768); the pole angles from
    // the two pitches, the second up to 64 semitones either side of the note.
    const int64_t radius = (r >> 7) + 65240;
    const int64_t radius2 = (radius * radius) >> 17;
    const int32_t pitches[2] = {synth_dsp_quorin_clamp(p, 0, 16383), synth_dsp_quorin_clamp(p + (d >> 1) - 8192, 0, 16383)};
    int64_t a[2], g[2];
    for (int k = 0; k < 2; ++k)
    {
        a[k] = (radius * synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_cosine_table, pitches[k])) >> 16;
        g[k] = synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_gain_table, pitches[k]);
    }
    const int32_t h = 8191 - (r >> 2);

    const synth_dsp_quorin_draws_t draws;
    alignas(16) int32_t shaped[SYNTH_DSP_BLOCK];
    // The resonators' two last outputs in 64-bit locals over the block: no
    // sign extension between one sample's output and the next's product.
    int64_t y0[2] = {resonators[0][0], resonators[1][0]}, y1[2] = {resonators[0][1], resonators[1][1]};
    // The term of y[0] added last, the limits tested as one unsigned range by a
    // predicted branch: only a multiply, a shift and an add lie on the chain to
    // the next sample. Two samples a pass, so that the last two outputs trade
    // places by naming rather than by moves.
    const auto step = [&](int k, int64_t white, int64_t older, int64_t last) {
        const int64_t rest = ((g[k] * white) >> 16) - ((radius2 * older) >> 15);
        int64_t next = rest + ((a[k] * last) >> 15);
        if (__builtin_expect(uint64_t(next + 32767) > 65534u, 0))
            next = next < 0 ? -32767 : 32767;
        return next;
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 2)
    {
        const int64_t white = synth_dsp_quorin_signed(draws.values[n], 17);
        const int64_t white_next = synth_dsp_quorin_signed(draws.values[n + 1], 17);
        int64_t s = 0, s_next = 0;
        for (int k = 0; k < 2; ++k)
        {
            y1[k] = step(k, white, y1[k], y0[k]);
            s += y1[k];
            y0[k] = step(k, white_next, y0[k], y1[k]);
            s_next += y0[k];
        }
        shaped[n] = int32_t(s);
        shaped[n + 1] = int32_t(s_next);
    }
    for (int k = 0; k < 2; ++k)
    {
        resonators[k][0] = int32_t(y0[k]);
        resonators[k][1] = int32_t(y1[k]);
    }
    // The drive off the resonators' chain, over the block (|h s| < 2^29).
    synth_dsp_quorin_driven_samples(ctx->output, synth_dsp_quorin_tanh_table, shaped, h);
}
