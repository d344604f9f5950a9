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

void synth_dsp_quorin_vosm_phases_reference(float* window_at, float* formant2_at, float* formant3_at,
                                            float* carrier_at, float* phases, const float* from, const float* to)
{
    synth_dsp_quorin_ramp_t x(from[0], to[0]), x2(from[1], to[1]), x3(from[2], to[2]), c(from[3], to[3]);
    float p1 = phases[0], p2 = phases[1], p3 = phases[2];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float inc = x.step(), inc2 = x2.step(), inc3 = x3.step();
        const float k = 0.75f - c.step() * 0.25f;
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
    phases[0] = p1;
    phases[1] = p2;
    phases[2] = p3;
}

namespace
{

// A flat carrier shape reads its carrier once.
bool steady_shape(const float* from, const float* to)
{
    return synth_dsp_quorin_ramp_t(from[3], to[3]).delta == 0.0f;
}

float steady_carrier(const float* from)
{
    return synth_dsp_quorin_vosm_sine(0.75f - from[3] * 0.25f);
}

} // namespace

void synth_dsp_quorin_vosm_block_reference(float* out, float* phases, const float* from, const float* to,
                                           synth_dsp_dc_blocker_t& dc)
{
    float window_at[SYNTH_DSP_BLOCK], formant2_at[SYNTH_DSP_BLOCK], formant3_at[SYNTH_DSP_BLOCK],
        carrier_at[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_vosm_phases_reference(window_at, formant2_at, formant3_at, carrier_at, phases, from, to);
    synth_dsp_quorin_vosm_mix_reference(out, window_at, formant2_at, formant3_at,
                                        steady_shape(from, to) ? nullptr : carrier_at, steady_carrier(from), dc);
}

#if defined(__SSE2__)

namespace
{

// vosm's sine of four values: the same operations lane by lane, each lane's
// two neighbours read together as one 64-bit pair. Without Wrap, for values
// below one cycle, where the reference's wrap does nothing.
template <bool Wrap>
[[gnu::always_inline]] inline __m128 sines4(__m128 x)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 wrapped = Wrap ? _mm_sub_ps(x, _mm_and_ps(_mm_cmpge_ps(x, one), one)) : x;
    const __m128 position = _mm_mul_ps(wrapped, _mm_set1_ps(float(SYNTH_DSP_SINE_POINTS)));
    const __m128i i = _mm_cvttps_epi32(position);
    const __m128 f = _mm_sub_ps(position, _mm_cvtepi32_ps(i));
    // The indices leave the vector register two at a time.
    const uint64_t i01 = uint64_t(_mm_cvtsi128_si64(i)), i23 = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    const float* t = synth_dsp_sine_table;
    auto pair = [t](uint64_t k) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + int32_t(uint32_t(k))));
    };
    const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(i01), pair(i01 >> 32)));  // a0 b0 a1 b1
    const __m128 high = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(i23), pair(i23 >> 32))); // a2 b2 a3 b3
    const __m128 a = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f));
}

// Lane by lane the reference's operations: a wrap subtracts 1, and a phase
// that does not wrap loses 0, which leaves it as it is. The wraps are
// branches: a predicted one keeps the phases' chain to a single add a sample.
// The phases of four samples stay in registers. A steady carrier shape holds
// k, the carrier and its double for the block. The window reads p1 / 2 + 1/4,
// below 3/4 of a cycle (p1 < 1).
template <bool Steady>
void vosm_block(float* out, float* phases, const float* from, const float* to, synth_dsp_dc_blocker_t& dc)
{
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), quarter = _mm_set1_ps(0.25f),
                 three_quarters = _mm_set1_ps(0.75f);
    const __m128 held_k = _mm_set1_ps(0.75f - from[3] * 0.25f);
    const __m128 held_carrier = _mm_set1_ps(steady_carrier(from));
    const __m128 held_twice = _mm_add_ps(held_carrier, held_carrier);
    const __m128 start = _mm_loadu_ps(from);
    const __m128 delta = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(to), start), _mm_set1_ps(48.0f));
    __m128 ramps = start;
    __m128 p = _mm_setr_ps(phases[0], phases[1], phases[2], 0.0f);
    synth_dsp_dc_blocker_t blocker = dc;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        // The ramps [x, x2, x3, c] and the phases [p1, p2, p3] of four samples.
        __m128 r[4], q[4];
        for (int i = 0; i < 4; ++i)
        {
            ramps = _mm_add_ps(ramps, delta);
            r[i] = ramps;
            const __m128 advanced = _mm_add_ps(p, ramps); // the fourth lane is not read
            const __m128 wrapped = _mm_cmpge_ps(advanced, one);
            const int lanes = _mm_movemask_ps(wrapped) & 7;
            if (lanes == 0)
                p = advanced;
            else if ((lanes & 1) == 0)
                p = _mm_sub_ps(advanced, _mm_and_ps(wrapped, one));
            else
            {
                // A new period: both formants restart where they would be since its start.
                alignas(16) float step[4];
                _mm_store_ps(step, ramps);
                const float p1 = _mm_cvtss_f32(advanced) - 1.0f;
                const float since = p1 / step[0];
                p = _mm_setr_ps(p1, wrap(since * step[1]), wrap(since * step[2]), 0.0f);
            }
            q[i] = p;
        }
        __m128 p1 = q[0], p2 = q[1], p3 = q[2], p4 = q[3];
        _MM_TRANSPOSE4_PS(p1, p2, p3, p4); // p1..p3: the phases of the four samples
        __m128 k = held_k, carrier = held_carrier, twice = held_twice;
        if constexpr (!Steady)
        {
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); // r[3]: the carrier shapes
            k = _mm_sub_ps(three_quarters, _mm_mul_ps(r[3], quarter));
            carrier = sines4<true>(k);
            twice = _mm_mul_ps(_mm_set1_ps(2.0f), carrier);
        }

        // The mix, and the blocker's chain of these four beside the next four's work.
        const __m128 window =
            _mm_mul_ps(_mm_add_ps(one, sines4<false>(_mm_add_ps(_mm_mul_ps(p1, half), quarter))), quarter);
        const __m128 formants =
            _mm_add_ps(_mm_sub_ps(sines4<true>(_mm_add_ps(p2, k)), twice), sines4<true>(_mm_add_ps(p3, k)));
        alignas(16) float mixed[4];
        _mm_store_ps(mixed, _mm_add_ps(_mm_mul_ps(window, formants), carrier));
        for (int i = 0; i < 4; ++i)
            out[n + i] = synth_dsp_dc_step(blocker, mixed[i], SYNTH_DSP_DC_POLE_5HZ);
    }
    dc = blocker;
    alignas(16) float last[4];
    _mm_store_ps(last, p);
    phases[0] = last[0];
    phases[1] = last[1];
    phases[2] = last[2];
}

} // namespace

void synth_dsp_quorin_vosm_block(float* out, float* phases, const float* from, const float* to,
                                 synth_dsp_dc_blocker_t& dc)
{
    if (steady_shape(from, to))
        vosm_block<true>(out, phases, from, to, dc);
    else
        vosm_block<false>(out, phases, from, to, dc);
}

#else

void synth_dsp_quorin_vosm_block(float* out, float* phases, const float* from, const float* to,
                                 synth_dsp_dc_blocker_t& dc)
{
    synth_dsp_quorin_vosm_block_reference(out, phases, from, to, dc);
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

    // 4, 5. Per sample: the phases, the sines, the mix and the DC blocker.
    const float increment = synth_dsp_quorin_increment(synth_dsp_osc_note(ctx));
    const float from[4] = {previous_increment, previous_formant2, previous_formant3, previous_shape};
    const float to[4] = {increment, formant2, formant3, shape};
    float phases[3] = {phase, phase2, phase3};
    synth_dsp_quorin_vosm_block(ctx->output, phases, from, to, dc);
    synth_dsp_dc_flush(dc);
    phase = phases[0];
    phase2 = phases[1];
    phase3 = phases[2];
    previous_increment = increment;
    previous_formant2 = formant2;
    previous_formant3 = formant3;
    previous_shape = shape;
}
