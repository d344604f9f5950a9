#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include <cstring>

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

void synth_dsp_osc_quorin_blow::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float pressure = synth_dsp_quorin_smooth_unit(smoothed_pressure, ctx, pressure_byte);
    const float geometry = synth_dsp_quorin_smooth_unit(smoothed_geometry, ctx, geometry_byte);
    const float level = synth_dsp_quorin_strength(ctx);

    const int32_t d = breath(level, 26214.0f);
    const int32_t noise = 28000 - (synth_dsp_quorin_q15(pressure) >> 1);
    const int32_t k = synth_dsp_quorin_loss_table[synth_dsp_quorin_clamp(
        ((p + (synth_dsp_quorin_q15(geometry) >> 1)) >> 7) - 64, 0, 127)];
    // Half the period less the half sample the loss filter's two-tap mean
    // adds on each pass; the bore holds 2048.
    int32_t m = int32_t(synth_dsp_quorin_pitch_delay(p) >> 1) - 0x8000;
    if (m < 0)
        m = 0;
    while (m > 0x7FF0000)
        m >>= 1;
    const uint32_t whole = uint32_t(m) >> 16;
    const int32_t frac = m & 0xFFFF;
    const float gain = level < 0.25f ? 7.629627e-6f : 4.0711693e-5f * level - 2.5482955e-6f;

    const synth_dsp_quorin_draws_t draws;
    const synth_dsp_quorin_reed_t reed{d, noise, frac};
    // The reed's samples of the block first: each hears only the bore's reads
    // and the previous read, so only the output's filter and DC blocker form a
    // chain from one sample to the next, and they run over the block after.
    uint32_t w = write;
    int16_t to_bore[SYNTH_DSP_BLOCK];
    if (synth_dsp_quorin_reads_ahead<bore_mask + 1>(uint32_t(m)))
    {
        // No read of the block reaches its writes: the bore's samples for the
        // whole block are copied out first, and the block's writes follow.
        int16_t run[SYNTH_DSP_BLOCK + 1];
        synth_dsp_quorin_line_run(bore, w, whole, run);
        reflected = synth_dsp_quorin_reed_block(reed, run, draws.values, reflected, to_bore);
        synth_dsp_quorin_line_write(bore, w, to_bore, SYNTH_DSP_BLOCK);
        w = (w + SYNTH_DSP_BLOCK) & bore_mask;
    }
    else
    {
        int32_t previous = reflected;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t i = w - whole;
            to_bore[n] = reed_sample(reed, bore[i & bore_mask], bore[(i - 1) & bore_mask], draws.values[n], previous);
            bore[w & bore_mask] = to_bore[n];
            w = (w + 1) & bore_mask;
        }
        reflected = previous;
    }
    // The states live in locals for the block: the stores to `out` could
    // otherwise alias them. The filter's output is a weighted mean of its
    // input and its state (k within 30..2867), so it stays within 16 bits
    // as it is, with no narrowing on its chain.
    int32_t filtered = output_filter;
    synth_dsp_dc_blocker_t blocker = dc;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        filtered = (k * to_bore[n] + filtered * (4096 - k)) >> 12;
        out[n] = synth_dsp_dc_step(blocker, float(filtered) * gain, SYNTH_DSP_DC_POLE_5HZ);
    }
    write = uint16_t(w);
    output_filter = int16_t(filtered);
    synth_dsp_dc_flush(blocker);
    dc = blocker;
    if (guard.end_of_block(d == 0, out))
    {
        std::memset(bore, 0, sizeof bore);
        output_filter = 0;
        reflected = 0;
        dc = {};
    }
}
