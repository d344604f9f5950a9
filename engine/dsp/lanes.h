// Four floats processed side by side: the lane type of every kernel that
// computes four samples or four filters at once (the modal resonator's mode
// groups, the filter bank, the oversampling filters, the drive curves).
//
// Two implementations with one interface: synth_dsp_f4_sse (SSE2, every
// x86-64 processor) and synth_dsp_f4_scalar (plain C++, for targets without a
// guaranteed vector unit, such as Debian's armhf baseline). synth_dsp_f4 is the
// one the target builds with. Every operation is a lane-wise IEEE operation
// (or a horizontal sum in a fixed order), so a kernel written once as a
// template over the lane type gives the same bits with both; the scalar type
// is also built on x86-64, where a test holds the two to that.
//
// Each float type has a matching type of four int32 lanes (`ints`): the
// results of truncation and the masks of comparisons (all ones where true,
// else 0), which select between lanes.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <utility>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct synth_dsp_i4_scalar
{
    int32_t v[4];

    static synth_dsp_i4_scalar splat(int32_t x) { return {{x, x, x, x}}; }
    void store(int32_t* p) const
    {
        p[0] = v[0];
        p[1] = v[1];
        p[2] = v[2];
        p[3] = v[3];
    }

    friend synth_dsp_i4_scalar operator^(synth_dsp_i4_scalar a, synth_dsp_i4_scalar b)
    {
        return {{a.v[0] ^ b.v[0], a.v[1] ^ b.v[1], a.v[2] ^ b.v[2], a.v[3] ^ b.v[3]}};
    }
    friend synth_dsp_i4_scalar operator&(synth_dsp_i4_scalar a, synth_dsp_i4_scalar b)
    {
        return {{a.v[0] & b.v[0], a.v[1] & b.v[1], a.v[2] & b.v[2], a.v[3] & b.v[3]}};
    }
    friend synth_dsp_i4_scalar operator|(synth_dsp_i4_scalar a, synth_dsp_i4_scalar b)
    {
        return {{a.v[0] | b.v[0], a.v[1] | b.v[1], a.v[2] | b.v[2], a.v[3] | b.v[3]}};
    }
    // The lanes' bits moved down by `count` (0..31), zeros shifted in.
    synth_dsp_i4_scalar shifted_right(int count) const
    {
        synth_dsp_i4_scalar r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = int32_t(uint32_t(v[i]) >> count);
        return r;
    }
    friend synth_dsp_i4_scalar operator==(synth_dsp_i4_scalar a, synth_dsp_i4_scalar b)
    {
        return {{-int32_t(a.v[0] == b.v[0]), -int32_t(a.v[1] == b.v[1]), -int32_t(a.v[2] == b.v[2]),
                 -int32_t(a.v[3] == b.v[3])}};
    }
    friend synth_dsp_i4_scalar operator>(synth_dsp_i4_scalar a, synth_dsp_i4_scalar b)
    {
        return {{-int32_t(a.v[0] > b.v[0]), -int32_t(a.v[1] > b.v[1]), -int32_t(a.v[2] > b.v[2]),
                 -int32_t(a.v[3] > b.v[3])}};
    }
    // Lane-wise: a where the mask is set, else b.
    friend synth_dsp_i4_scalar select(synth_dsp_i4_scalar mask, synth_dsp_i4_scalar a, synth_dsp_i4_scalar b)
    {
        return {{mask.v[0] != 0 ? a.v[0] : b.v[0], mask.v[1] != 0 ? a.v[1] : b.v[1], mask.v[2] != 0 ? a.v[2] : b.v[2],
                 mask.v[3] != 0 ? a.v[3] : b.v[3]}};
    }
};

struct synth_dsp_f4_scalar
{
    using ints = synth_dsp_i4_scalar;
    static constexpr int width = 4; // lanes

    float v[4];

    static synth_dsp_f4_scalar load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    // Lanes 0..3 from four floats.
    static synth_dsp_f4_scalar set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static synth_dsp_f4_scalar splat(float x) { return {{x, x, x, x}}; }
    static synth_dsp_f4_scalar zero() { return splat(0.0f); }
    void store(float* p) const
    {
        p[0] = v[0];
        p[1] = v[1];
        p[2] = v[2];
        p[3] = v[3];
    }

    friend synth_dsp_f4_scalar operator+(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
    }
    friend synth_dsp_f4_scalar operator-(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
    }
    friend synth_dsp_f4_scalar operator*(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
    }
    friend synth_dsp_f4_scalar operator/(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
    }
    // The sign flipped (not 0 - a: -0 stays apart from +0).
    friend synth_dsp_f4_scalar operator-(synth_dsp_f4_scalar a) { return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }

    // Lane-wise a < b ? a : b and a > b ? a : b (b when either is NaN), as minps and maxps.
    friend synth_dsp_f4_scalar min(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1],
                 a.v[2] < b.v[2] ? a.v[2] : b.v[2], a.v[3] < b.v[3] ? a.v[3] : b.v[3]}};
    }
    friend synth_dsp_f4_scalar max(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1],
                 a.v[2] > b.v[2] ? a.v[2] : b.v[2], a.v[3] > b.v[3] ? a.v[3] : b.v[3]}};
    }

    // Ordered comparisons: false where either lane is NaN.
    friend ints operator<(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{-int32_t(a.v[0] < b.v[0]), -int32_t(a.v[1] < b.v[1]), -int32_t(a.v[2] < b.v[2]),
                 -int32_t(a.v[3] < b.v[3])}};
    }
    friend ints operator>(synth_dsp_f4_scalar a, synth_dsp_f4_scalar b) { return b < a; }

    // Lane-wise: a where the mask is set, else b.
    friend synth_dsp_f4_scalar select(ints mask, synth_dsp_f4_scalar a, synth_dsp_f4_scalar b)
    {
        return {{mask.v[0] != 0 ? a.v[0] : b.v[0], mask.v[1] != 0 ? a.v[1] : b.v[1], mask.v[2] != 0 ? a.v[2] : b.v[2],
                 mask.v[3] != 0 ? a.v[3] : b.v[3]}};
    }

    // The sign bit cleared.
    synth_dsp_f4_scalar abs() const
    {
        synth_dsp_f4_scalar r = *this;
        for (float& x : r.v)
            x = std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu);
        return r;
    }

    // Toward zero; every lane must lie within the int32 range.
    ints truncated() const { return {{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])}}; }
    static synth_dsp_f4_scalar from_ints(ints i)
    {
        return {{float(i.v[0]), float(i.v[1]), float(i.v[2]), float(i.v[3])}};
    }
    // The lanes' bit patterns, and floats of given bit patterns.
    ints bits() const
    {
        return {{std::bit_cast<int32_t>(v[0]), std::bit_cast<int32_t>(v[1]), std::bit_cast<int32_t>(v[2]),
                 std::bit_cast<int32_t>(v[3])}};
    }
    static synth_dsp_f4_scalar from_bits(ints i)
    {
        return {{std::bit_cast<float>(i.v[0]), std::bit_cast<float>(i.v[1]), std::bit_cast<float>(i.v[2]),
                 std::bit_cast<float>(i.v[3])}};
    }

    // (v0 + v1) + (v2 + v3)
    float sum() const { return (v[0] + v[1]) + (v[2] + v[3]); }

    // The lanes in the opposite order.
    synth_dsp_f4_scalar reversed() const { return {{v[3], v[2], v[1], v[0]}}; }

    // Lanes whose magnitude is below `level` (not NaN) become 0.
    synth_dsp_f4_scalar flushed(float level) const
    {
        synth_dsp_f4_scalar r = *this;
        for (float& x : r.v)
            if (x < level && x > -level)
                x = 0.0f;
        return r;
    }
};

#if defined(__SSE2__)

struct synth_dsp_i4_sse
{
    __m128i v;

    static synth_dsp_i4_sse splat(int32_t x) { return {_mm_set1_epi32(x)}; }
    void store(int32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    friend synth_dsp_i4_sse operator^(synth_dsp_i4_sse a, synth_dsp_i4_sse b) { return {_mm_xor_si128(a.v, b.v)}; }
    friend synth_dsp_i4_sse operator&(synth_dsp_i4_sse a, synth_dsp_i4_sse b) { return {_mm_and_si128(a.v, b.v)}; }
    friend synth_dsp_i4_sse operator|(synth_dsp_i4_sse a, synth_dsp_i4_sse b) { return {_mm_or_si128(a.v, b.v)}; }
    synth_dsp_i4_sse shifted_right(int count) const { return {_mm_srli_epi32(v, count)}; }
    friend synth_dsp_i4_sse operator==(synth_dsp_i4_sse a, synth_dsp_i4_sse b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
    friend synth_dsp_i4_sse operator>(synth_dsp_i4_sse a, synth_dsp_i4_sse b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
    friend synth_dsp_i4_sse select(synth_dsp_i4_sse mask, synth_dsp_i4_sse a, synth_dsp_i4_sse b)
    {
        return {_mm_or_si128(_mm_and_si128(mask.v, a.v), _mm_andnot_si128(mask.v, b.v))};
    }
};

struct synth_dsp_f4_sse
{
    using ints = synth_dsp_i4_sse;
    static constexpr int width = 4;

    __m128 v;

    static synth_dsp_f4_sse load(const float* p) { return {_mm_loadu_ps(p)}; }
    static synth_dsp_f4_sse set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    static synth_dsp_f4_sse splat(float x) { return {_mm_set1_ps(x)}; }
    static synth_dsp_f4_sse zero() { return {_mm_setzero_ps()}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }

    friend synth_dsp_f4_sse operator+(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_add_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator-(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator*(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator/(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_div_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse operator-(synth_dsp_f4_sse a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
    friend synth_dsp_f4_sse min(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_min_ps(a.v, b.v)}; }
    friend synth_dsp_f4_sse max(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_max_ps(a.v, b.v)}; }

    friend ints operator<(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return {_mm_castps_si128(_mm_cmplt_ps(a.v, b.v))}; }
    friend ints operator>(synth_dsp_f4_sse a, synth_dsp_f4_sse b) { return b < a; }
    friend synth_dsp_f4_sse select(ints mask, synth_dsp_f4_sse a, synth_dsp_f4_sse b)
    {
        const __m128 m = _mm_castsi128_ps(mask.v);
        return {_mm_or_ps(_mm_and_ps(m, a.v), _mm_andnot_ps(m, b.v))};
    }

    synth_dsp_f4_sse abs() const { return {_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)))}; }
    ints truncated() const { return {_mm_cvttps_epi32(v)}; }
    static synth_dsp_f4_sse from_ints(ints i) { return {_mm_cvtepi32_ps(i.v)}; }
    ints bits() const { return {_mm_castps_si128(v)}; }
    static synth_dsp_f4_sse from_bits(ints i) { return {_mm_castsi128_ps(i.v)}; }

    float sum() const
    {
        // (v0 + v1) in lane 0 and (v2 + v3) in lane 2, then their sum.
        const __m128 pairs = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    }

    synth_dsp_f4_sse reversed() const { return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3))}; }

    synth_dsp_f4_sse flushed(float level) const
    {
        const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        return {_mm_and_ps(v, _mm_cmpnlt_ps(magnitude, _mm_set1_ps(level)))};
    }
};

using synth_dsp_f4 = synth_dsp_f4_sse;

#else

using synth_dsp_f4 = synth_dsp_f4_scalar;

#endif

using synth_dsp_i4 = synth_dsp_f4::ints;

// What both 4-lane float types share.
template <class V>
concept synth_dsp_lanes4 = std::same_as<V, synth_dsp_f4_scalar> || std::same_as<V, synth_dsp_f4>;

// Eight lanes as two 4-lane values side by side, lanes 0..3 in `lo` and 4..7
// in `hi` (and sixteen as two of the 256-bit type below, synth_dsp_f16_avx).
// Every operation is issued on both halves: a kernel's per-sample chain then
// runs twice, independently, and the processor overlaps the two chains'
// latencies. Each half computes what its own type computes, so the results
// are the same bits lane by lane.
template <class H>
struct synth_dsp_i_pair
{
    H lo, hi;

    static synth_dsp_i_pair splat(int32_t x) { return {H::splat(x), H::splat(x)}; }
    static synth_dsp_i_pair load(const int32_t* p) { return {H::load(p), H::load(p + sizeof(H) / sizeof(int32_t))}; }
    void store(int32_t* p) const
    {
        lo.store(p);
        hi.store(p + sizeof(H) / sizeof(int32_t));
    }

    friend synth_dsp_i_pair operator^(synth_dsp_i_pair a, synth_dsp_i_pair b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }
    friend synth_dsp_i_pair operator&(synth_dsp_i_pair a, synth_dsp_i_pair b) { return {a.lo & b.lo, a.hi & b.hi}; }
    friend synth_dsp_i_pair operator|(synth_dsp_i_pair a, synth_dsp_i_pair b) { return {a.lo | b.lo, a.hi | b.hi}; }
    friend synth_dsp_i_pair operator+(synth_dsp_i_pair a, synth_dsp_i_pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
    synth_dsp_i_pair shifted_right(int count) const { return {lo.shifted_right(count), hi.shifted_right(count)}; }
    friend synth_dsp_i_pair operator==(synth_dsp_i_pair a, synth_dsp_i_pair b) { return {a.lo == b.lo, a.hi == b.hi}; }
    friend synth_dsp_i_pair operator>(synth_dsp_i_pair a, synth_dsp_i_pair b) { return {a.lo > b.lo, a.hi > b.hi}; }
    friend synth_dsp_i_pair select(synth_dsp_i_pair mask, synth_dsp_i_pair a, synth_dsp_i_pair b)
    {
        return {select(mask.lo, a.lo, b.lo), select(mask.hi, a.hi, b.hi)};
    }
};

template <class H>
struct synth_dsp_f_pair
{
    using half = H;
    using ints = synth_dsp_i_pair<typename H::ints>;
    static constexpr int width = 2 * H::width;

    H lo, hi;

    static synth_dsp_f_pair load(const float* p) { return {H::load(p), H::load(p + H::width)}; }
    static synth_dsp_f_pair set(float a, float b, float c, float d, float e, float f, float g, float h)
    {
        return {H::set(a, b, c, d), H::set(e, f, g, h)};
    }
    static synth_dsp_f_pair splat(float x) { return {H::splat(x), H::splat(x)}; }
    static synth_dsp_f_pair zero() { return {H::zero(), H::zero()}; }
    void store(float* p) const
    {
        lo.store(p);
        hi.store(p + H::width);
    }

    friend synth_dsp_f_pair operator+(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
    friend synth_dsp_f_pair operator-(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
    friend synth_dsp_f_pair operator*(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
    friend synth_dsp_f_pair operator/(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {a.lo / b.lo, a.hi / b.hi}; }
    friend synth_dsp_f_pair operator-(synth_dsp_f_pair a) { return {-a.lo, -a.hi}; }
    friend synth_dsp_f_pair min(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {min(a.lo, b.lo), min(a.hi, b.hi)}; }
    friend synth_dsp_f_pair max(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {max(a.lo, b.lo), max(a.hi, b.hi)}; }

    friend ints operator<(synth_dsp_f_pair a, synth_dsp_f_pair b) { return {a.lo < b.lo, a.hi < b.hi}; }
    friend ints operator>(synth_dsp_f_pair a, synth_dsp_f_pair b) { return b < a; }
    friend synth_dsp_f_pair select(ints mask, synth_dsp_f_pair a, synth_dsp_f_pair b)
    {
        return {select(mask.lo, a.lo, b.lo), select(mask.hi, a.hi, b.hi)};
    }

    synth_dsp_f_pair abs() const { return {lo.abs(), hi.abs()}; }
    ints truncated() const { return {lo.truncated(), hi.truncated()}; }
    static synth_dsp_f_pair from_ints(ints i) { return {H::from_ints(i.lo), H::from_ints(i.hi)}; }
    ints bits() const { return {lo.bits(), hi.bits()}; }
    static synth_dsp_f_pair from_bits(ints i) { return {H::from_bits(i.lo), H::from_bits(i.hi)}; }

    // ((v0 + v1) + (v2 + v3)) + ((v4 + v5) + (v6 + v7))
    float sum() const { return lo.sum() + hi.sum(); }
    synth_dsp_f_pair reversed() const { return {hi.reversed(), lo.reversed()}; }
    synth_dsp_f_pair flushed(float level) const { return {lo.flushed(level), hi.flushed(level)}; }
};

// The 8-lane type of the target, and its plain C++ form.
using synth_dsp_f8 = synth_dsp_f_pair<synth_dsp_f4>;
using synth_dsp_f8_scalar = synth_dsp_f_pair<synth_dsp_f4_scalar>;

// Whether V is a lane type of the target's vector unit, not one of the plain
// C++ types (for a form whose vector code has no scalar lane type to run on).
template <class V>
inline constexpr bool synth_dsp_vector_lanes =
#if defined(__SSE2__)
    !std::is_same_v<V, synth_dsp_f4_scalar> && !std::is_same_v<V, synth_dsp_f8_scalar>;
#else
    false;
#endif

// Whether this build has the AVX2 lane forms (synth_dsp_lanes_avx2 below):
// built by GCC for x86-64, whose flatten inlines a whole lane form into one
// function (clang 14's inlines only the calls in the function's own body).
#if defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#define SYNTH_DSP_LANES_AVX2 1
#else
#define SYNTH_DSP_LANES_AVX2 0
#endif

#if SYNTH_DSP_LANES_AVX2

// Eight lanes in one 256-bit vector of the compiler's own vector extension:
// the 8-lane type of the AVX2 forms (synth_dsp_lanes_avx2 below). Code built
// for the baseline target lowers each operation to a pair of SSE operations;
// code built for AVX2 issues one 256-bit operation. Every operation is the
// lane-wise IEEE operation of synth_dsp_f8 (no fused multiply-add, no
// approximate reciprocal, min and max with minps' and maxps' results,
// truncating conversion), so the lanes give the same bits. Loads and stores are
// unaligned: a value may lie anywhere a float may.
using synth_dsp_v8f = float __attribute__((vector_size(32), aligned(4)));
using synth_dsp_v8i = int32_t __attribute__((vector_size(32), aligned(4)));
using synth_dsp_v8u = uint32_t __attribute__((vector_size(32), aligned(4)));
// The same, as the type of the memory a load or store reaches: any floats or
// int32s. (A copy through memcpy from the value's own address would make the
// compiler keep a value that lives in a larger aggregate, such as a pair of
// them, in memory.)
using synth_dsp_v8f_memory = float __attribute__((vector_size(32), aligned(4), may_alias));
using synth_dsp_v8i_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));

struct synth_dsp_i8_avx
{
    synth_dsp_v8i v;

    static synth_dsp_i8_avx splat(int32_t x) { return {synth_dsp_v8i{} + x}; }
    void store(int32_t* p) const { *reinterpret_cast<synth_dsp_v8i_memory*>(p) = v; }

    friend synth_dsp_i8_avx operator^(synth_dsp_i8_avx a, synth_dsp_i8_avx b) { return {a.v ^ b.v}; }
    friend synth_dsp_i8_avx operator&(synth_dsp_i8_avx a, synth_dsp_i8_avx b) { return {a.v & b.v}; }
    friend synth_dsp_i8_avx operator|(synth_dsp_i8_avx a, synth_dsp_i8_avx b) { return {a.v | b.v}; }
    // Lane by lane, wrapping as unsigned ints do.
    friend synth_dsp_i8_avx operator+(synth_dsp_i8_avx a, synth_dsp_i8_avx b)
    {
        return {reinterpret_cast<synth_dsp_v8i>(reinterpret_cast<synth_dsp_v8u>(a.v) + reinterpret_cast<synth_dsp_v8u>(b.v))};
    }
    static synth_dsp_i8_avx load(const int32_t* p) { return {*reinterpret_cast<const synth_dsp_v8i_memory*>(p)}; }
    synth_dsp_i8_avx shifted_right(int count) const
    {
        return {reinterpret_cast<synth_dsp_v8i>(reinterpret_cast<synth_dsp_v8u>(v) >> count)};
    }
    friend synth_dsp_i8_avx operator==(synth_dsp_i8_avx a, synth_dsp_i8_avx b) { return {a.v == b.v}; }
    friend synth_dsp_i8_avx operator>(synth_dsp_i8_avx a, synth_dsp_i8_avx b) { return {a.v > b.v}; }
    friend synth_dsp_i8_avx select(synth_dsp_i8_avx mask, synth_dsp_i8_avx a, synth_dsp_i8_avx b)
    {
        return {(mask.v & a.v) | (~mask.v & b.v)};
    }
};

struct synth_dsp_f8_avx
{
    using ints = synth_dsp_i8_avx;
    static constexpr int width = 8;

    synth_dsp_v8f v;

    static synth_dsp_f8_avx load(const float* p)
    {
        return {*reinterpret_cast<const synth_dsp_v8f_memory*>(p)};
    }
    static synth_dsp_f8_avx set(float a, float b, float c, float d, float e, float f, float g, float h)
    {
        return {synth_dsp_v8f{a, b, c, d, e, f, g, h}};
    }
    static synth_dsp_f8_avx splat(float x) { return {synth_dsp_v8f{} + x}; }
    static synth_dsp_f8_avx zero() { return {synth_dsp_v8f{}}; }
    void store(float* p) const { *reinterpret_cast<synth_dsp_v8f_memory*>(p) = v; }

    friend synth_dsp_f8_avx operator+(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v + b.v}; }
    friend synth_dsp_f8_avx operator-(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v - b.v}; }
    friend synth_dsp_f8_avx operator*(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v * b.v}; }
    friend synth_dsp_f8_avx operator/(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v / b.v}; }
    friend synth_dsp_f8_avx operator-(synth_dsp_f8_avx a) { return from_bits(a.bits() ^ ints::splat(INT32_MIN)); }
    // a < b ? a : b and a > b ? a : b lane by lane, b where either is NaN
    // (minps' and maxps' results). GCC gives vminps and vmaxps when both
    // sides are variables; with a constant side it compares and blends.
    friend synth_dsp_f8_avx min(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v < b.v ? a.v : b.v}; }
    friend synth_dsp_f8_avx max(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v > b.v ? a.v : b.v}; }

    friend ints operator<(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return {a.v < b.v}; }
    friend ints operator>(synth_dsp_f8_avx a, synth_dsp_f8_avx b) { return b < a; }
    friend synth_dsp_f8_avx select(ints mask, synth_dsp_f8_avx a, synth_dsp_f8_avx b)
    {
        return from_bits(select(mask, a.bits(), b.bits()));
    }

    synth_dsp_f8_avx abs() const { return from_bits(bits() & ints::splat(0x7FFFFFFF)); }
    ints truncated() const { return {__builtin_convertvector(v, synth_dsp_v8i)}; }
    static synth_dsp_f8_avx from_ints(ints i) { return {__builtin_convertvector(i.v, synth_dsp_v8f)}; }
    ints bits() const { return {reinterpret_cast<synth_dsp_v8i>(v)}; }
    static synth_dsp_f8_avx from_bits(ints i) { return {reinterpret_cast<synth_dsp_v8f>(i.v)}; }

    // ((v0 + v1) + (v2 + v3)) + ((v4 + v5) + (v6 + v7)), as synth_dsp_f8
    float sum() const { return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7])); }
    synth_dsp_f8_avx reversed() const { return {__builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0)}; }
    // Lanes whose magnitude is below `level` (not NaN) become 0.
    synth_dsp_f8_avx flushed(float level) const
    {
        return from_bits(bits() & ints{~(abs() < splat(level)).v});
    }
};

// Sixteen lanes as two 256-bit values: a kernel whose per-sample chain is
// long runs two groups of eight lanes side by side in it, their chains
// overlapped.
using synth_dsp_f16_avx = synth_dsp_f_pair<synth_dsp_f8_avx>;

#endif

// `v` as a value the compiler cannot see into. min and max of the 256-bit
// type against a constant are then one instruction (vminps, vmaxps) where GCC
// would compare and blend; computed once ahead of a loop, it stays in a
// register. The other lane types take it as it is.
template <class V>
[[gnu::always_inline]] inline V synth_dsp_opaque(V v)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::same_as<V, synth_dsp_f8_avx>)
        asm("" : "+x"(v.v));
    else if constexpr (std::same_as<V, synth_dsp_f16_avx>)
        return {synth_dsp_opaque(v.lo), synth_dsp_opaque(v.hi)};
#endif
    return v;
}

// Whether every lane of a comparison's mask is set: the test of a branch a
// loop takes nearly always, which then leaves the loop's chain.
inline bool synth_dsp_all_lanes(const synth_dsp_i4_scalar& m)
{
    return (m.v[0] & m.v[1] & m.v[2] & m.v[3]) != 0;
}
#if defined(__SSE2__)
inline bool synth_dsp_all_lanes(synth_dsp_i4_sse m)
{
    return _mm_movemask_epi8(m.v) == 0xFFFF;
}
#endif
template <class H>
inline bool synth_dsp_all_lanes(const synth_dsp_i_pair<H>& m)
{
    return synth_dsp_all_lanes(m.lo & m.hi);
}
#if SYNTH_DSP_LANES_AVX2
inline bool synth_dsp_all_lanes(synth_dsp_i8_avx m)
{
    using half = int32_t __attribute__((vector_size(16)));
    const half lo = __builtin_shufflevector(m.v, m.v, 0, 1, 2, 3), hi = __builtin_shufflevector(m.v, m.v, 4, 5, 6, 7);
    return _mm_movemask_epi8(_mm_and_si128(__m128i(lo), __m128i(hi))) == 0xFFFF;
}
#endif

// The 4-lane type of each half of an 8-lane type: a group that fits in four
// lanes runs in it.
template <class V>
struct synth_dsp_half_of
{
    using type = typename V::half;
};
#if SYNTH_DSP_LANES_AVX2
template <>
struct synth_dsp_half_of<synth_dsp_f8_avx>
{
    using type = synth_dsp_f4;
};
#endif
template <class V>
using synth_dsp_half_t = typename synth_dsp_half_of<V>::type;

// Every float lane type, of either width; the operators and helpers below are
// written once for all of them.
template <class V>
concept synth_dsp_lanes = synth_dsp_lanes4<V> || std::same_as<V, synth_dsp_f8_scalar> || std::same_as<V, synth_dsp_f8>
#if SYNTH_DSP_LANES_AVX2
                          || std::same_as<V, synth_dsp_f8_avx> || std::same_as<V, synth_dsp_f16_avx>
#endif
    ;

// A float on either side stands for a copy of itself in every lane. The operators are held to the lane
// types by a condition in the template head rather than by the concept itself: some compilers
// (clang 14) form the declaration before checking the concept, and an operator+ deduced for a
// plain int + int elsewhere is then a hard error.
template <class V>
using synth_dsp_if_lanes = std::enable_if_t<synth_dsp_lanes<V>, int>;

template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator+(V a, float b)
{
    return a + V::splat(b);
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator+(float a, V b)
{
    return V::splat(a) + b;
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator-(V a, float b)
{
    return a - V::splat(b);
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator-(float a, V b)
{
    return V::splat(a) - b;
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator*(V a, float b)
{
    return a * V::splat(b);
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator*(float a, V b)
{
    return V::splat(a) * b;
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator/(V a, float b)
{
    return a / V::splat(b);
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V operator/(float a, V b)
{
    return V::splat(a) / b;
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline typename V::ints operator>(V a, float b)
{
    return a > V::splat(b);
}
template <class V, synth_dsp_if_lanes<V> = 0>
inline V& operator+=(V& a, V b)
{
    return a = a + b;
}

// Held within lo..hi lane by lane; NaN becomes lo (as synth_dsp_clamp).
template <synth_dsp_lanes V>
inline V synth_dsp_clamp4(V x, float lo, float hi)
{
    return min(max(x, V::splat(lo)), V::splat(hi)); // max(NaN, lo) is lo
}

// The soft clip S of engine/dsp/synth_dsp.h (synth_dsp_soft_clip), four lanes
// at a time and with the same result to the bit: x held to +-3 (NaN to -3),
// then x(x^2 + 27)/(9x^2 + 27), held to +-1. (The compiler does not vectorise
// a loop of the scalar form: its clamps are branches.)
template <synth_dsp_lanes V>
inline V synth_dsp_soft_clip4(V x)
{
    const V c = synth_dsp_clamp4(x, -3.0f, 3.0f);
    const V c2 = c * c;
    return synth_dsp_clamp4(c * (c2 + 27.0f) / (9.0f * c2 + 27.0f), -1.0f, 1.0f);
}

// S(x) for an argument already known to lie within -2.5..2.5 (so not NaN):
// there neither clamp of synth_dsp_soft_clip acts (|S| stays below 0.999),
// and this gives the same bits without them, a shorter chain in a feedback
// loop.
inline float synth_dsp_soft_clip_inside(float x)
{
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// Every float of smaller magnitude than this one gives a quotient below 1 in
// magnitude (this one reaches 1): below it neither clamp of
// synth_dsp_soft_clip acts either, and synth_dsp_soft_clip_inside gives its
// bits.
constexpr float SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW = 0x1.7d113cp+1f; // 2.97708845

// synth_dsp_soft_clip_inside four lanes at a time: every lane within -2.5..2.5.
template <synth_dsp_lanes V>
inline V synth_dsp_soft_clip4_inside(V x)
{
    const V x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// True in each lane where x lies below SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW in
// magnitude, so that synth_dsp_soft_clip4_inside gives synth_dsp_soft_clip4's
// bits; false for NaN.
template <synth_dsp_lanes V>
[[gnu::always_inline]] inline typename V::ints synth_dsp_soft_clip4_is_inside(V x)
{
    return x.abs() < V::splat(SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW);
}

// synth_dsp_soft_clip4 of x, its clamps behind a branch: while every lane lies
// inside (as it nearly always does) neither clamp acts, and a loop's chain
// leaves them out.
template <synth_dsp_lanes V>
[[gnu::always_inline]] inline V synth_dsp_soft_clip4_branched(V x)
{
    if (synth_dsp_all_lanes(synth_dsp_soft_clip4_is_inside(x))) [[likely]]
        return synth_dsp_soft_clip4_inside(x);
    return synth_dsp_soft_clip4(x);
}

// synth_dsp_fast_log2 four lanes at a time, to the bit.
template <synth_dsp_lanes V>
inline V synth_dsp_fast_log2_4(V x)
{
    using I = typename V::ints;
    const I bits = x.bits();
    const V e = V::from_ints(bits.shifted_right(23) & I::splat(0xFF));
    const V m = V::from_bits((bits & I::splat(0x007FFFFF)) | I::splat(0x3F800000));
    return e - 128.0f - 0.6748776f + (2.0246658f - 0.34484842f * m) * m;
}

// synth_dsp_fast_exp2 four lanes at a time, to the bit. Truncation runs
// through the int lanes (exact within the clamped range); where the library's
// trunc gives -0 this gives +0, which changes no result: z then differs only
// in the sign of a zero, and every use of z adds it to a non-zero value.
template <synth_dsp_lanes V>
inline V synth_dsp_fast_exp2_4(V p)
{
    p = min(max(p, V::splat(-126.0f)), V::splat(127.0f)); // NaN: -126
    V z = p - V::from_ints(p.truncated());
    z = select(p < V::zero(), z + 1.0f, z);
    const V bits = 8388608.0f * (p + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    return V::from_bits(bits.truncated());
}

// synth_dsp_sanitize four lanes at a time, to the bit: NaN to +0, every other
// value held within +-SYNTH_DSP_SIGNAL_LIMIT. The clamps take NaN through
// (each gives its second operand for NaN), and only a NaN lies below the limit
// after them.
template <synth_dsp_lanes V>
inline V synth_dsp_sanitize4(V x)
{
    const V held = min(V::splat(SYNTH_DSP_SIGNAL_LIMIT), max(V::splat(-SYNTH_DSP_SIGNAL_LIMIT), x));
    return select(held > V::splat(-2.0f * SYNTH_DSP_SIGNAL_LIMIT), held, V::zero());
}

// Replaces NaN by 0 and holds every sample of a block within
// +-SYNTH_DSP_SIGNAL_LIMIT, so one bad sample cannot poison a filter, delay
// line or follower for good. (The compiler vectorises a loop of the scalar
// form with blends, three times the instructions of the clamps.)
template <class V = synth_dsp_f4>
inline void synth_dsp_sanitize_block(float* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_sanitize4(V::load(x + n)).store(x + n);
}

// Sample n of V::width blocks, block l in lane l: how a lane form reads its
// voices' blocks sample by sample.
template <synth_dsp_lanes V>
inline V synth_dsp_gather(const float* const* blocks, int n)
{
    if constexpr (synth_dsp_lanes4<V>)
        return V::set(blocks[0][n], blocks[1][n], blocks[2][n], blocks[3][n]);
    else if constexpr (requires { typename V::half; })
        return {synth_dsp_gather<typename V::half>(blocks, n),
                synth_dsp_gather<typename V::half>(blocks + V::half::width, n)};
    else
        return V::set(blocks[0][n], blocks[1][n], blocks[2][n], blocks[3][n], blocks[4][n], blocks[5][n],
                      blocks[6][n], blocks[7][n]);
}

// How a kind runs a group of five to eight voices: in the 8-lane type
// (wide); wide_avx2 the same, but on a processor with AVX2 the form runs in
// the 256-bit 8-lane type (synth_dsp_lanes_avx2).
enum class synth_dsp_lane_width
{
    wide,
    wide_avx2,
};

// Which lane types a lane form is asked on: the best the processor runs; the
// scalar 4-lane type (for tests: more than four voices then run as two
// groups); the target's own types (SSE2 on x86-64: the form of a processor
// without AVX2); or the AVX2 form (null where the kind has none or the
// processor lacks AVX2).
enum class synth_dsp_lane_unit
{
    best,
    scalar,
    target,
    avx2,
};

// Whether the AVX2 lane forms run here: this build has them and the processor
// runs AVX2 (decided once, at start-up); and whether the best lane forms are
// those: not where the environment sets ORVANE_NO_AVX2 (to measure or hear
// the target's forms on the same processor).
bool synth_dsp_avx2_lanes_available();
bool synth_dsp_avx2_lanes_in_use();

// A group of `count` (1..8) objects of `Kind` in its lane form: two to four
// in the 4-lane type V4, more in the 8-lane type V8, or (V8 void) as two
// groups in V4, the first the larger.
template <class Kind, class V4, class V8, class Obj, class Ctx>
void synth_dsp_lanes_by_count(Obj* const* objects, const Ctx* const* contexts, int count)
{
    if constexpr (!std::is_void_v<V8>)
    {
        if (count > V4::width)
        {
            Kind::template lanes<V8>(objects, contexts, count);
            return;
        }
    }
    else if (count > V4::width)
    {
        const int first = (count + 1) / 2;
        Kind::template lanes<V4>(objects, contexts, first);
        Kind::template lanes<V4>(objects + first, contexts + first, count - first);
        return;
    }
    Kind::template lanes<V4>(objects, contexts, count);
}

#if SYNTH_DSP_LANES_AVX2
// The lane form of `Kind` built for AVX2: every group, of any size, in one
// function compiled for AVX2 into which the whole form is inlined, the
// 8-lane type synth_dsp_f8_avx. Called only where synth_dsp_cpu_has_avx2().
// Defined in engine/dsp/lanes_avx2.h and instantiated beside the kind's
// lanes; nothing else is compiled for AVX2, so no function that the baseline
// code calls can end up as an AVX2 copy (tools/check-avx2-isolation.sh).
template <class Kind, class Obj, class Ctx>
[[gnu::target("avx2")]] void synth_dsp_lanes_avx2(Obj* const* objects, const Ctx* const* contexts, int count);
#endif

template <class Form>
struct synth_dsp_lane_form_args;

template <class Obj, class Ctx>
struct synth_dsp_lane_form_args<void (*)(Obj* const*, const Ctx* const*, int)>
{
    template <class Kind, class V4, class V8>
    static constexpr auto by_count = &synth_dsp_lanes_by_count<Kind, V4, V8, Obj, Ctx>;
#if SYNTH_DSP_LANES_AVX2
    template <class Kind>
    static constexpr auto avx2 = &synth_dsp_lanes_avx2<Kind, Obj, Ctx>;
#endif
};

// The lane form of `Kind`, whose `lanes` member template takes the lane type,
// as its family hands it out on the lane types `unit` asks for: the 4-lane
// type up to four voices and the 8-lane one beyond; null on a target without a vector unit (every voice renders
// alone there). The 8-lane form is built for the target's vector types only.
template <class Form, class Kind, synth_dsp_lane_width Width = synth_dsp_lane_width::wide>
inline Form synth_dsp_lane_form_of(synth_dsp_lane_unit unit)
{
    using args = synth_dsp_lane_form_args<Form>;
    if (unit == synth_dsp_lane_unit::scalar)
        return args::template by_count<Kind, synth_dsp_f4_scalar, void>;
#if defined(__SSE2__)
#if SYNTH_DSP_LANES_AVX2
    if constexpr (Width == synth_dsp_lane_width::wide_avx2)
    {
        if (unit == synth_dsp_lane_unit::avx2 ? synth_dsp_avx2_lanes_available()
                                              : unit == synth_dsp_lane_unit::best && synth_dsp_avx2_lanes_in_use())
            return args::template avx2<Kind>;
    }
#endif
    if (unit == synth_dsp_lane_unit::avx2)
        return nullptr;
    return args::template by_count<Kind, synth_dsp_f4, synth_dsp_f8>;
#else
    return nullptr;
#endif
}

// x in every lane of T, where T is a lane type or float (code written once
// for one value and for lanes).
template <class T>
inline T synth_dsp_splat(float x)
{
    if constexpr (std::is_same_v<T, float>)
        return x;
    else
        return T::splat(x);
}

// S over a whole block, in place.
inline void synth_dsp_soft_clip_block(float* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_soft_clip4(synth_dsp_f4::load(x + n)).store(x + n);
}

// Zeroes one block with four-lane stores: on the render's paths a library
// memset of a block costs more than the stores themselves. Written out store
// by store: the compiler turns a loop of them back into a memset, which x86
// runs as a string instruction slow to start.
template <size_t... I>
inline void synth_dsp_clear_stores(float* x, std::index_sequence<I...>)
{
    (synth_dsp_f4::zero().store(x + 4 * I), ...);
}

inline void synth_dsp_clear_block(float* x)
{
    synth_dsp_clear_stores(x, std::make_index_sequence<SYNTH_DSP_BLOCK / 4>{});
}
