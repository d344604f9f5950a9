#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int pressure_byte = 4;
constexpr int geometry_byte = 5;
constexpr uint32_t bore_mask = 2047;

// Breath from the blowing strength: 26214 (1 - (1 - level)^4).
int32_t breath(float level, float full)
{
    const float rest = 1.0f - level;
    return synth_dsp_quorin_trunc(full - full * (rest * rest) * (rest * rest));
}

// One sample of the reed from the bore's two samples the reflection reads (a
// the newer) and the sample's draw: the pressure into the bore. `previous`
// holds the previous sample's reflection and takes this one's.
int16_t reed_sample(const synth_dsp_quorin_reed_t& k, int32_t a, int32_t b, uint32_t draw, int32_t& previous)
{
    const int32_t r = int32_t((int64_t(a) * (65535 - k.frac) + int64_t(b) * k.frac) >> 17);
    const int32_t s = k.d + ((k.d * ((k.noise * synth_dsp_quorin_signed(draw, 16)) >> 15)) >> 15);
    const int32_t u = (((previous + r) * -3891) >> 12) - s;
    previous = r;
    int32_t v = (u * -1229) >> 12;
    if (v < -55705)
        v = -55705;
    const int32_t reed = v < 9829 ? int16_t(v + 22938) : 32767;
    return int16_t(synth_dsp_quorin_clamp(s + int32_t((int64_t(reed) * u) >> 15), -32767, 32767));
}

#if defined(__SSE2__)
#if SYNTH_DSP_LANES_AVX2
// The 256-bit registers of the AVX2 form live only in functions inlined into
// that form (the builtins need AVX2 where they are expanded), so the ABI of a
// 256-bit argument never comes into play: GCC's note on it is left out from
// here to the end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

using blow_v4si = int32_t __attribute__((vector_size(16)));
#if SYNTH_DSP_LANES_AVX2
using blow_v8si = int32_t __attribute__((vector_size(32)));
#endif

// pmaddwd: the sums of the 16-bit halves' products.
template <class T>
T blow_madd(const T& a, const T& b)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<T, blow_v8si>)
    {
        using v16hi = int16_t __attribute__((vector_size(32)));
        return T(__builtin_ia32_pmaddwd256(v16hi(a), v16hi(b)));
    }
    else
#endif
        return T(_mm_madd_epi16(__m128i(a), __m128i(b)));
}

// Each value held to -32767..32767 and zero-extended from its 16 bits.
template <class T>
T blow_hold(const T& a)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<T, blow_v8si>)
    {
        using v16hi = int16_t __attribute__((vector_size(32)));
        const v16hi zero = {}, floor16 = v16hi{} - 32767;
        const v16hi held = __builtin_ia32_pmaxsw256(__builtin_ia32_packssdw256(a, blow_v8si{}), floor16);
        return T(__builtin_ia32_punpcklwd256(held, zero));
    }
    else
#endif
    {
        const __m128i zero = _mm_setzero_si128();
        return T(_mm_unpacklo_epi16(_mm_max_epi16(_mm_packs_epi32(__m128i(a), zero), _mm_set1_epi16(-32767)), zero));
    }
}

#if SYNTH_DSP_LANES_AVX2
// A voice's reed as synth_dsp_quorin_reed_block runs it (every product from
// pmaddwd's 16-bit halves, see there), eight samples at a time in the AVX2
// form: the voice's settings side by side and the reflection before the
// eight in the last lane.
struct blow_reed_eights_t
{
    blow_v8si weights, made_up, noise, breath, before;
};

blow_reed_eights_t blow_reed_eights(const synth_dsp_quorin_reed_t& k, int32_t previous)
{
    using T = blow_v8si;
    blow_reed_eights_t r;
    r.weights = T{} + int32_t(uint32_t(uint16_t(65535 - k.frac)) | (uint32_t(k.frac) << 16));
    r.made_up = T{} + (k.frac <= 32767 ? 1 : 0x10000);
    r.noise = T{} + k.noise;
    r.breath = T{} + k.d;
    r.before = T{};
    r.before[7] = previous;
    return r;
}

using blow_halves = uint16_t __attribute__((vector_size(16)));

// Eight samples of the reed from their pairs of bore reads (each lane the
// newer sample in its low half, the older in its high half) and draws: the
// eight samples for the bore, held to 16 bits.
blow_halves blow_reed_eight(blow_reed_eights_t& e, const blow_v8si& ab, const uint32_t* draws)
{
    using T = blow_v8si;
    using v16hi = int16_t __attribute__((vector_size(32)));
    using v4di = long long __attribute__((vector_size(32)));
    using words_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
    const T reflection = T{} + int32_t(uint16_t(-3891)), damping = T{} + int32_t(uint16_t(-1229));
    const T low15 = T{} + 0x7FFF, lift = T{} + 22938;
    const v16hi floor16 = v16hi{} - 32767;
    const T r = (blow_madd(ab, e.weights) + (blow_madd(ab, e.made_up) << 16)) >> 17;
    // Each sample's reflection beside the one before it.
    const T sum = r + __builtin_shufflevector(e.before, r, 7, 8, 9, 10, 11, 12, 13, 14);
    e.before = r;
    const T draw = T(*reinterpret_cast<const words_memory*>(draws)) >> 16;
    const T s = e.breath + (blow_madd(blow_madd(draw, e.noise) >> 15, e.breath) >> 15);
    const T u = (blow_madd(sum, reflection) >> 12) - s;
    const T high = u >> 15, low = u & low15;
    const T v = (blow_madd(high, damping) << 3) + (blow_madd(low, damping) >> 12);
    const T reed = blow_hold(v + lift);
    const T out = (s + blow_madd(high, reed)) + (blow_madd(low, reed) >> 15);
    // Held to 16 bits by the pack and max (each 128-bit half's four samples
    // in its low 64 bits), the halves' samples then side by side.
    const v4di held = v4di(__builtin_ia32_pmaxsw256(__builtin_ia32_packssdw256(out, T{}), floor16));
    const v4di lined = __builtin_shufflevector(held, held, 0, 2, 1, 3);
    return blow_halves(__builtin_shufflevector(lined, lined, 0, 1));
}

// Four samples of the reed in 128-bit lanes as blow_reed_eight runs eight
// (the reflection before them in the last lane of e.before, which takes
// theirs in its high half): the four samples for the bore in the low 64 bits.
__m128i blow_reed_four(blow_reed_eights_t& e, const blow_v4si& ab, const uint32_t* draws)
{
    using T = blow_v4si;
    using words_memory = int32_t __attribute__((vector_size(16), aligned(4), may_alias));
    const auto low = [](const blow_v8si& a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3); };
    const T reflection = T{} + int32_t(uint16_t(-3891)), damping = T{} + int32_t(uint16_t(-1229));
    const T low15 = T{} + 0x7FFF, lift = T{} + 22938;
    const T breath = low(e.breath);
    const T r = (blow_madd(ab, low(e.weights)) + (blow_madd(ab, low(e.made_up)) << 16)) >> 17;
    const T last = __builtin_shufflevector(e.before, e.before, 4, 5, 6, 7);
    const T sum = r + __builtin_shufflevector(last, r, 3, 4, 5, 6);
    e.before = __builtin_shufflevector(r, r, 0, 1, 2, 3, 0, 1, 2, 3);
    const T draw = T(*reinterpret_cast<const words_memory*>(draws)) >> 16;
    const T s = breath + (blow_madd(blow_madd(draw, low(e.noise)) >> 15, breath) >> 15);
    const T u = (blow_madd(sum, reflection) >> 12) - s;
    const T high = u >> 15, low_bits = u & low15;
    const T v = (blow_madd(high, damping) << 3) + (blow_madd(low_bits, damping) >> 12);
    const T reed = blow_hold(v + lift);
    const T out = (s + blow_madd(high, reed)) + (blow_madd(low_bits, reed) >> 15);
    return _mm_max_epi16(_mm_packs_epi32(__m128i(out), _mm_setzero_si128()), _mm_set1_epi16(-32767));
}

// The reed over a run of reads that lie a block or more behind its writes:
// run[n + 1] and run[n] are sample n's pair.
int32_t blow_reed_wide(const synth_dsp_quorin_reed_t& k, const int16_t* run, const uint32_t* draws, int32_t previous,
                       int16_t* to_bore)
{
    using T = blow_v8si;
    using halves_memory = uint16_t __attribute__((vector_size(16), aligned(2), may_alias));
    const auto widen = [](const int16_t* p) {
        return __builtin_convertvector(blow_halves(*reinterpret_cast<const halves_memory*>(p)), T);
    };
    blow_reed_eights_t e = blow_reed_eights(k, previous);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        *reinterpret_cast<halves_memory*>(to_bore + n) =
            blow_reed_eight(e, widen(run + n + 1) | (widen(run + n) << 16), draws + n);
    return e.before[7];
}

// The byte shuffles that make a voice's pairs in blow_reeds_near from two
// lines of eight samples side by side: at offset o, lane i takes sample
// o + i + 1 (low half) and o + i (high half) of the sixteen, `first` from the
// first eight and `second` from the others (a byte of -128 is left 0).
struct blow_pair_shuffles_t
{
    alignas(32) int8_t first[8][32];
    alignas(32) int8_t second[8][32];
    alignas(16) int8_t fours[4][16]; // a bore read 4 to 7 behind: four pairs from eight samples
};
constexpr blow_pair_shuffles_t blow_pair_shuffles = [] {
    blow_pair_shuffles_t m{};
    for (int o = 0; o < 8; ++o)
        for (int b = 0; b < 32; ++b)
        {
            const int sample = o + b / 4 + (b % 4 < 2 ? 1 : 0), byte = 2 * sample + b % 2;
            m.first[o][b] = int8_t(byte < 16 ? byte : -128);
            m.second[o][b] = int8_t(byte < 16 ? -128 : byte - 16);
            if (o < 4 && b < 16)
                m.fours[o][b] = int8_t(byte);
        }
    return m;
}();

// A voice whose bore is read `whole` = 8 to 47 samples behind its writes, in
// blow_reeds_near. Its line (16-byte aligned) holds the whole + 1 samples
// the reads reach back to before the block from `offset` = -(whole + 1) & 7,
// and takes the block's new samples after them, from a multiple of 8: the
// reads of samples n..n + 7 lie in the eight samples at line + n and the
// eight after them, each eight stored as one (the block's by the reed eight
// samples before, or earlier), so that each load takes a store's value whole
// rather than waiting for stores it straddles to reach memory.
struct blow_near_voice_t
{
    blow_reed_eights_t reed;
    alignas(16) int16_t line[2 * SYNTH_DSP_BLOCK];
    const int8_t* first;
    const int8_t* second;
    const uint32_t* draws;
    int16_t* fresh;
    bool fours; // a bore read 4 to 7 behind: four samples at a time, its line's new samples from a multiple of 4
};

// The reeds of `count` voices whose bores are read 8 to 47 samples behind,
// eight samples at a time, each voice's eight in turn: a voice's eight waits
// on the eight before it (a bore read 8 to 15 behind) through the line, and
// the voices' waits overlap.
void blow_reeds_near(blow_near_voice_t* voices, int count)
{
    using T = blow_v8si;
    using v32qi = char __attribute__((vector_size(32)));
    using v8hi = int16_t __attribute__((vector_size(16)));
    using v8hi_memory = int16_t __attribute__((vector_size(16), aligned(16), may_alias));
    using v32qi_memory = char __attribute__((vector_size(32), aligned(32), may_alias));
    const auto both = [](const int16_t* p) {
        const v8hi eight = *reinterpret_cast<const v8hi_memory*>(p);
        return v32qi(__builtin_shufflevector(eight, eight, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7));
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        for (int i = 0; i < count; ++i)
        {
            blow_near_voice_t& v = voices[i];
            if (v.fours)
            {
                using v16qi = char __attribute__((vector_size(16)));
                const v16qi shuffle = *reinterpret_cast<const v16qi*>(v.first);
                for (int h = n; h < n + 8; h += 4)
                {
                    const __m128i eight =
                        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v.line + h)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v.line + h + 4)));
                    const blow_v4si ab = blow_v4si(__builtin_ia32_pshufb128(v16qi(eight), shuffle));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(v.fresh + h), blow_reed_four(v.reed, ab, v.draws + h));
                }
                continue;
            }
            const v32qi first = *reinterpret_cast<const v32qi_memory*>(v.first);
            const v32qi second = *reinterpret_cast<const v32qi_memory*>(v.second);
            const T ab = T(__builtin_ia32_pshufb256(both(v.line + n), first) |
                           __builtin_ia32_pshufb256(both(v.line + n + 8), second));
            *reinterpret_cast<v8hi_memory*>(v.fresh + n) = v8hi(blow_reed_eight(v.reed, ab, v.draws + n));
        }
}
#endif
#endif

} // namespace

int32_t synth_dsp_quorin_reed_block_reference(const synth_dsp_quorin_reed_t& k, const int16_t* run,
                                              const uint32_t* draws, int32_t previous, int16_t* to_bore)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        to_bore[n] = reed_sample(k, run[n + 1], run[n], draws[n], previous);
    return previous;
}

int32_t synth_dsp_quorin_reed_block(const synth_dsp_quorin_reed_t& k, const int16_t* run, const uint32_t* draws,
                                    int32_t previous, int16_t* to_bore)
{
#if defined(__SSE2__)
    // Four samples at a time, every product from pmaddwd's 16-bit halves (a
    // lane's high half multiplied by 0 where its value fits 16 bits):
    // - the reflection r: the interpolation's weights 65535 - frac and frac
    //   read as signed 16 bits, and the weight that reads negative made up by
    //   its sample x 65536 (the sum stays within 32 bits);
    // - the reflections' sum lies within 16 bits (each r within +-16383), and
    //   so do the noise, the draw, its product >> 15 and the breath;
    // - u (within 18 bits) as u >> 15 and its low 15 bits: u c >> 12 is
    //   8 c (u >> 15) + ((c (u & 0x7FFF)) >> 12), and reed u >> 15 is
    //   reed (u >> 15) + ((reed (u & 0x7FFF)) >> 15);
    // - the reed, min(v + 22938, 32767) for v held at -55705 or above, that
    //   is v + 22938 held to -32767..32767, and the bore's sample held to
    //   +-32767: by saturating packs to 16 bits and a 16-bit max.
    const bool low_fraction = k.frac <= 32767;
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(uint16_t(65535 - k.frac)) | (uint32_t(k.frac) << 16)));
    const __m128i made_up = _mm_set1_epi32(low_fraction ? 1 : 0x10000);
    const __m128i reflection = _mm_set1_epi32(uint16_t(-3891)), damping = _mm_set1_epi32(uint16_t(-1229));
    const __m128i noise = _mm_set1_epi32(k.noise), breath = _mm_set1_epi32(k.d);
    const __m128i low15 = _mm_set1_epi32(0x7FFF), zero = _mm_setzero_si128();
    const __m128i floor16 = _mm_set1_epi16(-32767);
    __m128i before = _mm_cvtsi32_si128(previous);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128i ab = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + n + 1)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + n)));
        const __m128i r = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(ab, weights), _mm_slli_epi32(_mm_madd_epi16(ab, made_up), 16)), 17);
        const __m128i sum = _mm_add_epi32(r, _mm_or_si128(_mm_slli_si128(r, 4), before));
        before = _mm_srli_si128(r, 12);
        const __m128i draw = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + n)), 16);
        const __m128i s = _mm_add_epi32(
            breath, _mm_srai_epi32(_mm_madd_epi16(_mm_srai_epi32(_mm_madd_epi16(draw, noise), 15), breath), 15));
        const __m128i u = _mm_sub_epi32(_mm_srai_epi32(_mm_madd_epi16(sum, reflection), 12), s);
        const __m128i high = _mm_srai_epi32(u, 15), low = _mm_and_si128(u, low15);
        const __m128i v = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(high, damping), 3),
                                        _mm_srai_epi32(_mm_madd_epi16(low, damping), 12));
        const __m128i reed = _mm_unpacklo_epi16(
            _mm_max_epi16(_mm_packs_epi32(_mm_add_epi32(v, _mm_set1_epi32(22938)), zero), floor16), zero);
        const __m128i out = _mm_add_epi32(_mm_add_epi32(s, _mm_madd_epi16(high, reed)),
                                          _mm_srai_epi32(_mm_madd_epi16(low, reed), 15));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to_bore + n),
                         _mm_max_epi16(_mm_packs_epi32(out, zero), floor16));
    }
    return _mm_cvtsi128_si32(before);
#else
    return synth_dsp_quorin_reed_block_reference(k, run, draws, previous, to_bore);
#endif
}

namespace
{

constexpr int blow_block = SYNTH_DSP_BLOCK;
// A bore read fewer samples behind than this goes sample by sample.
constexpr uint32_t blow_shortest_run = 4;
// In the lane form, the voices whose bore is read fewer samples behind than
// this run their reeds side by side, sample by sample: four samples at a time
// a bore read 4 to 7 behind waits on each four's writes for the next four's
// reads, and side by side the voices' waits overlap.
constexpr uint32_t blow_shortest_lane_run = 8;

// A voice's settings for one block.
struct blow_controls_t
{
    int32_t d;     // the breath
    int32_t noise; // its noise
    int32_t k;     // the output filter's weight (30..2867)
    int32_t m;     // the bore's delay, 16.16
    float gain;    // the output's
};

// Moves the object's pressure and geometry one block on and returns the block's settings.
blow_controls_t blow_block_controls(synth_dsp_osc_quorin_blow& s, const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float pressure = synth_dsp_quorin_smooth_unit(s.smoothed_pressure, ctx, pressure_byte);
    const float geometry = synth_dsp_quorin_smooth_unit(s.smoothed_geometry, ctx, geometry_byte);
    const float level = synth_dsp_quorin_strength(ctx);

    blow_controls_t c;
    c.d = breath(level, 26214.0f);
    c.noise = 28000 - (synth_dsp_quorin_q15(pressure) >> 1);
    c.k = synth_dsp_quorin_loss_table[synth_dsp_quorin_clamp(
        ((p + (synth_dsp_quorin_q15(geometry) >> 1)) >> 7) - 64, 0, 127)];
    // Half the period less the half sample the loss filter's two-tap mean
    // adds on each pass; the bore holds 2048.
    int32_t m = int32_t(synth_dsp_quorin_pitch_delay(p) >> 1) - 0x8000;
    if (m < 0)
        m = 0;
    while (m > 0x7FF0000)
        m >>= 1;
    c.m = m;
    c.gain = level < 0.25f ? 7.629627e-6f : 4.0711693e-5f * level - 2.5482955e-6f;
    return c;
}

// The bore's samples a block of reads `whole` samples behind the write
// position touches (as synth_dsp_quorin_line_run), in one copy where they do
// not cross the bore's end.
void blow_bore_run(const int16_t (&bore)[bore_mask + 1], uint32_t write, uint32_t whole,
                   int16_t (&run)[SYNTH_DSP_BLOCK + 1])
{
    const uint32_t first = (write - whole - 1) & bore_mask;
    if (first + SYNTH_DSP_BLOCK + 1 <= bore_mask + 1)
        std::memcpy(run, bore + first, sizeof run);
    else
        synth_dsp_quorin_line_run(bore, write, whole, run);
}

// The block's new samples into the bore at the write position (as
// synth_dsp_quorin_line_write), in one copy where they do not cross its end.
void blow_bore_write(int16_t (&bore)[bore_mask + 1], uint32_t write, const int16_t* values)
{
    const uint32_t first = write & bore_mask;
    if (first + SYNTH_DSP_BLOCK <= bore_mask + 1)
        std::memcpy(bore + first, values, sizeof(int16_t) * SYNTH_DSP_BLOCK);
    else
        synth_dsp_quorin_line_write(bore, write, values, SYNTH_DSP_BLOCK);
}

// Whether a block of the bore's samples are all 0.
bool blow_zeros(const int16_t* x)
{
    int32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= x[n];
    return bits == 0;
}

// The reed and the bore over a block: the bore's new samples into to_bore
// (`in_runs` false: a bore read less than a block behind sample by sample).
// `Wide`: in the AVX2 form, eight samples at a time where the bore is read
// a block or more behind.
template <bool Wide = false>
void blow_reed(synth_dsp_osc_quorin_blow& s, const blow_controls_t& c, const uint32_t* draws, int16_t* to_bore,
               bool in_runs)
{
    const uint32_t whole = uint32_t(c.m) >> 16;
    const synth_dsp_quorin_reed_t reed{c.d, c.noise, c.m & 0xFFFF};
    const auto reed_block = [&](const int16_t* run, int16_t* into) {
#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
        if constexpr (Wide)
            if (whole >= SYNTH_DSP_BLOCK)
            {
                s.reflected = blow_reed_wide(reed, run, draws, s.reflected, into);
                return;
            }
#endif
        s.reflected = synth_dsp_quorin_reed_block(reed, run, draws, s.reflected, into);
    };
    // The reed's samples of the block first: each hears only the bore's reads
    // and the previous read, so only the output's filter and DC blocker form a
    // chain from one sample to the next, and they run over the block after.
    uint32_t w = s.write;
    if (synth_dsp_quorin_reads_ahead<bore_mask + 1>(uint32_t(c.m)))
    {
        // No read of the block reaches its writes: the bore's samples for the
        // whole block are copied out first, and the block's writes follow.
        int16_t run[SYNTH_DSP_BLOCK + 1];
        blow_bore_run(s.bore, w, whole, run);
        reed_block(run, to_bore);
        blow_bore_write(s.bore, w, to_bore);
        w = (w + SYNTH_DSP_BLOCK) & bore_mask;
    }
    else if (in_runs && whole >= blow_shortest_run && whole < SYNTH_DSP_BLOCK)
    {
        // A read `whole` samples behind reaches none of the next `whole`
        // samples' writes, and the reed goes four samples at a time, each
        // four's writes stored before the next four's reads: `line` holds the
        // whole + 1 samples before the block that the reads reach back to,
        // then the block's new samples as the reed writes them, and the reed
        // reads the line as its run.
        int16_t line[2 * SYNTH_DSP_BLOCK];
        synth_dsp_quorin_line_span(s.bore, w, whole, line, int(whole));
        int16_t* fresh = line + whole + 1;
        reed_block(line, fresh);
        std::memcpy(to_bore, fresh, sizeof(int16_t) * SYNTH_DSP_BLOCK);
        blow_bore_write(s.bore, w, fresh);
        w = (w + SYNTH_DSP_BLOCK) & bore_mask;
    }
    else
    {
        int32_t previous = s.reflected;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t i = w - whole;
            to_bore[n] = reed_sample(reed, s.bore[i & bore_mask], s.bore[(i - 1) & bore_mask], draws[n], previous);
            s.bore[w & bore_mask] = to_bore[n];
            w = (w + 1) & bore_mask;
        }
        s.reflected = previous;
    }
    s.write = uint16_t(w);
    s.bore_zero = s.bore_zero && blow_zeros(to_bore);
}

// The output's filter and DC blocker over a voice's block.
void blow_output(synth_dsp_osc_quorin_blow& s, const blow_controls_t& c, const int16_t* to_bore, float* out)
{
    // The states live in locals for the block: the stores to `out` could
    // otherwise alias them. The filter's output is a weighted mean of its
    // input and its state (k within 30..2867), so it stays within 16 bits
    // as it is, with no narrowing on its chain.
    const int32_t k = c.k;
    int32_t filtered = s.output_filter;
    synth_dsp_dc_blocker_t blocker = s.dc;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        filtered = (k * to_bore[n] + filtered * (4096 - k)) >> 12;
        out[n] = synth_dsp_dc_step(blocker, float(filtered) * c.gain, SYNTH_DSP_DC_POLE_5HZ);
    }
    s.output_filter = int16_t(filtered);
    s.dc = blocker;
}

// The block's end: the DC blocker settled, the bore's residue ended once the breath stops.
void blow_finish(synth_dsp_osc_quorin_blow& s, const blow_controls_t& c, float* out)
{
    synth_dsp_dc_flush(s.dc);
    if (s.guard.end_of_block(c.d == 0, out))
    {
        std::memset(s.bore, 0, sizeof s.bore);
        s.bore_zero = true;
        s.output_filter = 0;
        s.reflected = 0;
        s.dc = {};
    }
}

// A block at rest: no breath, and a bore, reflection, output filter and DC
// blocker that all hold 0 (the blocker +0). Each reed sample then reads 0
// from the bore, reflects 0 and blows 0 (the breath's noise scales a breath
// of 0), so it writes 0 into the bore; the filter stays 0 and the blocker
// gives +0 (the gain is positive) and keeps +0. The block is +0 throughout
// and only the write position and the shared random stream move (the draws
// taken or skipped as the reed would take them). False where the bore is
// not so at rest (the block then renders whole).
bool blow_at_rest(synth_dsp_osc_quorin_blow& s, const blow_controls_t& c, const synth_dsp_osc_context_t* ctx)
{
    if (!synth_dsp_rest_shortcuts || c.d != 0 || !s.bore_zero || s.reflected != 0 || s.output_filter != 0 ||
        (std::bit_cast<uint32_t>(s.dc.input) | std::bit_cast<uint32_t>(s.dc.output)) != 0)
        return false;
    if (ctx->random_block == nullptr)
        skipSharedRandom(SYNTH_DSP_BLOCK);
    std::memset(ctx->output, 0, sizeof(float) * SYNTH_DSP_BLOCK);
    s.write = uint16_t((s.write + SYNTH_DSP_BLOCK) & bore_mask);
    return true;
}

// --- the lane form ----------------------------------------------------------------------------------
//
// Each voice's reed and bore go first, voice by voice, as render() runs them;
// then the output filters and DC blockers, the chains from one sample to the
// next, run side by side, a voice a lane. The filter's sum k x + f (4096 - k)
// is pmaddwd's of the 16-bit pair (x, f) (the bore's sample and the filter's
// state, both within 16 bits) with (k, 4096 - k); the DC blocker's steps are
// the lane-wise float operations of synth_dsp_dc_step, in its order (no
// fused multiply-add).

// The filters and blockers of W lanes over the block: x[n][j] the bore's
// sample of lane j (zero-extended), weights[j] its pair (k, 4096 - k),
// filtered, input and output its states; out[n][j] its output.
template <class V, int W>
void blow_output_lanes(const int32_t (*x)[W], const int32_t* weights, const float* gains, int32_t* filtered,
                       float* input, float* output, float (*out)[W])
{
    const float pole = SYNTH_DSP_DC_POLE_5HZ;
#if defined(__SSE2__)
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        using v8si = int32_t __attribute__((vector_size(32)));
        using v16hi = int16_t __attribute__((vector_size(32)));
        using v8sf = float __attribute__((vector_size(32)));
        using v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
        using v8sf_memory = float __attribute__((vector_size(32), aligned(4), may_alias));
        const v8si w = *reinterpret_cast<const v8si_memory*>(weights);
        const v8sf g = *reinterpret_cast<const v8sf_memory*>(gains);
        v8si f = *reinterpret_cast<const v8si_memory*>(filtered);
        v8sf in = *reinterpret_cast<const v8sf_memory*>(input), o = *reinterpret_cast<const v8sf_memory*>(output);
        for (int n = 0; n < blow_block; ++n)
        {
            const v8si pair = *reinterpret_cast<const v8si_memory*>(x[n]) | (f << 16);
            f = v8si(__builtin_ia32_pmaddwd256(v16hi(pair), v16hi(w))) >> 12;
            const v8sf v = __builtin_convertvector(f, v8sf) * g;
            o = v - in + pole * o;
            in = v;
            *reinterpret_cast<v8sf_memory*>(out[n]) = o;
        }
        *reinterpret_cast<v8si_memory*>(filtered) = f;
        *reinterpret_cast<v8sf_memory*>(input) = in;
        *reinterpret_cast<v8sf_memory*>(output) = o;
        return;
    }
    else
#endif
        if constexpr (!std::is_same_v<V, synth_dsp_f4_scalar> && !std::is_same_v<V, synth_dsp_f8_scalar>)
    {
        constexpr int G = W / 4;
        __m128i w[G], f[G];
        __m128 g[G], in[G], o[G];
        const __m128 p = _mm_set1_ps(pole);
        for (int h = 0; h < G; ++h)
        {
            w[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * h));
            f[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + 4 * h));
            g[h] = _mm_loadu_ps(gains + 4 * h);
            in[h] = _mm_loadu_ps(input + 4 * h);
            o[h] = _mm_loadu_ps(output + 4 * h);
        }
        for (int n = 0; n < blow_block; ++n)
            for (int h = 0; h < G; ++h)
            {
                const __m128i pair = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x[n] + 4 * h)),
                                                  _mm_slli_epi32(f[h], 16));
                f[h] = _mm_srai_epi32(_mm_madd_epi16(pair, w[h]), 12);
                const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(f[h]), g[h]);
                o[h] = _mm_add_ps(_mm_sub_ps(v, in[h]), _mm_mul_ps(p, o[h]));
                in[h] = v;
                _mm_storeu_ps(out[n] + 4 * h, o[h]);
            }
        for (int h = 0; h < G; ++h)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + 4 * h), f[h]);
            _mm_storeu_ps(input + 4 * h, in[h]);
            _mm_storeu_ps(output + 4 * h, o[h]);
        }
        return;
    }
#endif
    // Lane by lane, as blow_output.
    for (int j = 0; j < W; ++j)
    {
        const int32_t k = int16_t(uint16_t(weights[j]));
        int32_t state = filtered[j];
        synth_dsp_dc_blocker_t blocker{input[j], output[j]};
        for (int n = 0; n < blow_block; ++n)
        {
            state = (k * int16_t(uint16_t(x[n][j])) + state * (4096 - k)) >> 12;
            out[n][j] = synth_dsp_dc_step(blocker, float(state) * gains[j], pole);
        }
        filtered[j] = state;
        input[j] = blocker.input;
        output[j] = blocker.output;
    }
}

#if defined(__SSE2__)
// The reeds of the voices whose bore is read 1 to blow_shortest_lane_run - 1
// samples behind, side by side, sample by sample. A read reaches no further
// back than the samples the lanes hold in registers: pairs[k - 1] holds each
// lane's sample written k samples before (low half) and the one before it
// (high half), the two samples a read k behind interpolates between, so that
// no sample waits on the store and load of the one before; each lane picks
// its own pair by a mask. The reed runs as synth_dsp_quorin_reed_block runs
// it (every product from pmaddwd's 16-bit halves, see there) with each lane's
// own fraction, breath and noise. T is the lanes' vector of 32-bit values (one
// SSE2 register, or AVX2's where the form is built for it), G of them side by
// side; `q` holds the draws sample by sample, lane by lane; the block's new
// samples go into x (zero-extended) for the reeds' lanes and into the bores
// after the block.
template <class T, int G, int W>
void blow_reed_lanes(synth_dsp_osc_quorin_blow* const* objects, const blow_controls_t* controls, const bool* reeds,
                     const uint32_t (*q)[W], int32_t (*x)[W])
{
    constexpr int L = int(sizeof(T) / sizeof(int32_t));
    static_assert(G * L == W);
    constexpr int K = int(blow_shortest_lane_run) - 1;
    alignas(32) int32_t weights[W], made_up[W], noises[W], breaths[W], previous[W], keep[W];
    alignas(32) int32_t pairs[K][W], picks[K][W];
    for (int j = 0; j < W; ++j)
    {
        const bool in = reeds[j];
        const blow_controls_t& c = controls[j];
        const int32_t frac = in ? (c.m & 0xFFFF) : 0;
        const uint32_t whole = in ? uint32_t(c.m) >> 16 : 0, w = in ? objects[j]->write : 0;
        weights[j] = int32_t(uint32_t(uint16_t(65535 - frac)) | (uint32_t(frac) << 16));
        made_up[j] = frac <= 32767 ? 1 : 0x10000;
        noises[j] = in ? c.noise : 0;
        breaths[j] = in ? c.d : 0;
        previous[j] = in ? objects[j]->reflected : 0;
        keep[j] = in ? 0 : -1;
        for (int k = 1; k <= K; ++k)
        {
            const int16_t* bore = objects[in ? j : 0]->bore;
            picks[k - 1][j] = in && whole == uint32_t(k) ? -1 : 0;
            pairs[k - 1][j] = in ? int32_t(uint32_t(uint16_t(bore[(w - uint32_t(k)) & bore_mask])) |
                                           (uint32_t(uint16_t(bore[(w - uint32_t(k) - 1) & bore_mask])) << 16))
                                 : 0;
        }
    }
    auto load = [](const int32_t* p) { return *reinterpret_cast<const T*>(p); };
    const T reflection = T{} + int32_t(uint16_t(-3891)), damping = T{} + int32_t(uint16_t(-1229));
    const T low15 = T{} + 0x7FFF, lift = T{} + 22938;
    // The pairs go round a ring of 8, the samples eight at a time so that
    // every index into it is fixed: at step t of eight the pair written k
    // samples before sits at (t - k) & 7, and step t writes its own at t.
    static_assert(K == 7 && blow_block % 8 == 0);
    T before[G], ring[8][G];
    for (int h = 0; h < G; ++h)
    {
        before[h] = load(previous + L * h);
        for (int k = 1; k <= K; ++k)
            ring[8 - k][h] = load(pairs[k - 1] + L * h);
    }
    const auto step = [&]<int t>(int n, std::integral_constant<int, t>) {
        for (int h = 0; h < G; ++h)
        {
            auto pick = [&](int k) { return ring[(t - k) & 7][h] & load(picks[k - 1] + L * h); };
            const T ab = ((pick(1) | pick(2)) | (pick(3) | pick(4))) | ((pick(5) | pick(6)) | pick(7));
            const T r = (blow_madd(ab, load(weights + L * h)) + (blow_madd(ab, load(made_up + L * h)) << 16)) >> 17;
            const T sum = r + before[h];
            before[h] = r;
            const T breath = load(breaths + L * h);
            const T draw = load(reinterpret_cast<const int32_t*>(q[n]) + L * h) >> 16;
            const T s = breath + (blow_madd(blow_madd(draw, load(noises + L * h)) >> 15, breath) >> 15);
            const T u = (blow_madd(sum, reflection) >> 12) - s;
            const T high = u >> 15, low = u & low15;
            const T v = (blow_madd(high, damping) << 3) + (blow_madd(low, damping) >> 12);
            const T reed = blow_hold(v + lift);
            const T out = blow_hold((s + blow_madd(high, reed)) + (blow_madd(low, reed) >> 15));
            ring[t][h] = out | (ring[(t - 1) & 7][h] << 16);
            T* to = reinterpret_cast<T*>(x[n] + L * h);
            const T kept = load(keep + L * h);
            *to = (out & ~kept) | (*to & kept);
        }
    };
    for (int n = 0; n < blow_block; n += 8)
        [&]<int... t>(std::integer_sequence<int, t...>) {
            (step(n + t, std::integral_constant<int, t>{}), ...);
        }(std::make_integer_sequence<int, 8>{});
    for (int h = 0; h < G; ++h)
        *reinterpret_cast<T*>(previous + L * h) = before[h];
    for (int j = 0; j < W; ++j)
        if (reeds[j])
        {
            synth_dsp_osc_quorin_blow& s = *objects[j];
            uint32_t w = s.write;
            int32_t bits = 0;
            for (int n = 0; n < blow_block; ++n, ++w)
            {
                s.bore[w & bore_mask] = int16_t(x[n][j]);
                bits |= int16_t(x[n][j]);
            }
            s.write = uint16_t(w & bore_mask);
            s.reflected = previous[j];
            s.bore_zero = s.bore_zero && bits == 0;
        }
}
#endif

template <class V>
void blow_run_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    synth_dsp_osc_quorin_blow* objects[W];
    blow_controls_t controls[W];
    uint32_t drawn[W][blow_block];
    alignas(32) int32_t x[blow_block][W];
    alignas(32) int32_t weights[W], filtered[W];
    alignas(32) float gains[W], input[W], output[W];
    // On a target with a vector unit the voices whose bore is read 1 to
    // blow_shortest_lane_run - 1 samples behind run their reeds side by side,
    // sample by sample, their latest samples in registers; the others alone,
    // a block or four samples at a time (a bore read 0 behind, which no note
    // reaches, sample by sample).
    constexpr bool vector_reeds = synth_dsp_vector_lanes<V>;
    // (In the AVX2 form the others' reeds go eight samples at a time, those
    // read less than a block behind together in blow_reeds_near, where a bore
    // read 4 to 7 behind also goes, four at a time, unless the group has a
    // shorter one.)
#if SYNTH_DSP_LANES_AVX2
    constexpr bool wide_reeds = std::is_same_v<V, synth_dsp_f8_avx>;
#else
    constexpr bool wide_reeds = false;
#endif
    bool reeds[W] = {}, any_reeds = false;
    const uint32_t* lane_draws[W];
#if SYNTH_DSP_LANES_AVX2
    // In the AVX2 form, the voices whose bore is read 8 to 47 samples behind
    // (and 4 to 7, see below) run their reeds together after the others
    // (blow_reeds_near).
    [[maybe_unused]] std::conditional_t<wide_reeds, blow_near_voice_t[W], int[1]> near;
    [[maybe_unused]] int near_lanes[W], nears = 0;
#endif
    // Each voice's settings and draws, in voice order as render() on each in
    // turn draws; then its reed and bore.
    for (int j = 0; j < W; ++j)
    {
        if (j >= count)
        {
            // A lane left over runs on zeros.
            for (int n = 0; n < blow_block; ++n)
                x[n][j] = 0;
            weights[j] = filtered[j] = 0;
            gains[j] = input[j] = output[j] = 0.0f;
            continue;
        }
        synth_dsp_osc_quorin_blow& s = *static_cast<synth_dsp_osc_quorin_blow*>(osc[j]);
        objects[j] = &s;
        controls[j] = blow_block_controls(s, ctx[j]);
        const uint32_t* draws = ctx[j]->random_block;
        if (draws == nullptr)
        {
            nextSharedRandomBlock(drawn[j], blow_block);
            draws = drawn[j];
        }
        lane_draws[j] = draws;
    }
    // In the AVX2 form a voice whose bore is read 4 to 7 samples behind goes
    // four samples at a time beside those of blow_reeds_near, unless a shorter
    // bore has the group's reeds run side by side anyway.
    [[maybe_unused]] uint32_t fours_from = blow_shortest_run;
    for (int j = 0; j < count; ++j)
        if (const uint32_t whole = uint32_t(controls[j].m) >> 16; whole >= 1 && whole < blow_shortest_run)
            fours_from = blow_shortest_lane_run;
    for (int j = 0; j < count; ++j)
    {
        synth_dsp_osc_quorin_blow& s = *objects[j];
        const uint32_t* draws = lane_draws[j];
        const uint32_t whole = uint32_t(controls[j].m) >> 16;
        reeds[j] = vector_reeds && whole >= 1 && whole < blow_shortest_lane_run;
        bool later = reeds[j];
#if SYNTH_DSP_LANES_AVX2
        if constexpr (wide_reeds)
            if (whole >= fours_from && whole < blow_block)
            {
                const bool fours = whole < blow_shortest_lane_run;
                const int offset = int(-(whole + 1) & (fours ? 3 : 7));
                reeds[j] = false;
                blow_near_voice_t& v = near[nears];
                near_lanes[nears++] = j;
                // The line's eights copied whole where the bore allows, so
                // that the reed's loads of them each meet one store.
                const uint32_t first = (s.write - whole - 1) & bore_mask, base = uint32_t(offset) + whole + 1;
                if (first >= uint32_t(offset) && first - uint32_t(offset) + base <= bore_mask + 1)
                    for (uint32_t e = 0; e < base; e += 8)
                        std::memcpy(v.line + e, s.bore + (first - uint32_t(offset) + e), 8 * sizeof(int16_t));
                else
                    synth_dsp_quorin_line_span(s.bore, s.write, whole, v.line + offset, int(whole));
                v.reed = blow_reed_eights({controls[j].d, controls[j].noise, controls[j].m & 0xFFFF}, s.reflected);
                v.fours = fours;
                v.first = fours ? blow_pair_shuffles.fours[offset] : blow_pair_shuffles.first[offset];
                v.second = blow_pair_shuffles.second[offset];
                v.draws = draws;
                v.fresh = v.line + offset + whole + 1;
                later = true;
            }
#endif
        if (!later)
        {
            int16_t to_bore[blow_block];
            blow_reed<wide_reeds>(s, controls[j], draws, to_bore, true);
            for (int n = 0; n < blow_block; ++n)
                x[n][j] = int32_t(uint16_t(to_bore[n]));
        }
        any_reeds = any_reeds || reeds[j];
        weights[j] = int32_t(uint32_t(uint16_t(controls[j].k)) | (uint32_t(4096 - controls[j].k) << 16));
        filtered[j] = s.output_filter;
        gains[j] = controls[j].gain;
        input[j] = s.dc.input;
        output[j] = s.dc.output;
    }
#if SYNTH_DSP_LANES_AVX2
    if constexpr (wide_reeds)
        if (nears > 0)
        {
            blow_reeds_near(near, nears);
            for (int i = 0; i < nears; ++i)
            {
                const int j = near_lanes[i];
                const blow_near_voice_t& v = near[i];
                synth_dsp_osc_quorin_blow& s = *objects[j];
                s.reflected = v.reed.before[7];
                blow_bore_write(s.bore, s.write, v.fresh);
                s.write = uint16_t((s.write + blow_block) & bore_mask);
                s.bore_zero = s.bore_zero && blow_zeros(v.fresh);
                for (int n = 0; n < blow_block; ++n)
                    x[n][j] = int32_t(uint16_t(v.fresh[n]));
            }
        }
#endif
#if defined(__SSE2__)
    if constexpr (vector_reeds)
        if (any_reeds)
        {
            // The draws sample by sample, lane by lane, moved as the lanes
            // move floats (bit patterns kept); a lane left over reads zeros.
            alignas(32) uint32_t q[blow_block][W];
            const float* from[W];
            for (int j = 0; j < W; ++j)
                from[j] = reeds[j] ? reinterpret_cast<const float*>(lane_draws[j]) : synth_dsp_zero_block;
            synth_dsp_blocks_to_lanes<V>(from, reinterpret_cast<float(*)[W]>(q));
#if SYNTH_DSP_LANES_AVX2
            if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
                blow_reed_lanes<blow_v8si, 1, W>(objects, controls, reeds, q, x);
            else
#endif
                blow_reed_lanes<blow_v4si, W / 4, W>(objects, controls, reeds, q, x);
        }
#endif
    alignas(32) float out[blow_block][W];
    blow_output_lanes<V, W>(x, weights, gains, filtered, input, output, out);
    alignas(16) float scratch[blow_block];
    float* blocks[W];
    for (int j = 0; j < W; ++j)
        blocks[j] = j < count ? ctx[j]->output : scratch;
    synth_dsp_lanes_to_blocks<V>(out, blocks);
    for (int j = 0; j < count; ++j)
    {
        synth_dsp_osc_quorin_blow& s = *objects[j];
        s.output_filter = int16_t(filtered[j]);
        s.dc = {input[j], output[j]};
        blow_finish(s, controls[j], ctx[j]->output);
    }
}

} // namespace

void synth_dsp_osc_quorin_blow::render_block(const synth_dsp_osc_context_t* ctx, bool in_runs)
{
    const blow_controls_t c = blow_block_controls(*this, ctx);
    if (blow_at_rest(*this, c, ctx))
    {
        blow_finish(*this, c, ctx->output);
        return;
    }
    const synth_dsp_quorin_draws_t draws(ctx->random_block);
    int16_t to_bore[SYNTH_DSP_BLOCK];
    blow_reed(*this, c, draws.values, to_bore, in_runs);
    blow_output(*this, c, to_bore, ctx->output);
    blow_finish(*this, c, ctx->output);
}

template <class V>
void synth_dsp_osc_quorin_blow::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    blow_run_lanes<V>(osc, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_blow, synth_dsp_osc, synth_dsp_osc_context_t)
