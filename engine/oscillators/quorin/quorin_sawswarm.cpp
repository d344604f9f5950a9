#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_multi.h"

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

    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        int32_t x = 0;
        for (int s = 0; s < 7; ++s)
            x += synth_dsp_quorin_saw_step(phases[s], next[s], incs[s]) >> 3;
        lp = synth_dsp_quorin_clamp(lp + ((bp * c) >> 15), -32767, 32767);
        const int32_t hp = x - lp - ((65534 * bp) >> 15);
        bp = int32_t(synth_dsp_quorin_clamp64(bp + ((int64_t(c) * hp) >> 15), -32767, 32767));
        out[n] = float(int16_t(hp)) * 5.340739e-5f;
    }
}
