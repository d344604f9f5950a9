#include "engine/oscillators/quorin/quorin_analog.h"

#include <algorithm>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int width_byte = 4;
constexpr int sub_byte = 5;
constexpr int waveform_byte = 6;

using wave = synth_dsp_quorin_wave;

// From here on a pulse has under 64 samples a cycle: its runs between edges
// are too short to count by division.
constexpr uint32_t fast_increment = 1u << 26;

template <wave W>
void render_set(synth_dsp_osc_quorin_sub::set_t& set, float* out, float increment)
{
    // The two oscillators, their state held in locals over the block. At a
    // steady increment the pulses run a block at a time.
    alignas(16) int32_t mains[SYNTH_DSP_BLOCK], subs[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_edge_osc_t main = set.main, sub = set.sub;
    const uint32_t edge = set.edge;
    const int shift = set.sub_shift;
    const synth_dsp_quorin_increment_ramp_t ramp(set.previous_increment, increment);
    if (ramp.flat())
    {
        const uint32_t inc = ramp.steady, sub_inc = inc >> shift;
        if (inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
            std::fill(std::begin(mains), std::end(mains), 0);
        else if (inc >= fast_increment)
            synth_dsp_quorin_fast_wave<W>(main, mains, inc, edge);
        else
            synth_dsp_quorin_steady_wave<W>(main, mains, inc, edge);
        if (sub_inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
            std::fill(std::begin(subs), std::end(subs), 0);
        else if (sub_inc >= fast_increment)
            synth_dsp_quorin_fast_pulse(sub, subs, sub_inc, 0x80000000u);
        else
            synth_dsp_quorin_steady_pulse(sub, subs, sub_inc, 0x80000000u);
    }
    else
    {
        alignas(16) uint32_t inc[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_increment_ramp_block(inc, set.previous_increment, increment);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            int32_t m = 0, s = 0;
            if (inc[n] >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
                m = synth_dsp_quorin_edge_step<W>(main, inc[n], edge);
            const uint32_t sub_inc = inc[n] >> shift;
            if (sub_inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
                s = synth_dsp_quorin_edge_step<wave::pulse>(sub, sub_inc, 0x80000000u);
            mains[n] = m;
            subs[n] = s;
        }
    }
    set.main = main;
    set.sub = sub;

    // The mix: the weights 65535 - balance and balance (0..32766) add up to
    // 65535, so with both waves within 16 bits the sum of the products stays
    // within 32 bits.
    const int32_t balance = set.balance;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample((mains[n] * (65535 - balance) + subs[n] * balance) >> 16);
    set.previous_increment = increment;
}

} // namespace

void synth_dsp_quorin_fast_pulse(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge)
{
    synth_dsp_quorin_fast_wave<wave::pulse>(s, out, inc, edge);
}

void synth_dsp_osc_quorin_sub::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t w = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_width, ctx, width_byte));
    const int32_t v = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_sub, ctx, sub_byte));
    const bool saw = ctx->params[waveform_byte] == 1;
    set_t& set = sets[saw ? 1 : 0];
    // Left half: two octaves down, fading out towards the centre; right half:
    // one octave down, fading in.
    set.sub_shift = v < 16384 ? 2 : 1;
    set.balance = v < 16384 ? 32766 - 2 * v : 2 * v - 32768;
    const float increment = synth_dsp_quorin_increment(note);
    if (saw)
    {
        set.edge = synth_dsp_quorin_saw_edge(w);
        render_set<wave::dephased_saw>(set, ctx->output, increment);
    }
    else
    {
        set.edge = synth_dsp_quorin_pulse_edge(w);
        render_set<wave::pulse>(set, ctx->output, increment);
    }
}
