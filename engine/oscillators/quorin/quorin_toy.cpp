#include "engine/oscillators/quorin/quorin_noise.h"


#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int clock_byte = 4;
constexpr int crush_byte = 5;
constexpr int sub_steps = 4 * SYNTH_DSP_BLOCK;

// The bit logic of the crush byte s: value = (base + (mask & (phase's top
// byte XOR flip))) taken as 8 bits.
struct crush_t
{
    uint32_t base, mask, flip;

    explicit crush_t(uint32_t s) : base((s >> 1) & 0x7Fu), mask(~s & 0xFFu), flip((2 * s) & 0xFFu) {}

    uint8_t value(uint32_t phase) const { return uint8_t(base + (mask & ((phase >> 24) ^ flip))); }
};

// Decimation of a sample's four sub-steps around the 8-bit centre.
int32_t decimated(const int16_t* w)
{
    return int16_t(((10530 * w[0] + 14751 * w[1] + 16384 * w[2] + 14751 * w[3]) >> 8) - 28208);
}

void decimate(float* out, const int16_t* w)
{
#if defined(__SSE2__)
    // Each pmaddwd gives two samples' pairs of products; their sums (exact
    // in 32 bits: at most 255 x 56416) are the even plus the odd lanes.
    const __m128i taps = _mm_setr_epi16(10530, 14751, 16384, 14751, 10530, 14751, 16384, 14751);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128i first = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * n)), taps);
        const __m128i second = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * n + 8)), taps);
        const __m128 a = _mm_castsi128_ps(first), b = _mm_castsi128_ps(second);
        const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                           _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        __m128i s = _mm_sub_epi32(_mm_srai_epi32(sums, 8), _mm_set1_epi32(28208));
        s = _mm_srai_epi32(_mm_slli_epi32(s, 16), 16); // taken as 16 bits
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(s), scale));
    }
#else
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(decimated(w + 4 * n));
#endif
}

} // namespace

void synth_dsp_quorin_toy_block_reference(synth_dsp_osc_quorin_toy& toy, float* out, uint32_t quarter)
{
    const crush_t crush(toy.crush);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        int16_t w[4];
        for (int k = 0; k < 4; ++k)
        {
            toy.phase += quarter;
            if (toy.hold < toy.clock_rate)
            {
                ++toy.hold;
            }
            else
            {
                toy.hold = 1;
                toy.value = crush.value(toy.phase);
            }
            w[k] = toy.value;
        }
        out[n] = synth_dsp_quorin_sample(decimated(w));
    }
}

void synth_dsp_quorin_toy_block(synth_dsp_osc_quorin_toy& toy, float* out, uint32_t quarter)
{
    // The value the phase gives at every sub-step k (after k + 1 advances).
    const crush_t crush(toy.crush);
    alignas(16) int16_t at[sub_steps];
    uint32_t phase = toy.phase;
    for (int k = 0; k < sub_steps; ++k)
    {
        phase += quarter;
        at[k] = crush.value(phase);
    }
    toy.phase = phase;

    // The hold (1..1024 sub-steps) samples first at sub-step R - hold (at
    // once when the hold has reached R), then every R sub-steps; each value
    // lasts until the next sampling.
    const int rate = toy.clock_rate, hold = toy.hold;
    const int first = hold >= rate ? 0 : rate - hold;
    alignas(16) int16_t w[sub_steps];
    if (first >= sub_steps)
    {
        std::fill(w, w + sub_steps, int16_t(toy.value));
        toy.hold = uint16_t(hold + sub_steps);
    }
    else
    {
        int last = first;
        if (rate == 1)
        {
            // Every sub-step from the first samples: the values themselves.
            std::fill(w, w + first, int16_t(toy.value));
            std::copy(at + first, at + sub_steps, w + first);
            last = sub_steps - 1;
        }
        else
        {
            std::fill(w, w + first, int16_t(toy.value));
            for (int k = first; k < sub_steps; k += rate)
            {
                std::fill(w + k, w + std::min(k + rate, sub_steps), at[k]);
                last = k;
            }
        }
        toy.value = uint8_t(at[last]);
        toy.hold = uint16_t(sub_steps - last);
    }
    decimate(out, w);
}

void synth_dsp_osc_quorin_toy::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t c = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_clock, ctx, clock_byte) * 32767.0f);
    clock_rate = int16_t(512 - (int32_t(uint32_t(c >> 6) << 22) >> 22)); // 10 bits, signed
    crush = uint8_t(synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_crush, ctx, crush_byte) * 32767.0f) >> 8);
    const uint32_t quarter = (synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note)) & ~3u) >> 2;
    synth_dsp_quorin_toy_block(*this, ctx->output, quarter);
}
