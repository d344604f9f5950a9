#include "engine/dsp/lanes_avx2.h"
#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int resonance_byte = 4;
constexpr int distance_byte = 5;

// One voice's block: its resonators' coefficients, its draws, its shaped
// samples and where they go.
struct twnq_block_t
{
    synth_dsp_osc_quorin_twnq* osc;
    float* out;
    int64_t radius2;
    int64_t a[2], g[2];
    int32_t h;
    const uint32_t* draws;
    alignas(16) int32_t shaped[SYNTH_DSP_BLOCK];
};

void twnq_prepare(synth_dsp_osc_quorin_twnq& o, const synth_dsp_osc_context_t* ctx, twnq_block_t& b)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    o.resonance = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(o.smoothed_resonance, ctx, resonance_byte)));
    o.peak_distance = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(o.smoothed_distance, ctx, distance_byte)));
    const int32_t r = o.resonance, d = o.peak_distance;

    // Pole radius (x 65536) and its square (x 32768); the pole angles from
    // the two pitches, the second up to 64 semitones either side of the note.
    const int64_t radius = (r >> 7) + 65240;
    b.radius2 = (radius * radius) >> 17;
    const int32_t pitches[2] = {synth_dsp_quorin_clamp(p, 0, 16383), synth_dsp_quorin_clamp(p + (d >> 1) - 8192, 0, 16383)};
    for (int k = 0; k < 2; ++k)
    {
        b.a[k] = (radius * synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_cosine_table, pitches[k])) >> 16;
        b.g[k] = synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_gain_table, pitches[k]);
    }
    b.h = 8191 - (r >> 2);
    b.osc = &o;
    b.out = ctx->output;
}

// The resonators of N voices over the block, the voices' chains interleaved
// sample by sample.
template <int N>
void twnq_resonate(twnq_block_t* const* blocks)
{
    // The resonators' two last outputs in 64-bit locals over the block: no
    // sign extension between one sample's output and the next's product.
    int64_t y0[N][2], y1[N][2];
    for (int j = 0; j < N; ++j)
        for (int k = 0; k < 2; ++k)
        {
            y0[j][k] = blocks[j]->osc->resonators[k][0];
            y1[j][k] = blocks[j]->osc->resonators[k][1];
        }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int j = 0; j < N; ++j)
        {
            twnq_block_t& b = *blocks[j];
            const int64_t white = synth_dsp_quorin_signed(b.draws[n], 17);
            int64_t s = 0;
            for (int k = 0; k < 2; ++k)
            {
                // The term of y[0] added last, the limits tested by predicted branches:
                // only a multiply, a shift and an add lie on the chain to the next sample.
                const int64_t rest = ((b.g[k] * white) >> 16) - ((b.radius2 * y1[j][k]) >> 15);
                const int64_t next = synth_dsp_quorin_clamp_rare(rest + ((b.a[k] * y0[j][k]) >> 15), -32767, 32767);
                y1[j][k] = y0[j][k];
                y0[j][k] = next;
                s += next;
            }
            b.shaped[n] = int32_t(s);
        }
    for (int j = 0; j < N; ++j)
        for (int k = 0; k < 2; ++k)
        {
            blocks[j]->osc->resonators[k][0] = int32_t(y0[j][k]);
            blocks[j]->osc->resonators[k][1] = int32_t(y1[j][k]);
        }
}

// The drive off the resonators' chain, over the block (|h s| < 2^29).
void twnq_drive(const twnq_block_t& b)
{
    synth_dsp_quorin_driven_samples(b.out, synth_dsp_quorin_tanh_table, b.shaped, b.h);
}

} // namespace

void synth_dsp_osc_quorin_twnq::render(const synth_dsp_osc_context_t* ctx)
{
    twnq_block_t b;
    twnq_block_t* const blocks[1] = {&b};
    twnq_prepare(*this, ctx, b);
    const synth_dsp_quorin_draws_t draws(ctx->random_block);
    b.draws = draws.values;
    twnq_resonate<1>(blocks);
    twnq_drive(b);
}

template <class V>
void synth_dsp_osc_quorin_twnq::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    // Each voice's coefficients and draws (those it did not draw ahead drawn
    // here, in voice order, as render() on each in turn draws), then the
    // resonators two voices at a time, then each voice's drive.
    twnq_block_t frames[SYNTH_DSP_OSC_LANES];
    twnq_block_t* blocks[SYNTH_DSP_OSC_LANES];
    uint32_t drawn[SYNTH_DSP_OSC_LANES][SYNTH_DSP_BLOCK];
    for (int j = 0; j < count; ++j)
    {
        blocks[j] = &frames[j];
        twnq_prepare(*static_cast<synth_dsp_osc_quorin_twnq*>(osc[j]), ctx[j], frames[j]);
        frames[j].draws = ctx[j]->random_block;
        if (frames[j].draws == nullptr)
        {
            nextSharedRandomBlock(drawn[j], SYNTH_DSP_BLOCK);
            frames[j].draws = drawn[j];
        }
    }
    int j = 0;
    for (; j + 2 <= count; j += 2)
        twnq_resonate<2>(blocks + j);
    if (j < count)
        twnq_resonate<1>(blocks + j);
    for (int k = 0; k < count; ++k)
        twnq_drive(frames[k]);
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_osc_quorin_twnq, synth_dsp_osc, synth_dsp_osc_context_t)
