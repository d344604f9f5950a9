#include "engine/oscillators/quorin/quorin_formant.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#if SYNTH_DSP_LANES_AVX2
#include <immintrin.h>
#endif

#include <array>
#include <type_traits>

namespace
{

constexpr int cutoff_byte = 4;
constexpr int waveform_byte = 5;
constexpr int mode_byte = 6;

// Where the resonance restarts at each period, by filter mode.
constexpr uint32_t reset_phases[4] = {0, 0x80000000u, 0x40000000u, 0x80000000u};

// (n + 1)(n + 2) / 2: the multiple of the per-sample change summed in a
// steadily changing increment's first n + 1 steps.
constexpr auto triangular = [] {
    std::array<uint32_t, SYNTH_DSP_BLOCK> t{};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        t[n] = uint32_t((n + 1) * (n + 2) / 2);
    return t;
}();

// The carrier's level at phase ph: a triangle, or a falling saw.
int32_t carrier_level(uint32_t ph, bool triangle)
{
    return int32_t(triangle ? (((ph >> 15) ^ (0u - (ph >> 31))) & 0xFFFF) : 65535 - (ph >> 16));
}

// ((65535 - k) y + k x) >> 16: every product, and the sum (its weights' sum
// 65535 times at most 32768), fits 32 bits.
int32_t weighted(int32_t y, int32_t x, int32_t k)
{
    return ((65535 - k) * y + k * x) >> 16;
}

} // namespace

// A sine (-32768..32767) times a 16-bit window or gain stays within 32 bits.
void synth_dsp_quorin_zpdf_window_reference(int32_t* u, int32_t* gain, const uint32_t* carrier, uint32_t first_phase,
                                            int32_t first_sign, uint32_t g0, uint32_t moved)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t window = 65535 - int32_t((carrier[n] >> 15) & 0xFFFF);
        const int32_t sign = first_sign ^ -int32_t((carrier[n] ^ first_phase) >> 31);
        u[n] = (((u[n] * window) >> 16) ^ sign) - sign;
        gain[n] = (u[n] * int32_t(((g0 + uint32_t(n + 1) * moved) >> 14) & 0xFFFF)) >> 16;
    }
}

// The integral's limits are seldom reached: tested by predicted branches
// rather than on its chain from one sample to the next.
void synth_dsp_quorin_zpdf_integral_reference(int32_t* out, const int32_t* gain, int32_t& integrator)
{
    int32_t sum = integrator;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        sum = int32_t(synth_dsp_quorin_clamp_rare(sum + gain[n], -32767, 32767));
        out[n] = sum;
    }
    integrator = sum;
}

void synth_dsp_quorin_zpdf_phases(synth_dsp_quorin_zpdf_phases_t& p, uint32_t first_phase, uint32_t b, uint32_t g0,
                                  uint32_t moved, uint32_t rest, uint32_t second_rest, uint32_t reset,
                                  uint32_t second_reset)
{
    // A slow carrier passes a half period at most three times a block: there
    // a division a half period finds those samples in fewer steps.
    if (b < synth_dsp_quorin_zpdf_fast_carrier)
    {
        synth_dsp_quorin_zpdf_phases_reference(p, first_phase, b, g0, moved, rest, second_rest, reset, second_reset);
        return;
    }
    // A half period is passed where the carrier's top bit changes, a whole
    // one where it turns to 0 (b lies below half a cycle).
    uint32_t before = first_phase;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t now = first_phase + uint32_t(n + 1) * b;
        const uint32_t sum = uint32_t(n + 1) * g0 + triangular[n] * moved;
        const bool half_period = ((now ^ before) >> 31) != 0;
        second_rest = half_period ? second_reset - sum : second_rest;
        rest = half_period && (now >> 31) == 0 ? reset - sum : rest;
        p.carrier[n] = now;
        p.resonance[n] = sum + rest;
        p.second[n] = sum + second_rest;
        before = now;
    }
}

void synth_dsp_quorin_zpdf_phases_reference(synth_dsp_quorin_zpdf_phases_t& p, uint32_t first_phase, uint32_t b,
                                            uint32_t g0, uint32_t moved, uint32_t rest, uint32_t second_rest,
                                            uint32_t reset, uint32_t second_reset)
{
    uint32_t sums[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        p.carrier[n] = first_phase + uint32_t(n + 1) * b;
        sums[n] = uint32_t(n + 1) * g0 + triangular[n] * moved;
    }
    int from = 0;
    const auto fill = [&](int to) {
        for (int n = from; n < to; ++n)
        {
            p.resonance[n] = sums[n] + rest;
            p.second[n] = sums[n] + second_rest;
        }
        from = to;
    };
    if (b != 0)
    {
        // The half period the phase reaches next, counted from 0 in 64 bits.
        uint64_t half = (uint64_t(first_phase >> 31) + 1) << 31;
        for (;;)
        {
            // The first sample n whose phase, first_phase + (n + 1) b, reaches it.
            const uint64_t n = (half - first_phase + b - 1) / b - 1;
            if (n >= uint64_t(SYNTH_DSP_BLOCK))
                break;
            fill(int(n));
            second_rest = second_reset - sums[n];
            if ((half & 0xFFFFFFFFu) == 0)
                rest = reset - sums[n];
            half += 0x80000000u;
        }
    }
    fill(SYNTH_DSP_BLOCK);
}

void synth_dsp_quorin_zpdf_mix_reference(float* out, const uint32_t* carrier, const int32_t* w, const int32_t* x,
                                         int32_t k, bool triangle)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t v = carrier_level(carrier[n], triangle);
        const int32_t y = int16_t(((uint32_t(w[n] + 0x8000) * uint32_t(v)) >> 16) ^ 0x8000u);
        out[n] = synth_dsp_quorin_sample(weighted(y, x[n], k));
    }
}

#if defined(__SSE2__)

namespace
{

// x y of 16-bit lanes for x signed and y read unsigned, as the two 32-bit
// halves' 16-bit parts: pmullw's low half, and pmulhw's high half plus x
// where y reads negative.
struct products8_t
{
    __m128i low, high;
};

[[gnu::always_inline]] inline products8_t signed_by_unsigned(__m128i x, __m128i y)
{
    return {_mm_mullo_epi16(x, y), _mm_add_epi16(_mm_mulhi_epi16(x, y), _mm_and_si128(x, _mm_srai_epi16(y, 15)))};
}

// The low 16 bits of four 32-bit lanes, sign-extended (for packing without saturation).
[[gnu::always_inline]] inline __m128i low16(__m128i x)
{
    return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
}

} // namespace

// The window's product >> 16 is its high half, within 16 bits; negated it
// may reach 32768, so the polarity and the gain's product act in 32 bits:
// (r x gain) is formed first and negated with r, which is the same product.
void synth_dsp_quorin_zpdf_window(int32_t* u, int32_t* gain, const uint32_t* carrier, uint32_t first_phase,
                                  int32_t first_sign, uint32_t g0, uint32_t moved)
{
    const __m128i first = _mm_set1_epi32(int32_t(first_phase)), sign0 = _mm_set1_epi32(first_sign);
    const __m128i four = _mm_set1_epi32(int32_t(4 * moved)), eight = _mm_add_epi32(four, four);
    __m128i g_low = _mm_setr_epi32(int32_t(g0 + moved), int32_t(g0 + 2 * moved), int32_t(g0 + 3 * moved),
                                   int32_t(g0 + 4 * moved));
    __m128i g_high = _mm_add_epi32(g_low, four);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        __m128i* at = reinterpret_cast<__m128i*>(u + n);
        const __m128i ph0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(carrier + n));
        const __m128i ph1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(carrier + n + 4));
        const __m128i sines = _mm_packs_epi32(_mm_loadu_si128(at), _mm_loadu_si128(at + 1));
        const __m128i window = _mm_xor_si128(_mm_packs_epi32(low16(_mm_srli_epi32(ph0, 15)), low16(_mm_srli_epi32(ph1, 15))),
                                             _mm_set1_epi32(-1));
        const products8_t w = signed_by_unsigned(sines, window);
        const __m128i r = w.high; // (u window) >> 16
        const __m128i levels = _mm_packs_epi32(low16(_mm_srli_epi32(g_low, 14)), low16(_mm_srli_epi32(g_high, 14)));
        const products8_t p = signed_by_unsigned(r, levels);
        const __m128i s0 = _mm_xor_si128(sign0, _mm_srai_epi32(_mm_xor_si128(ph0, first), 31));
        const __m128i s1 = _mm_xor_si128(sign0, _mm_srai_epi32(_mm_xor_si128(ph1, first), 31));
        auto signed32 = [](__m128i x, __m128i s) { return _mm_sub_epi32(_mm_xor_si128(x, s), s); };
        _mm_storeu_si128(at, signed32(_mm_srai_epi32(_mm_unpacklo_epi16(r, r), 16), s0));
        _mm_storeu_si128(at + 1, signed32(_mm_srai_epi32(_mm_unpackhi_epi16(r, r), 16), s1));
        __m128i* out = reinterpret_cast<__m128i*>(gain + n);
        _mm_storeu_si128(out, _mm_srai_epi32(signed32(_mm_unpacklo_epi16(p.low, p.high), s0), 16));
        _mm_storeu_si128(out + 1, _mm_srai_epi32(signed32(_mm_unpackhi_epi16(p.low, p.high), s1), 16));
        g_low = _mm_add_epi32(g_low, eight);
        g_high = _mm_add_epi32(g_high, eight);
    }
}

// Until a limit is reached the integral is the running sum: four of them by
// two shifted adds, plus the last sum before them. No sum of 48 gains leaves
// 32 bits; the first sample that leaves the limits leaves them in the running
// sum as well, and then the block is taken again sample by sample.
void synth_dsp_quorin_zpdf_integral(int32_t* out, const int32_t* gain, int32_t& integrator)
{
    const __m128i high = _mm_set1_epi32(32767), low = _mm_set1_epi32(-32767);
    __m128i before = _mm_set1_epi32(integrator), outside = _mm_setzero_si128();
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain + n));
        x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi32(_mm_add_epi32(x, _mm_slli_si128(x, 8)), before);
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(x, high), _mm_cmpgt_epi32(low, x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), x);
        before = _mm_shuffle_epi32(x, 0xFF);
    }
    if (_mm_movemask_epi8(outside) != 0) [[unlikely]]
        synth_dsp_quorin_zpdf_integral_reference(out, gain, integrator);
    else
        integrator = out[SYNTH_DSP_BLOCK - 1];
}

// The response is pmulhuw of the two 16-bit factors. The mix takes pmaddwd
// of the pairs (y, x) with the weights read as signed 16-bit values; a weight
// of 32768 or more reads 65536 less, which the second pmaddwd, of the pairs
// with 1 for each such weight, adds back after the shift (the first sum
// stays within 65535 x 32768, as one weight of the two reads its own value).
void synth_dsp_quorin_zpdf_mix(float* out, const uint32_t* carrier, const int32_t* w, const int32_t* x, int32_t k,
                               bool triangle)
{
    const int32_t weights = int32_t(uint32_t(65535 - k) & 0xFFFF) | int32_t(uint32_t(k) << 16);
    const __m128i signed_weights = _mm_set1_epi32(weights);
    const __m128i carries = _mm_set1_epi32((65535 - k >= 32768 ? 1 : 0) | (k >= 32768 ? 0x10000 : 0));
    const __m128i centre = _mm_set1_epi16(INT16_MIN), all = _mm_set1_epi32(-1);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    auto levels4 = [&](int n) {
        const __m128i ph = _mm_loadu_si128(reinterpret_cast<const __m128i*>(carrier + n));
        const __m128i v = triangle ? _mm_xor_si128(_mm_srli_epi32(ph, 15), _mm_srai_epi32(ph, 31))
                                   : _mm_xor_si128(_mm_srli_epi32(ph, 16), all);
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); // the low 16 bits, as a signed value for packing
    };
    auto load8 = [](const int32_t* at) {
        return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)));
    };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i v = _mm_packs_epi32(levels4(n), levels4(n + 4));
        const __m128i y = _mm_xor_si128(_mm_mulhi_epu16(_mm_xor_si128(load8(w + n), centre), v), centre);
        const __m128i xs = load8(x + n);
        const __m128i low = _mm_unpacklo_epi16(y, xs), high = _mm_unpackhi_epi16(y, xs);
        const __m128i mixed_low = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(low, signed_weights), 16),
                                                _mm_madd_epi16(low, carries));
        const __m128i mixed_high = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(high, signed_weights), 16),
                                                 _mm_madd_epi16(high, carries));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(mixed_low), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(mixed_high), scale));
    }
}

#else

void synth_dsp_quorin_zpdf_integral(int32_t* out, const int32_t* gain, int32_t& integrator)
{
    synth_dsp_quorin_zpdf_integral_reference(out, gain, integrator);
}

void synth_dsp_quorin_zpdf_window(int32_t* u, int32_t* gain, const uint32_t* carrier, uint32_t first_phase,
                                  int32_t first_sign, uint32_t g0, uint32_t moved)
{
    synth_dsp_quorin_zpdf_window_reference(u, gain, carrier, first_phase, first_sign, g0, moved);
}

void synth_dsp_quorin_zpdf_mix(float* out, const uint32_t* carrier, const int32_t* w, const int32_t* x, int32_t k,
                               bool triangle)
{
    synth_dsp_quorin_zpdf_mix_reference(out, carrier, w, x, k, triangle);
}

#endif

namespace
{

// A block's controls of one voice, as render() forms them before its phases.
struct zpdf_block_t
{
    uint32_t b, g0, moved, first_phase, reset, second_reset;
    int32_t first_sign, k;
    int mode;
    bool triangle;
};

zpdf_block_t zpdf_controls(synth_dsp_osc_quorin_zpdf& s, const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float l = synth_dsp_quorin_smooth_unit(s.smoothed_cutoff, ctx, cutoff_byte);
    const int32_t h = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(s.smoothed_waveform, ctx, waveform_byte));
    const uint8_t byte = ctx->params[mode_byte];
    const int mode = byte <= 3 ? byte : 0;

    const uint32_t b = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_pitch(note));
    const int32_t target_pitch = synth_dsp_quorin_clamp(synth_dsp_quorin_pitch(note - 8.0f + 64.0f * l), 128, 16383);
    const int64_t target = synth_dsp_quorin_pitch_increment(target_pitch);
    const int64_t current = s.resonance_increment;
    const int64_t step = current < target ? (target - current) / 48 : -((current - target) / 48) - 1;

    // Carrier weight: a saw at 0, the resonance alone at the centre, a triangle at 1.
    const int64_t j = h <= 16383 ? 4 * h : 4 * (16383 - (h & 0x3FFF));
    zpdf_block_t c;
    c.b = b;
    c.g0 = s.resonance_increment;
    c.moved = uint32_t(step);
    c.first_phase = s.phase;
    c.reset = reset_phases[mode];
    c.second_reset = (mode == 1 || mode == 3) ? 0x80000000u : 0x40000000u;
    c.first_sign = s.polarity ? -1 : 0;
    c.k = int32_t(j);
    c.mode = mode;
    c.triangle = h >= 16384;
    return c;
}

// The rest of the block from its carrier phases and the sines at its two
// resonance phases (u, in place, at the second; w at the first), which end
// on `resonance_end` and `second_end`: the states they end on, the windowed
// resonance and its integral, the carrier and the response, the mix.
void zpdf_finish(synth_dsp_osc_quorin_zpdf& s, const synth_dsp_osc_context_t* ctx, const zpdf_block_t& c,
                 const uint32_t* carrier, int32_t* u, const int32_t* w, uint32_t resonance_end, uint32_t second_end)
{
    const uint32_t ph = carrier[SYNTH_DSP_BLOCK - 1];
    s.phase = ph;
    s.resonance_phase = resonance_end;
    s.second_phase = second_end;
    s.polarity = (c.first_sign ^ -int32_t((ph ^ c.first_phase) >> 31)) != 0 ? 1 : 0;

    // 2. The windowed resonance and its integral.
    int32_t gain[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_zpdf_window(u, gain, carrier, c.first_phase, c.first_sign, c.g0, c.moved);
    int32_t integral[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_zpdf_integral(integral, gain, s.integrator);

    // 3, 4. The carrier and the response; 5. the mix.
    float* out = ctx->output;
    if (c.mode < 2)
    {
        // The low-pass and peaking responses: the other part is the integral,
        // or its mean with the windowed resonance (both within 16 bits).
        if (c.mode == 1)
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                integral[n] = (u[n] + integral[n]) >> 1;
        synth_dsp_quorin_zpdf_mix(out, carrier, w, integral, c.k, c.triangle);
    }
    else
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = synth_dsp_quorin_sample(weighted((w[n] * carrier_level(carrier[n], c.triangle)) >> 16, u[n], c.k));
    s.resonance_increment = c.g0 + uint32_t(SYNTH_DSP_BLOCK) * c.moved;
}

// zpdf_finish of a block's phases, the sines read from them.
void zpdf_finish(synth_dsp_osc_quorin_zpdf& s, const synth_dsp_osc_context_t* ctx, const zpdf_block_t& c,
                 const synth_dsp_quorin_zpdf_phases_t& phases)
{
    int32_t u[SYNTH_DSP_BLOCK], w[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines_at(u, phases.second);
    synth_dsp_quorin_sines_at(w, phases.resonance);
    zpdf_finish(s, ctx, c, phases.carrier, u, w, phases.resonance[SYNTH_DSP_BLOCK - 1],
                phases.second[SYNTH_DSP_BLOCK - 1]);
}

#if defined(__SSE2__)

// The phases of four voices (G = 1) or eight (G = 2) side by side, a voice a
// 32-bit lane, as synth_dsp_quorin_zpdf_phases finds a fast carrier's: the
// summed increments G[n] step by g0 + (n + 1) moved (the same sums modulo
// 2^32), and the constants restart where a lane's carrier changes its top
// bit (every increment lies below half a cycle, so the phase passes a half
// period there and only there, whatever its speed). Each row holds a
// sample's lanes.
template <int G>
struct zpdf_phase_lanes_t
{
    alignas(32) uint32_t b[4 * G], g0[4 * G], moved[4 * G], first_phase[4 * G];
    alignas(32) uint32_t rest[4 * G], second_rest[4 * G], reset[4 * G], second_reset[4 * G];
    alignas(32) uint32_t carrier[SYNTH_DSP_BLOCK][4 * G], resonance[SYNTH_DSP_BLOCK][4 * G],
        second[SYNTH_DSP_BLOCK][4 * G];
    // The AVX2 form's sines at the phases in place of the resonance's rows
    // (u at the second, w at the first), and the phases they end on.
    alignas(32) int32_t u[SYNTH_DSP_BLOCK][4 * G], w[SYNTH_DSP_BLOCK][4 * G];
    alignas(32) uint32_t resonance_end[4 * G], second_end[4 * G];
};

template <int G>
void zpdf_phases_sse(zpdf_phase_lanes_t<G>& l)
{
    auto load = [](const uint32_t* at, int r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at) + r); };
    // A register of four lanes at a time over the block, which keeps its
    // values in registers.
    for (int r = 0; r < G; ++r)
    {
        const __m128i b = load(l.b, r), moved = load(l.moved, r);
        const __m128i reset = load(l.reset, r), second_reset = load(l.second_reset, r);
        __m128i now = load(l.first_phase, r), sum = _mm_setzero_si128(), g = _mm_add_epi32(load(l.g0, r), moved);
        __m128i rest = load(l.rest, r), second_rest = load(l.second_rest, r);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const __m128i before = now;
            now = _mm_add_epi32(now, b);
            sum = _mm_add_epi32(sum, g);
            g = _mm_add_epi32(g, moved);
            const __m128i half = _mm_srai_epi32(_mm_xor_si128(now, before), 31);
            const __m128i whole = _mm_andnot_si128(_mm_srai_epi32(now, 31), half);
            second_rest = _mm_or_si128(_mm_and_si128(half, _mm_sub_epi32(second_reset, sum)),
                                       _mm_andnot_si128(half, second_rest));
            rest = _mm_or_si128(_mm_and_si128(whole, _mm_sub_epi32(reset, sum)), _mm_andnot_si128(whole, rest));
            _mm_store_si128(reinterpret_cast<__m128i*>(l.carrier[n]) + r, now);
            _mm_store_si128(reinterpret_cast<__m128i*>(l.resonance[n]) + r, _mm_add_epi32(sum, rest));
            _mm_store_si128(reinterpret_cast<__m128i*>(l.second[n]) + r, _mm_add_epi32(sum, second_rest));
        }
    }
}

#if SYNTH_DSP_LANES_AVX2
// synth_dsp_quorin_sine of eight phases: one 32-bit gather at entry i reads
// entries i and i + 1 (the table's 257th entry repeats the first); the
// fraction times their difference (below 2^16 x 2^15) fits 32 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i zpdf_sines_avx2(__m256i phase)
{
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(synth_dsp_quorin_sine_table),
                                                 _mm256_srli_epi32(phase, 24), 2);
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16), b = _mm256_srai_epi32(pair, 16);
    const __m256i f = _mm256_and_si256(_mm256_srli_epi32(phase, 8), _mm256_set1_epi32(0xFFFF));
    const __m256i x = _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(f, _mm256_sub_epi32(b, a)), 16));
    return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
}

// zpdf_phases_sse's eight lanes in 256-bit registers, built for AVX2 and run
// only inside the AVX2 lane form: the same steps, and the sines at the
// resonance phases in place of the phases.
[[gnu::target("avx2"), gnu::noinline]] void zpdf_phases_lanes_avx2(zpdf_phase_lanes_t<2>& l)
{
#define ZPDF_LOAD(at) _mm256_load_si256(reinterpret_cast<const __m256i*>(at))
    const __m256i b = ZPDF_LOAD(l.b), moved = ZPDF_LOAD(l.moved);
    const __m256i reset = ZPDF_LOAD(l.reset), second_reset = ZPDF_LOAD(l.second_reset);
    __m256i now = ZPDF_LOAD(l.first_phase), sum = _mm256_setzero_si256(), g = _mm256_add_epi32(ZPDF_LOAD(l.g0), moved);
    __m256i rest = ZPDF_LOAD(l.rest), second_rest = ZPDF_LOAD(l.second_rest);
#undef ZPDF_LOAD
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const __m256i before = now;
        now = _mm256_add_epi32(now, b);
        sum = _mm256_add_epi32(sum, g);
        g = _mm256_add_epi32(g, moved);
        const __m256i half = _mm256_srai_epi32(_mm256_xor_si256(now, before), 31);
        const __m256i whole = _mm256_andnot_si256(_mm256_srai_epi32(now, 31), half);
        second_rest = _mm256_blendv_epi8(second_rest, _mm256_sub_epi32(second_reset, sum), half);
        rest = _mm256_blendv_epi8(rest, _mm256_sub_epi32(reset, sum), whole);
        _mm256_store_si256(reinterpret_cast<__m256i*>(l.carrier[n]), now);
        _mm256_store_si256(reinterpret_cast<__m256i*>(l.w[n]), zpdf_sines_avx2(_mm256_add_epi32(sum, rest)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(l.u[n]), zpdf_sines_avx2(_mm256_add_epi32(sum, second_rest)));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.resonance_end), _mm256_add_epi32(sum, rest));
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.second_end), _mm256_add_epi32(sum, second_rest));
}
#endif

#endif

} // namespace

void synth_dsp_osc_quorin_zpdf::render(const synth_dsp_osc_context_t* ctx)
{
    // 1. Controls and phases (the resonance restarts every period, the second
    //    one every half period); then each part of the sound a block at a
    //    time, only the integral's chain sample by sample. The resonance
    //    increment moves by `moved` modulo 2^32 each sample, g[n] = g0 + (n +
    //    1) moved, so between restarts a resonance phase is a constant plus
    //    the sum of g up to n, G[n] = (n + 1) g0 + (n + 1)(n + 2)/2 moved
    //    (modulo 2^32, exact). Every increment lies below half a cycle, so
    //    the phase passes a half period exactly when its top bit changes, at
    //    most once a sample: the polarity, which turns there, follows from the
    //    top bits alone.
    const zpdf_block_t c = zpdf_controls(*this, ctx);
    synth_dsp_quorin_zpdf_phases_t phases;
    synth_dsp_quorin_zpdf_phases(phases, c.first_phase, c.b, c.g0, c.moved, resonance_phase, second_phase, c.reset,
                                 c.second_reset);
    zpdf_finish(*this, ctx, c, phases);
}

template <class V>
void synth_dsp_osc_quorin_zpdf::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    if constexpr (!synth_dsp_vector_lanes<V>)
    {
        for (int j = 0; j < count; ++j)
            osc[j]->render(ctx[j]);
    }
#if defined(__SSE2__)
    else
    {
        using zpdf = synth_dsp_osc_quorin_zpdf;
        constexpr int W = V::width;
#if SYNTH_DSP_LANES_AVX2
        constexpr bool avx2 = std::is_same_v<V, synth_dsp_f8_avx>;
#else
        constexpr bool avx2 = false;
#endif
        zpdf_phase_lanes_t<W / 4> l;
        zpdf_block_t c[W];
        synth_dsp_quorin_zpdf_phases_t phases[W];
        // With AVX2 the lanes give the sines at the resonance phases (w at
        // the first, u at the second) in place of the phases.
        int32_t u[avx2 ? W : 1][SYNTH_DSP_BLOCK], w[avx2 ? W : 1][SYNTH_DSP_BLOCK];
        float* carrier[W];
        float* resonance[W];
        float* second[W];
        int lanes_taken = 0;
        for (int j = 0; j < count; ++j)
        {
            zpdf& s = *static_cast<zpdf*>(osc[j]);
            c[j] = zpdf_controls(s, ctx[j]);
            // In 128-bit registers the lanes pay only for fast carriers: a
            // slow one's phases take the few divisions alone.
            if (!avx2 && c[j].b < synth_dsp_quorin_zpdf_fast_carrier)
            {
                synth_dsp_quorin_zpdf_phases(phases[j], c[j].first_phase, c[j].b, c[j].g0, c[j].moved,
                                             s.resonance_phase, s.second_phase, c[j].reset, c[j].second_reset);
                continue;
            }
            const int i = lanes_taken++;
            l.b[i] = c[j].b;
            l.g0[i] = c[j].g0;
            l.moved[i] = c[j].moved;
            l.first_phase[i] = c[j].first_phase;
            l.rest[i] = s.resonance_phase;
            l.second_rest[i] = s.second_phase;
            l.reset[i] = c[j].reset;
            l.second_reset[i] = c[j].second_reset;
            carrier[i] = reinterpret_cast<float*>(phases[j].carrier);
            if constexpr (avx2)
            {
                resonance[i] = reinterpret_cast<float*>(w[i]);
                second[i] = reinterpret_cast<float*>(u[i]);
            }
            else
            {
                resonance[i] = reinterpret_cast<float*>(phases[j].resonance);
                second[i] = reinterpret_cast<float*>(phases[j].second);
            }
        }
        if (lanes_taken != 0)
        {
            alignas(16) float scratch[SYNTH_DSP_BLOCK];
            for (int i = lanes_taken; i < W; ++i)
            {
                l.b[i] = l.g0[i] = l.moved[i] = l.first_phase[i] = 0;
                l.rest[i] = l.second_rest[i] = l.reset[i] = l.second_reset[i] = 0;
                carrier[i] = resonance[i] = second[i] = scratch;
            }
#if SYNTH_DSP_LANES_AVX2
            if constexpr (avx2)
                zpdf_phases_lanes_avx2(l);
            else
#endif
                zpdf_phases_sse<W / 4>(l);
            // Moved as bits: the transposes only shuffle.
            synth_dsp_lanes_to_blocks<V>(reinterpret_cast<const float(*)[W]>(l.carrier), carrier);
            const void* first_rows = avx2 ? static_cast<const void*>(l.w) : static_cast<const void*>(l.resonance);
            const void* second_rows = avx2 ? static_cast<const void*>(l.u) : static_cast<const void*>(l.second);
            synth_dsp_lanes_to_blocks<V>(static_cast<const float(*)[W]>(first_rows), resonance);
            synth_dsp_lanes_to_blocks<V>(static_cast<const float(*)[W]>(second_rows), second);
        }
        for (int j = 0; j < count; ++j)
        {
            zpdf& s = *static_cast<zpdf*>(osc[j]);
            if constexpr (avx2) // every voice in its lane j
                zpdf_finish(s, ctx[j], c[j], phases[j].carrier, u[j], w[j], l.resonance_end[j], l.second_end[j]);
            else
                zpdf_finish(s, ctx[j], c[j], phases[j]);
        }
    }
#endif
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_zpdf, synth_dsp_osc, synth_dsp_osc_context_t)
