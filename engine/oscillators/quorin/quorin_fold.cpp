#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_multi.h"

#include <algorithm>

#if defined(__SSE2__)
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

} // namespace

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

#else

void synth_dsp_quorin_fold_mix(float* out, const int32_t* sine_h, const int32_t* sine_2h, const int32_t* triangle_h,
                               const int32_t* triangle_2h, int32_t w2)
{
    synth_dsp_quorin_fold_mix_reference(out, sine_h, sine_2h, triangle_h, triangle_2h, w2);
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
    // The four points of each sample (the sine and the triangle at the half
    // step's two points, h and 2h past the phases) times their drives, then
    // all of them folded through their curves at once.
    enum
    {
        sine_h,
        sine_2h,
        triangle_h,
        triangle_2h,
    };
    alignas(16) int32_t values[4][SYNTH_DSP_BLOCK];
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
    {
        // A steady half step: the phases advance by 2h a sample, so both
        // blocks of sines are read ahead and the triangles' phases counted
        // on as they are read.
        const uint32_t h = (increment.steady >> 1) & 0x7FFFFFFFu;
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
    }
    else
    {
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
    }
    // Each point times its drive is the value its fold curve is read at
    // (shape16): the product's bits 15..30, whose top byte is the entry (the
    // product's signed top byte + 128) and whose low byte the fraction
    // (|point| <= 32768, drive <= 32767: within 31 bits).
    for (int k = 0; k < 2; ++k)
    {
        synth_dsp_quorin_driven_shape_values(values[sine_h + k], synth_dsp_quorin_sine_fold_table, values[sine_h + k],
                                             drives[0], SYNTH_DSP_BLOCK);
        synth_dsp_quorin_driven_shape_values(values[triangle_h + k], synth_dsp_quorin_triangle_fold_table,
                                             values[triangle_h + k], drives[1], SYNTH_DSP_BLOCK);
    }
    synth_dsp_quorin_fold_mix(ctx->output, values[sine_h], values[sine_2h], values[triangle_h], values[triangle_2h], w2);
    previous_increment = target_increment;
    gains[0] = targets[0];
    gains[1] = targets[1];
}
