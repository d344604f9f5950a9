#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_multi.h"
#include "engine/oscillators/quorin/quorin_swarm_saws.h"

namespace
{

constexpr int detune_byte = 4;
constexpr int filter_byte = 5;

// Where the seven saws sit, as shares of the spread.
constexpr float spread[7] = {0.099f, 0.07261225f, 0.05030612f, 0.032081626f, 0.017938772f, 0.007877549f, 0.0018979568f};

} // namespace

void synth_dsp_osc_quorin_sawswarm::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float d = synth_dsp_quorin_smooth_unit(smoothed_detune, ctx, detune_byte);
    detune = d * d * d + 0.0015f;
    const float increment = synth_dsp_quorin_increment(note);
    uint32_t incs[7];
    for (int k = 0; k < 7; ++k)
        incs[k] = synth_dsp_quorin_phase_increment(increment * (1.0f + detune * spread[k]));

    // The high-pass follows the note, moved down (left half) or up by byte 5.
    const int32_t k = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_filter, ctx, filter_byte));
    const int32_t offset = k < 10922 ? 6 * (k - 10922) / 8 : 3 * (k - 10922) / 8;
    const int32_t c = synth_dsp_quorin_cutoff(synth_dsp_quorin_clamp(synth_dsp_quorin_pitch(note) + offset, 0, 32767));

    // The saws side by side where every one of them moves (x86-64).
#if defined(__SSE2__)
    bool all_move = true;
    for (int s = 0; s < 7; ++s)
        all_move = all_move && incs[s] >= SYNTH_DSP_QUORIN_MIN_INCREMENT;
    if (all_move)
    {
        synth_dsp_quorin_swarm_saws_t saws(phases, next, incs);
        filter_block(ctx->output, c, [&] { return saws.step(); });
        saws.store(phases, next);
        return;
    }
#endif
    filter_block(ctx->output, c, [&] { return synth_dsp_quorin_swarm_step_reference(phases, next, incs); });
}

template <typename Saws>
void synth_dsp_osc_quorin_sawswarm::filter_block(float* out, int32_t c, Saws saws)
{
    int32_t low = lp, band = bp;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t x = saws();
        // hp is formed from the old lp and lp's step beside it, so it does
        // not wait for lp's limit test; only a limited lp forms it again.
        // Both limits are seldom reached: tested by predicted branches rather
        // than on the chain from one sample to the next.
        const int32_t step = (band * c) >> 15;
        const int32_t rest = x - ((65534 * band) >> 15);
        int32_t l = low + step;
        int32_t hp = rest - low - step;
        if (__builtin_expect(l < -32767 || l > 32767, 0))
        {
            l = int32_t(synth_dsp_quorin_clamp_rare(l, -32767, 32767));
            hp = rest - l;
        }
        low = l;
        band = int32_t(synth_dsp_quorin_clamp_rare(band + ((int64_t(c) * hp) >> 15), -32767, 32767));
        out[n] = float(int16_t(hp)) * 5.340739e-5f;
    }
    lp = low;
    bp = band;
}
