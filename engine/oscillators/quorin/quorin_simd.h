// SSE2 pieces shared by the Quorin block readers (x86-64 only; every caller
// keeps a scalar reference for the other processors).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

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

#endif
