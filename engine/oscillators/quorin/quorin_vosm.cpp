#include "engine/oscillators/quorin/quorin_formant.h"

#include "engine/dsp/dsp_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int formant2_byte = 4;
constexpr int formant3_byte = 5;
constexpr int shape_byte = 6;

float wrap(float phase)
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}

// A formant byte as a note number 1..127 and its increment.
float formant_increment(const synth_dsp_osc_context_t* ctx, int byte)
{
    return synth_dsp_quorin_increment(synth_dsp_clamp(synth_dsp_quorin_value(ctx, byte), 1.0f, 127.0f));
}

} // namespace

void synth_dsp_quorin_vosm_mix_reference(float* out, const float* window_at, const float* formant2_at,
                                         const float* formant3_at, const float* carrier_at, float steady_carrier,
                                         synth_dsp_dc_blocker_t& dc)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float window = (1.0f + synth_dsp_quorin_vosm_sine(window_at[n])) * 0.25f;
        const float carrier = carrier_at ? synth_dsp_quorin_vosm_sine(carrier_at[n]) : steady_carrier;
        const float s2 = synth_dsp_quorin_vosm_sine(formant2_at[n]), s3 = synth_dsp_quorin_vosm_sine(formant3_at[n]);
        out[n] = synth_dsp_dc_step(dc, window * (s2 - 2.0f * carrier + s3) + carrier, SYNTH_DSP_DC_POLE_5HZ);
    }
}

#if defined(__SSE2__)

namespace
{

// vosm's sine of four values: the same operations lane by lane, the table's
// two neighbours read one lane at a time.
[[gnu::always_inline]] inline __m128 sines4(__m128 x)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 wrapped = _mm_sub_ps(x, _mm_and_ps(_mm_cmpge_ps(x, one), one));
    const __m128 position = _mm_mul_ps(wrapped, _mm_set1_ps(float(SYNTH_DSP_SINE_POINTS)));
    const __m128i i = _mm_cvttps_epi32(position);
    const __m128 f = _mm_sub_ps(position, _mm_cvtepi32_ps(i));
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
    const float* t = synth_dsp_sine_table;
    const __m128 a = _mm_setr_ps(t[index[0]], t[index[1]], t[index[2]], t[index[3]]);
    const __m128 b = _mm_setr_ps(t[index[0] + 1], t[index[1] + 1], t[index[2] + 1], t[index[3] + 1]);
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f));
}

} // namespace

void synth_dsp_quorin_vosm_mix(float* out, const float* window_at, const float* formant2_at, const float* formant3_at,
                               const float* carrier_at, float steady_carrier, synth_dsp_dc_blocker_t& dc)
{
    // The blocker's chain of four samples runs beside the next four's sines.
    synth_dsp_dc_blocker_t blocker = dc;
    const __m128 one = _mm_set1_ps(1.0f), quarter = _mm_set1_ps(0.25f), two = _mm_set1_ps(2.0f);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128 window = _mm_mul_ps(_mm_add_ps(one, sines4(_mm_loadu_ps(window_at + n))), quarter);
        const __m128 carrier = carrier_at ? sines4(_mm_loadu_ps(carrier_at + n)) : _mm_set1_ps(steady_carrier);
        const __m128 formants = _mm_add_ps(_mm_sub_ps(sines4(_mm_loadu_ps(formant2_at + n)), _mm_mul_ps(two, carrier)),
                                           sines4(_mm_loadu_ps(formant3_at + n)));
        alignas(16) float mixed[4];
        _mm_store_ps(mixed, _mm_add_ps(_mm_mul_ps(window, formants), carrier));
        for (int i = 0; i < 4; ++i)
            out[n + i] = synth_dsp_dc_step(blocker, mixed[i], SYNTH_DSP_DC_POLE_5HZ);
    }
    dc = blocker;
}

#else

void synth_dsp_quorin_vosm_mix(float* out, const float* window_at, const float* formant2_at, const float* formant3_at,
                               const float* carrier_at, float steady_carrier, synth_dsp_dc_blocker_t& dc)
{
    synth_dsp_quorin_vosm_mix_reference(out, window_at, formant2_at, formant3_at, carrier_at, steady_carrier, dc);
}

#endif

void synth_dsp_osc_quorin_vosm::render(const synth_dsp_osc_context_t* ctx)
{
    // 1. The level: a quick rise, a slow fall; the voice scales by it.
    raw_level = ctx->level;
    const float coefficient = raw_level >= level ? level_rise : level_fall;
    level = synth_dsp_flush((level - raw_level) * coefficient + raw_level);
    ctx->level = level;

    // 2, 3. Formant increments and the carrier's shape.
    const float f2 = formant_increment(ctx, formant2_byte), f3 = formant_increment(ctx, formant3_byte);
    formant2 = (formant2 - f2) * formant_smoothing + f2;
    formant3 = (formant3 - f3) * formant_smoothing + f3;
    synth_dsp_quorin_smooth_unit(shape, ctx, shape_byte);

    // 4, 5. Per sample.
    const float increment = synth_dsp_quorin_increment(synth_dsp_osc_note(ctx));
    synth_dsp_quorin_ramp_t x(previous_increment, increment);
    synth_dsp_quorin_ramp_t x2(previous_formant2, formant2);
    synth_dsp_quorin_ramp_t x3(previous_formant3, formant3);
    synth_dsp_quorin_ramp_t c(previous_shape, shape);
    // The phases run sample by sample (their wraps restart the formants), then
    // the sines, the mix and the DC blocker.
    alignas(16) float window_at[SYNTH_DSP_BLOCK], formant2_at[SYNTH_DSP_BLOCK], formant3_at[SYNTH_DSP_BLOCK],
        carrier_at[SYNTH_DSP_BLOCK];
    // A flat carrier shape reads its carrier once.
    const bool steady_shape = c.delta == 0.0f;
    const float steady_k = 0.75f - previous_shape * 0.25f;
    float p1 = phase, p2 = phase2, p3 = phase3;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float inc = x.step(), inc2 = x2.step(), inc3 = x3.step();
        const float k = steady_shape ? steady_k : 0.75f - c.step() * 0.25f;
        p1 += inc;
        if (p1 >= 1.0f)
        {
            // A new period: both formants restart where they would be since its start.
            p1 -= 1.0f;
            const float since = p1 / inc;
            p2 = wrap(since * inc2);
            p3 = wrap(since * inc3);
        }
        else
        {
            p2 = wrap(p2 + inc2);
            p3 = wrap(p3 + inc3);
        }
        window_at[n] = p1 * 0.5f + 0.25f;
        formant2_at[n] = p2 + k;
        formant3_at[n] = p3 + k;
        carrier_at[n] = k;
    }
    float* out = ctx->output;
    synth_dsp_quorin_vosm_mix(out, window_at, formant2_at, formant3_at, steady_shape ? nullptr : carrier_at,
                              synth_dsp_quorin_vosm_sine(steady_k), dc);
    synth_dsp_dc_flush(dc);
    phase = p1;
    phase2 = p2;
    phase3 = p3;
    previous_increment = increment;
    previous_formant2 = formant2;
    previous_formant3 = formant3;
    previous_shape = shape;
}
