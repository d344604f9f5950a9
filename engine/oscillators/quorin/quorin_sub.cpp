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

    synth_dsp_quorin_sub_mix(out, mains, subs, set.balance);
    set.previous_increment = increment;
}

} // namespace

// The weights 65535 - balance and balance (0..32766) add up to 65535, so with
// both waves within 16 bits the sum of the products stays within 32 bits.
void synth_dsp_quorin_sub_mix_reference(float* out, const int32_t* mains, const int32_t* subs, int32_t balance)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample((mains[n] * (65535 - balance) + subs[n] * balance) >> 16);
}

#if defined(__SSE2__)
// The sum is main x 2^16 + (sub x balance - main x (balance + 1)), the
// bracket one pmaddwd of the pairs (main, sub) with (-(balance + 1),
// balance), both weights within 16 bits; the sum, within 32 bits, comes out
// exact from the wrapping addition.
void synth_dsp_quorin_sub_mix(float* out, const int32_t* mains, const int32_t* subs, int32_t balance)
{
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(uint16_t(-(balance + 1))) | (uint32_t(balance) << 16)));
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i* m = reinterpret_cast<const __m128i*>(mains + n);
        const __m128i* s = reinterpret_cast<const __m128i*>(subs + n);
        const __m128i m0 = _mm_loadu_si128(m), m1 = _mm_loadu_si128(m + 1);
        const __m128i main16 = _mm_packs_epi32(m0, m1);
        const __m128i sub16 = _mm_packs_epi32(_mm_loadu_si128(s), _mm_loadu_si128(s + 1));
        const __m128i low = _mm_add_epi32(_mm_slli_epi32(m0, 16), _mm_madd_epi16(_mm_unpacklo_epi16(main16, sub16), weights));
        const __m128i high = _mm_add_epi32(_mm_slli_epi32(m1, 16), _mm_madd_epi16(_mm_unpackhi_epi16(main16, sub16), weights));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(low, 16)), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(high, 16)), scale));
    }
}
#else
void synth_dsp_quorin_sub_mix(float* out, const int32_t* mains, const int32_t* subs, int32_t balance)
{
    synth_dsp_quorin_sub_mix_reference(out, mains, subs, balance);
}
#endif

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
