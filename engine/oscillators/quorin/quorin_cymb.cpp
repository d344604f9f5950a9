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

    // The states live in locals for the block (the 16-bit ones could
    // otherwise be reloaded after each other's stores), the noise filter's
    // limits (almost never reached) tested by predicted branches off its chain.
    uint32_t clock = noise_clock, state = noise_state, base = base_phase, sixth = sixth_phase;
    uint32_t ph[4] = {phases[0], phases[1], phases[2], phases[3]};
    synth_dsp_quorin_resonator_run_t filter(band);
    int64_t lp = noise_lp, bp_noise = noise_bp;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // 1. The noise takes a new value 24 times a base period.
        const uint32_t next_clock = clock + 24u * m;
        if (next_clock < clock)
            state = state * 1664525u + 1013904223u;
        clock = next_clock;
        // 2. The squares, counted high.
        base += m;
        int32_t q = int32_t(base >> 31) + int32_t((sixth += sixth_inc) >> 31);
        for (int i = 0; i < 4; ++i)
            q += int32_t((ph[i] += incs[i]) >> 31);
        const int32_t x = 5461 * q - 16383;
        // 3. Band-pass of the squares.
        const int32_t bp = filter.step(x, c, band_damping);
        // 4. High-pass of the noise.
        lp = synth_dsp_quorin_clamp_rare(lp + ((c * bp_noise) >> 15), -32767, 32767);
        const int64_t hp = int64_t(int32_t(state >> 17)) - lp - ((noise_damping * bp_noise) >> 15) - 16384;
        bp_noise = synth_dsp_quorin_clamp_rare(bp_noise + ((int64_t(c) * hp) >> 15), -32767, 32767);
        const int32_t h = int32_t(synth_dsp_quorin_clamp64(hp, -32767, 32767));
        // 5. Crossfade by the tone.
        out[n] = synth_dsp_quorin_sample(bp + int32_t((int64_t(h - bp) * t) >> 15));
    }
    noise_clock = clock;
    noise_state = state;
    base_phase = base;
    sixth_phase = sixth;
    for (int i = 0; i < 4; ++i)
        phases[i] = ph[i];
    filter.store(band);
    noise_lp = int16_t(lp);
    noise_bp = int16_t(bp_noise);
}
