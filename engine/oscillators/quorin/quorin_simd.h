// SSE2 pieces shared by the Quorin block readers (x86-64 only; every caller
// keeps a scalar reference for the other processors).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include "engine/oscillators/quorin/quorin_tables.h"

#include <cstdint>
#include <cstring>

// crossfade(x, y, w) = x + ((y - x) w) >> 16 of 16-bit lanes for a 16-bit
// weight w: x w and y w are 32-bit products whose high halves pmulhw gives
// (plus the factor itself where w reads negative) and low halves pmullw;
// (y w - x w) >> 16 is the difference of the high halves less a borrow where
// the low halves' difference is negative. The crossfade lies between x and
// y, so 16-bit lanes hold it exactly.
struct synth_dsp_quorin_crossfade8_t
{
    __m128i w, negative;

    explicit synth_dsp_quorin_crossfade8_t(uint32_t weight)
        : w(_mm_set1_epi16(int16_t(weight))), negative(_mm_set1_epi16(weight >= 0x8000u ? -1 : 0))
    {
    }

    // A weight a lane.
    explicit synth_dsp_quorin_crossfade8_t(__m128i weights) : w(weights), negative(_mm_srai_epi16(weights, 15)) {}

    [[gnu::always_inline]] __m128i operator()(__m128i x, __m128i y) const
    {
        const __m128i sign = _mm_set1_epi16(INT16_MIN);
        const __m128i high = _mm_add_epi16(_mm_sub_epi16(_mm_mulhi_epi16(y, w), _mm_mulhi_epi16(x, w)),
                                           _mm_and_si128(negative, _mm_sub_epi16(y, x)));
        const __m128i borrow = _mm_cmpgt_epi16(_mm_xor_si128(_mm_mullo_epi16(x, w), sign),
                                               _mm_xor_si128(_mm_mullo_epi16(y, w), sign));
        return _mm_add_epi16(x, _mm_add_epi16(high, borrow));
    }
};

namespace synth_dsp_quorin_sse
{

// A table's entry at each of eight indices (0..255, 16-bit lanes) and the one
// after it, both read as one 32-bit pair (the entry in its low half): the
// pairs gathered into two registers, then split into the entries and the
// ones after them.
inline __m128i table_pair(const int16_t* table, uint16_t i)
{
    int32_t pair;
    std::memcpy(&pair, table + i, sizeof pair);
    return _mm_cvtsi32_si128(pair);
}

inline void split_pairs(__m128i low4, __m128i high4, __m128i& left, __m128i& right)
{
    left = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low4, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high4, 16), 16));
    right = _mm_packs_epi32(_mm_srai_epi32(low4, 16), _mm_srai_epi32(high4, 16));
}

inline void gather_pairs(const int16_t* table, const uint16_t* i, __m128i& left, __m128i& right)
{
    auto two = [table](uint16_t a, uint16_t b) { return _mm_unpacklo_epi32(table_pair(table, a), table_pair(table, b)); };
    split_pairs(_mm_unpacklo_epi64(two(i[0], i[1]), two(i[2], i[3])),
                _mm_unpacklo_epi64(two(i[4], i[5]), two(i[6], i[7])), left, right);
}

inline void gather(const int16_t* table, __m128i index, __m128i& left, __m128i& right)
{
    alignas(16) uint16_t i[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    gather_pairs(table, i, left, right);
}

// left + ((f (right - left)) >> 16) in 16-bit lanes for an unsigned 16-bit
// fraction f and neighbours less than 32768 apart: pmulhw on the fraction read
// as signed, adding right - left back where it read negative.
inline __m128i interpolate(__m128i left, __m128i right, __m128i fraction)
{
    const __m128i d = _mm_sub_epi16(right, left);
    return _mm_add_epi16(left,
                         _mm_add_epi16(_mm_mulhi_epi16(fraction, d), _mm_and_si128(_mm_srai_epi16(fraction, 15), d)));
}

// shape16() of eight values in 16-bit lanes: the low 16 bits of each, its top
// byte XOR 0x80 the index, its low byte << 8 the fraction.
inline __m128i shape8_of(const int16_t* table, __m128i v)
{
    const __m128i index = _mm_xor_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x80));
    const __m128i fraction = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), 8);
    __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
    gather(table, index, left, right);
    return interpolate(left, right, fraction);
}

// sine() of eight phases (p0 the first four) in 16-bit lanes: the table's
// two neighbours gathered and interpolated, the sum wrapping at 16 bits as
// the sine's narrowing does; another table of the same form read alike.
// The table indices phase >> 24 and the fractions (phase >> 8) & 0xFFFF of
// eight phases in 16-bit lanes.
inline __m128i table_index8(__m128i p0, __m128i p1)
{
    return _mm_packs_epi32(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24));
}

inline __m128i table_fraction8(__m128i p0, __m128i p1)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 8), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 8), 16));
}

inline __m128i sines8(__m128i p0, __m128i p1, const int16_t* table = synth_dsp_quorin_sine_table)
{
    __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
    gather(table, table_index8(p0, p1), left, right);
    return interpolate(left, right, table_fraction8(p0, p1));
}

} // namespace synth_dsp_quorin_sse

#endif
