#include "engine/oscillators/quorin/quorin_analog.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int sync_byte = 4;
constexpr int balance_byte = 5;
constexpr int waveform_byte = 6;
constexpr int width_byte = 7;
constexpr uint32_t fast_increment = 1u << 26; // under 64 samples a cycle

using wave = synth_dsp_quorin_wave;

#if defined(__SSE2__)

// The slave's step without a restart, for every sample of the block at once:
// for the phases before[n] and after[n] = before[n] + inc (inc 2^26 or more,
// the flag of having passed the edge agreeing with before[n]), the part
// added to the value prepared before the sample (`now[n]`) and the value it
// prepares (`next[n + 1]`: its level at after[n] plus the corrections), both
// modulo 2^16, which is all the sample's bipolar form takes of them, as
// synth_dsp_quorin_edge_step_by gives them. The edge times in doubles, as
// the fast pulse takes them (quorin_frame.cpp): exact for inc >> 16 of 1024
// or more, held at 65535 by the packing's saturation.
template <synth_dsp_quorin_wave W>
void slave_steps(int16_t* now, int16_t* next, const uint32_t* before, const uint32_t* after, uint32_t inc,
                 uint32_t edge)
{
    const __m128i bias = _mm_set1_epi32(INT32_MIN), biased_edge = _mm_set1_epi32(int32_t(edge ^ 0x80000000u));
    const __m128i half = _mm_set1_epi32(32768), sign16 = _mm_set1_epi16(INT16_MIN), ones = _mm_set1_epi16(-1);
    const __m128i exponent = _mm_set1_epi32(0x43300000), zero = _mm_setzero_si128();
    // The times from one product a phase: p / d + 2^-20 and (p - e) / d +
    // 2^-20 as p x (1 / d) plus 2^-20 and plus 2^-20 - e x (1 / d). Each
    // rounding is within 2^-31 (the values below 2^22), six of them within
    // 2^-28: the integer parts are still the quotients' (as for the fast
    // pulse's, a fraction lies 1/d, above 2^-16, from the next integer).
    const double by = 1.0 / double(inc >> 16);
    const __m128d two52 = _mm_set1_pd(4503599627370496.0), reciprocal = _mm_set1_pd(by);
    const __m128d nudge = _mm_set1_pd(0x1p-20), edge_nudge = _mm_set1_pd(0x1p-20 - double(edge) * by);
    auto times16 = [&](__m128i t0, __m128i t1) {
        return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(t0, half), _mm_sub_epi32(t1, half)), sign16);
    };
    auto squared = [](__m128i t) { return _mm_srli_epi16(_mm_mulhi_epu16(t, t), 2); };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        __m128i wrap[2], up[2], wrap_t[2], up_t[2], levels[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + n + 4 * h));
            const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(before + n + 4 * h)), bias);
            const __m128i a = _mm_xor_si128(p, bias);
            wrap[h] = _mm_cmpgt_epi32(b, a);
            const __m128i below = _mm_cmpgt_epi32(biased_edge, a);
            up[h] = _mm_andnot_si128(below, _mm_or_si128(wrap[h], _mm_cmpgt_epi32(biased_edge, b)));
            if constexpr (W == synth_dsp_quorin_wave::pulse)
                levels[h] = _mm_andnot_si128(below, _mm_set1_epi32(32767));
            else // two ramps of 14 bits each
                levels[h] = _mm_add_epi32(_mm_srli_epi32(p, 18),
                                          _mm_srli_epi32(_mm_sub_epi32(p, _mm_set1_epi32(int32_t(edge))), 18));
            const __m128d low =
                _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(p, exponent)), two52), reciprocal);
            const __m128d high =
                _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(p, exponent)), two52), reciprocal);
            wrap_t[h] =
                _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(low, nudge)), _mm_cvttpd_epi32(_mm_add_pd(high, nudge)));
            up_t[h] = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(low, edge_nudge)),
                                         _mm_cvttpd_epi32(_mm_add_pd(high, edge_nudge)));
        }
        const __m128i wraps = _mm_packs_epi32(wrap[0], wrap[1]), ups = _mm_packs_epi32(up[0], up[1]);
        const __m128i tw = times16(wrap_t[0], wrap_t[1]), tu = times16(up_t[0], up_t[1]);
        __m128i gained, corrected;
        if constexpr (W == synth_dsp_quorin_wave::pulse)
        {
            // Step down at the wrap, up at the edge.
            gained = _mm_sub_epi16(_mm_and_si128(ups, squared(tu)), _mm_and_si128(wraps, squared(tw)));
            corrected = _mm_sub_epi16(_mm_and_si128(wraps, squared(_mm_xor_si128(tw, ones))),
                                      _mm_and_si128(ups, squared(_mm_xor_si128(tu, ones))));
        }
        else
        {
            // Half steps down at both.
            auto before_half = [](__m128i t) { return _mm_srli_epi16(_mm_mulhi_epu16(t, t), 3); };
            auto after_half = [&](__m128i t) { return _mm_avg_epu16(squared(_mm_xor_si128(t, ones)), zero); };
            gained = _mm_sub_epi16(zero, _mm_add_epi16(_mm_and_si128(ups, before_half(tu)),
                                                       _mm_and_si128(wraps, before_half(tw))));
            corrected = _mm_add_epi16(_mm_and_si128(wraps, after_half(tw)), _mm_and_si128(ups, after_half(tu)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(now + n), gained);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next + n + 1),
                         _mm_add_epi16(_mm_packs_epi32(levels[0], levels[1]), corrected));
    }
}

// The slave's samples in which the master wraps, four at a time, with no
// branch: restart k from phase from[k] (the flag of having passed the edge
// agreeing with it), the master's wrap since[k] (1/128 sample) before the
// sample's end, the phase after it advanced[k] (count of them, the arrays
// readable up to a multiple of four). What each adds to the value prepared
// before it (gained[k]) and the value it prepares (prepared[k]), as
// render_set's restart gives them: up to the restart the edge where it was
// not passed yet, the wrap, the edge again after it (both edges at the same
// time); the drop to the start level; after the restart the edge where the
// phase reaches it. The edge times in doubles and the steps' halves in
// 16-bit lanes as slave_steps takes them, the sums in 32-bit lanes.
template <synth_dsp_quorin_wave W>
void restart_samples(const uint32_t* from, const uint32_t* since, const uint32_t* advanced, int count, uint32_t inc,
                     uint32_t edge, int32_t* gained, int32_t* prepared)
{
    const __m128i bias = _mm_set1_epi32(INT32_MIN), biased_edge = _mm_set1_epi32(int32_t(edge ^ 0x80000000u));
    const __m128i half = _mm_set1_epi32(32768), sign16 = _mm_set1_epi16(INT16_MIN), ones = _mm_set1_epi16(-1);
    const __m128i exponent = _mm_set1_epi32(0x43300000), zero = _mm_setzero_si128(), steps = _mm_set1_epi32(int32_t(inc));
    const __m128i edges_at = _mm_set1_epi32(int32_t(edge));
    const __m128d two52 = _mm_set1_pd(4503599627370496.0), reciprocal = _mm_set1_pd(1.0 / double(inc >> 16));
    const __m128d nudge = _mm_set1_pd(0x1p-20);
    // x / (inc >> 16) for four unsigned values.
    auto quotients = [&](__m128i x) {
        const __m128d low = _mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(x, exponent)), two52);
        const __m128d high = _mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(x, exponent)), two52);
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(low, reciprocal), nudge)),
                                  _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(high, reciprocal), nudge)));
    };
    // Two sets of four, held at 0..65535, as 16-bit lanes.
    auto times16 = [&](__m128i t0, __m128i t1) {
        return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(t0, half), _mm_sub_epi32(t1, half)), sign16);
    };
    auto level = [&](__m128i p) {
        if constexpr (W == synth_dsp_quorin_wave::pulse)
            return _mm_andnot_si128(_mm_cmpgt_epi32(biased_edge, _mm_xor_si128(p, bias)), _mm_set1_epi32(32767));
        else
            return _mm_add_epi32(_mm_srli_epi32(p, 18), _mm_srli_epi32(_mm_sub_epi32(p, edges_at), 18));
    };
    const __m128i start_level = level(zero);
    for (int k = 0; k < count; k += 4)
    {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(advanced + k));
        const __m128i end = _mm_add_epi32(f, steps), at_reset = _mm_sub_epi32(end, a);
        const __m128i fb = _mm_xor_si128(f, bias), rb = _mm_xor_si128(at_reset, bias);
        const __m128i reset_below = _mm_cmpgt_epi32(biased_edge, rb);
        const __m128i wraps = _mm_cmpgt_epi32(fb, rb);
        // The edge where it was not passed yet, and again after the wrap.
        const __m128i edge1 = _mm_andnot_si128(reset_below, _mm_cmpgt_epi32(biased_edge, fb));
        const __m128i edge2 = _mm_andnot_si128(reset_below, wraps);
        const __m128i after_edge = _mm_andnot_si128(_mm_cmpgt_epi32(biased_edge, _mm_xor_si128(a, bias)), ones);
        const __m128i drop_time = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(since + k)), 9);
        // te, tw | ta, the drop's time.
        const __m128i t1 = times16(quotients(_mm_sub_epi32(end, edges_at)), quotients(end));
        const __m128i t2 = times16(quotients(_mm_sub_epi32(a, edges_at)), drop_time);
        const __m128i square1 = _mm_mulhi_epu16(t1, t1), square2 = _mm_mulhi_epu16(t2, t2);
        const __m128i rest1 = _mm_srli_epi16(_mm_mulhi_epu16(_mm_xor_si128(t1, ones), _mm_xor_si128(t1, ones)), 2);
        const __m128i rest2 = _mm_srli_epi16(_mm_mulhi_epu16(_mm_xor_si128(t2, ones), _mm_xor_si128(t2, ones)), 2);
        // The drop's full step halves, whichever the wave.
        const __m128i drop_before = _mm_unpackhi_epi16(_mm_srli_epi16(square2, 2), zero);
        const __m128i drop_after = _mm_unpackhi_epi16(rest2, zero);
        __m128i edge_before, wrap_before, after_before, edge_after, wrap_after, after_after;
        if constexpr (W == synth_dsp_quorin_wave::pulse)
        {
            const __m128i b1 = _mm_srli_epi16(square1, 2);
            edge_before = _mm_unpacklo_epi16(b1, zero);
            wrap_before = _mm_unpackhi_epi16(b1, zero);
            after_before = _mm_unpacklo_epi16(_mm_srli_epi16(square2, 2), zero);
            edge_after = _mm_unpacklo_epi16(rest1, zero);
            wrap_after = _mm_unpackhi_epi16(rest1, zero);
            after_after = _mm_unpacklo_epi16(rest2, zero);
        }
        else
        {
            const __m128i b1 = _mm_srli_epi16(square1, 3), a1 = _mm_avg_epu16(rest1, zero);
            edge_before = _mm_unpacklo_epi16(b1, zero);
            wrap_before = _mm_unpackhi_epi16(b1, zero);
            after_before = _mm_unpacklo_epi16(_mm_srli_epi16(square2, 3), zero);
            edge_after = _mm_unpacklo_epi16(a1, zero);
            wrap_after = _mm_unpackhi_epi16(a1, zero);
            after_after = _mm_unpacklo_epi16(_mm_avg_epu16(rest2, zero), zero);
        }
        const __m128i edge_sum_before = _mm_add_epi32(_mm_and_si128(edge1, edge_before), _mm_and_si128(edge2, edge_before));
        const __m128i edge_sum_after = _mm_add_epi32(_mm_and_si128(edge1, edge_after), _mm_and_si128(edge2, edge_after));
        __m128i current, corrections;
        if constexpr (W == synth_dsp_quorin_wave::pulse)
        {
            current = _mm_sub_epi32(edge_sum_before, _mm_and_si128(wraps, wrap_before));
            corrections = _mm_sub_epi32(_mm_and_si128(wraps, wrap_after), edge_sum_after);
        }
        else
        {
            current = _mm_sub_epi32(zero, _mm_add_epi32(edge_sum_before, _mm_and_si128(wraps, wrap_before)));
            corrections = _mm_add_epi32(edge_sum_after, _mm_and_si128(wraps, wrap_after));
        }
        // The drop (within 16 bits) times the step's halves: one product in each 32-bit lane.
        const __m128i drop = _mm_sub_epi32(level(at_reset), start_level);
        current = _mm_sub_epi32(current, _mm_srai_epi32(_mm_madd_epi16(drop, drop_before), 15));
        corrections = _mm_add_epi32(corrections, _mm_srai_epi32(_mm_madd_epi16(drop, drop_after), 15));
        if constexpr (W == synth_dsp_quorin_wave::pulse)
        {
            current = _mm_add_epi32(current, _mm_and_si128(after_edge, after_before));
            corrections = _mm_sub_epi32(corrections, _mm_and_si128(after_edge, after_after));
        }
        else
        {
            current = _mm_sub_epi32(current, _mm_and_si128(after_edge, after_before));
            corrections = _mm_add_epi32(corrections, _mm_and_si128(after_edge, after_after));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gained + k), current);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prepared + k), _mm_add_epi32(level(a), corrections));
    }
}

#endif

// One sample at the increments given, the edge times divided by `master_by`
// and `slave_by` (divisors of their top 16 bits) and the time since the
// master's wrap by `since_by` (of master_inc >> 7).
template <synth_dsp_quorin_wave W, class Divisor>
float sync_sample(synth_dsp_osc_quorin_sync::set_t& set, uint32_t master_inc, uint32_t slave_inc,
              const Divisor& master_by, const Divisor& slave_by, const Divisor& since_by, float balance)
{
    const uint32_t edge = set.edge;
    int32_t master = 0, slave = 0;
    bool wrapped = false;
    uint32_t since = 0; // time since the master's wrap, 1/128 sample (r - 1)
    if (master_inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
    {
        const uint32_t before = set.master.phase;
        master = synth_dsp_quorin_edge_step_by<W>(set.master, master_inc, master_by, edge);
        wrapped = set.master.phase < before;
        if (wrapped)
            since = since_by.divide(set.master.phase);
    }
    if (slave_inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
    {
        if (!wrapped)
            slave = synth_dsp_quorin_edge_step_by<W>(set.slave, slave_inc, slave_by, edge);
        else
        {
            synth_dsp_quorin_edge_osc_t& s = set.slave;
            int32_t current = s.next;
            int32_t corrections = 0;
            const uint32_t end = s.phase + slave_inc; // where it would be without the restart
            const uint32_t advanced = uint32_t((uint64_t(slave_inc >> 16) * since * 512u));
            const uint32_t at_reset = end - advanced;
            synth_dsp_quorin_cross_by<W>(s, s.phase, at_reset, end, slave_by, edge, current, corrections);

            // The jump down from the level at the restart to the start level.
            const int32_t drop = synth_dsp_quorin_level<W>(at_reset, edge) - synth_dsp_quorin_level<W>(0, edge);
            const uint32_t t = std::min<uint32_t>(since * 512u, 65535u);
            synth_dsp_quorin_drop(current, corrections, drop, t);
            s.high = 0;
            s.phase = advanced;
            // An edge passed between the restart and the end of the sample.
            synth_dsp_quorin_cross_by<W>(s, 0, advanced, advanced, slave_by, edge, current, corrections);
            s.next = synth_dsp_quorin_level<W>(advanced, edge) + corrections;
            slave = synth_dsp_quorin_bipolar(current);
        }
    }
    const float m = synth_dsp_quorin_sample(master), v = synth_dsp_quorin_sample(slave);
    return ((v - m) * balance + m) * 0.75f;
    }

} // namespace

template <synth_dsp_quorin_wave W>
void synth_dsp_osc_quorin_sync::steady_block(set_t& set, float* out, uint32_t steady_master, uint32_t steady_slave,
                                             float balance, bool fast)
{
    const uint32_t edge = set.edge;
#if defined(__SSE2__)
    if (fast && steady_slave >= fast_increment && (set.slave.high != 0) == (set.slave.phase >= edge))
    {
        // A steady pitch with a fast slave (under 64 samples a cycle): the
        // master a block at a time, then the slave's phases run by run
        // between the master's wraps (found four samples at a time), its
        // steps without a restart for every sample at once with no branch
        // on its edges and wraps, and the samples with a restart four at a
        // time on their own.
        synth_dsp_quorin_edge_osc_t& s = set.slave;
        const synth_dsp_quorin_divisor_t since_by(steady_master >> 7);
        alignas(16) int32_t master[SYNTH_DSP_BLOCK];
        alignas(16) uint32_t before[SYNTH_DSP_BLOCK + 4], after[SYNTH_DSP_BLOCK + 4];
        // The restarts: their samples, the time since the master's wrap, the
        // slave's phases before and after (padded to a multiple of four).
        uint32_t restart_at[SYNTH_DSP_BLOCK];
        uint32_t restart_since[SYNTH_DSP_BLOCK + 4], restart_from[SYNTH_DSP_BLOCK + 4], restart_to[SYNTH_DSP_BLOCK + 4];
        // Each sample's part of the value prepared before it and the value it
        // prepares (after the value prepared before the block), modulo 2^16.
        alignas(16) int16_t now[SYNTH_DSP_BLOCK], next[SYNTH_DSP_BLOCK + 1];
        // The samples in which the master wraps, four at a time: bit n where
        // its phase after sample n lies below its phase before (the phases
        // with the top bit flipped, so that signed comparisons order them).
        const uint32_t m = set.master.phase;
        uint64_t wraps = 0;
        {
            const __m128i step = _mm_set1_epi32(int32_t(steady_master));
            const __m128i four = _mm_set1_epi32(int32_t(steady_master * 4u));
            __m128i from = _mm_xor_si128(_mm_setr_epi32(int32_t(m), int32_t(m + steady_master),
                                                        int32_t(m + steady_master * 2u), int32_t(m + steady_master * 3u)),
                                         _mm_set1_epi32(INT32_MIN));
            for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
            {
                const __m128i to = _mm_add_epi32(from, step);
                wraps |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(from, to)))) << n;
                from = _mm_add_epi32(from, four);
            }
        }
        // The slave's phases: where the master wraps, the slave goes on from
        // the restart's phase; the sample's own phases stay as without it.
        // A run four samples at a time, its last four stores reaching past
        // its end into the next run's samples (or the padding), which that
        // run stores again.
        uint32_t p = s.phase;
        int count = 0, filled = 0;
        const __m128i slave_step = _mm_set1_epi32(int32_t(steady_slave));
        const __m128i slave_four = _mm_set1_epi32(int32_t(steady_slave * 4u));
        const __m128i slave_steps_to = _mm_setr_epi32(0, int32_t(steady_slave), int32_t(steady_slave * 2u),
                                                      int32_t(steady_slave * 3u));
        auto run_to = [&](int end) {
            __m128i phases = _mm_add_epi32(_mm_set1_epi32(int32_t(p)), slave_steps_to);
            for (int k = filled; k < end; k += 4)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(before + k), phases);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(after + k), _mm_add_epi32(phases, slave_step));
                phases = _mm_add_epi32(phases, slave_four);
            }
            p += uint32_t(end - filled) * steady_slave;
            filled = end;
        };
        for (; wraps != 0; wraps &= wraps - 1)
        {
            const int at = __builtin_ctzll(wraps);
            restart_from[count] = p + uint32_t(at - filled) * steady_slave;
            run_to(at + 1);
            const uint32_t since = since_by.divide(m + uint32_t(at + 1) * steady_master);
            p = uint32_t((uint64_t(steady_slave >> 16) * since * 512u));
            restart_at[count] = uint32_t(at);
            restart_since[count] = since;
            restart_to[count] = p;
            ++count;
        }
        run_to(SYNTH_DSP_BLOCK);
        std::fill_n(restart_since + count, 4, 0u);
        std::fill_n(restart_from + count, 4, 0u);
        std::fill_n(restart_to + count, 4, 0u);
        synth_dsp_quorin_fast_wave<W>(set.master, master, steady_master, edge);
        next[0] = int16_t(s.next);
        slave_steps<W>(now, next, before, after, steady_slave, edge);
        // The restarts' own, which take the value before them only as the
        // sum's first term.
        alignas(16) int32_t restart_gained[SYNTH_DSP_BLOCK + 4], restart_prepared[SYNTH_DSP_BLOCK + 4];
        restart_samples<W>(restart_from, restart_since, restart_to, count, steady_slave, edge, restart_gained,
                           restart_prepared);
        for (int k = 0; k < count; ++k)
        {
            const int n = int(restart_at[k]);
            now[n] = int16_t(restart_gained[k]);
            next[n + 1] = int16_t(restart_prepared[k]);
        }
        // The samples eight at a time: the slave's bipolar form of the value
        // prepared before each plus its own part, mixed with the master's.
        const __m128 scale = _mm_set1_ps(3.0518509e-5f), balances = _mm_set1_ps(balance);
        const __m128 three_quarters = _mm_set1_ps(0.75f);
        const __m128i sign16 = _mm_set1_epi16(INT16_MIN);
        auto mixed = [&](__m128i slave, const int32_t* masters) {
            const __m128i m32 = _mm_load_si128(reinterpret_cast<const __m128i*>(masters));
            const __m128 mv = _mm_mul_ps(_mm_cvtepi32_ps(m32), scale);
            const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(slave), scale);
            return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, mv), balances), mv), three_quarters);
        };
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        {
            const __m128i current = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(next + n)),
                                                  _mm_load_si128(reinterpret_cast<const __m128i*>(now + n)));
            const __m128i sample = _mm_xor_si128(_mm_slli_epi16(current, 1), sign16);
            _mm_storeu_ps(out + n, mixed(_mm_srai_epi32(_mm_unpacklo_epi16(sample, sample), 16), master + n));
            _mm_storeu_ps(out + n + 4, mixed(_mm_srai_epi32(_mm_unpackhi_epi16(sample, sample), 16), master + n + 4));
        }
        // The value prepared for the next block, whole: the last restart's, or
        // the level after the block's last sample plus its corrections.
        if (count > 0 && restart_at[count - 1] == SYNTH_DSP_BLOCK - 1)
            s.next = restart_prepared[count - 1];
        else
        {
            const int32_t level = synth_dsp_quorin_level<W>(after[SYNTH_DSP_BLOCK - 1], edge);
            s.next = level + int16_t(uint16_t(uint32_t(next[SYNTH_DSP_BLOCK]) - uint32_t(level)));
        }
        s.phase = p;
        s.high = p >= edge ? 1 : 0;
        return;
    }
#endif
    // The divisors hold over the block, as exact reciprocals.
    const synth_dsp_quorin_divisor_t master_by(steady_master >> 16), slave_by(steady_slave >> 16),
        since_by(steady_master >> 7);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = sync_sample<W>(set, steady_master, steady_slave, master_by, slave_by, since_by, balance);
}

template void synth_dsp_osc_quorin_sync::steady_block<synth_dsp_quorin_wave::pulse>(set_t&, float*, uint32_t,
                                                                                      uint32_t, float, bool);
template void synth_dsp_osc_quorin_sync::steady_block<synth_dsp_quorin_wave::dephased_saw>(set_t&, float*, uint32_t,
                                                                                             uint32_t, float, bool);

// Per sample: the master runs at the ramped increment; the slave at the ratio
// times it, restarted wherever the master wraps. The restart falls inside the
// sample at r - 1 (1/128 sample) before its end: the slave's transitions up to
// the restart are corrected first, then the jump from its level there to its
// start level.
template <synth_dsp_quorin_wave W>
void synth_dsp_osc_quorin_sync::render_set(set_t& set, float* out, float increment, float ratio, float balance)
{
    synth_dsp_quorin_ramp_t ramp(set.previous_increment, increment);
    auto slave_of = [&](float x) { return synth_dsp_quorin_phase_increment(std::min(ratio * x, fastest_slave)); };
    const bool flat = ramp.delta == 0.0f;
    const uint32_t steady_master = synth_dsp_quorin_phase_increment(set.previous_increment);
    const uint32_t steady_slave = slave_of(set.previous_increment);

    if (flat && steady_master >= 0x20000u && steady_slave >= 0x20000u)
        steady_block<W>(set, out, steady_master, steady_slave, balance);
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const float x = flat ? 0.0f : ramp.step();
            const uint32_t master_inc = flat ? steady_master : synth_dsp_quorin_phase_increment(x);
            const uint32_t slave_inc = flat ? steady_slave : slave_of(x);
            const synth_dsp_quorin_plain_divisor_t master_by{master_inc >> 16}, slave_by{slave_inc >> 16},
                since_by{master_inc >> 7};
            out[n] = sync_sample<W>(set, master_inc, slave_inc, master_by, slave_by, since_by, balance);
        }
    }
    set.previous_increment = increment;
}

void synth_dsp_osc_quorin_sync::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float s = synth_dsp_quorin_smooth_unit(smoothed_sync, ctx, sync_byte);
    const float ratio = synth_dsp_fast_exp2(16.0f * s / 3.0f);
    const float balance = synth_dsp_quorin_smooth_unit(smoothed_balance, ctx, balance_byte);
    const int32_t width = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_width, ctx, width_byte));
    const float increment = synth_dsp_quorin_increment(note);
    if (ctx->params[waveform_byte] == 1)
    {
        set_t& set = sets[1];
        set.edge = synth_dsp_quorin_saw_edge(width);
        render_set<wave::dephased_saw>(set, ctx->output, increment, ratio, balance);
    }
    else
    {
        set_t& set = sets[0];
        set.edge = synth_dsp_quorin_pulse_edge(width);
        render_set<wave::pulse>(set, ctx->output, increment, ratio, balance);
    }
}
