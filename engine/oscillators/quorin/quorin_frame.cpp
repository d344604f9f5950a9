#include "engine/oscillators/quorin/quorin_frame.h"

#include "engine/dsp/dsp_tables.h"

#include "engine/oscillators/quorin/quorin_simd.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int32_t octave = 1536;      // 1/128 semitone
constexpr int32_t table_low = 14848;  // pitch of entry 0 of the increment and delay tables (116 semitones)
constexpr int32_t table_high = 16383; // the last pitch the tables' top octave covers

// The table's octave (14848..16383) that pitch p falls in after k octaves up,
// and k. p at most 16383.
struct octave_t
{
    int32_t p;
    int32_t k;
};

octave_t fold_into_table(int32_t p)
{
    // Far below any pitch a kind plays; the shifts run out long before.
    if (p < -65536)
        p = -65536;
    const int32_t k = (table_high - p) / octave;
    return {p + octave * k, k};
}

// Entry index ((p - 14848) >> 4) of a table of 97, interpolated in sixteenths.
int64_t read_table(const uint32_t* table, int32_t p)
{
    const int32_t index = (p - table_low) >> 4;
    const int64_t a = table[index], b = table[index + 1];
    return a + (((p & 15) * (b - a)) >> 4);
}

} // namespace

uint32_t synth_dsp_quorin_pitch_increment(int32_t p)
{
    if (p > table_high)
        p = table_high;
    const octave_t o = fold_into_table(p);
    // One halving per octave below the table, and one more for the table's 2^33 scale.
    const int32_t shift = o.k + 1;
    if (shift >= 32)
        return 0;
    return uint32_t(read_table(synth_dsp_quorin_increment_table, o.p) >> shift);
}

uint32_t synth_dsp_quorin_pitch_delay(int32_t d)
{
    constexpr uint32_t longest = 0x20000000u;
    if (d > table_high)
        return synth_dsp_quorin_delay_table[0] >> 12;
    const octave_t o = fold_into_table(d);
    // The table holds 2^27 per sample: 11 shifts give 16.16 in the top octave,
    // and one fewer per octave down. Below 11 octaves the delay would be
    // longer than the line; it is held at the longest.
    const int32_t shift = 11 - o.k;
    if (shift < 0)
        return longest;
    const int64_t delay = read_table(synth_dsp_quorin_delay_table, o.p) >> shift;
    return delay < int64_t(longest) ? uint32_t(delay) : longest;
}

void synth_dsp_quorin_sines_reference(int32_t* out, uint32_t first, uint32_t step)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        out[n] = synth_dsp_quorin_sine(phase);
        phase += step;
    }
}

void synth_dsp_quorin_table_reads_reference(int32_t* out, const int16_t* table, uint32_t first, uint32_t step)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        out[n] = int16_t(synth_dsp_quorin_lerp16(table, phase >> 24, (phase >> 8) & 0xFFFFu));
        phase += step;
    }
}

void synth_dsp_quorin_table_blends_reference(int32_t* out, const int16_t* a, const int16_t* b, uint32_t w,
                                             uint32_t first, uint32_t step)
{
    int32_t x[SYNTH_DSP_BLOCK], y[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_table_reads_reference(x, a, first, step);
    synth_dsp_quorin_table_reads_reference(y, b, first, step);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = x[n] + int32_t(((int64_t(y[n]) - x[n]) * w) >> 16);
}

void synth_dsp_quorin_blend_pair_samples_reference(float* out, const int16_t* a, const int16_t* b, uint32_t w,
                                                   const uint32_t* first, const uint32_t* step)
{
    int32_t x[2][SYNTH_DSP_BLOCK];
    for (int o = 0; o < 2; ++o)
        synth_dsp_quorin_table_blends_reference(x[o], a, b, w, first[o], step[o]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample((x[0][n] >> 1) + (x[1][n] >> 1));
}

void synth_dsp_quorin_sines16_reference(int16_t* out, uint32_t first, uint32_t step)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        out[n] = int16_t(synth_dsp_quorin_sine(phase));
        phase += step;
    }
}

void synth_dsp_quorin_quadrature_samples_reference(float* out, const int16_t* i, const int16_t* q, uint32_t first,
                                                   uint32_t step)
{
    int16_t cosines[SYNTH_DSP_BLOCK], sines[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines16_reference(cosines, first + 0x40000000u, step);
    synth_dsp_quorin_sines16_reference(sines, first, step);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(int16_t(((i[n] * cosines[n]) >> 15) + ((q[n] * sines[n]) >> 15)));
}

void synth_dsp_quorin_sines_at_reference(int32_t* out, const uint32_t* phases)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sine(phases[n]);
}

void synth_dsp_quorin_phase_increments_reference(uint32_t* inc, const float* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        inc[n] = synth_dsp_quorin_phase_increment(x[n]);
}

// A run of quiet samples (neither wrapping nor passing the edge unmarked)
// that keeps the phase on one side of the edge: each outputs the value the
// previous sample prepared and prepares the level at its phase (the pulse's
// level of that side, the saw's ramps at the phases counted on). Runs are
// counted by two divisions, which pays where they are long.
template <synth_dsp_quorin_wave W>
void synth_dsp_quorin_steady_wave(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge)
{
    constexpr uint32_t fastest_run_increment = 1u << 26; // 64 samples a cycle
    int n = 0;
    while (n < SYNTH_DSP_BLOCK)
    {
        if (inc < fastest_run_increment)
        {
            const uint32_t from = s.phase;
            const uint32_t unwrapped = (0xFFFFFFFFu - from) / inc;
            const uint32_t same_side = from < edge ? (edge - 1u - from) / inc : s.high ? unwrapped : 0u;
            const int run = int(std::min({unwrapped, same_side, uint32_t(SYNTH_DSP_BLOCK - n)}));
            if (run > 0)
            {
                out[n] = synth_dsp_quorin_bipolar(s.next);
                const uint32_t to = from + uint32_t(run) * inc;
                if constexpr (W == synth_dsp_quorin_wave::pulse)
                {
                    const int32_t level = synth_dsp_quorin_level<W>(from, edge);
                    std::fill(out + n + 1, out + n + run, synth_dsp_quorin_bipolar(level));
                }
                else
                {
                    uint32_t at = from;
                    for (int k = n + 1; k < n + run; ++k)
                    {
                        at += inc;
                        out[k] = synth_dsp_quorin_bipolar(synth_dsp_quorin_level<W>(at, edge));
                    }
                }
                s.next = synth_dsp_quorin_level<W>(to, edge);
                s.phase = to;
                n += run;
                if (n == SYNTH_DSP_BLOCK)
                    break;
            }
        }
        out[n++] = synth_dsp_quorin_edge_step<W>(s, inc, edge);
    }
}

template void synth_dsp_quorin_steady_wave<synth_dsp_quorin_wave::pulse>(synth_dsp_quorin_edge_osc_t&, int32_t*,
                                                                           uint32_t, uint32_t);
template void synth_dsp_quorin_steady_wave<synth_dsp_quorin_wave::dephased_saw>(synth_dsp_quorin_edge_osc_t&,
                                                                                  int32_t*, uint32_t, uint32_t);

void synth_dsp_quorin_steady_pulse(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge)
{
    synth_dsp_quorin_steady_wave<synth_dsp_quorin_wave::pulse>(s, out, inc, edge);
}

#if defined(__SSE2__)

namespace
{

// The waves fast_block forms: the two edge waveforms and the family's saw (a
// full ramp, p >> 17, with a full step down at the wrap and no edge).
enum class fast_shape
{
    pulse,
    dephased_saw,
    saw,
};

// A block of a fast wave from `phase` at a steady increment `inc` (2^26 or
// more) whose flag of having passed the edge agrees with its phase: the
// samples into out, the value prepared for the next sample into `next_value`.
// `Single`: the edge lies at or beyond the increment, so no sample both wraps
// and reaches the edge (that takes a phase after the wrap below the increment
// and at or past the edge), and each sample takes one edge time, of the
// event it has.
template <fast_shape S, bool Single = false>
void fast_block(uint32_t phase, int32_t& next_value, int32_t* out, uint32_t inc, uint32_t edge)
{
    constexpr int N = SYNTH_DSP_BLOCK;
    constexpr bool pulse = S == fast_shape::pulse, saw = S == fast_shape::saw;
    static_assert(!(Single && saw));
    // Eight samples at a time, with no branch: the phase before and after
    // each, the level it prepares, and whether it wraps and whether it
    // reaches the edge (from below it, or at or past it after a wrap);
    // unsigned comparisons as signed ones of the values less 2^31. Every
    // sample's edge times are taken, and the steps they give kept where the
    // sample has the event. The saw has only the wrap: the pulse's step down
    // there, and its own level.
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
    // halves of the 16-bit times squared, >> 2 (the dephased saw's half
    // steps: t^2 >> 19, >> 3, and ((65535 - t)^2 >> 18) + 1 >> 1, pavgw with
    // 0 of the full step's half); the levels, corrections and steps are kept
    // modulo 2^16, which is all the sample's bipolar form takes of them (the
    // next value, stored, is formed whole).
    const __m128i bias = _mm_set1_epi32(INT32_MIN), step = _mm_set1_epi32(int32_t(8 * inc));
    const __m128i biased_edge = _mm_set1_epi32(int32_t(edge ^ 0x80000000u)), edge_i = _mm_set1_epi32(int32_t(edge));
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
        if constexpr (saw || Single)
            up_t = _mm_setzero_si128();
        else
            up_t = _mm_unpacklo_epi64(quotient(_mm_sub_pd(low, edge_d)), quotient(_mm_sub_pd(high_, edge_d)));
    };
    // Eight times (32-bit lanes) as 16-bit lanes, and a step's two halves.
    auto times16 = [&](__m128i t0, __m128i t1) {
        return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(t0, half), _mm_sub_epi32(t1, half)), sign16);
    };
    auto squared = [](__m128i t) { return _mm_srli_epi16(_mm_mulhi_epu16(t, t), 2); };
    __m128i before[2], after[2];
    before[0] = _mm_setr_epi32(int32_t(phase), int32_t(phase + inc), int32_t(phase + 2 * inc), int32_t(phase + 3 * inc));
    before[1] = _mm_add_epi32(before[0], _mm_set1_epi32(int32_t(4 * inc)));
    for (int h = 0; h < 2; ++h)
        after[h] = _mm_add_epi32(before[h], _mm_set1_epi32(int32_t(inc)));
    __m128i carried = _mm_cvtsi32_si128(next_value & 0xFFFF); // the value prepared before the block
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
            up[h] = saw ? _mm_setzero_si128() : _mm_andnot_si128(below, _mm_or_si128(wrap[h], was_below));
            if constexpr (pulse)
                levels[h] = _mm_andnot_si128(below, high);
            else if constexpr (saw)
                levels[h] = _mm_srli_epi32(after[h], 17);
            else // two ramps of 14 bits each
                levels[h] = _mm_add_epi32(_mm_srli_epi32(after[h], 18),
                                          _mm_srli_epi32(_mm_sub_epi32(after[h], _mm_set1_epi32(int32_t(edge))), 18));
            if constexpr (Single) // the phase since the wrap, or since the edge where the sample has no wrap
                times(_mm_sub_epi32(after[h], _mm_andnot_si128(wrap[h], edge_i)), wrap_t[h], up_t[h]);
            else
                times(after[h], wrap_t[h], up_t[h]);
            before[h] = _mm_add_epi32(before[h], step);
            after[h] = _mm_add_epi32(after[h], step);
        }
        const __m128i wraps = _mm_packs_epi32(wrap[0], wrap[1]), ups = _mm_packs_epi32(up[0], up[1]);
        const __m128i tw = times16(wrap_t[0], wrap_t[1]);
        const __m128i ones = _mm_set1_epi16(-1);
        __m128i now;
        if constexpr (Single && pulse)
        {
            // One time, tw, of whichever event the sample has.
            const __m128i b = squared(tw), a = squared(_mm_xor_si128(tw, ones));
            now = _mm_sub_epi16(_mm_and_si128(ups, b), _mm_and_si128(wraps, b));
            corrections = _mm_sub_epi16(_mm_and_si128(wraps, a), _mm_and_si128(ups, a));
        }
        else if constexpr (Single)
        {
            const __m128i zero = _mm_setzero_si128(), events = _mm_or_si128(ups, wraps);
            now = _mm_sub_epi16(zero, _mm_and_si128(events, _mm_srli_epi16(_mm_mulhi_epu16(tw, tw), 3)));
            corrections = _mm_and_si128(events, _mm_avg_epu16(squared(_mm_xor_si128(tw, ones)), zero));
        }
        else if constexpr (pulse || saw)
        {
            // Step down at the wraps, up at the edges: the current value's part and the next one's.
            const __m128i tu = times16(up_t[0], up_t[1]);
            now = _mm_sub_epi16(_mm_and_si128(ups, squared(tu)), _mm_and_si128(wraps, squared(tw)));
            corrections = _mm_sub_epi16(_mm_and_si128(wraps, squared(_mm_xor_si128(tw, ones))),
                                        _mm_and_si128(ups, squared(_mm_xor_si128(tu, ones))));
        }
        else
        {
            // Half steps down at both.
            const __m128i tu = times16(up_t[0], up_t[1]);
            const __m128i zero = _mm_setzero_si128();
            auto before_half = [](__m128i t) { return _mm_srli_epi16(_mm_mulhi_epu16(t, t), 3); };
            auto after_half = [&](__m128i t) { return _mm_avg_epu16(squared(_mm_xor_si128(t, ones)), zero); };
            now = _mm_sub_epi16(zero, _mm_add_epi16(_mm_and_si128(ups, before_half(tu)),
                                                    _mm_and_si128(wraps, before_half(tw))));
            corrections = _mm_add_epi16(_mm_and_si128(wraps, after_half(tw)), _mm_and_si128(ups, after_half(tu)));
        }
        level = _mm_packs_epi32(levels[0], levels[1]);
        const __m128i next = _mm_add_epi16(level, corrections);
        const __m128i current = _mm_add_epi16(_mm_or_si128(_mm_slli_si128(next, 2), carried), now);
        carried = _mm_srli_si128(next, 14);
        const __m128i sample = _mm_xor_si128(_mm_slli_epi16(current, 1), sign16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_srai_epi32(_mm_unpacklo_epi16(sample, sample), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 4), _mm_srai_epi32(_mm_unpackhi_epi16(sample, sample), 16));
    }
    next_value = int32_t(_mm_extract_epi16(level, 7)) + int16_t(_mm_extract_epi16(corrections, 7));
}

} // namespace

#endif

template <synth_dsp_quorin_wave W>
void synth_dsp_quorin_fast_wave(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge)
{
#if defined(__SSE2__)
    if (inc >= (1u << 26) && (s.high != 0) == (s.phase >= edge))
    {
        constexpr fast_shape shape = W == synth_dsp_quorin_wave::pulse ? fast_shape::pulse : fast_shape::dephased_saw;
        if (edge >= inc)
            fast_block<shape, true>(s.phase, s.next, out, inc, edge);
        else
            fast_block<shape>(s.phase, s.next, out, inc, edge);
        s.phase += uint32_t(SYNTH_DSP_BLOCK) * inc;
        s.high = s.phase >= edge ? 1 : 0;
        return;
    }
#endif
    synth_dsp_quorin_steady_wave<W>(s, out, inc, edge);
}

void synth_dsp_quorin_fast_saw(uint32_t& phase, int32_t& next, int32_t* out, uint32_t inc)
{
#if defined(__SSE2__)
    if (inc >= (1u << 26))
    {
        fast_block<fast_shape::saw>(phase, next, out, inc, 0);
        phase += uint32_t(SYNTH_DSP_BLOCK) * inc;
        return;
    }
#endif
    // The wraps' times divide by the increment's exact reciprocal; the state
    // held in locals over the block.
    const synth_dsp_quorin_divisor_t by(inc >> 16);
    uint32_t p = phase;
    int32_t x = next;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_saw_step_by(p, x, inc, by);
    phase = p;
    next = x;
}

template void synth_dsp_quorin_fast_wave<synth_dsp_quorin_wave::pulse>(synth_dsp_quorin_edge_osc_t&, int32_t*,
                                                                         uint32_t, uint32_t);
template void synth_dsp_quorin_fast_wave<synth_dsp_quorin_wave::dephased_saw>(synth_dsp_quorin_edge_osc_t&,
                                                                                int32_t*, uint32_t, uint32_t);

void synth_dsp_quorin_increment_ramp_block(uint32_t* inc, float previous, float target)
{
    synth_dsp_quorin_increment_ramp_t ramp(previous, target);
    if (ramp.flat())
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            inc[n] = ramp.steady;
        return;
    }
    alignas(16) float x[SYNTH_DSP_BLOCK];
    for (float& v : x)
        v = ramp.ramp.step();
    synth_dsp_quorin_phase_increments(inc, x);
}

void synth_dsp_quorin_note_increments_reference(uint32_t* inc, const float* notes, float offset)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        inc[n] = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(notes[n] + offset));
}

void synth_dsp_quorin_add_sines_reference(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        sums[n] += (synth_dsp_quorin_sine(phase) * a) >> shift;
        phase += step;
    }
}

void synth_dsp_quorin_shape_values_reference(int32_t* out, const int16_t* table, const int32_t* values, int count)
{
    for (int n = 0; n < count; ++n)
        out[n] = synth_dsp_quorin_shape16(table, values[n]);
}

void synth_dsp_quorin_driven_shape_values_reference(int32_t* out, const int16_t* table, const int32_t* values,
                                                    const int32_t* drives, int count)
{
    for (int n = 0; n < count; ++n)
        out[n] = synth_dsp_quorin_shape16(table, (values[n] * drives[n]) >> 15);
}

void synth_dsp_quorin_shaped_samples_reference(float* out, const int16_t* table, const int32_t* values)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_shape16(table, values[n]));
}

void synth_dsp_quorin_driven_samples_reference(float* out, const int16_t* table, const int32_t* sums, int32_t h)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(
            synth_dsp_quorin_shape16(table, synth_dsp_quorin_clamp(sums[n] + ((h * sums[n]) >> 13), -32767, 32767)));
}

#if defined(__SSE2__)

namespace
{

using namespace synth_dsp_quorin_sse;

// The same of two tables at once, each index read once.
inline void gather2(const int16_t* a, const int16_t* b, __m128i index, __m128i (&lanes)[4])
{
    alignas(16) uint16_t i[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    gather_pairs(a, i, lanes[0], lanes[1]);
    gather_pairs(b, i, lanes[2], lanes[3]);
}

struct sine_phases_t
{
    __m128i p0, p1, eight;

    sine_phases_t(uint32_t first, uint32_t step)
    {
        const __m128i four = _mm_set1_epi32(int32_t(4 * step));
        eight = _mm_add_epi32(four, four);
        p0 = _mm_setr_epi32(int32_t(first), int32_t(first + step), int32_t(first + 2 * step), int32_t(first + 3 * step));
        p1 = _mm_add_epi32(p0, four);
    }

    // sine() of the eight phases (or the table's reading), then on to the next eight.
    __m128i next(const int16_t* table = synth_dsp_quorin_sine_table)
    {
        const __m128i sine = sines8(p0, p1, table);
        advance();
        return sine;
    }

    // Two tables' readings crossfaded, then on to the next eight.
    __m128i next_blend(const int16_t* a, const int16_t* b, const synth_dsp_quorin_crossfade8_t& blend)
    {
        __m128i lanes[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        gather2(a, b, table_index8(p0, p1), lanes);
        const __m128i fraction = table_fraction8(p0, p1);
        advance();
        return blend(interpolate(lanes[0], lanes[1], fraction), interpolate(lanes[2], lanes[3], fraction));
    }

    void advance()
    {
        p0 = _mm_add_epi32(p0, eight);
        p1 = _mm_add_epi32(p1, eight);
    }
};

// Eight 16-bit sines widened to 32 bits at out.
inline void store_sines8(int32_t* out, __m128i sine)
{
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_srai_epi32(_mm_unpacklo_epi16(sine, sine), 16));
    _mm_storeu_si128(o + 1, _mm_srai_epi32(_mm_unpackhi_epi16(sine, sine), 16));
}

// phase_increment of four increments: below 2^31 (x 2^-32) a truncating
// conversion, above it the same conversion of the value less 2^31 (exact
// there) with 2^31 added back; from one cycle up the ceiling, and 0 where
// the increment is not positive (NaN included).
inline __m128i phase_increments4(__m128 x)
{
    const __m128 v = _mm_mul_ps(x, _mm_set1_ps(4294967296.0f));
    const __m128 half = _mm_set1_ps(2147483648.0f);
    const __m128 high = _mm_cmpge_ps(v, half);
    const __m128i t = _mm_add_epi32(_mm_cvttps_epi32(_mm_sub_ps(v, _mm_and_ps(high, half))),
                                    _mm_and_si128(_mm_castps_si128(high), _mm_set1_epi32(INT32_MIN)));
    const __m128i ceiling = _mm_castps_si128(_mm_cmpge_ps(x, _mm_set1_ps(1.0f)));
    const __m128i held = _mm_or_si128(_mm_and_si128(ceiling, _mm_set1_epi32(int32_t(0xFFFFFF00u))),
                                      _mm_andnot_si128(ceiling, t));
    return _mm_and_si128(held, _mm_castps_si128(_mm_cmpgt_ps(x, _mm_setzero_ps())));
}

// synth_dsp_pitch_increment of four notes: held to 1..127 (NaN reads 1), the
// note table's entry at the whole part times the fraction table's at
// 256 x the fractional part (at most 255), the two tables read lane by lane,
// or once where the four notes share both entries (a ramp within a block
// mostly does).
inline __m128 pitch_increments4(__m128 x)
{
    const __m128 lowest = _mm_set1_ps(1.0f);
    const __m128 inside = _mm_cmpge_ps(x, lowest);
    const __m128 p = _mm_or_ps(_mm_and_ps(inside, _mm_min_ps(x, _mm_set1_ps(127.0f))), _mm_andnot_ps(inside, lowest));
    const __m128i m = _mm_cvttps_epi32(p);
    __m128i k = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(p, _mm_cvtepi32_ps(m)), _mm_set1_ps(256.0f)));
    const __m128i top = _mm_set1_epi32(255);
    const __m128i over = _mm_cmpgt_epi32(k, top);
    k = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, k));
    const __m128i entries = _mm_or_si128(_mm_slli_epi32(m, 8), k);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(entries, _mm_shuffle_epi32(entries, 0))) == 0xFFFF)
    {
        const int32_t e = _mm_cvtsi128_si32(entries);
        return _mm_set1_ps(synth_dsp_fraction_table[e & 0xFF] * synth_dsp_note_table[e >> 8]);
    }
    alignas(16) int32_t whole[4], fraction[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(whole), m);
    _mm_store_si128(reinterpret_cast<__m128i*>(fraction), k);
    const __m128 f = _mm_setr_ps(synth_dsp_fraction_table[fraction[0]], synth_dsp_fraction_table[fraction[1]],
                                 synth_dsp_fraction_table[fraction[2]], synth_dsp_fraction_table[fraction[3]]);
    const __m128 w = _mm_setr_ps(synth_dsp_note_table[whole[0]], synth_dsp_note_table[whole[1]],
                                 synth_dsp_note_table[whole[2]], synth_dsp_note_table[whole[3]]);
    return _mm_mul_ps(f, w);
}

} // namespace

void synth_dsp_quorin_sines(int32_t* out, uint32_t first, uint32_t step)
{
    sine_phases_t phases(first, step);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        store_sines8(out + n, phases.next());
}

void synth_dsp_quorin_sines16(int16_t* out, uint32_t first, uint32_t step)
{
    sine_phases_t phases(first, step);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), phases.next());
}

namespace
{

// Bits 15..30 of the 32-bit products of 16-bit lanes: (a x b) >> 15 kept to
// 16 bits, the high half's low 15 bits above the low half's top bit.
inline __m128i products_q15(__m128i a, __m128i b)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, b), 1), _mm_srli_epi16(_mm_mullo_epi16(a, b), 15));
}

} // namespace

// The cosine's phase a quarter turn on has the sine's fraction and its index
// 64 entries on (the table's 257th entry repeats the first). Both products
// kept to 16 bits add in 16-bit lanes as their 32-bit sum kept to 16 bits does.
void synth_dsp_quorin_quadrature_samples(float* out, const int16_t* i, const int16_t* q, uint32_t first, uint32_t step)
{
    sine_phases_t phases(first, step);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    const __m128i quarter = _mm_set1_epi16(64), entries = _mm_set1_epi16(255);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i index = table_index8(phases.p0, phases.p1), fraction = table_fraction8(phases.p0, phases.p1);
        phases.advance();
        __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
        gather(synth_dsp_quorin_sine_table, index, left, right);
        const __m128i sine = interpolate(left, right, fraction);
        gather(synth_dsp_quorin_sine_table, _mm_and_si128(_mm_add_epi16(index, quarter), entries), left, right);
        const __m128i cosine = interpolate(left, right, fraction);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i + n));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + n));
        const __m128i s = _mm_add_epi16(products_q15(a, cosine), products_q15(b, sine));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16)), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16)), scale));
    }
}

void synth_dsp_quorin_table_reads(int32_t* out, const int16_t* table, uint32_t first, uint32_t step)
{
    sine_phases_t phases(first, step);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        store_sines8(out + n, phases.next(table));
}

void synth_dsp_quorin_table_blends(int32_t* out, const int16_t* a, const int16_t* b, uint32_t w, uint32_t first,
                                   uint32_t step)
{
    sine_phases_t phases(first, step);
    const synth_dsp_quorin_crossfade8_t blend(w);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        store_sines8(out + n, phases.next_blend(a, b, blend));
}

void synth_dsp_quorin_blend_pair_samples(float* out, const int16_t* a, const int16_t* b, uint32_t w,
                                         const uint32_t* first, const uint32_t* step)
{
    sine_phases_t phases[2] = {{first[0], step[0]}, {first[1], step[1]}};
    const synth_dsp_quorin_crossfade8_t blend(w);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i x0 = phases[0].next_blend(a, b, blend), x1 = phases[1].next_blend(a, b, blend);
        const __m128i s = _mm_add_epi16(_mm_srai_epi16(x0, 1), _mm_srai_epi16(x1, 1));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16)), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16)), scale));
    }
}

void synth_dsp_quorin_sines_at(int32_t* out, const uint32_t* phases)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i* p = reinterpret_cast<const __m128i*>(phases + n);
        store_sines8(out + n, sines8(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)));
    }
}

void synth_dsp_quorin_phase_increments(uint32_t* inc, const float* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inc + n), phase_increments4(_mm_loadu_ps(x + n)));
}

void synth_dsp_quorin_note_increments(uint32_t* inc, const float* notes, float offset)
{
    const __m128 shift = _mm_set1_ps(offset);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inc + n),
                         phase_increments4(pitch_increments4(_mm_add_ps(_mm_loadu_ps(notes + n), shift))));
}

// a x sine widened to 32 bits from pmullw and pmulhw.
void synth_dsp_quorin_add_sines(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift)
{
    if (a < -32768 || a > 32767)
    {
        synth_dsp_quorin_add_sines_reference(sums, first, step, a, shift);
        return;
    }
    sine_phases_t phases(first, step);
    const __m128i amplitude = _mm_set1_epi16(int16_t(a));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i sine = phases.next();
        const __m128i low = _mm_mullo_epi16(sine, amplitude), high = _mm_mulhi_epi16(sine, amplitude);
        __m128i* out = reinterpret_cast<__m128i*>(sums + n);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_sra_epi32(_mm_unpacklo_epi16(low, high), count)));
        _mm_storeu_si128(out + 1,
                         _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_sra_epi32(_mm_unpackhi_epi16(low, high), count)));
    }
}

namespace
{

__m128i shape8(const int16_t* table, const int32_t* values)
{
    const __m128i* in = reinterpret_cast<const __m128i*>(values);
    return shape8_of(table, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128(in), 16), 16),
                                            _mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128(in + 1), 16), 16)));
}

} // namespace

// The values and drives fit 16-bit lanes (packing leaves them as they are);
// the product's bits 15..30 are the high half's low 15 bits above the low
// half's top bit.
void synth_dsp_quorin_driven_shape_values(int32_t* out, const int16_t* table, const int32_t* values,
                                          const int32_t* drives, int count)
{
    for (int n = 0; n < count; n += 8)
    {
        const __m128i* x = reinterpret_cast<const __m128i*>(values + n);
        const __m128i* d = reinterpret_cast<const __m128i*>(drives + n);
        const __m128i a = _mm_packs_epi32(_mm_loadu_si128(x), _mm_loadu_si128(x + 1));
        const __m128i g = _mm_packs_epi32(_mm_loadu_si128(d), _mm_loadu_si128(d + 1));
        const __m128i v = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, g), 1), _mm_srli_epi16(_mm_mullo_epi16(a, g), 15));
        store_sines8(out + n, shape8_of(table, v));
    }
}

void synth_dsp_quorin_shape_values(int32_t* out, const int16_t* table, const int32_t* values, int count)
{
    for (int n = 0; n < count; n += 8)
    {
        const __m128i shaped = shape8(table, values + n);
        __m128i* o = reinterpret_cast<__m128i*>(out + n);
        _mm_storeu_si128(o, _mm_srai_epi32(_mm_unpacklo_epi16(shaped, shaped), 16));
        _mm_storeu_si128(o + 1, _mm_srai_epi32(_mm_unpackhi_epi16(shaped, shaped), 16));
    }
}

// The shaped values widened and scaled as sample() does.
void synth_dsp_quorin_shaped_samples(float* out, const int16_t* table, const int32_t* values)
{
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i shaped = shape8(table, values + n);
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(shaped, shaped), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(shaped, shaped), 16);
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
}

// h s as pmaddwd's h a + h b of two halves a = s >> 1 and b = s - a, each
// within 16 bits; the limits by packing (to -32768..32767) and a maximum.
void synth_dsp_quorin_driven_samples(float* out, const int16_t* table, const int32_t* sums, int32_t h)
{
    const __m128i gains = _mm_set1_epi32(h | (h << 16)), low = _mm_set1_epi32(0xFFFF);
    const __m128i least = _mm_set1_epi16(-32767);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    auto driven4 = [&](const int32_t* in) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i a = _mm_srai_epi32(s, 1);
        const __m128i halves = _mm_or_si128(_mm_and_si128(a, low), _mm_slli_epi32(_mm_sub_epi32(s, a), 16));
        return _mm_add_epi32(s, _mm_srai_epi32(_mm_madd_epi16(halves, gains), 13));
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i v = _mm_max_epi16(_mm_packs_epi32(driven4(sums + n), driven4(sums + n + 4)), least);
        const __m128i shaped = shape8_of(table, v);
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(shaped, shaped), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(shaped, shaped), 16);
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
}

#else

void synth_dsp_quorin_driven_samples(float* out, const int16_t* table, const int32_t* sums, int32_t h)
{
    synth_dsp_quorin_driven_samples_reference(out, table, sums, h);
}

void synth_dsp_quorin_shape_values(int32_t* out, const int16_t* table, const int32_t* values, int count)
{
    synth_dsp_quorin_shape_values_reference(out, table, values, count);
}

void synth_dsp_quorin_driven_shape_values(int32_t* out, const int16_t* table, const int32_t* values,
                                          const int32_t* drives, int count)
{
    synth_dsp_quorin_driven_shape_values_reference(out, table, values, drives, count);
}

void synth_dsp_quorin_shaped_samples(float* out, const int16_t* table, const int32_t* values)
{
    synth_dsp_quorin_shaped_samples_reference(out, table, values);
}

void synth_dsp_quorin_sines(int32_t* out, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_sines_reference(out, first, step);
}

void synth_dsp_quorin_sines16(int16_t* out, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_sines16_reference(out, first, step);
}

void synth_dsp_quorin_quadrature_samples(float* out, const int16_t* i, const int16_t* q, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_quadrature_samples_reference(out, i, q, first, step);
}

void synth_dsp_quorin_sines_at(int32_t* out, const uint32_t* phases)
{
    synth_dsp_quorin_sines_at_reference(out, phases);
}

void synth_dsp_quorin_table_reads(int32_t* out, const int16_t* table, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_table_reads_reference(out, table, first, step);
}

void synth_dsp_quorin_table_blends(int32_t* out, const int16_t* a, const int16_t* b, uint32_t w, uint32_t first,
                                   uint32_t step)
{
    synth_dsp_quorin_table_blends_reference(out, a, b, w, first, step);
}

void synth_dsp_quorin_blend_pair_samples(float* out, const int16_t* a, const int16_t* b, uint32_t w,
                                         const uint32_t* first, const uint32_t* step)
{
    synth_dsp_quorin_blend_pair_samples_reference(out, a, b, w, first, step);
}

void synth_dsp_quorin_phase_increments(uint32_t* inc, const float* x)
{
    synth_dsp_quorin_phase_increments_reference(inc, x);
}

void synth_dsp_quorin_note_increments(uint32_t* inc, const float* notes, float offset)
{
    synth_dsp_quorin_note_increments_reference(inc, notes, offset);
}

void synth_dsp_quorin_add_sines(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift)
{
    synth_dsp_quorin_add_sines_reference(sums, first, step, a, shift);
}

#endif
