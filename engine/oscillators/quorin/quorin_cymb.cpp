#include "engine/oscillators/quorin/quorin_percussion.h"

namespace
{

constexpr int filter_byte = 4;
constexpr int tone_byte = 5;

// Four of the squares run at these multiples (/16, of the base increment / 1024).
constexpr uint32_t ratios[4] = {24273, 12561, 18417, 22452};
constexpr uint32_t sixth_ratio = 31858;
constexpr int32_t first_band_damping = 14751;
constexpr int32_t first_noise_damping = 33089;

uint32_t scaled_increment(uint32_t m, uint32_t ratio)
{
    return uint32_t((uint64_t(m >> 10) * ratio) >> 4);
}

} // namespace

void synth_dsp_osc_quorin_cymb::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const int32_t v = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_filter, ctx, filter_byte) * 32767.0f);
    tone = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_tone, ctx, tone_byte)));
    if (!initialised)
    {
        band_damping = first_band_damping;
        noise_damping = first_noise_damping;
        initialised = 1;
    }
    const int32_t c0 = synth_dsp_quorin_cutoff_table[v >> 8];
    const int32_t c = c0 + ((((v << 8) & 0xFE00) * (synth_dsp_quorin_cutoff_table[(v >> 8) + 1] - c0)) >> 16);
    cutoff = int16_t(c);
    const int32_t t = tone;

    // Six squares from an increment an octave below the note (plus 40 semitones).
    const int32_t half = p >> 1;
    const uint32_t m = synth_dsp_quorin_pitch_increment((half < 11263 ? half : 11263) + 5120);
    uint32_t incs[4];
    for (int i = 0; i < 4; ++i)
        incs[i] = scaled_increment(m, ratios[i]);
    const uint32_t sixth_inc = scaled_increment(m, sixth_ratio);

    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // 1. The noise takes a new value 24 times a base period.
        const uint32_t clock = noise_clock + 24u * m;
        if (clock < noise_clock)
            noise_state = noise_state * 1664525u + 1013904223u;
        noise_clock = clock;
        // 2. The squares, counted high.
        base_phase += m;
        int32_t q = int32_t(base_phase >> 31) + int32_t((sixth_phase += sixth_inc) >> 31);
        for (int i = 0; i < 4; ++i)
            q += int32_t((phases[i] += incs[i]) >> 31);
        const int32_t x = 5461 * q - 16383;
        // 3. Band-pass of the squares.
        const int32_t bp = band.step(x, c, band_damping);
        // 4. High-pass of the noise.
        noise_lp = int16_t(synth_dsp_quorin_clamp(noise_lp + ((c * noise_bp) >> 15), -32767, 32767));
        const int32_t hp = int32_t(noise_state >> 17) - noise_lp - ((noise_damping * noise_bp) >> 15) - 16384;
        noise_bp = int16_t(synth_dsp_quorin_clamp64(noise_bp + ((int64_t(c) * hp) >> 15), -32767, 32767));
        const int32_t h = synth_dsp_quorin_clamp(hp, -32767, 32767);
        // 5. Crossfade by the tone.
        out[n] = synth_dsp_quorin_sample(bp + int32_t((int64_t(h - bp) * t) >> 15));
    }
}
