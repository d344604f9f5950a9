#include "engine/oscillators/quorin/quorin_formant.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/sine_lanes.h"

#include <type_traits>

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

void synth_dsp_osc_quorin_vosm::block_ramps(const synth_dsp_osc_context_t* ctx, float* from, float* to)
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

    const float increment = synth_dsp_quorin_increment(synth_dsp_osc_note(ctx));
    from[0] = previous_increment;
    from[1] = previous_formant2;
    from[2] = previous_formant3;
    from[3] = previous_shape;
    to[0] = increment;
    to[1] = formant2;
    to[2] = formant3;
    to[3] = shape;
}

void synth_dsp_osc_quorin_vosm::finish(const float* phases, const float* to)
{
    synth_dsp_dc_flush(dc);
    phase = phases[0];
    phase2 = phases[1];
    phase3 = phases[2];
    previous_increment = to[0];
    previous_formant2 = to[1];
    previous_formant3 = to[2];
    previous_shape = to[3];
}

void synth_dsp_osc_quorin_vosm::render(const synth_dsp_osc_context_t* ctx)
{
    float from[4], to[4];
    block_ramps(ctx, from, to);
    // 4, 5. Per sample: the phases, the sines, the mix and the DC blocker.
    float phases[3] = {phase, phase2, phase3};
    synth_dsp_quorin_vosm_block(ctx->output, phases, from, to, dc);
    finish(phases, to);
}

// --- the lane form ----------------------------------------------------------------------------------
//
// The voices' blocks run side by side, a voice a lane, sample by sample, each
// lane doing what synth_dsp_quorin_vosm_block does for its voice: the ramps
// move by their deltas, the phases advance, and where the note's phase wraps
// the formants restart; both outcomes are worked out in every lane and the
// lane's own is selected (no branch to mispredict), so every lane's values
// are those its voice alone computes. The sines go four lanes at a time
// through the shared table's pairs of points.

namespace
{

#if defined(__SSE2__)

// Lane by lane x >= 1 (false for NaN, as the scalar comparison).
inline synth_dsp_f4_sse::ints vosm_at_least_one(synth_dsp_f4_sse x)
{
    return {_mm_castps_si128(_mm_cmpge_ps(x.v, _mm_set1_ps(1.0f)))};
}

template <class H>
inline typename synth_dsp_f_pair<H>::ints vosm_at_least_one(synth_dsp_f_pair<H> x)
{
    return {vosm_at_least_one(x.lo), vosm_at_least_one(x.hi)};
}

#if SYNTH_DSP_LANES_AVX2
#pragma GCC diagnostic ignored "-Wpsabi"
inline synth_dsp_f8_avx::ints vosm_at_least_one(synth_dsp_f8_avx x)
{
    return {x.v >= (synth_dsp_v8f{} + 1.0f)};
}
#endif

// The sine table's points at `index` and one further on. In the 256-bit
// type each lane's pair [below, above] is one 64-bit gathered read, four
// lanes to a gather: lanes 0, 1, 4, 5 and then 2, 3, 6, 7, so that one
// shuffle of the two within their 128-bit halves takes the pairs apart in
// lane order. The other types read them as the other lane forms do.
template <class V>
[[gnu::always_inline]] inline void vosm_points(typename V::ints whole, V& below, V& above)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        using v4si = int __attribute__((vector_size(16)));
        using v4di = long long __attribute__((vector_size(32)));
        using v8sf = float __attribute__((vector_size(32)));
        const synth_dsp_v8i index = whole.v;
        const v4si first = __builtin_shufflevector(index, index, 0, 1, 4, 5);
        const v4si second = __builtin_shufflevector(index, index, 2, 3, 6, 7);
        const auto* table = reinterpret_cast<const long long*>(synth_dsp_sine_table);
        const v8sf x = v8sf(__builtin_ia32_gathersiv4di(v4di{}, table, first, v4di{} - 1, 4));
        const v8sf y = v8sf(__builtin_ia32_gathersiv4di(v4di{}, table, second, v4di{} - 1, 4));
        below.v = __builtin_shufflevector(x, y, 0, 2, 8, 10, 4, 6, 12, 14);
        above.v = __builtin_shufflevector(x, y, 1, 3, 9, 11, 5, 7, 13, 15);
        return;
    }
#endif
    synth_dsp_sine_points<V>(whole, below, above);
}

// The reference's wrap below one cycle.
template <class V>
[[gnu::always_inline]] inline V vosm_wrap(V x)
{
    return select(vosm_at_least_one(x), x - V::splat(1.0f), x);
}

// synth_dsp_quorin_vosm_sine lane by lane, for values 0 <= x < 2. Its wrap
// (x - 1 for x >= 1) is exact there, and so is the scaling to table points
// (by 1024): the position it reads is x 1024 - 1024 exactly, whose whole
// part is that of x 1024 less 1024 and whose fraction is the same. So the
// point index is the whole part of x 1024 modulo 1024, and the fraction
// x 1024 less that whole part: the same points and fraction, without the
// wrap's compare and select.
template <class V>
[[gnu::always_inline]] inline V vosm_sines(V x)
{
    static_assert(SYNTH_DSP_SINE_POINTS == 1024);
    const V position = x * float(SYNTH_DSP_SINE_POINTS);
    const typename V::ints whole = position.truncated();
    const V f = position - V::from_ints(whole);
    V below, above;
    vosm_points<V>(whole & V::ints::splat(SYNTH_DSP_SINE_POINTS - 1), below, above);
    return below + (above - below) * f;
}

// The lanes' ramps, phases and blockers over a block into out[n][lane]: as
// vosm_block on each lane. With Steady every lane's carrier shape holds (its
// carrier read once, k the same every sample). Two passes: the phases' chain
// (only adds, compares and selects from one sample to the next), writing the
// points the sines read; then the sines and the mix, whose samples wait on
// nothing but the DC blocker's short chain, so that many overlap.
template <bool Steady, class V>
void vosm_lanes_block(float (*out)[V::width], V* from, const V* to, V* phases, V& dc_input, V& dc_output)
{
    constexpr int W = V::width;
    const V one = V::splat(1.0f), quarter = V::splat(0.25f);
    V x = from[0], x2 = from[1], x3 = from[2], c = from[3];
    const V dx = (to[0] - x) / 48.0f, dx2 = (to[1] - x2) / 48.0f, dx3 = (to[2] - x3) / 48.0f,
            dc = (to[3] - c) / 48.0f;
    const V held_k = V::splat(0.75f) - c * quarter;
    V p1 = phases[0], p2 = phases[1], p3 = phases[2];
    alignas(32) float window_at[SYNTH_DSP_BLOCK][W], formant2_at[SYNTH_DSP_BLOCK][W],
        formant3_at[SYNTH_DSP_BLOCK][W], carrier_at[Steady ? 1 : SYNTH_DSP_BLOCK][W];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += dx;
        x2 += dx2;
        x3 += dx3;
        V k = held_k;
        if constexpr (!Steady)
        {
            c += dc;
            k = V::splat(0.75f) - c * quarter;
            k.store(carrier_at[n]);
        }
        // A new period restarts both formants where they would be since its start.
        const V advanced = p1 + x;
        const auto restart = vosm_at_least_one(advanced);
        const V wrapped = advanced - one;
        const V since = wrapped / x;
        p1 = select(restart, wrapped, advanced);
        // (Either way the formant wraps: one wrap of the chosen value.)
        p2 = vosm_wrap(select(restart, since * x2, p2 + x2));
        p3 = vosm_wrap(select(restart, since * x3, p3 + x3));
        (p1 * 0.5f + quarter).store(window_at[n]);
        (p2 + k).store(formant2_at[n]);
        (p3 + k).store(formant3_at[n]);
    }
    phases[0] = p1;
    phases[1] = p2;
    phases[2] = p3;

    const V pole = V::splat(SYNTH_DSP_DC_POLE_5HZ);
    const V held_carrier = vosm_sines(held_k);
    const V held_twice = held_carrier + held_carrier;
    V input = dc_input, output = dc_output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        V carrier = held_carrier, twice = held_twice;
        if constexpr (!Steady)
        {
            carrier = vosm_sines(V::load(carrier_at[n]));
            twice = 2.0f * carrier;
        }
        const V window = (one + vosm_sines(V::load(window_at[n]))) * quarter;
        const V formants =
            (vosm_sines(V::load(formant2_at[n])) - twice) + vosm_sines(V::load(formant3_at[n]));
        const V mixed = window * formants + carrier;
        output = (mixed - input) + pole * output;
        input = mixed;
        output.store(out[n]);
    }
    dc_input = input;
    dc_output = output;
}

#endif

template <class V>
void vosm_run_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    using vosm = synth_dsp_osc_quorin_vosm;
    if constexpr (!synth_dsp_vector_lanes<V>)
    {
        for (int j = 0; j < count; ++j)
            osc[j]->render(ctx[j]);
    }
#if defined(__SSE2__)
    else
    {
        constexpr int W = V::width;
        // Lane-major settings: ramps[i][lane] from, then to; the phases and
        // blockers likewise. A lane with no voice runs a quiet held one.
        alignas(32) float ramp_from[4][W], ramp_to[4][W], phase_of[3][W], dc_of[2][W];
        bool steady = true;
        for (int j = 0; j < W; ++j)
        {
            float from[4] = {0.001f, 0.001f, 0.001f, 0.0f}, to[4] = {0.001f, 0.001f, 0.001f, 0.0f};
            float phases[3] = {0.0f, 0.0f, 0.0f};
            synth_dsp_dc_blocker_t dc{};
            if (j < count)
            {
                vosm& s = *static_cast<vosm*>(osc[j]);
                s.block_ramps(ctx[j], from, to);
                phases[0] = s.phase;
                phases[1] = s.phase2;
                phases[2] = s.phase3;
                dc = s.dc;
                steady = steady && synth_dsp_quorin_ramp_t(from[3], to[3]).delta == 0.0f;
            }
            for (int i = 0; i < 4; ++i)
            {
                ramp_from[i][j] = from[i];
                ramp_to[i][j] = to[i];
            }
            for (int i = 0; i < 3; ++i)
                phase_of[i][j] = phases[i];
            dc_of[0][j] = dc.input;
            dc_of[1][j] = dc.output;
        }
        V from[4], to[4], phases[3];
        for (int i = 0; i < 4; ++i)
        {
            from[i] = V::load(ramp_from[i]);
            to[i] = V::load(ramp_to[i]);
        }
        for (int i = 0; i < 3; ++i)
            phases[i] = V::load(phase_of[i]);
        V dc_input = V::load(dc_of[0]), dc_output = V::load(dc_of[1]);
        alignas(32) float out[SYNTH_DSP_BLOCK][W];
        if (steady)
            vosm_lanes_block<true>(out, from, to, phases, dc_input, dc_output);
        else
            vosm_lanes_block<false>(out, from, to, phases, dc_input, dc_output);

        alignas(16) float scratch[SYNTH_DSP_BLOCK];
        float* blocks[W];
        for (int j = 0; j < W; ++j)
            blocks[j] = j < count ? ctx[j]->output : scratch;
        synth_dsp_lanes_to_blocks<V>(out, blocks);
        for (int i = 0; i < 3; ++i)
            phases[i].store(phase_of[i]);
        dc_input.store(dc_of[0]);
        dc_output.store(dc_of[1]);
        for (int j = 0; j < count; ++j)
        {
            vosm& s = *static_cast<vosm*>(osc[j]);
            s.dc = {dc_of[0][j], dc_of[1][j]};
            const float phases_j[3] = {phase_of[0][j], phase_of[1][j], phase_of[2][j]};
            const float to_j[4] = {ramp_to[0][j], ramp_to[1][j], ramp_to[2][j], ramp_to[3][j]};
            s.finish(phases_j, to_j);
        }
    }
#endif
}

} // namespace

template <class V>
void synth_dsp_osc_quorin_vosm::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    vosm_run_lanes<V>(osc, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_vosm, synth_dsp_osc, synth_dsp_osc_context_t)
