// The audio path's silence scans: where a silent stretch of the host's input
// ends, and whether an engine block's output is silent. A sample is silent
// when it compares equal to 0 (so a NaN or an infinity is sound, and a
// subnormal is silence under the block's flush-to-zero and
// denormals-are-zero mode). Where SSE2 is at hand eight samples are compared
// at once; `scalar` picks the plain form every build has, which gives the
// same answers.
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The end of the run of silent frames (both channels silent) that starts at
// `at`, at most `frames`.
inline int orvaneSilentRunEnd(const float* left, const float* right, int at, int frames, bool scalar = false)
{
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    for (; !scalar && at + 8 <= frames; at += 8)
    {
        const __m128 l = _mm_or_ps(_mm_cmpneq_ps(_mm_loadu_ps(left + at), zero),
                                   _mm_cmpneq_ps(_mm_loadu_ps(left + at + 4), zero));
        const __m128 r = _mm_or_ps(_mm_cmpneq_ps(_mm_loadu_ps(right + at), zero),
                                   _mm_cmpneq_ps(_mm_loadu_ps(right + at + 4), zero));
        if (_mm_movemask_ps(_mm_or_ps(l, r)) != 0)
            break; // sound within these eight: found frame by frame below
    }
#else
    (void)scalar;
#endif
    while (at < frames && left[at] == 0.0f && right[at] == 0.0f)
        ++at;
    return at;
}

// Whether all `count` samples are silent.
inline bool orvaneAllZero(const float* x, int count, bool scalar = false)
{
#if defined(__SSE2__)
    if (!scalar && count % 8 == 0)
    {
        const __m128 zero = _mm_setzero_ps();
        __m128 sound = zero;
        for (int i = 0; i < count; i += 8)
            sound = _mm_or_ps(sound, _mm_or_ps(_mm_cmpneq_ps(_mm_loadu_ps(x + i), zero),
                                               _mm_cmpneq_ps(_mm_loadu_ps(x + i + 4), zero)));
        return _mm_movemask_ps(sound) == 0;
    }
#else
    (void)scalar;
#endif
    float sum = 0.0f; // of magnitudes: zero only when every sample is
    for (int i = 0; i < count; ++i)
        sum += std::fabs(x[i]);
    return sum == 0.0f;
}
