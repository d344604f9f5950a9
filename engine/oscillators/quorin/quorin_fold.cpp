#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_multi.h"

#include <algorithm>

#if defined(__SSE2__)
#include "engine/oscillators/quorin/quorin_simd.h"

#include <emmintrin.h>
#endif

namespace
{

constexpr int fold_byte = 4;
constexpr int waveform_byte = 5;

// A fold gain g eased off toward the top notes: g x (top - slope x p) / 32768
// once slope x p passes `knee`, nothing once it passes `last`.
int32_t eased(int32_t g, int32_t p, int32_t slope, int32_t knee, int32_t top, int32_t last)
{
    const int32_t sp = slope * p;
    if (sp > last)
        return 0;
    return sp > knee ? int32_t((int64_t(g) * (top - sp)) >> 15) : g;
}

// tri16(x): the triangle -32768..32767 over a 32-bit phase: 2 (x >> 16),
// inverted in the second half (the sign's mask, a shift rather than a
// compare, in the low 16 bits).
int32_t tri16(uint32_t x)
{
    const uint32_t t = (((x >> 15) & 0xFFFEu) ^ uint32_t(int32_t(x) >> 31)) & 0xFFFFu;
    return int32_t(t) - 32768;
}

enum
{
    sine_h,
    sine_2h,
    triangle_h,
    triangle_2h,
};

// Each point times its drive is the value its fold curve is read at
// (shape16): the product's bits 15..30, whose top byte is the entry (the
// product's signed top byte + 128) and whose low byte the fraction
// (|point| <= 32768, drive <= 32767: within 31 bits). Then the mix.
void fold_and_mix(float* out, int32_t (&values)[4][SYNTH_DSP_BLOCK], const int32_t (&drives)[2][SYNTH_DSP_BLOCK],
                  int32_t w2)
{
    for (int k = 0; k < 2; ++k)
    {
        synth_dsp_quorin_driven_shape_values(values[sine_h + k], synth_dsp_quorin_sine_fold_table, values[sine_h + k],
                                             drives[0], SYNTH_DSP_BLOCK);
        synth_dsp_quorin_driven_shape_values(values[triangle_h + k], synth_dsp_quorin_triangle_fold_table,
                                             values[triangle_h + k], drives[1], SYNTH_DSP_BLOCK);
    }
    synth_dsp_quorin_fold_mix(out, values[sine_h], values[sine_2h], values[triangle_h], values[triangle_2h], w2);
}

} // namespace

// A steady half step: the phases advance by 2h a sample, so both blocks of
// sines are read ahead and the triangles' phases counted on as they are read.
void synth_dsp_quorin_fold_steady_block_reference(float* out, uint32_t (&phases)[2], uint32_t h,
                                                  const int32_t (&drives)[2][SYNTH_DSP_BLOCK], int32_t w2)
{
    alignas(16) int32_t values[4][SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines(values[sine_h], phases[0] + h, 2 * h);
    synth_dsp_quorin_sines(values[sine_2h], phases[0] + 2 * h, 2 * h);
    phases[0] += uint32_t(SYNTH_DSP_BLOCK) * 2 * h;
    uint32_t at = phases[1];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        values[triangle_h][n] = tri16(at + h);
        values[triangle_2h][n] = tri16(at + 2 * h);
        at += 2 * h;
    }
    phases[1] = at;
    fold_and_mix(out, values, drives, w2);
}

void synth_dsp_quorin_fold_mix_reference(float* out, const int32_t* sine_h, const int32_t* sine_2h,
                                         const int32_t* triangle_h, const int32_t* triangle_2h, int32_t w2)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t sine = (sine_h[n] + sine_2h[n]) >> 1;
        const int32_t triangle = (triangle_h[n] + triangle_2h[n]) >> 1;
        out[n] = synth_dsp_quorin_sample(int32_t((int64_t(sine) * (65535 - w2) + int64_t(triangle) * w2) >> 16));
    }
}

#if defined(__SSE2__)

// With w2 = 2 v: sine (65535 - w2) + triangle w2 = 2 (sine (32767 - v) +
// triangle v) + sine, so the sum >> 16 is (sine (32767 - v) + triangle v +
// (sine >> 1)) >> 15, every term within 32 bits; the first two are one
// pmaddwd of the interleaved points.
void synth_dsp_quorin_fold_mix(float* out, const int32_t* sine_h, const int32_t* sine_2h, const int32_t* triangle_h,
                               const int32_t* triangle_2h, int32_t w2)
{
    const uint32_t v = uint32_t(w2) >> 1;
    const __m128i weights = _mm_set1_epi32(int32_t((32767u - v) | (v << 16)));
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    auto load = [](const int32_t* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128i sine = _mm_srai_epi32(_mm_add_epi32(load(sine_h + n), load(sine_2h + n)), 1);
        const __m128i triangle = _mm_srai_epi32(_mm_add_epi32(load(triangle_h + n), load(triangle_2h + n)), 1);
        const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(sine, sine), _mm_packs_epi32(triangle, triangle));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_srai_epi32(sine, 1));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(sum, 15)), scale));
    }
}

namespace
{

using namespace synth_dsp_quorin_sse;

// (a g) >> 15 kept to 16 bits of 16-bit points and drives, as
// synth_dsp_quorin_driven_shape_values forms them.
inline __m128i products_q15(__m128i a, __m128i g)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, g), 1), _mm_srli_epi16(_mm_mullo_epi16(a, g), 15));
}

// (x + y) >> 1 of 16-bit lanes: both halves floored, plus 1 where both
// dropped a 1.
inline __m128i mean16(__m128i x, __m128i y)
{
    return _mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(x, 1), _mm_srai_epi16(y, 1)),
                         _mm_and_si128(_mm_and_si128(x, y), _mm_set1_epi16(1)));
}

// tri16 of eight phases in 16-bit lanes: of the phase's high half t, 2 t
// inverted where t is negative, less 32768 (the top bit flipped).
inline __m128i triangles8(__m128i p0, __m128i p1)
{
    const __m128i t = _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
    return _mm_xor_si128(_mm_xor_si128(_mm_slli_epi16(t, 1), _mm_srai_epi16(t, 15)), _mm_set1_epi16(INT16_MIN));
}

inline __m128i drives8(const int32_t* d)
{
    const __m128i* x = reinterpret_cast<const __m128i*>(d);
    return _mm_packs_epi32(_mm_loadu_si128(x), _mm_loadu_si128(x + 1));
}

} // namespace

// Eight samples a step, every point in a register: the four points' phases
// (h and 2h past each phase, 2h apart), the sines read and the triangles
// formed in 16-bit lanes, driven and folded, the pairs' means mixed as
// synth_dsp_quorin_fold_mix does.
void synth_dsp_quorin_fold_steady_block(float* out, uint32_t (&phases)[2], uint32_t h,
                                        const int32_t (&drives)[2][SYNTH_DSP_BLOCK], int32_t w2)
{
    const uint32_t v = uint32_t(w2) >> 1;
    const __m128i weights = _mm_set1_epi32(int32_t((32767u - v) | (v << 16)));
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    const uint32_t step = 2 * h;
    const __m128i steps = _mm_setr_epi32(0, int32_t(step), int32_t(2 * step), int32_t(3 * step));
    const __m128i four = _mm_set1_epi32(int32_t(4 * step)), eight = _mm_add_epi32(four, four);
    __m128i at[4][2];
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
        {
            at[k][j] = _mm_add_epi32(_mm_set1_epi32(int32_t(phases[k] + (j + 1) * h)), steps);
            at[k + 2][j] = _mm_add_epi32(at[k][j], four);
        }
    // The driven points first, a block of each, then their folds and the
    // mix: each pass's steps are independent of one another.
    alignas(16) int16_t driven[4][SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i gs = drives8(drives[0] + n), gt = drives8(drives[1] + n);
        for (int j = 0; j < 2; ++j)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(driven[j] + n), products_q15(sines8(at[0][j], at[2][j]), gs));
            _mm_store_si128(reinterpret_cast<__m128i*>(driven[2 + j] + n),
                            products_q15(triangles8(at[1][j], at[3][j]), gt));
        }
        for (auto& row : at)
            for (__m128i& x : row)
                x = _mm_add_epi32(x, eight);
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        auto folded = [&](int k, const int16_t* table) {
            return shape8_of(table, _mm_load_si128(reinterpret_cast<const __m128i*>(driven[k] + n)));
        };
        const __m128i s = mean16(folded(0, synth_dsp_quorin_sine_fold_table), folded(1, synth_dsp_quorin_sine_fold_table));
        const __m128i t =
            mean16(folded(2, synth_dsp_quorin_triangle_fold_table), folded(3, synth_dsp_quorin_triangle_fold_table));
        for (int half = 0; half < 2; ++half)
        {
            const __m128i pairs = half == 0 ? _mm_unpacklo_epi16(s, t) : _mm_unpackhi_epi16(s, t);
            const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 17));
            _mm_storeu_ps(out + n + 4 * half, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(sum, 15)), scale));
        }
    }
    phases[0] += uint32_t(SYNTH_DSP_BLOCK) * step;
    phases[1] += uint32_t(SYNTH_DSP_BLOCK) * step;
}

#else

void synth_dsp_quorin_fold_mix(float* out, const int32_t* sine_h, const int32_t* sine_2h, const int32_t* triangle_h,
                               const int32_t* triangle_2h, int32_t w2)
{
    synth_dsp_quorin_fold_mix_reference(out, sine_h, sine_2h, triangle_h, triangle_2h, w2);
}

void synth_dsp_quorin_fold_steady_block(float* out, uint32_t (&phases)[2], uint32_t h,
                                        const int32_t (&drives)[2][SYNTH_DSP_BLOCK], int32_t w2)
{
    synth_dsp_quorin_fold_steady_block_reference(out, phases, h, drives, w2);
}

#endif

void synth_dsp_osc_quorin_fold::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t p = synth_dsp_quorin_pitch(note);
    const int32_t g = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_fold, ctx, fold_byte));
    waveform = int16_t(synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_waveform, ctx, waveform_byte) *
                                              32767.0f) &
                       0x7FFF);
    const int32_t targets[2] = {eased(g, p, 6, 70656, 103423, 103422), eased(g, p, 7, 71680, 104447, 104447)};
    const int32_t w2 = 2 * waveform;

    const float target_increment = synth_dsp_quorin_increment(note);
    synth_dsp_quorin_increment_ramp_t increment(previous_increment, target_increment);
    // Gains at rest (the usual case) give the same drives all block.
    const bool steady = gains[0] == targets[0] && gains[1] == targets[1];
    const int32_t steady_drive1 = 2048 + ((15 * gains[0]) >> 4);
    const int32_t steady_drive2 = 2048 + ((15 * gains[1]) >> 4);
    alignas(16) int32_t drives[2][SYNTH_DSP_BLOCK];
    for (int k = 0; k < 2; ++k)
    {
        if (steady)
            std::fill(drives[k], drives[k] + SYNTH_DSP_BLOCK, k == 0 ? steady_drive1 : steady_drive2);
        else
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                drives[k][n] = 2048 + ((15 * synth_dsp_quorin_ramp_at(gains[k], targets[k], n + 1)) >> 4);
    }
    if (increment.flat())
        synth_dsp_quorin_fold_steady_block(ctx->output, phases, (increment.steady >> 1) & 0x7FFFFFFFu, drives, w2);
    else
    {
        // The four points of each sample: the sine and the triangle at the
        // half step's two points, h and 2h past the phases.
        alignas(16) int32_t values[4][SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t h = (increment.step() >> 1) & 0x7FFFFFFFu;
            values[sine_h][n] = synth_dsp_quorin_sine(phases[0] + h);
            values[sine_2h][n] = synth_dsp_quorin_sine(phases[0] + 2 * h);
            phases[0] += 2 * h;
            values[triangle_h][n] = tri16(phases[1] + h);
            values[triangle_2h][n] = tri16(phases[1] + 2 * h);
            phases[1] += 2 * h;
        }
        fold_and_mix(ctx->output, values, drives, w2);
    }
    previous_increment = target_increment;
    gains[0] = targets[0];
    gains[1] = targets[1];
}
