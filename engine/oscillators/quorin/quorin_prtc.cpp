#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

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

// The impulse's decay over one sample.
inline uint32_t prtc_decay(uint32_t level)
{
    return (level * 64763u) >> 16;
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
        if (prtc_particle(c, q))
        {
            // A particle: a new impulse, and the resonators retuned at random.
            level = 65535;
            prtc_retune(c, q, f, g);
        }
        level = prtc_decay(level);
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
        if (prtc_particle(c, q))
        {
            level = 65535;
            prtc_retune(c, q, f, g);
            for (int k = 0; k < 3; ++k)
                pairs[k] = prtc_feedback_pair(f[k]);
        }
        level = prtc_decay(level);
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

// The resonators' chains of every lane over the block: y0 and y1 (the
// pairs, three resonators of W lanes) move on, the sums go to r.sum.
#if SYNTH_DSP_LANES_AVX2
// The 256-bit registers of the AVX2 form live only in functions inlined into
// that form (the builtins need AVX2 where they are expanded), so the ABI of a
// 256-bit argument never comes into play: GCC's note on it is left out from
// here to the end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

template <class V, int W>
void prtc_resonate(prtc_rows_t<W>& r, int32_t (&y0)[3][W], int32_t (&y1)[3][W])
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<V, synth_dsp_f4_sse> || std::is_same_v<V, synth_dsp_f8>)
    {
        constexpr int G = W / 4;
        auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i damping = _mm_set1_epi32(int32_t(16253u | (16253u << 16)));
        const __m128i floor16 = _mm_set1_epi16(-32767);
        __m128i a[3][G], b[3][G];
        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < G; ++g)
            {
                a[k][g] = load(y0[k] + 4 * g);
                b[k][g] = load(y1[k] + 4 * g);
            }
        for (int n = 0; n < prtc_block; ++n)
        {
            __m128i sum[G];
            for (int k = 0; k < 3; ++k)
            {
                __m128i x[G];
                for (int g = 0; g < G; ++g)
                {
                    const __m128i rest = _mm_sub_epi32(load(r.gain_term[n][k] + 4 * g),
                                                       _mm_srai_epi32(_mm_madd_epi16(b[k][g], damping), 15));
                    x[g] = _mm_add_epi32(rest, _mm_srai_epi32(_mm_madd_epi16(a[k][g], load(r.feedback[n][k] + 4 * g)), 15));
                }
                const __m128i packed = _mm_max_epi16(_mm_packs_epi32(x[0], x[G - 1]), floor16);
                for (int g = 0; g < G; ++g)
                    b[k][g] = a[k][g];
                a[k][0] = _mm_unpacklo_epi16(packed, packed);
                if constexpr (G == 2)
                    a[k][1] = _mm_unpackhi_epi16(packed, packed);
                for (int g = 0; g < G; ++g)
                    sum[g] = k == 0 ? _mm_srai_epi32(a[k][g], 16) : _mm_add_epi32(sum[g], _mm_srai_epi32(a[k][g], 16));
            }
            for (int g = 0; g < G; ++g)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(r.sum[n] + 4 * g), sum[g]);
        }
        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < G; ++g)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(y0[k] + 4 * g), a[k][g]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(y1[k] + 4 * g), b[k][g]);
            }
        return;
    }
#endif
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        static_assert(W == 8);
        using v8si = int32_t __attribute__((vector_size(32)));
        using v16hi = int16_t __attribute__((vector_size(32)));
        using v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
        auto load = [](const int32_t* p) { return v8si(*reinterpret_cast<const v8si_memory*>(p)); };
        auto madd = [](v8si x, v8si y) { return v8si(__builtin_ia32_pmaddwd256(v16hi(x), v16hi(y))); };
        const v8si damping = v8si{} + int32_t(16253u | (16253u << 16));
        const v8si low = v8si{} - 32767, high = v8si{} + 32767;
        v8si a[3], b[3];
        for (int k = 0; k < 3; ++k)
        {
            a[k] = load(y0[k]);
            b[k] = load(y1[k]);
        }
        for (int n = 0; n < prtc_block; ++n)
        {
            v8si sum = v8si{};
            for (int k = 0; k < 3; ++k)
            {
                const v8si rest = load(r.gain_term[n][k]) - (madd(b[k], damping) >> 15);
                v8si x = rest + (madd(a[k], load(r.feedback[n][k])) >> 15);
                x = x < low ? low : x;
                x = x > high ? high : x;
                b[k] = a[k];
                a[k] = v8si(__builtin_shufflevector(v16hi(x), v16hi(x), 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12,
                                                    14, 14));
                sum += x;
            }
            *reinterpret_cast<v8si_memory*>(r.sum[n]) = sum;
        }
        for (int k = 0; k < 3; ++k)
        {
            *reinterpret_cast<v8si_memory*>(y0[k]) = a[k];
            *reinterpret_cast<v8si_memory*>(y1[k]) = b[k];
        }
        return;
    }
#endif
    // Lane by lane, on the values the pairs hold.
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
    alignas(32) prtc_rows_t<W> r;
    alignas(32) int32_t y0[3][W], y1[3][W];
    int lanes_taken = 0;
    for (int j = 0; j < W; ++j)
    {
        const bool taken = j < count && in_lanes[j];
        for (int k = 0; k < 3; ++k)
        {
            y0[k][j] = taken ? prtc_pair(objects[j]->resonators[k][0]) : 0;
            y1[k][j] = taken ? prtc_pair(objects[j]->resonators[k][1]) : 0;
        }
        if (taken)
        {
            prtc_excite(*objects[j], controls[j], draws[j], r, j);
            ++lanes_taken;
        }
        else
            for (int n = 0; n < prtc_block; ++n)
                for (int k = 0; k < 3; ++k)
                {
                    r.gain_term[n][k][j] = 0;
                    r.feedback[n][k][j] = 0;
                }
    }
    if (lanes_taken > 0)
    {
        prtc_resonate<V>(r, y0, y1);
        alignas(32) float out[prtc_block][W];
        for (int n = 0; n < prtc_block; ++n)
            for (int j = 0; j < W; ++j)
                out[n][j] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(r.sum[n][j], -32767, 32767));
        alignas(16) float scratch[prtc_block];
        float* blocks[W];
        for (int j = 0; j < W; ++j)
        {
            const bool taken = j < count && in_lanes[j];
            blocks[j] = taken ? ctx[j]->output : scratch;
            if (taken)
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
