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
    if (inc < fast_increment || (s.high != 0) != (s.phase >= edge))
    {
        synth_dsp_quorin_steady_pulse(s, out, inc, edge);
        return;
    }
    // Eight samples at a time, with no branch: the phase before and after
    // each, the level it prepares, and whether it wraps and whether it
    // reaches the edge (from below it, or at or past it after a wrap);
    // unsigned comparisons as signed ones of the values less 2^31. Every
    // sample's edge times are taken, and the steps they give kept where the
    // sample has the event.
    //
    // An edge time min(a / d, 65535) for a phase difference a and d = inc >>
    // 16 (1024 or more here) in doubles: the phase exactly (2^52 + p less
    // 2^52), less the edge where it reaches the edge (at or past it: no
    // wrap), times 1 / d within 2^-30 of the quotient (below 2^22), plus
    // 2^-20, whose integer part is the quotient's: a quotient's fraction is 0
    // or at least 1/d, and at most 1 - 1/d, with 1/d above 2^-16. The times
    // are then packed to 16 bits less 32768 with signed saturation, which
    // holds them at 65535.
    //
    // The steps' halves (t^2 >> 18, (65535 - t)^2 >> 18) are pmulhuw's high
    // halves of the 16-bit times squared, >> 2; the levels, corrections and
    // steps are kept modulo 2^16, which is all the sample's bipolar form
    // takes of them (the next value, stored, is formed whole).
    const __m128i bias = _mm_set1_epi32(INT32_MIN), step = _mm_set1_epi32(int32_t(8 * inc));
    const __m128i biased_edge = _mm_set1_epi32(int32_t(edge ^ 0x80000000u));
    const __m128i high = _mm_set1_epi32(32767), half = _mm_set1_epi32(32768), sign16 = _mm_set1_epi16(INT16_MIN);
    const __m128i exponent = _mm_set1_epi32(0x43300000);
    const __m128d two52 = _mm_set1_pd(4503599627370496.0), reciprocal = _mm_set1_pd(1.0 / double(inc >> 16));
    const __m128d nudge = _mm_set1_pd(0x1p-20), edge_d = _mm_set1_pd(double(edge));
    auto quotient = [&](__m128d a) { return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a, reciprocal), nudge)); };
    // The times since the wrap and since the edge of four phases.
    auto times = [&](__m128i p, __m128i& wrap_t, __m128i& up_t) {
        const __m128d low = _mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(p, exponent)), two52);
        const __m128d high_ = _mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(p, exponent)), two52);
        wrap_t = _mm_unpacklo_epi64(quotient(low), quotient(high_));
        up_t = _mm_unpacklo_epi64(quotient(_mm_sub_pd(low, edge_d)), quotient(_mm_sub_pd(high_, edge_d)));
    };
    // Eight times (32-bit lanes) as 16-bit lanes, and a step's two halves.
    auto times16 = [&](__m128i t0, __m128i t1) {
        return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(t0, half), _mm_sub_epi32(t1, half)), sign16);
    };
    auto squared = [](__m128i t) { return _mm_srli_epi16(_mm_mulhi_epu16(t, t), 2); };
    const uint32_t phase = s.phase;
    __m128i before[2], after[2];
    before[0] = _mm_setr_epi32(int32_t(phase), int32_t(phase + inc), int32_t(phase + 2 * inc), int32_t(phase + 3 * inc));
    before[1] = _mm_add_epi32(before[0], _mm_set1_epi32(int32_t(4 * inc)));
    for (int h = 0; h < 2; ++h)
        after[h] = _mm_add_epi32(before[h], _mm_set1_epi32(int32_t(inc)));
    __m128i carried = _mm_cvtsi32_si128(s.next & 0xFFFF); // the value prepared before the block
    __m128i level, corrections;
    for (int n = 0; n < N; n += 8)
    {
        __m128i wrap[2], up[2], levels[2], wrap_t[2], up_t[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128i b = _mm_xor_si128(before[h], bias), a = _mm_xor_si128(after[h], bias);
            wrap[h] = _mm_cmpgt_epi32(b, a);
            const __m128i below = _mm_cmpgt_epi32(biased_edge, a); // after < edge
            const __m128i was_below = _mm_cmpgt_epi32(biased_edge, b);
            up[h] = _mm_andnot_si128(below, _mm_or_si128(wrap[h], was_below));
            levels[h] = _mm_andnot_si128(below, high);
            times(after[h], wrap_t[h], up_t[h]);
            before[h] = _mm_add_epi32(before[h], step);
            after[h] = _mm_add_epi32(after[h], step);
        }
        const __m128i wraps = _mm_packs_epi32(wrap[0], wrap[1]), ups = _mm_packs_epi32(up[0], up[1]);
        const __m128i tw = times16(wrap_t[0], wrap_t[1]), tu = times16(up_t[0], up_t[1]);
        const __m128i ones = _mm_set1_epi16(-1);
        // Step down at the wraps, up at the edges: the current value's part and the next one's.
        const __m128i now = _mm_sub_epi16(_mm_and_si128(ups, squared(tu)), _mm_and_si128(wraps, squared(tw)));
        corrections = _mm_sub_epi16(_mm_and_si128(wraps, squared(_mm_xor_si128(tw, ones))),
                                    _mm_and_si128(ups, squared(_mm_xor_si128(tu, ones))));
        level = _mm_packs_epi32(levels[0], levels[1]);
        const __m128i next = _mm_add_epi16(level, corrections);
        const __m128i current = _mm_add_epi16(_mm_or_si128(_mm_slli_si128(next, 2), carried), now);
        carried = _mm_srli_si128(next, 14);
        const __m128i sample = _mm_xor_si128(_mm_slli_epi16(current, 1), sign16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_srai_epi32(_mm_unpacklo_epi16(sample, sample), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 4), _mm_srai_epi32(_mm_unpackhi_epi16(sample, sample), 16));
    }
    const uint32_t last = phase + uint32_t(N) * inc;
    s.next = int32_t(_mm_extract_epi16(level, 7)) + int16_t(_mm_extract_epi16(corrections, 7));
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
