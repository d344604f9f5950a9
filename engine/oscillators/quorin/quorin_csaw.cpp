#include "engine/oscillators/quorin/quorin_analog.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int width_byte = 4;
constexpr int depth_byte = 5;

// Corrects a jump of u (new level - old level, 14-bit ramp scale) at edge time t.
void jump(int32_t& current, int32_t& corrections, int32_t u, uint32_t t)
{
    current += (u * synth_dsp_quorin_step_before(t)) >> 15;
    corrections += (-(u * synth_dsp_quorin_step_after(t))) >> 15;
}

// The oscillator's state in locals over a block: the stores into the output
// could otherwise alias it (the flag is a byte) and have it read back every
// sample.
struct csaw_state_t
{
    uint32_t p0, e;
    int32_t prepared, level;
    bool up;
    int32_t latched, bias;

    explicit csaw_state_t(const synth_dsp_osc_quorin_csaw& o)
        : p0(o.phase), e(o.edge), prepared(o.next), level(o.notch), up(o.high != 0), latched(o.next_notch),
          bias(o.offset * 13 - 0x34000)
    {
    }

    void store(synth_dsp_osc_quorin_csaw& o) const
    {
        o.phase = p0;
        o.edge = e;
        o.next = prepared;
        o.notch = int16_t(level);
        o.high = up ? 1 : 0;
    }

    // The notch lasts at least 8 samples at `inc`, short of the widest the control sets.
    void hold_notch(uint32_t inc)
    {
        const uint64_t shortest = std::min<uint64_t>(uint64_t(inc) * 8u, synth_dsp_osc_quorin_csaw::widest_edge);
        if (e < shortest)
            e = uint32_t(shortest);
    }

    // One sample at `inc`, its edge times divided by `by` (a divisor of its top 16 bits).
    template <class Divisor>
    float sample(uint32_t inc, const Divisor& by)
    {
        const auto time = [&by](uint32_t since) {
            const uint32_t t = by.divide(since);
            return t < 65535u ? t : 65535u;
        };
        int32_t current = prepared;
        int32_t corrections = 0;
        const uint32_t p = p0 + inc;
        auto up_at_edge = [&] {
            if (!up && p >= e)
            {
                jump(current, corrections, int32_t(p >> 18) - level, time(p - e));
                up = true;
            }
        };
        up_at_edge();
        if (p < p0)
        {
            level = latched;
            up = false;
            jump(current, corrections, level - 16383, time(p));
            up_at_edge();
        }
        p0 = p;
        prepared = corrections + (p < e ? level : int32_t(p >> 18));
        return synth_dsp_quorin_sample(int16_t((current * 26 + bias) >> 3));
    }
};

#if defined(__SSE2__)

// A block at a steady increment inc (0x20000 or more) where the flag of
// having passed the edge agrees with the phase and the edge e lies at or
// beyond the increment (the notch's bound sees to it below the widest notch)
// with e + inc within 32 bits: then no sample both wraps and reaches the
// edge, since after a wrap the phase lies below the increment. A sample
// wraps where its phase p lies below inc and reaches the edge where e <= p <
// e + inc, and takes one edge time, of the event it has, as the fast pulse
// does (synth_dsp_quorin_fast_wave): in doubles, the quotient exact below
// 65536 for divisors from 2, and held there by packing. The cycle's notch
// level is the stored one up to the block's first wrap and the latched one
// from there on (`Latched`: the two are the same). The jumps' heights u
// (within 16 bits) times the steps' halves (0..16383) are the 32-bit
// products of 16-bit lanes.
template <bool Latched>
void csaw_block(csaw_state_t& s, float* out, uint32_t inc)
{
    const __m128i bias = _mm_set1_epi32(INT32_MIN), e_biased = _mm_set1_epi32(int32_t(s.e ^ 0x80000000u));
    const __m128i inc_biased = _mm_set1_epi32(int32_t(inc ^ 0x80000000u));
    const __m128i past_biased = _mm_set1_epi32(int32_t((s.e + inc) ^ 0x80000000u));
    const __m128i e_vec = _mm_set1_epi32(int32_t(s.e)), step = _mm_set1_epi32(int32_t(8u * inc));
    const __m128i exponent = _mm_set1_epi32(0x43300000), half = _mm_set1_epi32(32768);
    const __m128i sign16 = _mm_set1_epi16(INT16_MIN), ones = _mm_set1_epi16(-1);
    const __m128d two52 = _mm_set1_pd(4503599627370496.0), reciprocal = _mm_set1_pd(1.0 / double(inc >> 16));
    const __m128d nudge = _mm_set1_pd(0x1p-20);
    const __m128i wrap_u = _mm_set1_epi32(s.latched - 16383), notch = _mm_set1_epi32(s.level);
    const __m128i change = _mm_set1_epi32(s.latched - s.level), out_bias = _mm_set1_epi32(s.bias);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    // The block's first wrap is at sample (2^32 - 1 - p0) / inc.
    const uint32_t first_wrap = std::min<uint32_t>((0xFFFFFFFFu - s.p0) / inc, SYNTH_DSP_BLOCK);
    const __m128i before_first[2] = {_mm_set1_epi32(int32_t(first_wrap) - 1), _mm_set1_epi32(int32_t(first_wrap) - 5)};
    __m128i index = _mm_setr_epi32(0, 1, 2, 3);
    const uint32_t p0 = s.p0;
    __m128i after[2];
    after[0] = _mm_setr_epi32(int32_t(p0 + inc), int32_t(p0 + 2 * inc), int32_t(p0 + 3 * inc), int32_t(p0 + 4 * inc));
    after[1] = _mm_add_epi32(after[0], _mm_set1_epi32(int32_t(4u * inc)));
    const auto quotient = [&](__m128d a) { return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a, reciprocal), nudge)); };
    __m128i carried = _mm_cvtsi32_si128(s.prepared);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        __m128i t[2], u[2], level[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128i a = _mm_xor_si128(after[h], bias);
            const __m128i wrap = _mm_cmpgt_epi32(inc_biased, a);
            const __m128i below = _mm_cmpgt_epi32(e_biased, a);
            const __m128i edge = _mm_andnot_si128(below, _mm_cmpgt_epi32(past_biased, a));
            const __m128i since = _mm_sub_epi32(after[h], _mm_andnot_si128(wrap, e_vec));
            const __m128d low = _mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(since, exponent)), two52);
            const __m128d high = _mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(since, exponent)), two52);
            t[h] = _mm_sub_epi32(_mm_unpacklo_epi64(quotient(low), quotient(high)), half);
            __m128i lvl = notch;
            if constexpr (!Latched)
                lvl = _mm_add_epi32(notch, _mm_and_si128(_mm_cmpgt_epi32(index, before_first[h]), change));
            const __m128i ramp = _mm_srli_epi32(after[h], 18);
            u[h] = _mm_or_si128(_mm_and_si128(wrap, wrap_u), _mm_and_si128(edge, _mm_sub_epi32(ramp, lvl)));
            level[h] = _mm_or_si128(_mm_and_si128(below, lvl), _mm_andnot_si128(below, ramp));
            after[h] = _mm_add_epi32(after[h], step);
        }
        if constexpr (!Latched)
            index = _mm_add_epi32(index, _mm_set1_epi32(8));
        const __m128i t16 = _mm_xor_si128(_mm_packs_epi32(t[0], t[1]), sign16);
        const __m128i u16 = _mm_packs_epi32(u[0], u[1]), minus_u16 = _mm_sub_epi16(_mm_setzero_si128(), u16);
        const __m128i halves_before = _mm_srli_epi16(_mm_mulhi_epu16(t16, t16), 2);
        const __m128i rest = _mm_xor_si128(t16, ones);
        const __m128i halves_after = _mm_srli_epi16(_mm_mulhi_epu16(rest, rest), 2);
        const __m128i bl = _mm_mullo_epi16(u16, halves_before), bh = _mm_mulhi_epi16(u16, halves_before);
        const __m128i al = _mm_mullo_epi16(minus_u16, halves_after), ah = _mm_mulhi_epi16(minus_u16, halves_after);
        const __m128i prepared0 = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(al, ah), 15), level[0]);
        const __m128i prepared1 = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(al, ah), 15), level[1]);
        const __m128i current[2] = {
            _mm_add_epi32(_mm_or_si128(_mm_slli_si128(prepared0, 4), carried),
                          _mm_srai_epi32(_mm_unpacklo_epi16(bl, bh), 15)),
            _mm_add_epi32(_mm_or_si128(_mm_slli_si128(prepared1, 4), _mm_srli_si128(prepared0, 12)),
                          _mm_srai_epi32(_mm_unpackhi_epi16(bl, bh), 15))};
        carried = _mm_srli_si128(prepared1, 12);
        for (int h = 0; h < 2; ++h)
        {
            // c x 26 + bias, >> 3, taken as 16 bits.
            const __m128i c = current[h];
            const __m128i c13 = _mm_add_epi32(_mm_add_epi32(c, _mm_slli_epi32(c, 2)), _mm_slli_epi32(c, 3));
            const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(c13, c13), out_bias), 3);
            _mm_storeu_ps(out + n + 4 * h, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16)), scale));
        }
    }
    s.prepared = _mm_cvtsi128_si32(carried);
    s.p0 = p0 + uint32_t(SYNTH_DSP_BLOCK) * inc;
    if (first_wrap < uint32_t(SYNTH_DSP_BLOCK))
        s.level = s.latched;
    s.up = s.p0 >= s.e;
}

#endif

} // namespace

void synth_dsp_osc_quorin_csaw::steady(float* out, uint32_t inc, bool sample_by_sample)
{
    // The notch's bound holds over the block, and the edge times divide by
    // the increment's exact reciprocal.
    csaw_state_t s(*this);
    s.hold_notch(inc);
#if defined(__SSE2__)
    if (!sample_by_sample && s.up == (s.p0 >= s.e) && s.e >= inc && s.e <= ~inc)
    {
        if (s.level == s.latched)
            csaw_block<true>(s, out, inc);
        else
            csaw_block<false>(s, out, inc);
        s.store(*this);
        return;
    }
#else
    (void)sample_by_sample;
#endif
    const synth_dsp_quorin_divisor_t by(inc >> 16);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = s.sample(inc, by);
    s.store(*this);
}

void synth_dsp_osc_quorin_csaw::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float width = synth_dsp_quorin_smooth_unit(smoothed_width, ctx, width_byte);
    const float depth = synth_dsp_quorin_smooth_unit(smoothed_depth, ctx, depth_byte);

    edge = uint32_t(synth_dsp_quorin_q15(width)) * 49152u;
    const int32_t c = synth_dsp_quorin_q15(depth);
    offset = int16_t((32767 - c) >> 4);
    next_notch = int16_t((c >> 2) - 2048);

    const float increment = synth_dsp_quorin_increment(note);
    synth_dsp_quorin_increment_ramp_t ramp(previous_increment, increment);
    previous_increment = increment;
    float* out = ctx->output;
    if (ramp.flat() && ramp.steady >= 0x20000u)
    {
        steady(out, ramp.steady);
        return;
    }
    csaw_state_t s(*this);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t inc = ramp.step();
        if (inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            out[n] = 0.0f;
            continue;
        }
        s.hold_notch(inc);
        out[n] = s.sample(inc, synth_dsp_quorin_plain_divisor_t{inc >> 16});
    }
    s.store(*this);
}
