#include "engine/oscillators/corroboree.h"

#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/corroboree_tables.h"

#include <algorithm>

namespace
{

constexpr float noise_smoothing = 0.9305503f;  // per sample
constexpr synth_dsp_powers_t noise_powers = synth_dsp_powers_of(double(noise_smoothing));
constexpr float cutoff_smoothing = 0.7078663f; // per block
constexpr float gain_smoothing = 0.8709245f;   // per block
constexpr float noise_scale = 2.98023224e-10f; // 1.28 x 2^-32: uniform noise in -0.64..0.64

// log2 of 1046.5 Hz (note 84): the fast log2 of the frequency less this is
// its distance in octaves from that note.
constexpr float log2_reference = 10.0313564f;

// Per-sample coefficients of the two high-passes. With g = tan(pi D / 2),
// damping E and h = 1 / (1 + (g + E) g), one step of the filter is
//     y = (x - ((g + E) s1 + s2)) h,  b = s1 + g y,  l = s2 + g b,
//     s1 <- b + g y,  s2 <- l + g b,
// taken here in the equal form
//     y = h x - h s2 - h (g + E) s1,  s1 <- s1 + 2g y,  s2 <- (s2 + 2g s1) + 2g^2 y,
// whose chain from one sample's states to the next is shorter.
struct coefficients_t
{
    float h[SYNTH_DSP_BLOCK];
    float hd[SYNTH_DSP_BLOCK]; // h (g + E)
    float g2[SYNTH_DSP_BLOCK]; // 2g
    float gg[SYNTH_DSP_BLOCK]; // 2g^2
};

inline float high_pass(synth_dsp_corroboree_filter_t& f, float x, const coefficients_t& k, int n)
{
    const float y = (k.h[n] * x - k.h[n] * f.s2) - k.hd[n] * f.s1;
    const float s2 = (f.s2 + k.g2[n] * f.s1) + k.gg[n] * y;
    f.s1 += k.g2[n] * y;
    f.s2 = s2;
    return y;
}

} // namespace

void synth_dsp_osc_corroboree::render(const synth_dsp_osc_context_t* ctx)
{
    const float v = synth_dsp_clamp(ctx->level, 0.0f, 1.0f);
    float* out = ctx->output;

    // White noise as loud as the level curve, smoothed per sample.
    uint32_t r[SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(r, SYNTH_DSP_BLOCK);
    const float amplitude_target = synth_dsp_corroboree_curve_read(synth_dsp_corroboree_noise_curve, 15.0f * v);
    const float distance = noise_amplitude - amplitude_target;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float amplitude = amplitude_target + distance * noise_powers.p[n];
        out[n] = amplitude * (float(int32_t(r[n] ^ 0x80000000u)) * noise_scale); // (r - 2^31) 1.28 2^-32
    }
    noise_amplitude = synth_dsp_flush(amplitude_target + distance * noise_powers.p[SYNTH_DSP_BLOCK - 1]);

    // Tuning: two octaves above the note, raised by the level.
    const float note = synth_dsp_clamp(synth_dsp_osc_note(ctx) + 24.0f, 1.0f, 127.0f);
    const float hz = synth_dsp_osc_note_increment(note) * 48000.0f;
    const float v2 = v * v;
    const float spread = synth_dsp_corroboree_curve_read(synth_dsp_corroboree_spread_curve, 15.0f * v2 * v2);
    const float octaves = synth_dsp_fast_log2(hz) - log2_reference;
    const float cutoff_target =
        synth_dsp_clamp(synth_dsp_fast_exp2(octaves) * (0.010494791f + 0.0056510414f * spread), 0.0f, 1.0f);
    cutoff = cutoff_target + (cutoff - cutoff_target) * cutoff_smoothing;
    const float resonance =
        0.93670887f + 0.04f * synth_dsp_param_unit(ctx->params[resonance_byte], ctx->mod_slots);

    // The coefficients run from this block's values back to the previous
    // block's over the samples. Both filters always hold the same previous
    // values, so they share one set.
    coefficients_t k;
    {
        const synth_dsp_corroboree_filter_t& first = filters[0];
        const float cutoff_step = (first.previous_cutoff - cutoff) * SYNTH_DSP_BLOCK_STEP;
        const float resonance_step = (first.previous_resonance - resonance) * SYNTH_DSP_BLOCK_STEP;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const float steps = float(n + 1);
            const float d = cutoff + cutoff_step * steps;
            const float e = 2.0f * (1.0f - 1.02f * (resonance + resonance_step * steps));
            const float g = synth_dsp_tan_approx(d * 1.5707964f);
            const float h = 1.0f / (1.0f + (g + e) * g);
            k.h[n] = h;
            k.hd[n] = h * (g + e);
            k.g2[n] = 2.0f * g;
            k.gg[n] = 2.0f * g * g;
        }
    }

    synth_dsp_corroboree_filter_t f1 = filters[0];
    synth_dsp_corroboree_filter_t f2 = filters[1];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = high_pass(f2, high_pass(f1, out[n], k, n), k, n);
    for (synth_dsp_corroboree_filter_t* f : {&f1, &f2})
    {
        f->s1 = synth_dsp_flush(f->s1);
        f->s2 = synth_dsp_flush(f->s2);
        f->previous_cutoff = cutoff;
        f->previous_resonance = resonance;
    }
    filters[0] = f1;
    filters[1] = f2;

    // Drive into the soft clip, then the output gain; both gains are smoothed
    // per block and ramp linearly over it. The output gain falls with the
    // drive up to d = 1 and holds 0.1566 above.
    const float u = synth_dsp_param_unit(ctx->params[drive_byte], ctx->mod_slots);
    const float drive = 50.0f * u * u * u;
    const float drive_target = 1.0f + drive;
    const float output_target = 0.464f - 0.3074f * std::min(drive, 1.0f);
    drive_gain = drive_target + (drive_gain - drive_target) * gain_smoothing;
    output_gain = output_target + (output_gain - output_target) * gain_smoothing;
    const float drive_delta = drive_gain - drive_applied;
    const float output_delta = output_gain - output_applied;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const synth_dsp_f4 ramp =
            synth_dsp_f4::set(float(n + 1), float(n + 2), float(n + 3), float(n + 4)) * SYNTH_DSP_BLOCK_STEP;
        const synth_dsp_f4 s = synth_dsp_soft_clip4(synth_dsp_f4::load(out + n) * (drive_applied + drive_delta * ramp));
        (s * (output_applied + output_delta * ramp)).store(out + n);
    }
    drive_applied = drive_gain;
    output_applied = output_gain;
}
