#include "engine/oscillators/quorin/quorin_fm.h"

#include "engine/dsp/lanes_avx2.h"
#include "engine/oscillators/quorin/quorin_simd.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{

constexpr int index_byte = 4;
constexpr int ratio_byte = 5;
constexpr int topology_byte = 6;
constexpr int fine_byte = 7;

using fm_t = synth_dsp_osc_quorin_fm;

// One voice's block: its topology's operators, its output and the block's
// controls.
struct fm_block_t
{
    fm_t::operators_t* op;
    float* out;
    fm_t::topology_t topology;
    int32_t from, index; // the index ramps from the previous block's value
    uint32_t bc, bm;     // carrier and modulator increments
    int32_t gain;        // the feedback topology's feedback gain (0..32767)
};

// Steps 1 and 2 of a block: the controls, smoothed, and the increments; the
// topology's index is taken as the next block's starting point.
fm_block_t block_controls(fm_t& s, const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);

    // 1. Index, ratio offset (1/128 semitone, -52 to +76 semitones) and pitch.
    const int32_t index = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_index, ctx, index_byte));
    const float coarse = synth_dsp_quorin_smooth_unit(s.smoothed_ratio, ctx, ratio_byte);
    const float fine =
        synth_dsp_quorin_smooth(s.smoothed_fine, synth_dsp_bipolar(synth_dsp_quorin_value(ctx, fine_byte)));
    const float ratio = synth_dsp_clamp(coarse + 0.01f * fine, 0.0f, 1.0f) * 32767.0f;
    const int32_t o = (synth_dsp_quorin_trunc16(ratio) >> 1) - 6656;
    const int32_t p = synth_dsp_quorin_pitch(note);

    fm_block_t b{};
    b.out = ctx->output;
    // 2. Carrier increment.
    b.bc = synth_dsp_quorin_pitch_increment(p);

    const uint8_t byte = ctx->params[topology_byte];
    b.topology = byte == fm_t::feedback ? fm_t::feedback : byte == fm_t::chaotic ? fm_t::chaotic : fm_t::classic;
    b.op = &s.topologies[b.topology];
    b.from = b.op->previous_index;
    b.index = index;
    b.op->previous_index = index;

    if (b.topology == fm_t::chaotic)
        b.bm = synth_dsp_quorin_pitch_increment(std::min(p + o, 16383)) >> 9;
    else
        b.bm = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p + o, 128, 16383)) >> 1;
    // The feedback fades out as the modulator rises (the offset taken as semitones here).
    if (b.topology == fm_t::feedback)
        b.gain = synth_dsp_quorin_clamp(32767 - 4 * synth_dsp_quorin_trunc(float(o) + note), 0, 32767);
    return b;
}

#if defined(__SSE2__)
// Eight phases a sample apart, counted on eight samples at a time (modulo
// 2^32, as the phase counts them one by one).
struct fm_phases8_t
{
    __m128i p[2], eight;

    fm_phases8_t(uint32_t first, uint32_t step)
    {
        const __m128i four = _mm_set1_epi32(int32_t(4u * step));
        eight = _mm_add_epi32(four, four);
        p[0] = _mm_setr_epi32(int32_t(first), int32_t(first + step), int32_t(first + 2u * step),
                              int32_t(first + 3u * step));
        p[1] = _mm_add_epi32(p[0], four);
    }

    void advance()
    {
        p[0] = _mm_add_epi32(p[0], eight);
        p[1] = _mm_add_epi32(p[1], eight);
    }
};

#endif

} // namespace

// Nothing feeds back: the modulator's sines a block at a time, then the
// carrier's phases, then its sines.
void synth_dsp_quorin_fm_classic_reference(float* out, fm_t::operators_t& op, int32_t from, int32_t index, uint32_t bc,
                                           uint32_t bm)
{
    uint32_t carrier = op.carrier_phase, modulator = op.modulator_phase;
    alignas(16) int32_t m[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines(m, modulator + bm, bm);
    modulator += uint32_t(SYNTH_DSP_BLOCK) * bm;
    alignas(16) uint32_t at[SYNTH_DSP_BLOCK];
    // 3. The index ramps over the block (a flat one is held). The offset
    // 4 i m modulo 2^32 is the low 32 bits of the product, formed as such.
    if (from == index)
    {
        const uint32_t i4 = 4u * uint32_t(index);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            at[n] = carrier + uint32_t(n + 1) * bc + i4 * uint32_t(m[n]);
        carrier += uint32_t(SYNTH_DSP_BLOCK) * bc;
    }
    else
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t i = synth_dsp_quorin_ramp_at(from, index, n + 1);
            carrier += bc;
            at[n] = carrier + 4u * uint32_t(i) * uint32_t(m[n]);
        }
    alignas(16) int32_t s[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines_at(s, at);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(s[n]);
    op.carrier_phase = carrier;
    op.modulator_phase = modulator;
}

#if defined(__SSE2__)
// Nothing feeds back: eight samples at a time, the modulator's sines, the
// index (flat or ramping) times them as exact 32-bit products of 16-bit
// values, the carrier's sines at the phases they offset and the output, all
// in registers. The ramp's products (n + 1)(index - from) 682 are counted on
// in 32 bits (at most 48 x 32767 x 682 in magnitude); 4 i m modulo 2^32 is
// the product i m shifted, as the phase keeps it.
void synth_dsp_quorin_fm_classic(float* out, fm_t::operators_t& op, int32_t from_index, int32_t index, uint32_t bc,
                                 uint32_t bm)
{
    using namespace synth_dsp_quorin_sse;
    fm_phases8_t modulator(op.modulator_phase + bm, bm), carrier(op.carrier_phase + bc, bc);
    const int32_t step = (index - from_index) * 682;
    fm_phases8_t ramp{uint32_t(step), uint32_t(step)}; // (n + 1) step
    const __m128i from = _mm_set1_epi32(from_index);
    const __m128 scale = _mm_set1_ps(3.0518509e-5f);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i m = sines8(modulator.p[0], modulator.p[1]);
        const __m128i i = _mm_packs_epi32(_mm_add_epi32(from, _mm_srai_epi32(ramp.p[0], 15)),
                                          _mm_add_epi32(from, _mm_srai_epi32(ramp.p[1], 15)));
        const __m128i low = _mm_mullo_epi16(i, m), high = _mm_mulhi_epi16(i, m);
        const __m128i at0 = _mm_add_epi32(carrier.p[0], _mm_slli_epi32(_mm_unpacklo_epi16(low, high), 2));
        const __m128i at1 = _mm_add_epi32(carrier.p[1], _mm_slli_epi32(_mm_unpackhi_epi16(low, high), 2));
        const __m128i s = sines8(at0, at1);
        const __m128i s0 = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16), s1 = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(s0), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(s1), scale));
        modulator.advance();
        carrier.advance();
        ramp.advance();
    }
    op.carrier_phase += uint32_t(SYNTH_DSP_BLOCK) * bc;
    op.modulator_phase += uint32_t(SYNTH_DSP_BLOCK) * bm;
}
#else
void synth_dsp_quorin_fm_classic(float* out, fm_t::operators_t& op, int32_t from, int32_t index, uint32_t bc, uint32_t bm)
{
    synth_dsp_quorin_fm_classic_reference(out, op, from, index, bc, bm);
}
#endif

namespace
{

void classic_block(const fm_block_t& b)
{
    synth_dsp_quorin_fm_classic(b.out, *b.op, b.from, b.index, b.bc, b.bm);
}

#if SYNTH_DSP_LANES_AVX2
// The classic block in the AVX2 form, eight samples at a time in 32-bit
// lanes: each sine's two neighbouring table entries gathered as one 32-bit
// pair (the entry in its low half) and interpolated as the sine does, f (b - a)
// (f < 2^16, neighbours less than 2^15 apart) within 32 bits and the result
// between the neighbours, so within 16 bits as the sine keeps it. The index
// (0..32767, its ramp counted as the SSE2 form does) and the modulator's sine
// are 16-bit values in the low halves of their lanes, the index's high half
// zero: pmaddwd gives their exact product, and the phase keeps 4 i m modulo
// 2^32. Inlined into the AVX2 form only (the builtins need AVX2 where they are
// expanded), so no 256-bit value crosses a call: GCC's note on that ABI is
// left out from here to the end of the file (it comes where the form is
// instantiated). Gives synth_dsp_quorin_fm_classic's samples and phases to
// the bit.
#pragma GCC diagnostic ignored "-Wpsabi"
inline void classic_block_avx2(const fm_block_t& b)
{
    using v8si = int32_t __attribute__((vector_size(32), aligned(4)));
    using v8su = uint32_t __attribute__((vector_size(32), aligned(4)));
    using v8sf = float __attribute__((vector_size(32), aligned(4)));
    using v16hi = int16_t __attribute__((vector_size(32)));
    const int* table = reinterpret_cast<const int*>(synth_dsp_quorin_sine_table);
    auto sines = [table](v8su phase) {
        const v8si index = v8si(phase >> 24), fraction = v8si((phase >> 8) & 0xFFFFu);
        const v8si pair = v8si(__builtin_ia32_gathersiv8si(v8si{}, table, index, v8si{} - 1, 2));
        const v8si left = (pair << 16) >> 16, right = pair >> 16;
        return left + ((fraction * (right - left)) >> 16);
    };
    const v8su n1 = v8su{1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t bc = b.bc, bm = b.bm;
    v8su carrier = (v8su{} + b.op->carrier_phase) + n1 * bc;
    v8su modulator = (v8su{} + b.op->modulator_phase) + n1 * bm;
    const int32_t step = (b.index - b.from) * 682;
    v8si ramp = v8si(n1 * uint32_t(step));
    const v8su carrier8 = v8su{} + 8u * bc, modulator8 = v8su{} + 8u * bm;
    const v8si ramp8 = v8si{} + int32_t(8u * uint32_t(step));
    const v8si from = v8si{} + b.from;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const v8si m = sines(modulator);
        const v8si i = from + (ramp >> 15);
        const v8si im = v8si(__builtin_ia32_pmaddwd256(v16hi(i), v16hi(m)));
        const v8sf x = __builtin_convertvector(sines(carrier + (v8su(im) << 2)), v8sf) * 3.0518509e-5f;
        std::memcpy(b.out + n, &x, sizeof x);
        modulator += modulator8;
        carrier += carrier8;
        ramp = v8si(v8su(ramp) + v8su(ramp8));
    }
    b.op->carrier_phase += uint32_t(SYNTH_DSP_BLOCK) * bc;
    b.op->modulator_phase += uint32_t(SYNTH_DSP_BLOCK) * bm;
}
#endif


// The topologies that feed back run sample by sample: each sample waits on
// the last one through two table reads. The index ramp of step 7 sample by
// sample is from + (((n + 1) (index - from) 682) >> 15), the product
// accumulated in 32 bits (at most 48 x 65535 x 682 in magnitude, within
// them); the offsets' products are formed modulo 2^32, which is all the
// phase keeps of them.
void feedback_voice(fm_t::topology_t topology, const fm_block_t& b)
{
    fm_t::operators_t& op = *b.op;
    uint32_t carrier = op.carrier_phase, modulator = op.modulator_phase;
    const int32_t step = (b.index - b.from) * 682;
    int32_t ramp = 0;
    if (topology == fm_t::feedback)
    {
        // Feedback: the modulator is fed back the last output.
        int32_t previous = op.previous_sample;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            ramp += step;
            const int32_t i = b.from + (ramp >> 15);
            const uint32_t g = uint32_t(2 * ((b.gain * i) >> 15)); // |gain i| < 2^30
            modulator += b.bm;
            const int32_t m = synth_dsp_quorin_sine(modulator + (uint32_t(previous) << 14));
            carrier += b.bc;
            previous = synth_dsp_quorin_sine(carrier + g * uint32_t(m));
            b.out[n] = synth_dsp_quorin_sample(previous);
        }
        op.previous_sample = previous;
    }
    else
    {
        // Chaotic: the modulator's speed follows the output.
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            ramp += step;
            const uint32_t i2 = 2u * uint32_t(b.from + (ramp >> 15));
            const int32_t m = synth_dsp_quorin_sine(modulator);
            carrier += b.bc;
            const int32_t sample = synth_dsp_quorin_sine(carrier + i2 * uint32_t(m));
            modulator += b.bm * uint32_t((sample >> 9) + 129);
            b.out[n] = synth_dsp_quorin_sample(sample);
        }
    }
    op.carrier_phase = carrier;
    op.modulator_phase = modulator;
}

#if defined(__SSE2__)
// The sine table's entries, times 2^16, and their steps to the next one, in
// two 32-bit rows read at the same index: sine_word() takes the index and the
// fraction from one shift of the phase (bits 8..31: the index above the
// fraction), then one product, one sum and a shift, and is
// synth_dsp_quorin_sine to the bit: (entry x 2^16 + f x step) >> 16 is entry
// + ((f x step) >> 16), the entry's part a multiple of 2^16 and f x step
// within 26 bits (f < 2^16, the neighbours less than 2^10 apart), and lies
// between the neighbours, so the sum stays within 32 bits and the 16-bit
// narrowing leaves the result as it is.
struct sine_words_t
{
    int32_t entry[256];
    int32_t step[256];

    sine_words_t()
    {
        const int16_t* t = synth_dsp_quorin_sine_table;
        for (int i = 0; i < 256; ++i)
        {
            entry[i] = int32_t(t[i]) * 65536;
            step[i] = int32_t(t[i + 1] - t[i]);
        }
    }
};
const sine_words_t sine_words; // built from the table before any voice renders

// The sine's sum before its last shift: sine_word(phase) x 2^16 plus the
// part the shift drops, so that sine_sum(phase) >> k is sine_word(phase) >>
// (k - 16) for every k from 16.
[[gnu::always_inline]] inline int32_t sine_sum(uint32_t phase)
{
    uint32_t q = phase >> 8; // the index above the 16-bit fraction
    const int32_t f = int32_t(q & 0xFFFFu);
#if defined(__x86_64__)
    asm("" : "+r"(q)); // the index from q, not from a second shift of the phase
#endif
    const uint32_t i = q >> 16;
    return sine_words.entry[i] + f * sine_words.step[i];
}

[[gnu::always_inline]] inline int32_t sine_word(uint32_t phase)
{
    return sine_sum(phase) >> 16;
}

// L blocks of one feedback topology side by side (x86-64): each voice's
// chain of sine reads runs as render() runs it, in scalar registers, the L
// chains interleaved sample by sample so that each one's table reads and
// products fill the others' waits. What the chains do not wait on goes ahead
// in SSE2: each sample's factor of the modulator's sine (the feedback gain
// 2 ((gain i) >> 15), or 2i for the chaotic topology), the carrier's phases
// (and the modulator's, for the feedback topology: counted on modulo 2^32
// as the chain counts them) and, after the chains, the samples' conversion,
// turned into each voice's block. The chains then hold only their last
// samples (and the chaotic modulators) in registers.
template <int L>
struct feedback_chains_t
{
    static_assert(L == 4 || L == 8);
    alignas(16) uint32_t factor[SYNTH_DSP_BLOCK][8];
    alignas(16) uint32_t carrier[SYNTH_DSP_BLOCK][8];   // sample n's carrier phase
    alignas(16) uint32_t modulator[SYNTH_DSP_BLOCK][8]; // and the feedback topology's modulator phase
    alignas(16) int32_t sums[SYNTH_DSP_BLOCK][8]; // each sample's sine_sum

    // The factors, four lanes at a time: the index ramp as render() counts
    // it, and gain x i (both 0..32767) as pmaddwd's exact product of the
    // low halves (the high halves zero).
    void factors(fm_t::topology_t topology, const fm_block_t* const* b)
    {
        for (int h = 0; h < L; h += 4)
        {
            const __m128i from = _mm_setr_epi32(b[h]->from, b[h + 1]->from, b[h + 2]->from, b[h + 3]->from);
            const __m128i step = _mm_setr_epi32(
                (b[h]->index - b[h]->from) * 682, (b[h + 1]->index - b[h + 1]->from) * 682,
                (b[h + 2]->index - b[h + 2]->from) * 682, (b[h + 3]->index - b[h + 3]->from) * 682);
            const __m128i gain = _mm_setr_epi32(b[h]->gain, b[h + 1]->gain, b[h + 2]->gain, b[h + 3]->gain);
            const __m128i bc = _mm_setr_epi32(int32_t(b[h]->bc), int32_t(b[h + 1]->bc), int32_t(b[h + 2]->bc),
                                              int32_t(b[h + 3]->bc));
            const __m128i bm = _mm_setr_epi32(int32_t(b[h]->bm), int32_t(b[h + 1]->bm), int32_t(b[h + 2]->bm),
                                              int32_t(b[h + 3]->bm));
            __m128i c = _mm_setr_epi32(int32_t(b[h]->op->carrier_phase), int32_t(b[h + 1]->op->carrier_phase),
                                       int32_t(b[h + 2]->op->carrier_phase), int32_t(b[h + 3]->op->carrier_phase));
            __m128i m = _mm_setr_epi32(int32_t(b[h]->op->modulator_phase), int32_t(b[h + 1]->op->modulator_phase),
                                       int32_t(b[h + 2]->op->modulator_phase), int32_t(b[h + 3]->op->modulator_phase));
            __m128i ramp = _mm_setzero_si128();
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                ramp = _mm_add_epi32(ramp, step);
                const __m128i i = _mm_add_epi32(from, _mm_srai_epi32(ramp, 15));
                const __m128i f = topology == fm_t::feedback ? _mm_srai_epi32(_mm_madd_epi16(gain, i), 15) : i;
                _mm_store_si128(reinterpret_cast<__m128i*>(factor[n] + h), _mm_slli_epi32(f, 1));
                c = _mm_add_epi32(c, bc);
                _mm_store_si128(reinterpret_cast<__m128i*>(carrier[n] + h), c);
                if (topology == fm_t::feedback)
                {
                    m = _mm_add_epi32(m, bm);
                    _mm_store_si128(reinterpret_cast<__m128i*>(modulator[n] + h), m);
                }
            }
        }
    }

    void run(fm_t::topology_t topology, const fm_block_t* const* b)
    {
        factors(topology, b);
        constexpr int last = SYNTH_DSP_BLOCK - 1;
        if (topology == fm_t::feedback)
        {
            // Each chain keeps its last sample's sum: the sample shifted
            // left by 14, as the modulator takes it, is the sum shifted
            // right by 2 with its low 14 bits cleared.
            int32_t previous[L];
            for (int j = 0; j < L; ++j)
                previous[j] = b[j]->op->previous_sample * 65536;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
#pragma GCC unroll 8
                for (int j = 0; j < L; ++j)
                {
                    const int32_t m = sine_word(modulator[n][j] + (uint32_t(previous[j] >> 2) & 0xFFFFC000u));
                    previous[j] = sine_sum(carrier[n][j] + factor[n][j] * uint32_t(m));
                    sums[n][j] = previous[j];
                }
            }
            for (int j = 0; j < L; ++j)
            {
                b[j]->op->modulator_phase = modulator[last][j];
                b[j]->op->previous_sample = previous[j] >> 16;
            }
        }
        else
        {
            uint32_t phase[L], bm[L];
            for (int j = 0; j < L; ++j)
            {
                phase[j] = b[j]->op->modulator_phase;
                bm[j] = b[j]->bm;
            }
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
#pragma GCC unroll 8
                for (int j = 0; j < L; ++j)
                {
                    const int32_t m = sine_word(phase[j]);
                    const int32_t sum = sine_sum(carrier[n][j] + factor[n][j] * uint32_t(m));
                    phase[j] += bm[j] * uint32_t((sum >> 25) + 129); // (sample >> 9) + 129
                    sums[n][j] = sum;
                }
            }
            for (int j = 0; j < L; ++j)
                b[j]->op->modulator_phase = phase[j];
        }
        for (int j = 0; j < L; ++j)
            b[j]->op->carrier_phase = carrier[last][j];
        // The samples turned into each voice's block, four samples of four voices at a time.
        const __m128 scale = _mm_set1_ps(3.0518509e-5f);
        auto row = [&](int n, int h) {
            const __m128i sample = _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(sums[n] + h)), 16);
            return _mm_mul_ps(_mm_cvtepi32_ps(sample), scale);
        };
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
            for (int h = 0; h < L; h += 4)
            {
                __m128 r0 = row(n, h), r1 = row(n + 1, h), r2 = row(n + 2, h), r3 = row(n + 3, h);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(b[h]->out + n, r0);
                _mm_storeu_ps(b[h + 1]->out + n, r1);
                _mm_storeu_ps(b[h + 2]->out + n, r2);
                _mm_storeu_ps(b[h + 3]->out + n, r3);
            }
    }
};
#endif

// The `count` blocks (0..8) of one feedback topology: on x86-64 two or more
// side by side, four chains or eight, those beyond the blocks running a
// spare block whose output and state are dropped.
void feedback_blocks(fm_t::topology_t topology, const fm_block_t* const* blocks, int count)
{
#if defined(__SSE2__)
    if (count >= 2)
    {
        fm_t::operators_t spare_op{};
        alignas(16) float spare_out[SYNTH_DSP_BLOCK];
        fm_block_t spare{};
        spare.op = &spare_op;
        spare.out = spare_out;
        const fm_block_t* lanes[8];
        for (int j = 0; j < 8; ++j)
            lanes[j] = j < count ? blocks[j] : &spare;
        // The chains' rows are written before they are read: left
        // uninitialised rather than cleared each block.
        if (count <= 4)
        {
            feedback_chains_t<4> chains;
            chains.run(topology, lanes);
        }
        else
        {
            feedback_chains_t<8> chains;
            chains.run(topology, lanes);
        }
        return;
    }
#endif
    for (int j = 0; j < count; ++j)
        feedback_voice(topology, *blocks[j]);
}

void render_block(const fm_block_t& b)
{
    if (b.topology == fm_t::classic)
        classic_block(b);
    else
        feedback_voice(b.topology, b);
}

} // namespace

void synth_dsp_osc_quorin_fm::render(const synth_dsp_osc_context_t* ctx)
{
    render_block(block_controls(*this, ctx));
}

template <class V>
void synth_dsp_osc_quorin_fm::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    // Each voice's controls, the classic voices one by one, then the voices of
    // each feedback topology side by side.
    fm_block_t blocks[SYNTH_DSP_OSC_LANES];
    const fm_block_t* fed[2][SYNTH_DSP_OSC_LANES];
    int fed_count[2] = {0, 0};
    for (int j = 0; j < count; ++j)
    {
        blocks[j] = block_controls(*static_cast<synth_dsp_osc_quorin_fm*>(osc[j]), ctx[j]);
        if (blocks[j].topology == classic)
        {
#if SYNTH_DSP_LANES_AVX2
            if constexpr (std::is_same_v<V, synth_dsp_f8_avx>) // the AVX2 form
                classic_block_avx2(blocks[j]);
            else
#endif
                classic_block(blocks[j]);
        }
        else
        {
            const int t = blocks[j].topology == feedback ? 0 : 1;
            fed[t][fed_count[t]++] = &blocks[j];
        }
    }
    feedback_blocks(feedback, fed[0], fed_count[0]);
    feedback_blocks(chaotic, fed[1], fed_count[1]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_fm, synth_dsp_osc, synth_dsp_osc_context_t)
