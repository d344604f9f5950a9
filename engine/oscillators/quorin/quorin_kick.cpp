#include "engine/oscillators/quorin/quorin_percussion.h"

namespace
{

constexpr int decay_byte = 4;
constexpr int tone_byte = 5;
constexpr int trigger_byte = 6;

// The three pulses: samples from the strike to their firing, decay per sample
// (/4096), and strike amplitude at full strength. The first two excite the
// filter; the third ends the raised pitch of the attack.
struct pulse_setting_t
{
    int32_t delay;
    int32_t coefficient;
    float amplitude;
};
constexpr pulse_setting_t settings[3] = {{1, 3340, 275251.2f}, {49, 3072, -13763.399f}, {193, 4093, 18000.0f}};

constexpr int32_t attack_raise = 2176; // 17 semitones until the third pulse
constexpr int32_t struck_punch = 34;

} // namespace

void synth_dsp_osc_quorin_kick::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    decay = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_decay, ctx, decay_byte)));
    tone = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_tone, ctx, tone_byte)));
    if (!initialised)
    {
        for (int i = 0; i < 3; ++i)
            pulses[i].coefficient = settings[i].coefficient;
        initialised = 1;
    }
    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
    {
        const float s = synth_dsp_quorin_strength(ctx);
        for (int i = 0; i < 3; ++i)
        {
            pulses[i].amplitude = int32_t(settings[i].amplitude * s);
            pulses[i].countdown = settings[i].delay;
        }
        punch = struck_punch;
    }

    // The filter's damping falls (the resonance rings longer) as the decay control rises.
    const uint32_t k = 65535u - 2u * uint32_t(decay);
    const uint32_t big = 0xFF000000u - (((((k * k) >> 16) * k) >> 1) & 0x7FFE0000u);
    const int32_t d0 = synth_dsp_quorin_damping_table[big >> 24];
    const int32_t damping = d0 + int32_t((int64_t((big >> 8) & 0xFFFFu) *
                                          (synth_dsp_quorin_damping_table[(big >> 24) + 1] - d0)) >> 16);
    const int32_t v = tone;
    const int32_t e = 3 * ((((v * v) >> 15) * ((v * v) >> 15)) >> 16) + 128;

    // The pulses and filters live in locals for the block, where their
    // states stay in registers rather than going through memory each sample.
    synth_dsp_quorin_pulse_t pulse[3] = {pulses[0], pulses[1], pulses[2]};
    synth_dsp_quorin_resonator_t resonator = filter;
    int32_t smoothed = output_filter;
    int16_t fraction = output_fraction;
    const int32_t strength = punch;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const bool offset = pulse[1].countdown > 0;
        for (synth_dsp_quorin_pulse_t& each : pulse)
            each.step();
        const int32_t m = p + (pulse[2].countdown > 0 ? attack_raise : 0);
        const int32_t c0 = synth_dsp_quorin_cutoff_table[m >> 7];
        int32_t f = c0 + (((p & 0x7F) * (synth_dsp_quorin_cutoff_table[(m >> 7) + 1] - c0)) >> 7);
        // Punch: a loud low-pass output damps the filter more and raises its pitch.
        const int32_t z = resonator.lp > 4096 ? resonator.lp : 2048;
        const int32_t damped = damping + ((z - 2048) >> 3);
        f += (strength * (z >> 4)) >> 9;
        const int32_t x = (offset ? 16384 : 0) + pulse[0].signed_level() + pulse[1].signed_level();
        const int32_t bp = resonator.step(x, f, damped);
        smoothed = int32_t(synth_dsp_quorin_clamp64(
            smoothed + synth_dsp_quorin_carry((int64_t(x >> 4) + bp - smoothed) * e, fraction), -32767, 32767));
        out[n] = synth_dsp_quorin_sample(smoothed);
    }
    for (int i = 0; i < 3; ++i)
        pulses[i] = pulse[i];
    filter = resonator;
    output_filter = smoothed;
    output_fraction = fraction;
    const bool idle = pulses[0].idle() && pulses[1].idle() && pulses[2].idle();
    if (guard.end_of_block(idle, out))
    {
        filter = {};
        output_filter = 0;
        output_fraction = 0;
    }
}
