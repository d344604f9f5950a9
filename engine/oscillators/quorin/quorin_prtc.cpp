#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int density_byte = 4;
constexpr int randomization_byte = 5;
constexpr int prtc_block = SYNTH_DSP_BLOCK;

// A resonator pitch: taken as 16 bits, negative as 0, and held at the
// tables' last semitone (127).
int32_t resonator_pitch(int32_t x)
{
    const int32_t p = int16_t(x);
    return p < 0 ? 0 : (p > 16383 ? 16383 : p);
}

// A voice's settings for one block: the resonances' base pitches (12, 19 and
// 15 semitones above the note), the particle threshold and the retuning's reach.
struct prtc_controls_t
{
    int32_t bases[3];
    int32_t limit;
    int32_t z;
};

// Moves the object's density and randomization one block on and returns the block's settings.
prtc_controls_t prtc_block_controls(synth_dsp_osc_quorin_prtc& s, const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    s.threshold = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_density, ctx, density_byte)) + 1024;
    s.randomization =
        int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_randomization, ctx, randomization_byte)));
    return {{p + 1536, p + 2432, p + 1936}, s.threshold, s.randomization};
}

// Whether the draw q sets off a particle.
inline bool prtc_particle(const prtc_controls_t& c, uint32_t q)
{
    return int32_t(q & 0x7FFFFFu) < c.limit;
}

// A particle's retuning of the resonators at random, from its draw q: their
// feedbacks f and gains g.
inline void prtc_retune(const prtc_controls_t& c, uint32_t q, int32_t* f, int32_t* g)
{
    const int32_t z = c.z;
    const int32_t s = (int32_t(q & 0xFFFu) - 2048) * z;
    const int32_t pitches[3] = {resonator_pitch(c.bases[0] + ((3 * s) >> 17)), resonator_pitch(c.bases[1] + (s >> 15)),
                                resonator_pitch(c.bases[2] + ((z * (int32_t((q >> 15) & 0x1FFFu) - 4096)) >> 16))};
    for (int k = 0; k < 3; ++k)
    {
        f[k] = (synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_cosine_table, pitches[k]) * 32636) >> 15;
        g[k] = synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_gain_table, pitches[k]);
    }
}

// The impulse over one sample, from the sample's draw q: a particle sets off
// a new impulse and retunes the resonators at random (then true); the level
// decays.
inline bool prtc_impulse(const prtc_controls_t& c, uint32_t q, uint32_t& level, int32_t* f, int32_t* g)
{
    const bool particle = prtc_particle(c, q);
    if (particle)
    {
        level = 65535;
        prtc_retune(c, q, f, g);
    }
    level = (level * 64763u) >> 16;
    return particle;
}

// The excitation of a sample: the draw's low 16 bits, signed, at the impulse's level.
inline int32_t prtc_excitation(uint32_t q, uint32_t level)
{
    return (int32_t(int16_t(uint16_t(q))) * int32_t(level)) >> 16;
}

// One block of a voice from its settings and draws.
void prtc_run_block(synth_dsp_osc_quorin_prtc& s, const prtc_controls_t& c, const uint32_t* draws, float* out)
{
    // The state in locals for the block: stores to the output could otherwise
    // alias the members and have them read again every sample.
    int32_t y0[3], y1[3], g[3], f[3];
    for (int k = 0; k < 3; ++k)
    {
        y0[k] = s.resonators[k][0];
        y1[k] = s.resonators[k][1];
        g[k] = s.gains[k];
        f[k] = s.feedback[k];
    }
    int32_t sums[prtc_block];
    uint32_t level = s.impulse;
    for (int n = 0; n < prtc_block; ++n)
    {
        const uint32_t q = draws[n];
        prtc_impulse(c, q, level, f, g);
        const int32_t e = prtc_excitation(q, level);
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k)
        {
            // The term of y[0] added last, the limits tested by predicted branches:
            // only a multiply, a shift and an add lie on the chain to the next sample.
            // Every product fits 32 bits: a gain below 2^16 times e within
            // -32768..32767, the states within -32767..32767 times 32506, or
            // times a feedback below 65273 (65535 x 32636 >> 15).
            const int32_t rest = ((g[k] * e) >> 16) - ((y1[k] * 32506) >> 15);
            const int32_t next = int32_t(synth_dsp_quorin_clamp_rare(rest + ((f[k] * y0[k]) >> 15), -32767, 32767));
            y1[k] = y0[k];
            y0[k] = next;
            sum += next;
        }
        sums[n] = sum;
    }
    // The output a block at a time, off the loop.
    for (int n = 0; n < prtc_block; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
    for (int k = 0; k < 3; ++k)
    {
        s.resonators[k][0] = y0[k];
        s.resonators[k][1] = y1[k];
        s.gains[k] = g[k];
        s.feedback[k] = f[k];
    }
    s.impulse = uint16_t(level);
}

// --- the lane form ----------------------------------------------------------------------------------
//
// Each voice's impulse, particles and excitation go first, voice by voice:
// they hear nothing of the resonators. What the resonators' chains take of
// them, sample by sample, goes into lane-major rows: the gain's term
// (g e) >> 16 and the feedback f. Then the three resonators of every voice
// run side by side, each next = clamp(rest + ((f y0) >> 15), -32767, 32767)
// with rest = ((g e) >> 16) - ((y1 32506) >> 15), in 32-bit lanes:
// - a state y (within -32767..32767) is held as the 16-bit pair (y, y) in
//   its lane, and f (within -65536..65534) as the pair (f >> 1, f - (f >> 1)),
//   both halves within 16 bits: pmaddwd of the two gives y f exactly (its
//   magnitude below 2^31), and of (y1, y1) with (16253, 16253) y1 32506;
// - the clamp is a saturating pack to 16 bits and a 16-bit max with -32767,
//   and the unpack of the packed values with themselves gives the new pairs.
// A voice whose state lies beyond those bounds (render() never leaves one
// there) renders by itself from its settings and draws.

// The lanes of one group: row n holds sample n's terms, resonator by
// resonator, lane by lane.
template <int W>
struct prtc_rows_t
{
    int32_t gain_term[prtc_block][3][W];
    int32_t feedback[prtc_block][3][W]; // the pairs (f >> 1, f - (f >> 1))
    int32_t sum[prtc_block][W];         // the resonators' outputs summed
};

inline int32_t prtc_pair(int32_t y)
{
    return int32_t(uint32_t(uint16_t(y)) | (uint32_t(uint16_t(y)) << 16));
}

inline int32_t prtc_feedback_pair(int32_t f)
{
    const int32_t half = f >> 1;
    return int32_t(uint32_t(uint16_t(half)) | (uint32_t(uint16_t(f - half)) << 16));
}

// Whether the lanes take the voice's state (see above).
inline bool prtc_in_bounds(const synth_dsp_osc_quorin_prtc& s)
{
    bool in = true;
    for (int k = 0; k < 3; ++k)
    {
        in = in && s.resonators[k][0] >= -32767 && s.resonators[k][0] <= 32767;
        in = in && s.resonators[k][1] >= -32767 && s.resonators[k][1] <= 32767;
        in = in && s.feedback[k] >= -65536 && s.feedback[k] <= 65534;
        in = in && s.gains[k] >= 0 && s.gains[k] <= 65535;
    }
    return in;
}

// Voice j's impulse, particles and excitation over the block into lane j of
// the rows; its impulse, gains and feedbacks move on.
template <int W>
void prtc_excite(synth_dsp_osc_quorin_prtc& s, const prtc_controls_t& c, const uint32_t* draws, prtc_rows_t<W>& r,
                 int j)
{
    int32_t g[3], f[3], pairs[3];
    for (int k = 0; k < 3; ++k)
    {
        g[k] = s.gains[k];
        f[k] = s.feedback[k];
        pairs[k] = prtc_feedback_pair(f[k]);
    }
    uint32_t level = s.impulse;
    for (int n = 0; n < prtc_block; ++n)
    {
        const uint32_t q = draws[n];
        if (prtc_impulse(c, q, level, f, g))
            for (int k = 0; k < 3; ++k)
                pairs[k] = prtc_feedback_pair(f[k]);
        const int32_t e = prtc_excitation(q, level);
        for (int k = 0; k < 3; ++k)
        {
            r.gain_term[n][k][j] = (g[k] * e) >> 16;
            r.feedback[n][k][j] = pairs[k];
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        s.gains[k] = g[k];
        s.feedback[k] = f[k];
    }
    s.impulse = uint16_t(level);
}

// The resonators' chains of every lane over the block, lane by lane, on the
// values the pairs hold (the plain lane types' form): y0 and y1 (the pairs,
// three resonators of W lanes) move on, the sums go to r.sum.
template <int W>
void prtc_resonate(prtc_rows_t<W>& r, int32_t (&y0)[3][W], int32_t (&y1)[3][W])
{
    for (int j = 0; j < W; ++j)
    {
        int32_t u[3], v[3];
        for (int k = 0; k < 3; ++k)
        {
            u[k] = y0[k][j] >> 16;
            v[k] = y1[k][j] >> 16;
        }
        for (int n = 0; n < prtc_block; ++n)
        {
            int32_t sum = 0;
            for (int k = 0; k < 3; ++k)
            {
                const int32_t pair = r.feedback[n][k][j];
                const int32_t f = int16_t(uint16_t(pair)) + (pair >> 16);
                const int32_t rest = r.gain_term[n][k][j] - ((v[k] * 32506) >> 15);
                const int32_t next = synth_dsp_quorin_clamp(rest + ((f * u[k]) >> 15), -32767, 32767);
                v[k] = u[k];
                u[k] = next;
                sum += next;
            }
            r.sum[n][j] = sum;
        }
        for (int k = 0; k < 3; ++k)
        {
            y0[k][j] = prtc_pair(u[k]);
            y1[k][j] = prtc_pair(v[k]);
        }
    }
}

#if defined(__SSE2__)
#if SYNTH_DSP_LANES_AVX2
// The 256-bit registers of the AVX2 form live only in functions inlined into
// that form (the builtins need AVX2 where they are expanded), so the ABI of a
// 256-bit argument never comes into play: GCC's note on it is left out from
// here to the end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The vector types' form: the excitation and the chains in one loop. The
// impulses, their particles and the excitation run in 16-bit lanes, eight
// voices in one register (a 4-lane group uses half of it):
// - the decay (level 64763) >> 16 of a level within 0..65535 is pmulhuw's;
// - a particle's level 65535 is its compare's mask OR-ed in;
// - (x level) >> 16 of a signed 16-bit x and an unsigned 16-bit level is
//   pmulhw's product plus x where the level reads negative as 16 bits (the
//   product then lacks x 65536), and so is (g e) >> 16 of a gain within
//   0..65535 and e; both fit 16 bits.
// A particle in any lane (rare) retunes that lane's resonators as render()
// does and reloads the group's gains and feedbacks.
template <class V, int W>
void prtc_vector_block(synth_dsp_osc_quorin_prtc* const* objects, const prtc_controls_t* controls,
                       const uint32_t (*q)[W], const bool* taken, int32_t (&y0)[3][W], int32_t (&y1)[3][W],
                       float (*out)[W])
{
    constexpr int G = W / 4;
#if SYNTH_DSP_LANES_AVX2
    constexpr bool avx2 = std::is_same_v<V, synth_dsp_f8_avx>;
#else
    constexpr bool avx2 = false;
#endif
    auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    alignas(16) uint16_t level[8] = {}, gain[3][8] = {}, gain_high[3][8] = {};
    alignas(16) int32_t limit[W], feedback[3][W];
    for (int j = 0; j < W; ++j)
    {
        limit[j] = taken[j] ? controls[j].limit : 0; // a lane left over draws no particle
        level[j] = taken[j] ? objects[j]->impulse : 0;
        for (int k = 0; k < 3; ++k)
        {
            gain[k][j] = taken[j] ? uint16_t(objects[j]->gains[k]) : 0;
            gain_high[k][j] = uint16_t(-(gain[k][j] >> 15));
            feedback[k][j] = taken[j] ? prtc_feedback_pair(objects[j]->feedback[k]) : 0;
        }
    }
    // The gains and feedbacks stay in memory, read where they are used: the
    // registers hold the chains' states.
    __m128i limits[G];
    for (int g = 0; g < G; ++g)
        limits[g] = load(limit + 4 * g);
    __m128i l16 = load(level);
    const __m128i low23 = _mm_set1_epi32(0x7FFFFF), decay = _mm_set1_epi16(int16_t(64763));
    const int lanes_mask = (1 << (2 * W)) - 1;

    const __m128i damping = _mm_set1_epi32(int32_t(16253u | (16253u << 16)));
    const __m128i floor16 = _mm_set1_epi16(-32767);
    __m128i a[3][G], b[3][G];
    for (int k = 0; k < 3; ++k)
        for (int g = 0; g < G; ++g)
        {
            a[k][g] = load(y0[k] + 4 * g);
            b[k][g] = load(y1[k] + 4 * g);
        }
#if SYNTH_DSP_LANES_AVX2
    using v8si = int32_t __attribute__((vector_size(32)));
    using v16hi = int16_t __attribute__((vector_size(32)));
    using v8hi = int16_t __attribute__((vector_size(16)));
    using v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
    auto load8 = [](const int32_t* p) { return v8si(*reinterpret_cast<const v8si_memory*>(p)); };
    auto madd8 = [](v8si x, v8si y) { return v8si(__builtin_ia32_pmaddwd256(v16hi(x), v16hi(y))); };
    const v8si damping8 = v8si{} + int32_t(16253u | (16253u << 16));
    v8si a8[3], b8[3];
    if constexpr (avx2)
        for (int k = 0; k < 3; ++k)
        {
            a8[k] = load8(y0[k]);
            b8[k] = load8(y1[k]);
        }
#endif

    for (int n = 0; n < prtc_block; ++n)
    {
        __m128i qs[G], lows[G];
        for (int g = 0; g < G; ++g)
        {
            qs[g] = load(q[n] + 4 * g);
            lows[g] = _mm_cmplt_epi32(_mm_and_si128(qs[g], low23), limits[g]);
        }
        const __m128i particles = _mm_packs_epi32(lows[0], lows[G - 1]);
        if ((_mm_movemask_epi8(particles) & lanes_mask) != 0) [[unlikely]]
        {
            for (int j = 0; j < W; ++j)
                if (int32_t(q[n][j] & 0x7FFFFFu) < limit[j])
                {
                    synth_dsp_osc_quorin_prtc& s = *objects[j];
                    prtc_retune(controls[j], q[n][j], s.feedback, s.gains);
                    for (int k = 0; k < 3; ++k)
                    {
                        gain[k][j] = uint16_t(s.gains[k]);
                        gain_high[k][j] = uint16_t(-(gain[k][j] >> 15));
                        feedback[k][j] = prtc_feedback_pair(s.feedback[k]);
                    }
                }
        }
        l16 = _mm_mulhi_epu16(_mm_or_si128(l16, particles), decay);
        const __m128i x = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(qs[0], 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(qs[G - 1], 16), 16));
        const __m128i e = _mm_add_epi16(_mm_mulhi_epi16(x, l16), _mm_and_si128(_mm_srai_epi16(l16, 15), x));
        // Resonator k's (g e) >> 16, eight lanes.
        auto gain_term = [&](int k) {
            return _mm_add_epi16(_mm_mulhi_epi16(e, load(gain[k])), _mm_and_si128(load(gain_high[k]), e));
        };
#if SYNTH_DSP_LANES_AVX2
        if constexpr (avx2)
        {
            const v8si low = v8si{} - 32767, high = v8si{} + 32767;
            v8si sum = v8si{};
            for (int k = 0; k < 3; ++k)
            {
                const __m128i term = gain_term(k);
                const v8si rest = __builtin_convertvector(v8hi(term), v8si) - (madd8(b8[k], damping8) >> 15);
                v8si next = rest + (madd8(a8[k], load8(feedback[k])) >> 15);
                next = next < low ? low : next;
                next = next > high ? high : next;
                b8[k] = a8[k];
                a8[k] = v8si(__builtin_shufflevector(v16hi(next), v16hi(next), 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10,
                                                     12, 12, 14, 14));
                sum += next;
            }
            // The output: the sum held to -32767..32767, as a sample.
            using v8sf = float __attribute__((vector_size(32)));
            using v8sf_memory = float __attribute__((vector_size(32), aligned(4), may_alias));
            sum = sum < low ? low : sum;
            sum = sum > high ? high : sum;
            *reinterpret_cast<v8sf_memory*>(out[n]) =
                __builtin_convertvector(sum, v8sf) * synth_dsp_quorin_sample(1);
            continue;
        }
#endif
        __m128i sum[G];
        for (int k = 0; k < 3; ++k)
        {
            const __m128i term = gain_term(k);
            __m128i next[G];
            for (int g = 0; g < G; ++g)
            {
                const __m128i wide = g == 0 ? _mm_unpacklo_epi16(term, term) : _mm_unpackhi_epi16(term, term);
                const __m128i rest =
                    _mm_sub_epi32(_mm_srai_epi32(wide, 16), _mm_srai_epi32(_mm_madd_epi16(b[k][g], damping), 15));
                next[g] = _mm_add_epi32(rest, _mm_srai_epi32(_mm_madd_epi16(a[k][g], load(feedback[k] + 4 * g)), 15));
            }
            const __m128i packed = _mm_max_epi16(_mm_packs_epi32(next[0], next[G - 1]), floor16);
            for (int g = 0; g < G; ++g)
                b[k][g] = a[k][g];
            a[k][0] = _mm_unpacklo_epi16(packed, packed);
            if constexpr (G == 2)
                a[k][1] = _mm_unpackhi_epi16(packed, packed);
            for (int g = 0; g < G; ++g)
                sum[g] = k == 0 ? _mm_srai_epi32(a[k][g], 16) : _mm_add_epi32(sum[g], _mm_srai_epi32(a[k][g], 16));
        }
        // The output: the sum held to -32767..32767 (a saturating pack and a
        // 16-bit max), as a sample.
        const __m128i held = _mm_max_epi16(_mm_packs_epi32(sum[0], sum[G - 1]), floor16);
        const __m128 unit = _mm_set1_ps(synth_dsp_quorin_sample(1));
        _mm_storeu_ps(out[n], _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(held, held), 16)), unit));
        if constexpr (G == 2)
            _mm_storeu_ps(out[n] + 4,
                          _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(held, held), 16)), unit));
    }

#if SYNTH_DSP_LANES_AVX2
    if constexpr (avx2)
        for (int k = 0; k < 3; ++k)
        {
            *reinterpret_cast<v8si_memory*>(y0[k]) = a8[k];
            *reinterpret_cast<v8si_memory*>(y1[k]) = b8[k];
        }
#endif
    if constexpr (!avx2)
        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < G; ++g)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(y0[k] + 4 * g), a[k][g]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(y1[k] + 4 * g), b[k][g]);
            }
    _mm_store_si128(reinterpret_cast<__m128i*>(level), l16);
    for (int j = 0; j < W; ++j)
        if (taken[j])
            objects[j]->impulse = level[j];
}
#endif

template <class V>
void prtc_run_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    synth_dsp_osc_quorin_prtc* objects[W];
    prtc_controls_t controls[W];
    const uint32_t* draws[W];
    uint32_t drawn[W][prtc_block];
    bool in_lanes[W];
    // Each voice's settings, then its draws when the voice did not draw them
    // ahead: in voice order, as render() on each in turn draws.
    for (int j = 0; j < count; ++j)
    {
        objects[j] = static_cast<synth_dsp_osc_quorin_prtc*>(osc[j]);
        controls[j] = prtc_block_controls(*objects[j], ctx[j]);
        draws[j] = ctx[j]->random_block;
        if (draws[j] == nullptr)
        {
            nextSharedRandomBlock(drawn[j], prtc_block);
            draws[j] = drawn[j];
        }
        in_lanes[j] = prtc_in_bounds(*objects[j]);
    }

    // The voices within the lanes' bounds take the lanes; the lanes left over run on zeros.
    bool taken[W];
    alignas(32) int32_t y0[3][W], y1[3][W];
    alignas(32) float out[prtc_block][W];
    int lanes_taken = 0;
    for (int j = 0; j < W; ++j)
    {
        taken[j] = j < count && in_lanes[j];
        for (int k = 0; k < 3; ++k)
        {
            y0[k][j] = taken[j] ? prtc_pair(objects[j]->resonators[k][0]) : 0;
            y1[k][j] = taken[j] ? prtc_pair(objects[j]->resonators[k][1]) : 0;
        }
        lanes_taken += taken[j] ? 1 : 0;
    }
    if (lanes_taken > 0)
    {
#if defined(__SSE2__)
        if constexpr (!std::is_same_v<V, synth_dsp_f4_scalar> && !std::is_same_v<V, synth_dsp_f8_scalar>)
        {
            // The draws sample by sample, lane by lane, moved as the lanes
            // move floats (bit patterns kept); a lane left over reads zeros.
            alignas(32) uint32_t q[prtc_block][W];
            const float* from[W];
            for (int j = 0; j < W; ++j)
                from[j] = taken[j] ? reinterpret_cast<const float*>(draws[j]) : synth_dsp_zero_block;
            synth_dsp_blocks_to_lanes<V>(from, reinterpret_cast<float(*)[W]>(q));
            prtc_vector_block<V, W>(objects, controls, q, taken, y0, y1, out);
        }
        else
#endif
        {
            prtc_rows_t<W> r;
            for (int j = 0; j < W; ++j)
                if (taken[j])
                    prtc_excite(*objects[j], controls[j], draws[j], r, j);
                else
                    for (int n = 0; n < prtc_block; ++n)
                        for (int k = 0; k < 3; ++k)
                        {
                            r.gain_term[n][k][j] = 0;
                            r.feedback[n][k][j] = 0;
                        }
            prtc_resonate<W>(r, y0, y1);
            for (int n = 0; n < prtc_block; ++n)
                for (int j = 0; j < W; ++j)
                    out[n][j] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(r.sum[n][j], -32767, 32767));
        }
        alignas(16) float scratch[prtc_block];
        float* blocks[W];
        for (int j = 0; j < W; ++j)
        {
            blocks[j] = taken[j] ? ctx[j]->output : scratch;
            if (taken[j])
                for (int k = 0; k < 3; ++k)
                {
                    objects[j]->resonators[k][0] = y0[k][j] >> 16;
                    objects[j]->resonators[k][1] = y1[k][j] >> 16;
                }
        }
        synth_dsp_lanes_to_blocks<V>(out, blocks);
    }
    // The voices beyond the lanes' bounds, voice by voice.
    for (int j = 0; j < count; ++j)
        if (!in_lanes[j])
            prtc_run_block(*objects[j], controls[j], draws[j], ctx[j]->output);
}

} // namespace

void synth_dsp_osc_quorin_prtc::render(const synth_dsp_osc_context_t* ctx)
{
    const prtc_controls_t c = prtc_block_controls(*this, ctx);
    const synth_dsp_quorin_draws_t draws(ctx->random_block);
    prtc_run_block(*this, c, draws.values, ctx->output);
}

template <class V>
void synth_dsp_osc_quorin_prtc::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    prtc_run_lanes<V>(osc, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_prtc, synth_dsp_osc, synth_dsp_osc_context_t)
