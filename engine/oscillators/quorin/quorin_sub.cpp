#include "engine/oscillators/quorin/quorin_analog.h"

#include <algorithm>
#include <bit>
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
        else if constexpr (W == wave::pulse)
        {
            if (inc >= fast_increment)
                synth_dsp_quorin_fast_pulse(main, mains, inc, edge);
            else
                synth_dsp_quorin_steady_pulse(main, mains, inc, edge);
        }
        else
            for (int32_t& m : mains)
                m = synth_dsp_quorin_edge_step<W>(main, inc, edge);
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
#if defined(__SSE2__)
    constexpr int N = SYNTH_DSP_BLOCK;
    if ((s.high != 0) != (s.phase >= edge))
    {
        synth_dsp_quorin_steady_pulse(s, out, inc, edge);
        return;
    }
    // Four samples at a time: the phase before and after each, the level it
    // prepares, and whether it wraps and whether it reaches the edge (from
    // below it, or at or past it after a wrap). Unsigned comparisons as
    // signed ones of the values less 2^31.
    alignas(16) int32_t current[N + 4], corrections[N + 1] = {};
    const __m128i bias = _mm_set1_epi32(INT32_MIN), step = _mm_set1_epi32(int32_t(4 * inc));
    const __m128i biased_edge = _mm_set1_epi32(int32_t(edge ^ 0x80000000u)), high = _mm_set1_epi32(32767);
    __m128i before = _mm_setr_epi32(int32_t(s.phase), int32_t(s.phase + inc), int32_t(s.phase + 2 * inc),
                                    int32_t(s.phase + 3 * inc));
    __m128i after = _mm_add_epi32(before, _mm_set1_epi32(int32_t(inc)));
    uint64_t wraps = 0, ups = 0;
    for (int n = 0; n < N; n += 4)
    {
        const __m128i b = _mm_xor_si128(before, bias), a = _mm_xor_si128(after, bias);
        const __m128i wrap = _mm_cmpgt_epi32(b, a);
        const __m128i below = _mm_cmpgt_epi32(biased_edge, a); // after < edge
        const __m128i was_below = _mm_cmpgt_epi32(biased_edge, b);
        const __m128i up = _mm_andnot_si128(below, _mm_or_si128(wrap, was_below));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(current + n + 1), _mm_andnot_si128(below, high));
        wraps |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(wrap))) << n;
        ups |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(up))) << n;
        before = _mm_add_epi32(before, step);
        after = _mm_add_epi32(after, step);
    }
    current[0] = s.next;
    // The corrections of each event: to its own output and to the value it prepares.
    const uint32_t phase = s.phase;
    for (uint64_t events = wraps | ups; events != 0; events &= events - 1)
    {
        const int n = std::countr_zero(events);
        const uint32_t p = phase + uint32_t(n + 1) * inc;
        if ((wraps >> n) & 1u)
            synth_dsp_quorin_step_down(current[n], corrections[n + 1], synth_dsp_quorin_edge_time(p, 0, inc));
        if ((ups >> n) & 1u)
            synth_dsp_quorin_step_up(current[n], corrections[n + 1], synth_dsp_quorin_edge_time(p, edge, inc));
    }
    for (int n = 0; n < N; ++n)
        out[n] = synth_dsp_quorin_bipolar(current[n] + corrections[n]);
    const uint32_t last = phase + uint32_t(N) * inc;
    s.next = current[N] + corrections[N];
    s.phase = last;
    s.high = last >= edge ? 1 : 0;
#else
    synth_dsp_quorin_steady_pulse(s, out, inc, edge);
#endif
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
