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

// The noise generator's state k steps on from s is multipliers[k] s +
// addends[k] (modulo 2^32): the block's states computed apart, not one
// after another.
struct noise_jumps_t
{
    uint32_t multipliers[SYNTH_DSP_BLOCK + 1], addends[SYNTH_DSP_BLOCK + 1];
};
constexpr noise_jumps_t noise_jumps = [] {
    noise_jumps_t j{};
    j.multipliers[0] = 1u;
    j.addends[0] = 0u;
    for (int k = 0; k < SYNTH_DSP_BLOCK; ++k)
    {
        j.multipliers[k + 1] = j.multipliers[k] * 1664525u;
        j.addends[k + 1] = j.addends[k] * 1664525u + 1013904223u;
    }
    return j;
}();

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

    // The squares and the noise first, a pass each over the block off the
    // filters' chains: six phases counted high (summed as they go, sample by
    // sample), and the noise, which takes a new value 24 times a base period.
    alignas(16) int32_t x[SYNTH_DSP_BLOCK] = {}, noise[SYNTH_DSP_BLOCK];
    const auto count_high = [&x](uint32_t& phase, uint32_t inc) {
        uint32_t at = phase;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            at += inc;
            x[n] += int32_t(at >> 31);
        }
        phase = at;
    };
    count_high(base_phase, m);
    count_high(sixth_phase, sixth_inc);
    for (int i = 0; i < 4; ++i)
        count_high(phases[i], incs[i]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = 5461 * x[n] - 16383;
    // The noise's clock wraps at most once a sample (its step is below 2^32),
    // each wrap drawing the generator's next state: the block's states are
    // drawn first, as many as the clock wraps over the block, and each sample
    // reads the one of its count of wraps so far, without a branch on the
    // wraps' irregular pattern.
    const uint32_t clock_step = 24u * m;
    const uint64_t clock = noise_clock;
    const int wraps = int((clock + uint64_t(SYNTH_DSP_BLOCK) * clock_step) >> 32);
    uint32_t states[SYNTH_DSP_BLOCK + 1];
    const uint32_t state = noise_state;
    for (int k = 0; k <= wraps; ++k)
        states[k] = noise_jumps.multipliers[k] * state + noise_jumps.addends[k];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        noise[n] = int32_t(states[(clock + uint64_t(n + 1) * clock_step) >> 32] >> 17) - 16384;
    noise_clock = uint32_t(clock + uint64_t(SYNTH_DSP_BLOCK) * clock_step);
    noise_state = states[wraps];

    // The band-pass of the squares and the high-pass of the noise, their
    // states in locals for the block (the 16-bit ones could otherwise be
    // reloaded after each other's stores). The high-pass is held to its
    // limits and crossfaded with the band by the tone over the block
    // afterwards, leaving the loop the two filters' chains.
    alignas(16) int32_t bands[SYNTH_DSP_BLOCK], highs[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_resonator_run_t filter(band);
    synth_dsp_quorin_noise_highpass_run_t noise_filter = {noise_lp, noise_bp};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        bands[n] = filter.step(x[n], c, band_damping);
        highs[n] = noise_filter.step(noise[n], c, noise_damping);
    }
    // |h - bp| t < 2^31.
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t h = synth_dsp_quorin_clamp(highs[n], -32767, 32767);
        out[n] = synth_dsp_quorin_sample(bands[n] + (((h - bands[n]) * t) >> 15));
    }
    filter.store(band);
    noise_lp = int16_t(noise_filter.lp);
    noise_bp = int16_t(noise_filter.bp);
}
