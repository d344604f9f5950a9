#include "engine/oscillators/quorin/quorin_fm.h"

#include "engine/dsp/lanes.h"

#include <algorithm>

namespace
{

constexpr int index_byte = 4;
constexpr int ratio_byte = 5;
constexpr int topology_byte = 6;
constexpr int fine_byte = 7;

using fm_t = synth_dsp_osc_quorin_fm;

// A phase offset of `amount` (any sign), modulo 2^32.
uint32_t offset(int64_t amount)
{
    return uint32_t(amount);
}

// One voice's block: its topology's operators, its output and the block's
// controls.
struct fm_block_t
{
    fm_t::operators_t* op;
    float* out;
    fm_t::topology_t topology;
    int32_t from, index; // the index ramps from the previous block's value
    uint32_t bc, bm;     // carrier and modulator increments
    int64_t gain;        // the feedback topology's feedback gain
};

// Steps 1 and 2 of a block: the controls, smoothed, and the increments; the
// topology's index is taken as the next block's starting point.
fm_block_t block_controls(fm_t& s, const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);

    // 1. Index, ratio offset (1/128 semitone, -52 to +76 semitones) and pitch.
    const int32_t index = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_index, ctx, index_byte));
    const float coarse = synth_dsp_quorin_smooth_unit(s.smoothed_ratio, ctx, ratio_byte);
    const float fine =
        synth_dsp_quorin_smooth(s.smoothed_fine, synth_dsp_bipolar(synth_dsp_quorin_value(ctx, fine_byte)));
    const float ratio = synth_dsp_clamp(coarse + 0.01f * fine, 0.0f, 1.0f) * 32767.0f;
    const int32_t o = (synth_dsp_quorin_trunc16(ratio) >> 1) - 6656;
    const int32_t p = synth_dsp_quorin_pitch(note);

    fm_block_t b{};
    b.out = ctx->output;
    // 2. Carrier increment.
    b.bc = synth_dsp_quorin_pitch_increment(p);

    const uint8_t byte = ctx->params[topology_byte];
    b.topology = byte == fm_t::feedback ? fm_t::feedback : byte == fm_t::chaotic ? fm_t::chaotic : fm_t::classic;
    b.op = &s.topologies[b.topology];
    b.from = b.op->previous_index;
    b.index = index;
    b.op->previous_index = index;

    if (b.topology == fm_t::chaotic)
        b.bm = synth_dsp_quorin_pitch_increment(std::min(p + o, 16383)) >> 9;
    else
        b.bm = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p + o, 128, 16383)) >> 1;
    // The feedback fades out as the modulator rises (the offset taken as semitones here).
    if (b.topology == fm_t::feedback)
        b.gain = synth_dsp_quorin_clamp(32767 - 4 * synth_dsp_quorin_trunc(float(o) + note), 0, 32767);
    return b;
}

// Nothing feeds back: the modulator's sines a block at a time, then the
// carrier's phases, then its sines.
void classic_block(const fm_block_t& b)
{
    fm_t::operators_t& op = *b.op;
    uint32_t carrier = op.carrier_phase, modulator = op.modulator_phase;
    alignas(16) int32_t m[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines(m, modulator + b.bm, b.bm);
    modulator += uint32_t(SYNTH_DSP_BLOCK) * b.bm;
    alignas(16) uint32_t at[SYNTH_DSP_BLOCK];
    // 3. The index ramps over the block (a flat one is held). The offset
    // 4 i m modulo 2^32 is the low 32 bits of the product, formed as such.
    if (b.from == b.index)
    {
        const uint32_t i4 = 4u * uint32_t(b.index);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            at[n] = carrier + uint32_t(n + 1) * b.bc + i4 * uint32_t(m[n]);
        carrier += uint32_t(SYNTH_DSP_BLOCK) * b.bc;
    }
    else
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t i = synth_dsp_quorin_ramp_at(b.from, b.index, n + 1);
            carrier += b.bc;
            at[n] = carrier + 4u * uint32_t(i) * uint32_t(m[n]);
        }
    alignas(16) int32_t s[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines_at(s, at);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        b.out[n] = synth_dsp_quorin_sample(s[n]);
    op.carrier_phase = carrier;
    op.modulator_phase = modulator;
}

// The topologies that feed back run sample by sample: each sample waits on
// the last one through two table reads. L voices' blocks run interleaved,
// each lane on its own state exactly as a voice alone runs, so their chains
// overlap. The lanes' values are held in locals over the block.
template <int L>
struct feedback_lanes_t
{
    uint32_t carrier[L], modulator[L], bc[L], bm[L];
    int32_t from[L], index[L], previous[L];
    int64_t gain[L];
    float* out[L];

    explicit feedback_lanes_t(const fm_block_t* const* b)
    {
        for (int j = 0; j < L; ++j)
        {
            carrier[j] = b[j]->op->carrier_phase;
            modulator[j] = b[j]->op->modulator_phase;
            previous[j] = b[j]->op->previous_sample;
            bc[j] = b[j]->bc;
            bm[j] = b[j]->bm;
            from[j] = b[j]->from;
            index[j] = b[j]->index;
            gain[j] = b[j]->gain;
            out[j] = b[j]->out;
        }
    }

    void store(const fm_block_t* const* b) const
    {
        for (int j = 0; j < L; ++j)
        {
            b[j]->op->carrier_phase = carrier[j];
            b[j]->op->modulator_phase = modulator[j];
            b[j]->op->previous_sample = previous[j];
        }
    }

    // Feedback: the modulator is fed back the last output.
    void feedback()
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
#pragma GCC unroll 8
            for (int j = 0; j < L; ++j)
            {
                const int64_t i = synth_dsp_quorin_ramp_at(from[j], index[j], n + 1);
                modulator[j] += bm[j];
                const int64_t m = synth_dsp_quorin_sine(modulator[j] + offset(int64_t(previous[j]) * 0x4000));
                carrier[j] += bc[j];
                previous[j] = synth_dsp_quorin_sine(carrier[j] + offset(2 * ((gain[j] * i) >> 15) * m));
                out[j][n] = synth_dsp_quorin_sample(previous[j]);
            }
        }
    }

    // Chaotic: the modulator's speed follows the output.
    void chaotic()
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
#pragma GCC unroll 8
            for (int j = 0; j < L; ++j)
            {
                const int64_t i = synth_dsp_quorin_ramp_at(from[j], index[j], n + 1);
                const int64_t m = synth_dsp_quorin_sine(modulator[j]);
                carrier[j] += bc[j];
                const int32_t sample = synth_dsp_quorin_sine(carrier[j] + offset(2 * i * m));
                modulator[j] += bm[j] * uint32_t((sample >> 9) + 129);
                out[j][n] = synth_dsp_quorin_sample(sample);
            }
        }
    }
};

template <int L>
void feedback_group(fm_t::topology_t topology, const fm_block_t* const* b)
{
    feedback_lanes_t<L> lanes(b);
    if (topology == fm_t::feedback)
        lanes.feedback();
    else
        lanes.chaotic();
    lanes.store(b);
}

// The `count` blocks (0..8) of one feedback topology, in the fewest lanes
// that hold them; the lanes beyond them run a spare block whose output and
// state are dropped.
void feedback_blocks(fm_t::topology_t topology, const fm_block_t* const* blocks, int count)
{
    if (count == 0)
        return;
    if (count == 1)
    {
        feedback_group<1>(topology, blocks);
        return;
    }
    fm_t::operators_t spare_op{};
    alignas(16) float spare_out[SYNTH_DSP_BLOCK];
    fm_block_t spare{};
    spare.op = &spare_op;
    spare.out = spare_out;
    const fm_block_t* lanes[SYNTH_DSP_OSC_LANES];
    for (int j = 0; j < SYNTH_DSP_OSC_LANES; ++j)
        lanes[j] = j < count ? blocks[j] : &spare;
    if (count == 2)
        feedback_group<2>(topology, lanes);
    else if (count <= 4)
        feedback_group<4>(topology, lanes);
    else
        feedback_group<8>(topology, lanes);
}

void render_block(const fm_block_t& b)
{
    if (b.topology == fm_t::classic)
        classic_block(b);
    else
    {
        const fm_block_t* one = &b;
        feedback_blocks(b.topology, &one, 1);
    }
}

} // namespace

void synth_dsp_osc_quorin_fm::render(const synth_dsp_osc_context_t* ctx)
{
    render_block(block_controls(*this, ctx));
}

template <class V>
void synth_dsp_osc_quorin_fm::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    // Each voice's controls, the classic voices one by one, then the voices of
    // each feedback topology side by side.
    fm_block_t blocks[SYNTH_DSP_OSC_LANES];
    const fm_block_t* fed[2][SYNTH_DSP_OSC_LANES];
    int fed_count[2] = {0, 0};
    for (int j = 0; j < count; ++j)
    {
        blocks[j] = block_controls(*static_cast<synth_dsp_osc_quorin_fm*>(osc[j]), ctx[j]);
        if (blocks[j].topology == classic)
            classic_block(blocks[j]);
        else
        {
            const int t = blocks[j].topology == feedback ? 0 : 1;
            fed[t][fed_count[t]++] = &blocks[j];
        }
    }
    feedback_blocks(feedback, fed[0], fed_count[0]);
    feedback_blocks(chaotic, fed[1], fed_count[1]);
}

// The form is the same on every lane type (it runs scalar code): no AVX2 form.
template void synth_dsp_osc_quorin_fm::lanes<synth_dsp_f4_scalar>(synth_dsp_osc* const*,
                                                                  const synth_dsp_osc_context_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_osc_quorin_fm::lanes<synth_dsp_f4_sse>(synth_dsp_osc* const*,
                                                               const synth_dsp_osc_context_t* const*, int);
template void synth_dsp_osc_quorin_fm::lanes<synth_dsp_f8>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*,
                                                           int);
#endif
