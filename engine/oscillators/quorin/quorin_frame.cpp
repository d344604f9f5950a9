#include "engine/oscillators/quorin/quorin_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void synth_dsp_quorin_add_sines_reference(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        sums[n] += (synth_dsp_quorin_sine(phase) * a) >> shift;
        phase += step;
    }
}

#if defined(__SSE2__)

namespace
{

// Lanes Lane..7 of the sine table's entries at the indices and after them.
template <int Lane>
inline void gather_sine(__m128i index, __m128i& left, __m128i& right)
{
    const int i = _mm_extract_epi16(index, Lane);
    left = _mm_insert_epi16(left, synth_dsp_quorin_sine_table[i], Lane);
    right = _mm_insert_epi16(right, synth_dsp_quorin_sine_table[i + 1], Lane);
    if constexpr (Lane < 7)
        gather_sine<Lane + 1>(index, left, right);
}

// The phases of a block, eight at a time: p0 the first four, p1 the next.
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

    // sine() of the eight phases in 16-bit lanes, then on to the next eight:
    // the table's two neighbours gathered; the interpolation (f (b - a)) >> 16
    // by pmulhw on the fraction read as signed, adding b - a back where it read
    // negative; the sum wrapping at 16 bits as the sine's narrowing does.
    __m128i next()
    {
        const __m128i index = _mm_packs_epi32(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24));
        const __m128i fraction =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 8), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 8), 16));
        __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
        gather_sine<0>(index, left, right);
        const __m128i d = _mm_sub_epi16(right, left);
        const __m128i t = _mm_add_epi16(_mm_mulhi_epi16(fraction, d), _mm_and_si128(_mm_srai_epi16(fraction, 15), d));
        p0 = _mm_add_epi32(p0, eight);
        p1 = _mm_add_epi32(p1, eight);
        return _mm_add_epi16(left, t);
    }
};

} // namespace

void synth_dsp_quorin_sines(int32_t* out, uint32_t first, uint32_t step)
{
    sine_phases_t phases(first, step);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i sine = phases.next();
        __m128i* o = reinterpret_cast<__m128i*>(out + n);
        _mm_storeu_si128(o, _mm_srai_epi32(_mm_unpacklo_epi16(sine, sine), 16));
        _mm_storeu_si128(o + 1, _mm_srai_epi32(_mm_unpackhi_epi16(sine, sine), 16));
    }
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

#else

void synth_dsp_quorin_sines(int32_t* out, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_sines_reference(out, first, step);
}

void synth_dsp_quorin_add_sines(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift)
{
    synth_dsp_quorin_add_sines_reference(sums, first, step, a, shift);
}

#endif
