#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int resonance_byte = 4;
constexpr int mode_byte = 5;

// A 257-entry table read at a 15-bit control: entry r >> 7, interpolated with (r & 127) / 128.
int32_t at_control(const uint16_t* table, int32_t r)
{
    const int32_t a = table[r >> 7];
    return a + (((r & 0x7F) * (table[(r >> 7) + 1] - a)) >> 7);
}

// The block of filtered noise at one half of the mode: the band-pass output
// weighted by wb beside the low-pass (left half, High false) or the high-pass
// (right half) weighted by w; the third output's weight is 0 there and adds
// nothing, so each half leaves its product out.
template <bool High>
void filter_block(synth_dsp_osc_quorin_nois& s, int64_t c, int64_t q, int64_t w, int64_t wb, int32_t gain,
                  const uint32_t* draws, float* out)
{
    // Both states stay within 32 bits (the limits hold them); kept as 64-bit
    // values, no sign extension lies on the chain from sample to sample.
    //
    // hp = white - (q bp >> 15) - lp - step, the new lp being lp + step with
    // step = c bp >> 15, and the new bp = bp + (c hp >> 15). As 64-bit products
    // are exact, bp + (c hp >> 15) = (32768 bp + c (white - lp) - c (q bp >> 15)
    // - c step) >> 15: the part known before bp is formed beside the chain, and
    // the two products that wait on bp run side by side. (Each product has its
    // own copy of c, so the compiler does not fold them back into c hp.)
    int64_t lp = s.lp, bp = s.bp;
    int32_t shaped[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int64_t white = synth_dsp_quorin_signed(draws[n], 17);
        int64_t c1 = c, c2 = c;
        asm("" : "+r"(c1), "+r"(c2));
        const int64_t step = (c * bp) >> 15;
        const int64_t damping = (q * bp) >> 15;
        const int64_t rest = white - damping;
        int64_t hp = rest - lp - step;
        int64_t next = (bp * 32768 + c * (white - lp)) - c1 * damping - c2 * step;
        lp += step;
        if (__builtin_expect(lp < -32767 || lp > 32767, 0))
        {
            lp = synth_dsp_quorin_clamp_rare(lp, -32767, 32767);
            hp = rest - lp;
            next = bp * 32768 + c * hp;
        }
        bp = synth_dsp_quorin_clamp_rare(next >> 15, -0x3FFFFFFF, 0x3FFFFFFF);
        const int64_t side = High ? hp : lp;
        const int64_t y = synth_dsp_quorin_clamp64(((side * w) >> 14) + ((bp * wb) >> 14), -32767, 32767);
        // The tanh table read at bits 15..30 of the gained value.
        shaped[n] = int32_t(gain * y) >> 15;
    }
    s.lp = int32_t(lp);
    s.bp = int32_t(bp);
    synth_dsp_quorin_shaped_samples(out, synth_dsp_quorin_tanh_table, shaped);
}

} // namespace

void synth_dsp_osc_quorin_nois::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    resonance = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_resonance, ctx, resonance_byte)));
    mode = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_mode, ctx, mode_byte)));
    const int32_t r = resonance, m = mode;

    const int32_t c = synth_dsp_quorin_cutoff(p < 0 ? 0 : p);
    const int32_t q = at_control(synth_dsp_quorin_damping_table, r);
    const int32_t d = at_control(synth_dsp_quorin_noise_gain_table, r);
    // The gain keeps a resonant low cutoff from overloading.
    const int32_t gain = d < c ? d * 32767 / c : 32767;
    // Low-pass to band-pass over the left half, band-pass to high-pass over the right.
    const synth_dsp_quorin_draws_t draws(ctx->random_block);
    if (m < 16384)
        filter_block<false>(*this, c, q, 16384 - m, m, gain, draws.values, ctx->output);
    else
        filter_block<true>(*this, c, q, m - 16384, 32767 - m, gain, draws.values, ctx->output);
}
