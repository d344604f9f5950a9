#include "engine/oscillators/quorin/quorin_multi.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int pitch2_byte = 4;
constexpr int pitch3_byte = 5;
constexpr int waveform_byte = 6;
constexpr int detune_byte = 7;

enum waveform : uint8_t
{
    square_wave,
    saw_wave,
    triangle_wave,
    sine_wave,
    ring_wave,
};

// The ring's notes: unrounded offsets, held to 1..127, fixed for the block.
float ring_note(float note, float offset)
{
    return synth_dsp_clamp(note + offset, 1.0f, 127.0f);
}

#if defined(__SSE2__)
// The ring's block from its phases and increments (kept out of render(), whose
// other waveforms' code it would otherwise change). Nothing feeds back: the
// three sines a block at a time in 16-bit lanes; (s0 s1) >> 16 and the low 16
// bits of (s2 that) >> 16 are the high halves of the 16-bit products (each
// product within 32 bits); the tanh curve read at those 16 bits is the
// reading of render()'s sample-by-sample form.
[[gnu::noinline]] void ring_block(uint32_t* phases, const uint32_t* incs, float* out)
{
    alignas(16) int16_t s[3][SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines16(s[0], phases[0] + incs[0] + 0x40000000u, incs[0]);
    synth_dsp_quorin_sines16(s[1], phases[1] + incs[1], incs[1]);
    synth_dsp_quorin_sines16(s[2], phases[2] + incs[2], incs[2]);
    for (int k = 0; k < 3; ++k)
        phases[k] += uint32_t(SYNTH_DSP_BLOCK) * incs[k];
    alignas(16) int32_t v[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const auto at = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(s[k] + n)); };
        const __m128i x = _mm_mulhi_epi16(at(2), _mm_mulhi_epi16(at(0), at(1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(v + n), _mm_unpacklo_epi16(x, x));
        _mm_store_si128(reinterpret_cast<__m128i*>(v + n + 4), _mm_unpackhi_epi16(x, x));
    }
    synth_dsp_quorin_shaped_samples(out, synth_dsp_quorin_tanh_table, v);
}
#endif

} // namespace

void synth_dsp_osc_quorin_x3::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float o2 = synth_dsp_quorin_smooth(smoothed_pitch2, synth_dsp_quorin_semitones(synth_dsp_quorin_value(ctx, pitch2_byte)));
    const float o3 = synth_dsp_quorin_smooth(smoothed_pitch3, synth_dsp_quorin_semitones(synth_dsp_quorin_value(ctx, pitch3_byte)));
    const float q = 0.5f * synth_dsp_quorin_smooth(smoothed_detune, synth_dsp_bipolar(synth_dsp_quorin_value(ctx, detune_byte)));
    const uint8_t w = ctx->params[waveform_byte] < ring_wave ? ctx->params[waveform_byte] : uint8_t(ring_wave);
    // Waveforms 0 to 3 play the offsets rounded to whole semitones, then detuned.
    const float rounded[2] = {std::nearbyint(o2) - q, std::nearbyint(o3) + q};
    float* out = ctx->output;
    switch (w)
    {
    case square_wave:
        square.offsets[0] = rounded[0];
        square.offsets[1] = rounded[1];
        synth_dsp_quorin_render_three(square.previous_note, square.offsets, out, note, [this](int k, uint32_t inc) {
            if (inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
                return int32_t(0);
            return synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::pulse>(square.oscillators[k], inc, 0x80000000u);
        });
        break;
    case saw_wave:
        saw.offsets[0] = rounded[0];
        saw.offsets[1] = rounded[1];
        synth_dsp_quorin_triple_saw_render(&saw, out, note);
        break;
    case triangle_wave:
        synth_dsp_quorin_render_three(triangle.previous_note, rounded, out, note, [this](int k, uint32_t inc) {
            // Two points of the triangle a half step apart: a gentle low-pass.
            const uint32_t step = inc & ~1u;
            uint32_t& phase = triangle.phases[k];
            const int32_t v = synth_dsp_quorin_tri(phase + step / 2);
            phase += step;
            return v + synth_dsp_quorin_tri(phase);
        });
        break;
    case sine_wave:
        sine.offsets[0] = rounded[0];
        sine.offsets[1] = rounded[1];
        synth_dsp_quorin_triple_sine_render(&sine, out, note);
        break;
    default:
    {
        ring.offsets[0] = o2 - q;
        ring.offsets[1] = o3 + q;
        const uint32_t incs[3] = {
            synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note)),
            synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(ring_note(note, ring.offsets[0]))),
            synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(ring_note(note, ring.offsets[1])))};
#if defined(__SSE2__)
        ring_block(ring.phases, incs, out);
#else
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            for (int k = 0; k < 3; ++k)
                ring.phases[k] += incs[k];
            const int32_t v = synth_dsp_quorin_sine(ring.phases[2]) *
                              ((synth_dsp_quorin_sine(ring.phases[0] + 0x40000000u) * synth_dsp_quorin_sine(ring.phases[1])) >> 16);
            const uint32_t i = ((uint32_t(v) >> 24) & 0xFFu) ^ 0x80u;
            out[n] = synth_dsp_quorin_sample(
                synth_dsp_quorin_lerp16(synth_dsp_quorin_tanh_table, i, ((uint32_t(v) >> 16) & 0xFFu) << 8));
        }
#endif
        break;
    }
    }
}
