#include "engine/dsp/lanes_avx2.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_multi.h"
#include "engine/oscillators/quorin/quorin_swarm_saws.h"

namespace
{

constexpr int detune_byte = 4;
constexpr int filter_byte = 5;

// The saws' wraps in a block from which they go a block at a time.
constexpr uint32_t often_wraps = 8;

// Where the seven saws sit, as shares of the spread.
constexpr float spread[7] = {0.099f, 0.07261225f, 0.05030612f, 0.032081626f, 0.017938772f, 0.007877549f, 0.0018979568f};

} // namespace

int32_t synth_dsp_osc_quorin_sawswarm::controls(const synth_dsp_osc_context_t* ctx, uint32_t* incs)
{
    const float note = synth_dsp_osc_note(ctx);
    const float d = synth_dsp_quorin_smooth_unit(smoothed_detune, ctx, detune_byte);
    detune = d * d * d + 0.0015f;
    const float increment = synth_dsp_quorin_increment(note);
    for (int k = 0; k < 7; ++k)
        incs[k] = synth_dsp_quorin_phase_increment(increment * (1.0f + detune * spread[k]));

    // The high-pass follows the note, moved down (left half) or up by byte 5.
    const int32_t k = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_filter, ctx, filter_byte));
    const int32_t offset = k < 10922 ? 6 * (k - 10922) / 8 : 3 * (k - 10922) / 8;
    return synth_dsp_quorin_cutoff(synth_dsp_quorin_clamp(synth_dsp_quorin_pitch(note) + offset, 0, 32767));
}

synth_dsp_osc_quorin_sawswarm::saw_path synth_dsp_osc_quorin_sawswarm::path(const uint32_t* incs) const
{
    bool all_move = true;
    uint32_t wraps = 0;
    for (int s = 0; s < 7; ++s)
    {
        all_move = all_move && incs[s] >= SYNTH_DSP_QUORIN_MIN_INCREMENT;
        wraps += uint32_t((uint64_t(phases[s]) + uint64_t(incs[s]) * SYNTH_DSP_BLOCK) >> 32);
    }
    if (!all_move)
        return saw_path::reference;
    return wraps >= often_wraps ? saw_path::block : saw_path::side_by_side;
}

void synth_dsp_osc_quorin_sawswarm::render(const synth_dsp_osc_context_t* ctx)
{
    uint32_t incs[7];
    const int32_t c = controls(ctx, incs);

    // The saws' sums: where they wrap often (high notes), for the block,
    // each saw four samples at a time, then the high-pass over them; else a
    // sample at a time, the seven side by side, beside the high-pass's chain.
#if defined(__SSE2__)
    const saw_path way = path(incs);
    if (way == saw_path::block)
    {
        alignas(16) int32_t x[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_swarm_block(phases, next, incs, x);
        filter_block(ctx->output, c, [&x](int n) { return x[n]; });
        return;
    }
    if (way == saw_path::side_by_side)
    {
        synth_dsp_quorin_swarm_saws_t saws(phases, next, incs);
        filter_block(ctx->output, c, [&saws](int) { return saws.step(); });
        saws.store(phases, next);
        return;
    }
#endif
    filter_block(ctx->output, c, [this, &incs](int) { return synth_dsp_quorin_swarm_step_reference(phases, next, incs); });
}

template <typename Saws>
void synth_dsp_osc_quorin_sawswarm::filter_block(float* out, int32_t c, Saws saws)
{
    // The chain from one sample's band to the next runs through the two
    // products only: the band and c in 64 bits (no widening on it), the input
    // less the low-pass formed beside it. hp = x - ((65534 band) >> 15) - lp
    // - step, its terms grouped as (x - lp) - (((65534 band) >> 15) + step):
    // every value within a few times 2^16, so the sums are the same.
    int64_t low = lp, band = bp;
    const int64_t c64 = c;
    alignas(16) int32_t hps[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int64_t x = saws(n);
        const int64_t input = x - low;
        // Both limits are seldom reached: tested by predicted branches rather
        // than on the chain from one sample to the next.
        const int64_t step = (band * c64) >> 15;
        const int64_t rest = (65534 * band) >> 15;
        int64_t l = low + step;
        int64_t hp = input - (rest + step);
        if (__builtin_expect(l < -32767 || l > 32767, 0))
        {
            l = synth_dsp_quorin_clamp_rare(l, -32767, 32767);
            hp = x - rest - l;
        }
        low = l;
        band = synth_dsp_quorin_clamp_rare(band + ((c64 * hp) >> 15), -32767, 32767);
        hps[n] = int32_t(hp);
    }
    // The output apart from the chain, where the conversions go four at a time.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = float(int16_t(hps[n])) * 5.340739e-5f;
    lp = int32_t(low);
    bp = int32_t(band);
}

void synth_dsp_osc_quorin_sawswarm::sums(const uint32_t* incs, int32_t* x)
{
#if defined(__SSE2__)
    const saw_path way = path(incs);
    if (way == saw_path::block)
    {
        synth_dsp_quorin_swarm_block(phases, next, incs, x);
        return;
    }
    if (way == saw_path::side_by_side)
    {
        synth_dsp_quorin_swarm_saws_t saws(phases, next, incs);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            x[n] = saws.step();
        saws.store(phases, next);
        return;
    }
#endif
    synth_dsp_quorin_swarm_block_reference(phases, next, incs, x);
}

namespace
{

// The high-passes of N voices over their blocks of sums x, as filter_block
// runs each, the N chains interleaved sample by sample.
template <int N>
void swarm_filters(synth_dsp_osc_quorin_sawswarm* const* o, const int32_t* cutoffs, const int32_t (*x)[SYNTH_DSP_BLOCK],
                   float* const* out)
{
    int64_t low[N], band[N], c64[N];
    alignas(16) int32_t hps[N][SYNTH_DSP_BLOCK];
    for (int k = 0; k < N; ++k)
    {
        low[k] = o[k]->lp;
        band[k] = o[k]->bp;
        c64[k] = cutoffs[k];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int k = 0; k < N; ++k)
        {
            const int64_t input = x[k][n];
            const int64_t step = (band[k] * c64[k]) >> 15;
            const int64_t rest = (65534 * band[k]) >> 15;
            int64_t l = low[k] + step;
            int64_t hp = (input - low[k]) - (rest + step);
            if (__builtin_expect(l < -32767 || l > 32767, 0))
            {
                l = synth_dsp_quorin_clamp_rare(l, -32767, 32767);
                hp = input - rest - l;
            }
            low[k] = l;
            band[k] = synth_dsp_quorin_clamp_rare(band[k] + ((c64[k] * hp) >> 15), -32767, 32767);
            hps[k][n] = int32_t(hp);
        }
    for (int k = 0; k < N; ++k)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[k][n] = float(int16_t(hps[k][n])) * 5.340739e-5f;
        o[k]->lp = int32_t(low[k]);
        o[k]->bp = int32_t(band[k]);
    }
}

} // namespace

template <class V>
void synth_dsp_osc_quorin_sawswarm::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx,
                                          int count)
{
    // Each voice's sums of its saws over the block, then the high-passes four
    // voices at a time: one voice's chain from sample to sample runs through
    // two products, and four such chains fill each other's waits.
    synth_dsp_osc_quorin_sawswarm* o[SYNTH_DSP_OSC_LANES];
    alignas(16) int32_t x[SYNTH_DSP_OSC_LANES][SYNTH_DSP_BLOCK];
    int32_t cutoffs[SYNTH_DSP_OSC_LANES];
    float* out[SYNTH_DSP_OSC_LANES];
    for (int j = 0; j < count; ++j)
    {
        o[j] = static_cast<synth_dsp_osc_quorin_sawswarm*>(osc[j]);
        uint32_t incs[7];
        cutoffs[j] = o[j]->controls(ctx[j], incs);
        o[j]->sums(incs, x[j]);
        out[j] = ctx[j]->output;
    }
    int j = 0;
    for (; j + 4 <= count; j += 4)
        swarm_filters<4>(o + j, cutoffs + j, x + j, out + j);
    switch (count - j)
    {
    case 3: swarm_filters<3>(o + j, cutoffs + j, x + j, out + j); break;
    case 2: swarm_filters<2>(o + j, cutoffs + j, x + j, out + j); break;
    case 1: swarm_filters<1>(o + j, cutoffs + j, x + j, out + j); break;
    default: break;
    }
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_osc_quorin_sawswarm, synth_dsp_osc, synth_dsp_osc_context_t)
