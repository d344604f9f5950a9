#include "engine/effects/tuned_filters.h"

#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/resonator_tables.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/svf.h"
#include "engine/effects/comb_filter_tables.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{

constexpr float frequency_smoothing = 0.25107589f; // per block
constexpr float pitch_smoothing = 0.2510759f;      // per block
constexpr float input_scale = 0.125f;

constexpr uint32_t comb_mask = SYNTH_DSP_COMB_LINE_SAMPLES - 1;

// One pass of the loop: y read between the cells y0 (D samples back) and y1
// (D + 1 back) at fraction F (Q15), the cell written with the input's half
// and c y, returned as half + y, (x + 2 y) >> 1 before its clamp.
inline int32_t comb_pass(int32_t y0, int32_t y1, int32_t F, int32_t c, int32_t half, int32_t& cell)
{
    // |y1 - y0| <= 65534 and F <= 32767: the product fits in 31 bits.
    const int32_t y = y0 + (((y1 - y0) * F) >> 15);
    // The loop's product (within +-2^30: both factors are 16-bit) is cut
    // toward zero, so with no input every pass shrinks the line's values until
    // they are exactly 0; a shift would round negative products down and hold
    // small negative values for ever under positive feedback.
    const int32_t stored = half + (c * y) / 32768;
    cell = stored > 32767 ? 32767 : (stored < -32767 ? -32767 : stored);
    return half + y;
}

// The shortest periods (the highest notes, 3 samples): each sample reads
// cells written a few samples before in the same block, where the compiler's
// vector form of the loop below cannot go. Those D + 1 cells are held in
// registers, so a sample waits on the arithmetic of the one D before it and
// not on its store and reload; the line is still written as before.
constexpr uint32_t comb_held_period = 3;

template <uint32_t D>
void comb_held(int16_t* line, uint32_t w, int32_t F, int32_t c, const int32_t* halves, int32_t* sums)
{
    // held[i] is the cell D - i + 1 samples before the next write (held[0] is
    // y1, held[1] y0).
    int32_t held[D + 1];
    for (uint32_t i = 0; i <= D; ++i)
        held[i] = line[(w - D - 1 + i) & comb_mask];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        int32_t cell;
        sums[n] = comb_pass(held[1], held[0], F, c, halves[n] - 16384, cell);
        line[(w + uint32_t(n)) & comb_mask] = int16_t(cell);
        for (uint32_t i = 0; i < D; ++i)
            held[i] = held[i + 1];
        held[D] = cell;
    }
}

// The bank's one group of four filters over the block, into `wet` (zeroed):
// what synth_dsp_svf4_run gives for it, bit for bit. It takes the same
// two-sample steps; each step's two outputs wait for the next step's, and the
// four samples' lane sums are taken side by side (each in the order of
// sum(): (lane 0 + lane 1) + (lane 2 + lane 3)) instead of one by one.
//
// At rest (a bus of +0 into states of +0) each four samples are a function of
// the states they start from alone: where the first four leave the states at
// +0 again, every four after them start there too and give the same four
// outputs, so those are copied instead of worked out.
#if defined(__SSE2__)
bool bank_positive_zeros(synth_dsp_f4 a, synth_dsp_f4 b)
{
    const __m128i bits = _mm_or_si128(_mm_castps_si128(a.v), _mm_castps_si128(b.v));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) == 0xFFFF;
}

void bank_run(float* s1, float* s2, const synth_dsp_svf4_t<synth_dsp_f4>& q, const float* bus, float* wet)
{
    using V = synth_dsp_f4;
    synth_dsp_svf4_states_t<V, 1> z(&s1, &s2);
    float d = 0.0f;
    d += q.d;
    V z1 = z.z1[0], z2 = z.z2[0];
    const bool resting =
        synth_dsp_rest_shortcuts && bank_positive_zeros(z1, z2) && synth_dsp_block_is_positive_zero(bus);
    const auto step = [&](float x0, float x1, V& y0, V& y1)
    {
        const V X0 = V::splat(x0), X1 = V::splat(x1);
        const V m1 = (q.a11 * z1 + q.a12 * z2) + q.b1 * X0;
        const V m2 = (q.a21 * z1 + q.a22 * z2) + q.b2 * X0;
        const V n1 = (q.p11 * z1 + q.p12 * z2) + (q.e1 * X0 + q.b1 * X1);
        const V n2 = (q.p21 * z1 + q.p22 * z2) + (q.e2 * X0 + q.b2 * X1);
        y0 = q.c1 * z1 + q.c2 * z2;
        y1 = q.c1 * m1 + q.c2 * m2;
        z1 = n1;
        z2 = n2;
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        alignas(16) float x[4];
        for (int i = 0; i < 4; ++i)
            x[i] = input_scale * bus[n + i];
        V a, b, c, e;
        step(x[0], x[1], a, b);
        step(x[2], x[3], c, e);
        // Lane k of each sample's outputs side by side: (a_k, b_k, c_k, e_k).
        const __m128 ab_lo = _mm_unpacklo_ps(a.v, b.v), ab_hi = _mm_unpackhi_ps(a.v, b.v);
        const __m128 ce_lo = _mm_unpacklo_ps(c.v, e.v), ce_hi = _mm_unpackhi_ps(c.v, e.v);
        const V l0{_mm_movelh_ps(ab_lo, ce_lo)}, l1{_mm_movehl_ps(ce_lo, ab_lo)};
        const V l2{_mm_movelh_ps(ab_hi, ce_hi)}, l3{_mm_movehl_ps(ce_hi, ab_hi)};
        const V sums = (l0 + l1) + (l2 + l3);
        (V::load(wet + n) + (sums + V::splat(d) * V::load(x))).store(wet + n);
        if (n == 0 && resting && bank_positive_zeros(z1, z2))
        {
            for (int m = 4; m < SYNTH_DSP_BLOCK; m += 4)
                std::memcpy(wet + m, wet, 4 * sizeof(float));
            break;
        }
    }
    z.z1[0] = z1;
    z.z2[0] = z2;
    z.store(&s1, &s2);
}
#else
void bank_run(float* s1, float* s2, const synth_dsp_svf4_t<synth_dsp_f4>& q, const float* bus, float* wet)
{
    float* state1[1] = {s1};
    float* state2[1] = {s2};
    synth_dsp_svf4_run<synth_dsp_f4, 1>(state1, state2, &q, [bus](int n) { return input_scale * bus[n]; }, wet);
}
#endif

} // namespace

// ---- filter bank -------------------------------------------------------------------------------

// 10 R at position 2 v (256 from 127 on), R the 10^(j/64) table, whose top
// position 256 reads its last entry alone.
float synth_dsp_filter_bank_q(float value)
{
    const float position = value >= 127.0f ? 256.0f : 2.0f * value;
    return 10.0f * synth_dsp_table_read(synth_dsp_decay_table, SYNTH_DSP_DECAY_TABLE_SIZE, position);
}

namespace
{

// A block of the bank up to its filters: the controls, their coefficients, the wet block zeroed.
[[gnu::always_inline]] inline synth_dsp_svf4_t<synth_dsp_f4> bank_begin(synth_dsp_fx_filter_bank& b,
                                                                       const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    alignas(16) float g[4], damping[4];
    for (int k = 0; k < 4; ++k)
    {
        const float pitch = synth_dsp_tuned_pitch(p[2], p[4 + k], p[8 + k], ctx->pitch_table, slots, ctx->tuning_table);
        b.frequencies[k] = synth_dsp_smooth_step(b.frequencies[k], synth_dsp_pitch_increment(pitch), frequency_smoothing);
        b.levels[k] = synth_dsp_smooth_step(b.levels[k], synth_dsp_param_unit(p[16 + k], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
        g[k] = synth_dsp_tan5(b.frequencies[k]);
        damping[k] = 1.0f / synth_dsp_filter_bank_q(synth_dsp_param_value(p[12 + k], slots));
    }
    std::memset(ctx->work[0], 0, sizeof(float) * SYNTH_DSP_BLOCK);
    return synth_dsp_svf4_coefficients<synth_dsp_f4>(g, damping, b.levels);
}

float* bank_bus(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[1] == 0 ? ctx->main_bus : ctx->aux_bus;
}

// The block's end: the wet block clipped and mixed into the bus.
[[gnu::always_inline]] inline void bank_end(synth_dsp_fx_filter_bank& b, const synth_dsp_fx_context_t* ctx)
{
    float* wet = ctx->work[0];
    synth_dsp_soft_clip_block(wet);
    synth_dsp_smooth_mix(bank_bus(ctx), wet, b.mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

#if SYNTH_DSP_LANES_AVX2
// Two voices' banks side by side, lanes 0-3 the first voice's filters and 4-7
// the second's: bank_run's steps and sums, each half in the order of one
// voice's. Inlined into the kind's AVX2 form only.
#define bank_join(a, b) __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7)

[[gnu::always_inline]] inline void bank_run_pair(synth_dsp_fx_filter_bank* const* b,
                                                 const synth_dsp_svf4_t<synth_dsp_f4>* q, float* const* bus,
                                                 float* const* wet)
{
    using V = synth_dsp_v8f;
#define BANK_JOIN(field) const V field = bank_join(q[0].field.v, q[1].field.v)
    BANK_JOIN(a11); BANK_JOIN(a12); BANK_JOIN(a21); BANK_JOIN(a22); BANK_JOIN(b1); BANK_JOIN(b2);
    BANK_JOIN(p11); BANK_JOIN(p12); BANK_JOIN(p21); BANK_JOIN(p22); BANK_JOIN(e1); BANK_JOIN(e2);
    BANK_JOIN(c1); BANK_JOIN(c2);
#undef BANK_JOIN
    float d0 = 0.0f, d1 = 0.0f;
    d0 += q[0].d;
    d1 += q[1].d;
    const V d = {d0, d0, d0, d0, d1, d1, d1, d1};
    V z1 = bank_join(_mm_load_ps(b[0]->s1), _mm_load_ps(b[1]->s1));
    V z2 = bank_join(_mm_load_ps(b[0]->s2), _mm_load_ps(b[1]->s2));
    const auto step = [&](V X0, V X1, V& y0, V& y1)
    {
        const V m1 = (a11 * z1 + a12 * z2) + b1 * X0;
        const V m2 = (a21 * z1 + a22 * z2) + b2 * X0;
        const V n1 = (p11 * z1 + p12 * z2) + (e1 * X0 + b1 * X1);
        const V n2 = (p21 * z1 + p22 * z2) + (e2 * X0 + b2 * X1);
        y0 = c1 * z1 + c2 * z2;
        y1 = c1 * m1 + c2 * m2;
        z1 = n1;
        z2 = n2;
    };
    const __m128 scale = _mm_set1_ps(input_scale);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const V x = bank_join(_mm_mul_ps(scale, _mm_loadu_ps(bus[0] + n)), _mm_mul_ps(scale, _mm_loadu_ps(bus[1] + n)));
        V a, e, c, f;
        step(__builtin_shufflevector(x, x, 0, 0, 0, 0, 4, 4, 4, 4), __builtin_shufflevector(x, x, 1, 1, 1, 1, 5, 5, 5, 5),
             a, e);
        step(__builtin_shufflevector(x, x, 2, 2, 2, 2, 6, 6, 6, 6), __builtin_shufflevector(x, x, 3, 3, 3, 3, 7, 7, 7, 7),
             c, f);
        // Filter k's outputs of the four samples side by side, in each half.
        const V ae_lo = __builtin_shufflevector(a, e, 0, 8, 1, 9, 4, 12, 5, 13);
        const V ae_hi = __builtin_shufflevector(a, e, 2, 10, 3, 11, 6, 14, 7, 15);
        const V cf_lo = __builtin_shufflevector(c, f, 0, 8, 1, 9, 4, 12, 5, 13);
        const V cf_hi = __builtin_shufflevector(c, f, 2, 10, 3, 11, 6, 14, 7, 15);
        const V l0 = __builtin_shufflevector(ae_lo, cf_lo, 0, 1, 8, 9, 4, 5, 12, 13);
        const V l1 = __builtin_shufflevector(ae_lo, cf_lo, 2, 3, 10, 11, 6, 7, 14, 15);
        const V l2 = __builtin_shufflevector(ae_hi, cf_hi, 0, 1, 8, 9, 4, 5, 12, 13);
        const V l3 = __builtin_shufflevector(ae_hi, cf_hi, 2, 3, 10, 11, 6, 7, 14, 15);
        const V sums = (l0 + l1) + (l2 + l3);
        const V out = bank_join(_mm_loadu_ps(wet[0] + n), _mm_loadu_ps(wet[1] + n)) + (sums + d * x);
        _mm_storeu_ps(wet[0] + n, __builtin_shufflevector(out, out, 0, 1, 2, 3));
        _mm_storeu_ps(wet[1] + n, __builtin_shufflevector(out, out, 4, 5, 6, 7));
    }
    for (int k = 0; k < 2; ++k)
    {
        const synth_dsp_f4 s1{k == 0 ? __builtin_shufflevector(z1, z1, 0, 1, 2, 3) : __builtin_shufflevector(z1, z1, 4, 5, 6, 7)};
        const synth_dsp_f4 s2{k == 0 ? __builtin_shufflevector(z2, z2, 0, 1, 2, 3) : __builtin_shufflevector(z2, z2, 4, 5, 6, 7)};
        s1.flushed(SYNTH_DSP_FLUSH_LEVEL).store(b[k]->s1);
        s2.flushed(SYNTH_DSP_FLUSH_LEVEL).store(b[k]->s2);
    }
}
#undef bank_join
#endif

} // namespace

void synth_dsp_fx_filter_bank::process(const synth_dsp_fx_context_t* ctx)
{
    const synth_dsp_svf4_t<synth_dsp_f4> c = bank_begin(*this, ctx);
    bank_run(s1, s2, c, bank_bus(ctx), ctx->work[0]);
    bank_end(*this, ctx);
}

template <class V>
void synth_dsp_fx_filter_bank::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    using bank = synth_dsp_fx_filter_bank;
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        // Voices whose bank rests take its shortcut alone; the others go in pairs.
        bank* pair[2];
        synth_dsp_svf4_t<synth_dsp_f4> q[2];
        float* bus[2];
        float* wet[2];
        const synth_dsp_fx_context_t* pair_ctx[2];
        int held = 0;
        for (int k = 0; k < count; ++k)
        {
            bank& b = *static_cast<bank*>(fx[k]);
            const synth_dsp_svf4_t<synth_dsp_f4> c = bank_begin(b, ctx[k]);
            float* in = bank_bus(ctx[k]);
            const bool resting = synth_dsp_rest_shortcuts &&
                                 bank_positive_zeros(synth_dsp_f4::load(b.s1), synth_dsp_f4::load(b.s2)) &&
                                 synth_dsp_block_is_positive_zero(in);
            if (resting)
            {
                bank_run(b.s1, b.s2, c, in, ctx[k]->work[0]);
                bank_end(b, ctx[k]);
                continue;
            }
            pair[held] = &b;
            q[held] = c;
            bus[held] = in;
            wet[held] = ctx[k]->work[0];
            pair_ctx[held] = ctx[k];
            if (++held == 2)
            {
                bank_run_pair(pair, q, bus, wet);
                bank_end(*pair[0], pair_ctx[0]);
                bank_end(*pair[1], pair_ctx[1]);
                held = 0;
            }
        }
        if (held == 1)
        {
            bank_run(pair[0]->s1, pair[0]->s2, q[0], bus[0], wet[0]);
            bank_end(*pair[0], pair_ctx[0]);
        }
        return;
    }
#endif
    for (int k = 0; k < count; ++k)
        static_cast<bank*>(fx[k])->bank::process(ctx[k]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_filter_bank, synth_dsp_fx, synth_dsp_fx_context_t)

// ---- comb --------------------------------------------------------------------------------------

int16_t synth_dsp_comb_coefficient(float position)
{
    const int32_t a = int32_t(32767.0f * synth_dsp_clamp(position, 0.0f, 1.0f));
    const int32_t j = a >> 7;
    const int32_t c0 = synth_dsp_comb_feedback_curve_table[j];
    const int32_t c1 = synth_dsp_comb_feedback_curve_table[j + 1];
    return int16_t(c0 + (((c1 - c0) * (2 * (a & 127))) >> 8));
}

uint32_t synth_dsp_comb_period(float pitch)
{
    const int32_t N = int32_t(int16_t(int32_t(128.0f * synth_dsp_clamp(pitch, 0.0f, 128.0f))));
    int32_t offset = 0, shift = 12;
    if (N < 16384)
    {
        // Whole octaves (of 1536) that bring N up to the table's octave at 14848.
        int32_t e = 0;
        while (N + 1536 * e < 14848)
            ++e;
        offset = N + 1536 * e - 14848;
        shift = 11 - e;
    }
    const int32_t i = offset >> 4;
    const int64_t p0 = synth_dsp_comb_period_table[i];
    const int64_t p1 = synth_dsp_comb_period_table[i + 1];
    const int64_t U = (p0 + (((p1 - p0) * (offset & 15)) >> 4)) >> shift;
    return uint32_t(U < (int64_t(1) << 29) ? U : (int64_t(1) << 29));
}

void synth_dsp_fx_comb_filter::init(void* work)
{
    line = static_cast<int16_t*>(work);
    if (line != nullptr)
        std::memset(line, 0, SYNTH_DSP_COMB_LINE_SIZE);
    write_index = 0;
    quiet = uint16_t(SYNTH_DSP_COMB_LINE_SAMPLES);
}

namespace
{

// What one block of a comb runs on once its controls have stepped.
struct comb_block_t
{
    uint32_t D = 0; // whole samples of delay
    int32_t F = 0;  // fraction, Q15
    int32_t c = 0;  // feedback, Q15
    uint32_t w = 0; // where the block's first cell is written
};

// The block's controls, its wet signal into ctx->work[0] and (with a line) its
// inputs' halves; false without a line (the wet block is then zeros).
[[gnu::always_inline]] inline bool comb_begin(synth_dsp_fx_comb_filter& f, const synth_dsp_fx_context_t* ctx, comb_block_t& b, int32_t* halves)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;

    f.pitch = synth_dsp_smooth_step(
        f.pitch, synth_dsp_tuned_pitch(p[5], p[6], p[7], ctx->pitch_table, slots, ctx->tuning_table), pitch_smoothing);
    const float value = synth_dsp_param_value(p[4], slots);
    const float position = value >= 127.0f ? 63.0f : 63.0f * value / 128.0f;
    f.feedback = synth_dsp_smooth_step(
        f.feedback,
        synth_dsp_table_read(synth_dsp_comb_feedback_position_table, SYNTH_DSP_COMB_POSITION_TABLE_SIZE, position),
        SYNTH_DSP_BLOCK_SMOOTHING_96);
    f.coefficient = synth_dsp_comb_coefficient(f.feedback);

    float* wet = ctx->work[0];
    synth_dsp_smooth_copy(wet, bus, f.send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    if (f.line == nullptr)
    {
        std::memset(wet, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return false;
    }
    const uint32_t U = synth_dsp_comb_period(f.pitch);
    b.D = U >> 16;
    b.F = int32_t((U >> 1) & 0x7FFF);
    b.c = f.coefficient;
    b.w = f.write_index & comb_mask;
    synth_dsp_comb_input_halves<synth_dsp_f4>(wet, halves);
    return true;
}

// The loop of a block whose period is not the held one, into the wet block.
void comb_loop(int16_t* line, const comb_block_t& b, const int32_t* halves, float* wet)
{
    // w is masked again (it is already within the ring) so that the compiler
    // knows w + n does not wrap: it then vectorises the straight loop behind
    // its own check of the period against the vector's length.
    const uint32_t D = b.D, w = b.w & comb_mask;
    const int32_t F = b.F, c = b.c;
    const uint32_t r = (w - D) & comb_mask; // where sample 0 reads
    // The block's line positions taken round the ring, or straight when
    // neither its writes nor its reads cross the ring's end.
    const auto run = [&](auto position)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t y0 = line[position(r + n)];
            const int32_t y1 = line[position(r + n - 1)];
            int32_t cell;
            wet[n] = float(comb_pass(y0, y1, F, c, halves[n] - 16384, cell));
            line[position(w + n)] = int16_t(cell);
        }
    };
    if (w + SYNTH_DSP_BLOCK <= SYNTH_DSP_COMB_LINE_SAMPLES && r >= 1 && r + SYNTH_DSP_BLOCK <= SYNTH_DSP_COMB_LINE_SAMPLES)
        run([](uint32_t i) { return i; });
    else
        run([](uint32_t i) { return i & comb_mask; });
}

// The held period's loop of one voice, into the wet block.
void comb_held_block(int16_t* line, const comb_block_t& b, const int32_t* halves, float* wet)
{
    alignas(16) int32_t sums[SYNTH_DSP_BLOCK];
    comb_held<comb_held_period>(line, b.w, b.F, b.c, halves, sums);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        wet[n] = float(sums[n]);
}

// The wet block scaled back and mixed into the bus, the write position moved on.
[[gnu::always_inline]] inline void comb_end(synth_dsp_fx_comb_filter& f, const synth_dsp_fx_context_t* ctx, const comb_block_t& b)
{
    const uint8_t* p = ctx->params;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];
    if (f.line != nullptr)
    {
        const synth_dsp_f4 limit = synth_dsp_f4::splat(32767.0f);
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
            (min(max(synth_dsp_f4::load(wet + n), -limit), limit) * synth_dsp_f4::splat(1.0f / 32767.0f)).store(wet + n);
        f.write_index = (b.w + SYNTH_DSP_BLOCK) & comb_mask;
        // The block's cells, for the count of those that hold 0: four to a
        // word where they do not cross the ring's end.
        uint64_t bits = 0;
        if (b.w + SYNTH_DSP_BLOCK <= SYNTH_DSP_COMB_LINE_SAMPLES)
            for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
            {
                uint64_t four;
                std::memcpy(&four, f.line + b.w + uint32_t(n), sizeof four);
                bits |= four;
            }
        else
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                bits |= uint16_t(f.line[(b.w + uint32_t(n)) & comb_mask]);
        f.quiet = bits == 0 ? uint16_t(std::min<uint32_t>(f.quiet + SYNTH_DSP_BLOCK, SYNTH_DSP_COMB_LINE_SAMPLES)) : 0;
    }
    synth_dsp_smooth_mix(bus, wet, f.mix, synth_dsp_param_unit(p[3], ctx->mod_slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// A block at rest: a line that holds 0 throughout and inputs whose halves
// are all 0. Every read is then 0, every pass gives 0 (0 + c 0 / 32768) and
// writes 0 where the line holds 0 already, so the wet block is +0 and the
// loop is skipped (the write position still moves, in comb_end).
bool comb_at_rest(const synth_dsp_fx_comb_filter& f, const int32_t* halves, float* wet)
{
    if (!synth_dsp_rest_shortcuts || f.quiet < SYNTH_DSP_COMB_LINE_SAMPLES)
        return false;
    int32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= halves[n] - 16384;
    if (bits != 0)
        return false;
    std::memset(wet, 0, sizeof(float) * SYNTH_DSP_BLOCK);
    return true;
}

#if defined(__SSE2__)
// One voice of the held period in a group's loop.
struct comb_held_lane_t
{
    int16_t* line;
    const comb_block_t* block;
    const int32_t* halves;
    float* wet;
};

// Rows of four 32-bit lanes turned into columns.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b);
    const __m128i t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b);
    const __m128i t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// comb_held_block for `count` (1..4 Chunks) voices at once, one voice to a
// 32-bit lane, with the same integer arithmetic as comb_pass: (y1 - y0) F as
// y1 F - y0 F from 16-bit pairs (|y| <= 32767, so the sum is within 2^31 and
// exact), c y from y's low 16 bits (y lies between y0 and y1), the division
// cut toward zero as (p + (p < 0 ? 32767 : 0)) >> 15, and the clamp to
// +-32767 as a 16-bit saturation raised to -32767. Lanes past `count` repeat
// the first voice and are dropped.
template <int Chunks>
void comb_held_lanes(const comb_held_lane_t* voices, int count)
{
    constexpr int L = 4 * Chunks;
    constexpr uint32_t D = comb_held_period;
    const comb_held_lane_t* lane[L];
    for (int j = 0; j < L; ++j)
        lane[j] = &voices[j < count ? j : 0];

    alignas(16) int32_t in[SYNTH_DSP_BLOCK][L];
    alignas(16) int32_t sums[SYNTH_DSP_BLOCK][L];
    alignas(16) int32_t cells[SYNTH_DSP_BLOCK][L];
    __m128i h0[Chunks], h1[Chunks], h2[Chunks], h3[Chunks], Fv[Chunks], cv[Chunks];
    const __m128i offset = _mm_set1_epi32(16384);
    for (int q = 0; q < Chunks; ++q)
    {
        const comb_held_lane_t* const* v = lane + 4 * q;
        const auto cell = [&](int j, uint32_t i) { return int32_t(v[j]->line[(v[j]->block->w - D - 1 + i) & comb_mask]); };
        h0[q] = _mm_setr_epi32(cell(0, 0), cell(1, 0), cell(2, 0), cell(3, 0));
        h1[q] = _mm_setr_epi32(cell(0, 1), cell(1, 1), cell(2, 1), cell(3, 1));
        h2[q] = _mm_setr_epi32(cell(0, 2), cell(1, 2), cell(2, 2), cell(3, 2));
        h3[q] = _mm_setr_epi32(cell(0, 3), cell(1, 3), cell(2, 3), cell(3, 3));
        const auto pair = [&](int j) { return int32_t(uint32_t(v[j]->block->F) | (uint32_t(-v[j]->block->F) << 16)); };
        Fv[q] = _mm_setr_epi32(pair(0), pair(1), pair(2), pair(3));
        const auto low = [&](int j) { return int32_t(uint32_t(v[j]->block->c) & 0xFFFFu); };
        cv[q] = _mm_setr_epi32(low(0), low(1), low(2), low(3));
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        {
            const auto load = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v[j]->halves + n)); };
            __m128i a = load(0), b = load(1), c = load(2), d = load(3);
            transpose4(a, b, c, d);
            _mm_store_si128(reinterpret_cast<__m128i*>(&in[n][4 * q]), _mm_sub_epi32(a, offset));
            _mm_store_si128(reinterpret_cast<__m128i*>(&in[n + 1][4 * q]), _mm_sub_epi32(b, offset));
            _mm_store_si128(reinterpret_cast<__m128i*>(&in[n + 2][4 * q]), _mm_sub_epi32(c, offset));
            _mm_store_si128(reinterpret_cast<__m128i*>(&in[n + 3][4 * q]), _mm_sub_epi32(d, offset));
        }
    }

    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i round = _mm_set1_epi32(32767);
    const __m128i floor16 = _mm_set1_epi16(-32767);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int q = 0; q < Chunks; ++q)
        {
            // Low half y1, high half y0: y1 F - y0 F in one multiply-add.
            const __m128i pair = _mm_or_si128(_mm_and_si128(h0[q], low16), _mm_slli_epi32(h1[q], 16));
            const __m128i y = _mm_add_epi32(h1[q], _mm_srai_epi32(_mm_madd_epi16(pair, Fv[q]), 15));
            const __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(&in[n][4 * q]));
            const __m128i product = _mm_madd_epi16(y, cv[q]);
            const __m128i cut =
                _mm_srai_epi32(_mm_add_epi32(product, _mm_and_si128(_mm_srai_epi32(product, 31), round)), 15);
            const __m128i narrow = _mm_max_epi16(_mm_packs_epi32(_mm_add_epi32(half, cut), _mm_setzero_si128()), floor16);
            const __m128i cell = _mm_srai_epi32(_mm_unpacklo_epi16(narrow, narrow), 16);
            _mm_store_si128(reinterpret_cast<__m128i*>(&sums[n][4 * q]), _mm_add_epi32(half, y));
            _mm_store_si128(reinterpret_cast<__m128i*>(&cells[n][4 * q]), cell);
            h0[q] = h1[q];
            h1[q] = h2[q];
            h2[q] = h3[q];
            h3[q] = cell;
        }

    // Back to each voice: its sums into its wet block, its cells (within
    // +-32767, so packing them to 16 bits changes none) into its line, four
    // at a time where the block's writes do not cross the ring's end.
    for (int q = 0; q < Chunks; ++q)
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        {
            const auto load = [&](int32_t (*rows)[L], int i)
            { return _mm_load_si128(reinterpret_cast<const __m128i*>(&rows[n + i][4 * q])); };
            __m128i s[4] = {load(sums, 0), load(sums, 1), load(sums, 2), load(sums, 3)};
            __m128i c[4] = {load(cells, 0), load(cells, 1), load(cells, 2), load(cells, 3)};
            transpose4(s[0], s[1], s[2], s[3]);
            transpose4(c[0], c[1], c[2], c[3]);
            for (int j = 0; j < 4 && 4 * q + j < count; ++j)
            {
                const comb_held_lane_t& v = *lane[4 * q + j];
                _mm_storeu_ps(v.wet + n, _mm_cvtepi32_ps(s[j]));
                const uint32_t w = v.block->w;
                if (w + SYNTH_DSP_BLOCK <= SYNTH_DSP_COMB_LINE_SAMPLES)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(v.line + w + n), _mm_packs_epi32(c[j], c[j]));
                else
                {
                    alignas(16) int32_t four[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(four), c[j]);
                    for (int i = 0; i < 4; ++i)
                        v.line[(w + uint32_t(n + i)) & comb_mask] = int16_t(four[i]);
                }
            }
        }
}
#endif

} // namespace

void synth_dsp_fx_comb_filter::process(const synth_dsp_fx_context_t* ctx)
{
    comb_block_t b;
    alignas(16) int32_t halves[SYNTH_DSP_BLOCK];
    if (comb_begin(*this, ctx, b, halves) && !comb_at_rest(*this, halves, ctx->work[0]))
    {
        if (b.D == comb_held_period)
            comb_held_block(line, b, halves, ctx->work[0]);
        else
            comb_loop(line, b, halves, ctx->work[0]);
    }
    comb_end(*this, ctx, b);
}

template <class V>
void synth_dsp_fx_comb_filter::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    comb_block_t blocks[SYNTH_DSP_FX_LANES];
    alignas(16) int32_t halves[SYNTH_DSP_FX_LANES][SYNTH_DSP_BLOCK];
    [[maybe_unused]] int held[SYNTH_DSP_FX_LANES];
    int held_count = 0;
    for (int k = 0; k < count; ++k)
    {
        auto& f = *static_cast<synth_dsp_fx_comb_filter*>(fx[k]);
        if (!comb_begin(f, ctx[k], blocks[k], halves[k]))
            continue;
        if (blocks[k].D == comb_held_period && !std::is_same_v<V, synth_dsp_f4_scalar>)
            held[held_count++] = k;
        else if (blocks[k].D == comb_held_period)
            comb_held_block(f.line, blocks[k], halves[k], ctx[k]->work[0]);
        else
            comb_loop(f.line, blocks[k], halves[k], ctx[k]->work[0]);
    }
#if defined(__SSE2__)
    if (held_count > 0)
    {
        comb_held_lane_t voices[SYNTH_DSP_FX_LANES];
        for (int i = 0; i < held_count; ++i)
        {
            const int k = held[i];
            voices[i] = {static_cast<synth_dsp_fx_comb_filter*>(fx[k])->line, &blocks[k], halves[k], ctx[k]->work[0]};
        }
        if (held_count > 4)
            comb_held_lanes<2>(voices, held_count);
        else
            comb_held_lanes<1>(voices, held_count);
    }
#endif
    for (int k = 0; k < count; ++k)
        comb_end(*static_cast<synth_dsp_fx_comb_filter*>(fx[k]), ctx[k], blocks[k]);
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_fx_comb_filter, synth_dsp_fx, synth_dsp_fx_context_t)
