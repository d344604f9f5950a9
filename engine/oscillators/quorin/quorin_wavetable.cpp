#include "engine/oscillators/quorin/quorin_wavetable.h"

#include "engine/oscillators/quorin/quorin_simd.h"
#include "engine/oscillators/quorin/quorin_wavetable_tables.h"

#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int sweep_byte = 4;
constexpr int table_byte = 5;
constexpr int x_byte = 4;
constexpr int y_byte = 5;
constexpr int line_byte = 4;
constexpr int lerp_byte = 5;
constexpr int morph_byte = 4;
constexpr int chord_byte = 5;

int32_t crossfade(int32_t x, int32_t y, int64_t w)
{
    return synth_dsp_quorin_crossfade(x, y, w);
}

// A point of a wave without interpolation: (w[i] - 128) << 8.
int32_t wave_point(int wave, uint32_t index)
{
    return (int32_t(synth_dsp_quorin_wave_bank[wave][index]) - 128) * 256;
}

// The note's 32-bit increment with its lowest bit cleared.
uint32_t even_increment(const synth_dsp_osc_context_t* ctx)
{
    return synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx))) & ~1u;
}

} // namespace

void synth_dsp_quorin_wave_reads_reference(int32_t* out, int wave, uint32_t first, uint32_t step)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        out[n] = synth_dsp_quorin_wave_read(wave, phase);
        phase += step;
    }
}

void synth_dsp_quorin_wave_blends_reference(int32_t* out, int a, int b, uint32_t w, uint32_t first, uint32_t step)
{
    uint32_t phase = first;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        out[n] = crossfade(synth_dsp_quorin_wave_read(a, phase), synth_dsp_quorin_wave_read(b, phase), w);
        phase += step;
    }
}

void synth_dsp_quorin_wave_oversampled_reference(float* out, int a, int b, uint32_t w, uint32_t first, uint32_t h)
{
    int32_t points[2][SYNTH_DSP_BLOCK]; // [h, 2h]
    for (int k = 0; k < 2; ++k)
        synth_dsp_quorin_wave_blends_reference(points[k], a, b, w, first + uint32_t(k + 1) * h, 2 * h);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample((points[0][n] >> 1) + (points[1][n] >> 1));
}

void synth_dsp_quorin_wave_columns_reference(float* out, const int32_t* a, const int32_t* b, int32_t fx)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(int32_t((int64_t(b[n]) * fx + int64_t(a[n]) * (65535 - fx)) >> 17));
}

void synth_dsp_quorin_wmap_points_reference(float* out, const int (&waves)[4], uint32_t fy, int32_t fx,
                                            uint32_t first, uint32_t step)
{
    int32_t a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_wave_blends_reference(a, waves[0], waves[1], fy, first, step);
    synth_dsp_quorin_wave_blends_reference(b, waves[2], waves[3], fy, first, step);
    synth_dsp_quorin_wave_columns_reference(out, a, b, fx);
}

// Voice by voice over the block; the sums come out the same in any order.
void synth_dsp_quorin_wtx4_points_reference(float* out, int g, int h, uint32_t w, const uint32_t (&phases)[4],
                                            const uint32_t (&inc)[4])
{
    int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (int v = 0; v < 4; ++v)
    {
        int32_t a[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_wave_blends_reference(a, g, h, w, phases[v] + inc[v], inc[v]);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            sums[n] += a[n];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(sums[n] >> 2);
}

#if defined(__SSE2__)

namespace
{

// Eight points at a time in 16-bit lanes: each point and the one after it
// gathered as one 16-bit pair (w[i] its low byte) and their difference d
// (-255..255). With the 24-bit fraction f = fi x 65536 + ff (fi its top 8
// bits), (d f) >> 16 = d fi + (d ff) >> 16: d fi from pmullw and (d ff) >> 16
// from pmulhw (adding d back where ff reads negative). Every point read lies
// within 16 bits, so the sum of the parts taken modulo 2^16 is exact, and so is
// w[i] x 256 as the pair shifted left by 8.
struct wave_points8_t
{
    __m128i p0, p1, eight;
    uint32_t phase, step;

    // The fraction's parts at eight phases: fi, ff and ff's sign.
    struct fractions_t
    {
        __m128i whole, part, part_negative;
    };

    wave_points8_t(uint32_t first, uint32_t s) : phase(first), step(s)
    {
        const __m128i four = _mm_set1_epi32(int32_t(4 * s));
        eight = _mm_add_epi32(four, four);
        p0 = _mm_setr_epi32(int32_t(first), int32_t(first + s), int32_t(first + 2 * s), int32_t(first + 3 * s));
        p1 = _mm_add_epi32(p0, four);
    }

    // The pairs of points of wave w at the next eight phases.
    [[gnu::always_inline]] __m128i pairs(const uint8_t* w) const
    {
        uint32_t p = phase;
        __m128i pairs = _mm_setzero_si128();
        auto pair = [&] {
            uint16_t v;
            std::memcpy(&v, w + (p >> 25), sizeof v);
            p += step;
            return v;
        };
        pairs = _mm_insert_epi16(pairs, pair(), 0);
        pairs = _mm_insert_epi16(pairs, pair(), 1);
        pairs = _mm_insert_epi16(pairs, pair(), 2);
        pairs = _mm_insert_epi16(pairs, pair(), 3);
        pairs = _mm_insert_epi16(pairs, pair(), 4);
        pairs = _mm_insert_epi16(pairs, pair(), 5);
        pairs = _mm_insert_epi16(pairs, pair(), 6);
        pairs = _mm_insert_epi16(pairs, pair(), 7);
        return pairs;
    }

    // The same of two waves at once, each point's offset found once.
    [[gnu::always_inline]] void pairs2(const uint8_t* wa, const uint8_t* wb, __m128i& a, __m128i& b) const
    {
        uint32_t p = phase;
        a = _mm_setzero_si128();
        b = _mm_setzero_si128();
        auto lane = [&]<int Lane>(std::integral_constant<int, Lane>) {
            const uint32_t offset = p >> 25;
            uint16_t va, vb;
            std::memcpy(&va, wa + offset, sizeof va);
            std::memcpy(&vb, wb + offset, sizeof vb);
            a = _mm_insert_epi16(a, va, Lane);
            b = _mm_insert_epi16(b, vb, Lane);
            p += step;
        };
        [&]<int... Lanes>(std::integer_sequence<int, Lanes...>) {
            (lane(std::integral_constant<int, Lanes>{}), ...);
        }(std::make_integer_sequence<int, 8>{});
    }

    // fi = (phase >> 17) & 0xFF and ff = (phase >> 1) & 0xFFFF of the next eight phases.
    [[gnu::always_inline]] fractions_t fractions() const
    {
        const __m128i whole =
            _mm_and_si128(_mm_packs_epi32(_mm_srli_epi32(p0, 17), _mm_srli_epi32(p1, 17)), _mm_set1_epi16(0xFF));
        const __m128i part =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 15), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 15), 16));
        return {whole, part, _mm_srai_epi16(part, 15)};
    }

    // The points interpolated from their pairs at the phases of f.
    [[gnu::always_inline]] static __m128i read(__m128i pairs, const fractions_t& f)
    {
        const __m128i d = _mm_sub_epi16(_mm_srli_epi16(pairs, 8), _mm_and_si128(pairs, _mm_set1_epi16(0xFF)));
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, f.whole),
                                        _mm_add_epi16(_mm_mulhi_epi16(d, f.part), _mm_and_si128(f.part_negative, d)));
        return _mm_xor_si128(_mm_add_epi16(_mm_slli_epi16(pairs, 8), t), _mm_set1_epi16(INT16_MIN));
    }

    void advance()
    {
        p0 = _mm_add_epi32(p0, eight);
        p1 = _mm_add_epi32(p1, eight);
        phase += 8 * step;
    }
};

// Eight 16-bit values widened to 32 bits at out.
inline void store8(int32_t* out, __m128i x)
{
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    _mm_storeu_si128(o + 1, _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
}

// How a block of points is formed from the waves: one wave alone; a blend at
// an even weight w = 2v (v > 0), x + ((y - x) w) >> 16 = (x (32768 - v) + y
// v) >> 15, one pmaddwd of the interleaved points with both weights within
// 15 bits; any other weight by the 16-bit crossfade.
enum class blend_form
{
    same,
    even,
    other,
};

template <blend_form Form>
void blends32(int32_t* out, const uint8_t* wa, const uint8_t* wb, uint32_t w, uint32_t first, uint32_t step)
{
    wave_points8_t points(first, step);
    const synth_dsp_quorin_crossfade8_t fade(w);
    const uint32_t v = w >> 1;
    const __m128i weights = _mm_set1_epi32(int32_t((32768u - v) | (v << 16)));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const wave_points8_t::fractions_t f = points.fractions();
        if constexpr (Form == blend_form::same)
            store8(out + n, wave_points8_t::read(points.pairs(wa), f));
        else
        {
            __m128i pa, pb;
            points.pairs2(wa, wb, pa, pb);
            const __m128i x = wave_points8_t::read(pa, f), y = wave_points8_t::read(pb, f);
            if constexpr (Form == blend_form::other)
                store8(out + n, fade(x, y));
            else
            {
                __m128i* o = reinterpret_cast<__m128i*>(out + n);
                _mm_storeu_si128(o, _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, y), weights), 15));
                _mm_storeu_si128(o + 1, _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, y), weights), 15));
            }
        }
        points.advance();
    }
}

// A block of blends in the form its weight allows (a crossfade at weight 0
// is the first wave alone).
void blends(int32_t* out, int a, int b, uint32_t w, uint32_t first, uint32_t step)
{
    const uint8_t *wa = synth_dsp_quorin_wave_bank[a], *wb = synth_dsp_quorin_wave_bank[b];
    if (a == b || w == 0)
        blends32<blend_form::same>(out, wa, wa, 0, first, step);
    else if ((w & 1) == 0 && w < 0x10000u)
        blends32<blend_form::even>(out, wa, wb, w, first, step);
    else
        blends32<blend_form::other>(out, wa, wb, w, first, step);
}

// The blends of waves wa and wb at the next eight phases of `points` in
// 16-bit lanes, in the form its weight allows (as blends32 forms them; an
// even weight's pmaddwd sums, shifted, lie within 16 bits and pack exactly).
struct blend8_t
{
    const uint8_t *wa, *wb;
    synth_dsp_quorin_crossfade8_t fade;
    __m128i weights;

    blend8_t(const uint8_t* a, const uint8_t* b, uint32_t w)
        : wa(a), wb(b), fade(w), weights(_mm_set1_epi32(int32_t((32768u - (w >> 1)) | ((w >> 1) << 16))))
    {
    }

    template <blend_form Form>
    [[gnu::always_inline]] __m128i next(const wave_points8_t& points) const
    {
        const wave_points8_t::fractions_t f = points.fractions();
        if constexpr (Form == blend_form::same)
            return wave_points8_t::read(points.pairs(wa), f);
        else
        {
            __m128i pa, pb;
            points.pairs2(wa, wb, pa, pb);
            const __m128i x = wave_points8_t::read(pa, f), y = wave_points8_t::read(pb, f);
            if constexpr (Form == blend_form::other)
                return fade(x, y);
            else
                return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, y), weights), 15),
                                       _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, y), weights), 15));
        }
    }
};

// The form of a blend of waves a and b at weight w.
blend_form form_of(int a, int b, uint32_t w)
{
    return a == b || w == 0 ? blend_form::same : (w & 1) == 0 && w < 0x10000u ? blend_form::even : blend_form::other;
}

// Eight 16-bit lanes as floats at out (s / 32767 each).
[[gnu::always_inline]] inline void store_samples8(float* out, __m128i x)
{
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    _mm_storeu_ps(out, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)), scale));
    _mm_storeu_ps(out + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)), scale));
}

template <blend_form Form>
void oversampled8(float* out, const blend8_t& blend, uint32_t first, uint32_t h)
{
    wave_points8_t at_h(first + h, 2 * h), at_2h(first + 2 * h, 2 * h);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i x = blend.next<Form>(at_h), y = blend.next<Form>(at_2h);
        store_samples8(out + n, _mm_add_epi16(_mm_srai_epi16(x, 1), _mm_srai_epi16(y, 1)));
        at_h.advance();
        at_2h.advance();
    }
}

} // namespace

void synth_dsp_quorin_wave_reads(int32_t* out, int wave, uint32_t first, uint32_t step)
{
    blends(out, wave, wave, 0, first, step);
}

void synth_dsp_quorin_wave_blends(int32_t* out, int a, int b, uint32_t w, uint32_t first, uint32_t step)
{
    blends(out, a, b, w, first, step);
}

// The two points of each sample blended eight samples at a time, halved and
// added in 16-bit lanes.
void synth_dsp_quorin_wave_oversampled(float* out, int a, int b, uint32_t w, uint32_t first, uint32_t h)
{
    const blend8_t blend(synth_dsp_quorin_wave_bank[a], synth_dsp_quorin_wave_bank[b], w);
    switch (form_of(a, b, w))
    {
    case blend_form::same:
        return oversampled8<blend_form::same>(out, blend, first, h);
    case blend_form::even:
        return oversampled8<blend_form::even>(out, blend, first, h);
    default:
        return oversampled8<blend_form::other>(out, blend, first, h);
    }
}

// With fx = 32 k: b fx + a (65535 - fx) = 32 (b k + a (2047 - k)) + 31 a, so
// the sum >> 17 is (b k + a (2047 - k) + ((31 a) >> 5)) >> 12, every term
// within 32 bits; b k + a (2047 - k) is one pmaddwd of the interleaved points.
void synth_dsp_quorin_wave_columns(float* out, const int32_t* a, const int32_t* b, int32_t fx)
{
    const int32_t k = fx >> 5;
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(k) | (uint32_t(2047 - k) << 16)));
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(y, y), _mm_packs_epi32(x, x));
        const __m128i a31 = _mm_sub_epi32(_mm_slli_epi32(x, 5), x);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_srai_epi32(a31, 5));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(sum, 12)), scale));
    }
}

namespace
{

template <blend_form Form>
void wmap8(float* out, const int (&waves)[4], uint32_t fy, int32_t fx, uint32_t first, uint32_t step)
{
    const uint8_t* const bank[4] = {synth_dsp_quorin_wave_bank[waves[0]], synth_dsp_quorin_wave_bank[waves[1]],
                                    synth_dsp_quorin_wave_bank[waves[2]], synth_dsp_quorin_wave_bank[waves[3]]};
    const blend8_t left(bank[0], bank[1], fy), right(bank[2], bank[3], fy);
    const int32_t k = fx >> 5;
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(k) | (uint32_t(2047 - k) << 16)));
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    wave_points8_t points(first, step);
    // The columns' sum as wave_columns forms it, four samples at a time.
    auto columns4 = [&](float* o, __m128i pairs, __m128i a) {
        const __m128i a31 = _mm_sub_epi32(_mm_slli_epi32(a, 5), a);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_srai_epi32(a31, 5));
        _mm_storeu_ps(o, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(sum, 12)), scale));
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i a = left.next<Form>(points), b = right.next<Form>(points);
        columns4(out + n, _mm_unpacklo_epi16(b, a), _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16));
        columns4(out + n + 4, _mm_unpackhi_epi16(b, a), _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16));
        points.advance();
    }
}

// Run by run, each run's points in registers, its blends added into the
// block's 32-bit sums.
template <blend_form Form>
void wtx4_8(float* out, const blend8_t& blend, const uint32_t (&phases)[4], const uint32_t (&inc)[4])
{
    alignas(16) int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (int v = 0; v < 4; ++v)
    {
        wave_points8_t points(phases[v] + inc[v], inc[v]);
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
        {
            const __m128i x = blend.next<Form>(points);
            __m128i* s = reinterpret_cast<__m128i*>(sums + n);
            _mm_store_si128(s, _mm_add_epi32(_mm_load_si128(s), _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)));
            _mm_store_si128(s + 1, _mm_add_epi32(_mm_load_si128(s + 1), _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)));
            points.advance();
        }
    }
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(sums + n));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(sum, 2)), scale));
    }
}

} // namespace

// Both columns in one form: one wave each where both are alone; otherwise
// both blended alike (a wave blended with itself, in either form, is itself).
void synth_dsp_quorin_wmap_points(float* out, const int (&waves)[4], uint32_t fy, int32_t fx, uint32_t first,
                                  uint32_t step)
{
    const blend_form a = form_of(waves[0], waves[1], fy), b = form_of(waves[2], waves[3], fy);
    if (a == blend_form::same && b == blend_form::same)
        wmap8<blend_form::same>(out, {waves[0], waves[0], waves[2], waves[2]}, fy, fx, first, step);
    else if (a != blend_form::other && b != blend_form::other)
        wmap8<blend_form::even>(out, waves, fy, fx, first, step);
    else
        wmap8<blend_form::other>(out, waves, fy, fx, first, step);
}

void synth_dsp_quorin_wtx4_points(float* out, int g, int h, uint32_t w, const uint32_t (&phases)[4],
                                  const uint32_t (&inc)[4])
{
    const blend8_t blend(synth_dsp_quorin_wave_bank[g], synth_dsp_quorin_wave_bank[h], w);
    switch (form_of(g, h, w))
    {
    case blend_form::same:
        return wtx4_8<blend_form::same>(out, blend, phases, inc);
    case blend_form::even:
        return wtx4_8<blend_form::even>(out, blend, phases, inc);
    default:
        return wtx4_8<blend_form::other>(out, blend, phases, inc);
    }
}

#else

void synth_dsp_quorin_wave_oversampled(float* out, int a, int b, uint32_t w, uint32_t first, uint32_t h)
{
    synth_dsp_quorin_wave_oversampled_reference(out, a, b, w, first, h);
}

void synth_dsp_quorin_wave_columns(float* out, const int32_t* a, const int32_t* b, int32_t fx)
{
    synth_dsp_quorin_wave_columns_reference(out, a, b, fx);
}

void synth_dsp_quorin_wave_reads(int32_t* out, int wave, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_wave_reads_reference(out, wave, first, step);
}

void synth_dsp_quorin_wmap_points(float* out, const int (&waves)[4], uint32_t fy, int32_t fx, uint32_t first,
                                  uint32_t step)
{
    synth_dsp_quorin_wmap_points_reference(out, waves, fy, fx, first, step);
}

void synth_dsp_quorin_wtx4_points(float* out, int g, int h, uint32_t w, const uint32_t (&phases)[4],
                                  const uint32_t (&inc)[4])
{
    synth_dsp_quorin_wtx4_points_reference(out, g, h, w, phases, inc);
}

void synth_dsp_quorin_wave_blends(int32_t* out, int a, int b, uint32_t w, uint32_t first, uint32_t step)
{
    synth_dsp_quorin_wave_blends_reference(out, a, b, w, first, step);
}

#endif

void synth_dsp_osc_quorin_wtbl::render(const synth_dsp_osc_context_t* ctx)
{
    position = 2 * synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_sweep, ctx, sweep_byte));

    // The table control is not smoothed; small changes are ignored.
    const float v = synth_dsp_quorin_value(ctx, table_byte);
    const int32_t g = v < 127.0f ? synth_dsp_quorin_trunc(v * 255.99219f) : 32767;
    if (g - accepted > table_hysteresis || accepted - g > table_hysteresis)
    {
        accepted = int16_t(g);
        table = uint32_t((20 * g) >> 15);
    }
    const synth_dsp_quorin_sweep_t& sweep = synth_dsp_quorin_sweeps[table];
    const int32_t scaled = position * sweep.count;
    const int32_t k = scaled >> 16;
    const int64_t q = scaled & 0xFFFE;
    const int a = sweep.waves[k], b = sweep.waves[k + 1];

    // Twice oversampled: two points a half step apart, averaged.
    const uint32_t h = (synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx))) >> 1) &
                       0x7FFFFFFFu;
    synth_dsp_quorin_wave_oversampled(ctx->output, a, b, uint32_t(q), phase, h);
    phase += uint32_t(SYNTH_DSP_BLOCK) * 2 * h;
}

void synth_dsp_osc_quorin_wmap::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t x = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_x, ctx, x_byte));
    const int32_t y = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_y, ctx, y_byte));
    const int cx = (15 * x) >> 15, cy = (15 * y) >> 15;
    const int64_t fx = (30 * x) & 0xFFE0, fy = (30 * y) & 0xFFE0;
    const int j = synth_dsp_quorin_wave_map[cx][cy], k = synth_dsp_quorin_wave_map[cx][cy + 1];
    const int l = synth_dsp_quorin_wave_map[cx + 1][cy], m = synth_dsp_quorin_wave_map[cx + 1][cy + 1];

    const uint32_t inc = even_increment(ctx);
    synth_dsp_quorin_wmap_points(ctx->output, {j, k, l, m}, uint32_t(fy), int32_t(fx), phase + inc, inc);
    phase += uint32_t(SYNTH_DSP_BLOCK) * inc;
}

namespace
{

// The ways wlin reads its two waves C and D at a point and blends them.
enum class blend_t
{
    even_block,         // even points, no interpolation; C to D over the block
    interpolated_block, // interpolated; C to D over the block
    interpolated_e,     // interpolated; C to D by the position's fraction
    even_e,             // even points; by the fraction
    eighth_e,           // points rounded down to a multiple of 8; by the fraction
};

int32_t read_as(blend_t how, int wave, uint32_t phase)
{
    switch (how)
    {
    case blend_t::even_block:
    case blend_t::even_e:
        return wave_point(wave, (phase >> 25) & ~1u);
    case blend_t::eighth_e:
        return wave_point(wave, (phase >> 25) & ~7u);
    default:
        return synth_dsp_quorin_wave_read(wave, phase);
    }
}

bool over_block(blend_t how)
{
    return how == blend_t::even_block || how == blend_t::interpolated_block;
}

// Whether two ways read a wave at the same points.
bool reads_alike(blend_t a, blend_t b)
{
    auto points = [](blend_t how) {
        return how == blend_t::even_block ? blend_t::even_e : how == blend_t::interpolated_block ? blend_t::interpolated_e : how;
    };
    return points(a) == points(b);
}

// The ways of each range: the first, then the second that `weight` blends in.
constexpr blend_t ranges[4][2] = {
    {blend_t::even_block, blend_t::interpolated_block},
    {blend_t::interpolated_block, blend_t::interpolated_e},
    {blend_t::interpolated_e, blend_t::even_e},
    {blend_t::even_e, blend_t::eighth_e},
};

} // namespace

// Both ways' blends of C and D at each of a sample's two points, blended by
// the weight. `block` is the C-to-D weight over the block, 1364 per sample and
// 682 for the second point. One wave on both sides blends to itself, and so
// do two ways that read it alike.
void synth_dsp_quorin_wlin_points_reference(float* out, const synth_dsp_quorin_wlin_block_t& b)
{
    const blend_t* methods = ranges[b.range];
    const int c = b.c, d = b.d;
    const int64_t e = b.e, weight = b.weight;
    const uint32_t inc = b.inc;
    const bool same = c == d;
    const bool alike = same && reads_alike(methods[0], methods[1]);
    auto method_points = [&](int32_t* points, blend_t how, uint32_t first, int64_t block) {
        if (how == blend_t::interpolated_e || (how == blend_t::interpolated_block && same))
        {
            if (same)
                synth_dsp_quorin_wave_reads_reference(points, c, first, inc);
            else
                synth_dsp_quorin_wave_blends_reference(points, c, d, uint32_t(e), first, inc);
            return;
        }
        uint32_t p = first;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t x = read_as(how, c, p);
            points[n] = same ? x : crossfade(x, read_as(how, d, p), over_block(how) ? block + 1364 * n : e);
            p += inc;
        }
    };
    int32_t points[2][SYNTH_DSP_BLOCK];
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t first = b.phase + (k == 0 ? inc / 2 : inc);
        const int64_t block = k == 0 ? 0 : 682;
        method_points(points[k], methods[0], first, block);
        if (alike || weight == 0)
            continue;
        int32_t second[SYNTH_DSP_BLOCK];
        method_points(second, methods[1], first, block);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            points[k][n] = crossfade(points[k][n], second[n], weight);
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample((points[0][n] >> 1) + (points[1][n] >> 1));
}

#if defined(__SSE2__)

namespace
{

// Eight points of wave w at the phases of `points` as the way How reads them,
// in 16-bit lanes.
template <blend_t How>
[[gnu::always_inline]] inline __m128i wlin_read8(const uint8_t* w, const wave_points8_t& points,
                                                 const wave_points8_t::fractions_t& f)
{
    if constexpr (How == blend_t::interpolated_block || How == blend_t::interpolated_e)
        return wave_points8_t::read(points.pairs(w), f);
    else
    {
        constexpr uint32_t mask = How == blend_t::eighth_e ? ~7u : ~1u;
        uint32_t p = points.phase;
        __m128i v = _mm_setzero_si128();
        [&]<int... Lanes>(std::integer_sequence<int, Lanes...>) {
            ((v = _mm_insert_epi16(v, w[(p >> 25) & mask], Lanes), p += points.step), ...);
        }(std::make_integer_sequence<int, 8>{});
        // (s - 128) x 256 in 16 bits: s x 256 with its top bit flipped.
        return _mm_xor_si128(_mm_slli_epi16(v, 8), _mm_set1_epi16(INT16_MIN));
    }
}

// One wave on both sides (Same) reads C alone; Blended adds the second way.
template <blend_t First, blend_t Second, bool Same, bool Blended>
void wlin_points8(float* out, const synth_dsp_quorin_wlin_block_t& b)
{
    const uint8_t *wc = synth_dsp_quorin_wave_bank[b.c], *wd = synth_dsp_quorin_wave_bank[b.d];
    const synth_dsp_quorin_crossfade8_t by_fraction(b.e), by_weight(b.weight);
    wave_points8_t half(b.phase + b.inc / 2, b.inc), whole(b.phase + b.inc, b.inc);
    // The C-to-D weights over the block of the next eight samples' points
    // (at most 682 + 47 x 1364 = 64790, within 16 bits unsigned).
    const __m128i steps = _mm_setr_epi16(0, 1364, 2 * 1364, 3 * 1364, 4 * 1364, 5 * 1364, 6 * 1364, 7 * 1364);
    __m128i block_half = steps, block_whole = _mm_add_epi16(steps, _mm_set1_epi16(682));
    const __m128i block_step = _mm_set1_epi16(8 * 1364);
    auto way = [&]<blend_t How>(std::integral_constant<blend_t, How>, const wave_points8_t& p,
                                const wave_points8_t::fractions_t& f, __m128i over) {
        const __m128i x = wlin_read8<How>(wc, p, f);
        if constexpr (Same)
            return x;
        else
        {
            const __m128i y = wlin_read8<How>(wd, p, f);
            if constexpr (How == blend_t::even_block || How == blend_t::interpolated_block)
                return synth_dsp_quorin_crossfade8_t(over)(x, y);
            else
                return by_fraction(x, y);
        }
    };
    auto point = [&](const wave_points8_t& p, __m128i over) {
        const wave_points8_t::fractions_t f = p.fractions();
        const __m128i x = way(std::integral_constant<blend_t, First>{}, p, f, over);
        if constexpr (Blended)
            return by_weight(x, way(std::integral_constant<blend_t, Second>{}, p, f, over));
        else
            return x;
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i x = point(half, block_half), y = point(whole, block_whole);
        store_samples8(out + n, _mm_add_epi16(_mm_srai_epi16(x, 1), _mm_srai_epi16(y, 1)));
        half.advance();
        whole.advance();
        block_half = _mm_add_epi16(block_half, block_step);
        block_whole = _mm_add_epi16(block_whole, block_step);
    }
}

// The range's ways, with C alone or C and D, and the second way or not.
template <blend_t First, blend_t Second>
void wlin_range8(float* out, const synth_dsp_quorin_wlin_block_t& b)
{
    const bool same = b.c == b.d;
    const bool blended = !(same && reads_alike(First, Second)) && b.weight != 0;
    if (same)
        blended ? wlin_points8<First, Second, true, true>(out, b) : wlin_points8<First, Second, true, false>(out, b);
    else
        blended ? wlin_points8<First, Second, false, true>(out, b) : wlin_points8<First, Second, false, false>(out, b);
}

} // namespace

void synth_dsp_quorin_wlin_points(float* out, const synth_dsp_quorin_wlin_block_t& b)
{
    switch (b.range)
    {
    case 0:
        return wlin_range8<ranges[0][0], ranges[0][1]>(out, b);
    case 1:
        return wlin_range8<ranges[1][0], ranges[1][1]>(out, b);
    case 2:
        return wlin_range8<ranges[2][0], ranges[2][1]>(out, b);
    default:
        return wlin_range8<ranges[3][0], ranges[3][1]>(out, b);
    }
}

#else

void synth_dsp_quorin_wlin_points(float* out, const synth_dsp_quorin_wlin_block_t& b)
{
    synth_dsp_quorin_wlin_points_reference(out, b);
}

#endif

void synth_dsp_osc_quorin_wlin::render(const synth_dsp_osc_context_t* ctx)
{
    previous_position = position;
    const int32_t control = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_position, ctx, line_byte));
    position = (3 * position + 2 * control) >> 2;
    const int d = synth_dsp_quorin_wave_line[(position >> 10) & 63];
    const int c = synth_dsp_quorin_wave_line[(previous_position >> 10) & 63];
    const uint32_t e = uint32_t(position << 6) & 0xFFFF;

    lerp = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_lerp, ctx, lerp_byte));
    const uint32_t weight = uint32_t(8 * lerp) & 0xFFF8; // of the range's second way
    const uint32_t inc = even_increment(ctx);
    synth_dsp_quorin_wlin_points(ctx->output, {c, d, e, (lerp >> 13) & 3, weight, phase, inc});
    phase += uint32_t(SYNTH_DSP_BLOCK) * inc;
}

void synth_dsp_osc_quorin_wtx4::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t m = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_morph, ctx, morph_byte));
    const int g = synth_dsp_quorin_wave_list[m >> 10], h = synth_dsp_quorin_wave_list[(m >> 10) + 1];
    const int64_t l = (m << 6) & 0xFFFF;

    // The chord changes only within 128 of each step's 2048 positions, around its middle.
    const int32_t o = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_chord, ctx, chord_byte) * 32767.0f);
    const int c = o >> 11;
    const int32_t r = o & 0x7FF;
    const int64_t t = r <= 959 ? 0 : r > 1087 ? 65535 : (512 * o - 0x8000) & 0xFFFF;

    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    uint32_t inc[4];
    inc[0] = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p, 128, 16383));
    for (int k = 0; k < 3; ++k)
    {
        const int32_t from = synth_dsp_quorin_chords[c][k], to = synth_dsp_quorin_chords[c + 1][k];
        const int32_t offset = from + int32_t((t * (to - from)) >> 16);
        inc[k + 1] = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p + offset, 128, 16383));
    }
    synth_dsp_quorin_wtx4_points(ctx->output, g, h, uint32_t(l), phases, inc);
    for (int v = 0; v < 4; ++v)
        phases[v] += uint32_t(SYNTH_DSP_BLOCK) * inc[v];
}
