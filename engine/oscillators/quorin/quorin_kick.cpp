#include "engine/oscillators/quorin/quorin_percussion.h"

#include <algorithm>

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

// At rest: every pulse idle (no input, no offset, the plain pitch) and the
// resonator and the output filter at 0 with no carried fraction (as built,
// and after the idle guard cleared their residue). Each sample then steps 0
// into states of 0, which stay 0, and gives +0: the block is that, and the
// guard's count.
bool at_rest(const synth_dsp_osc_quorin_kick& kick)
{
    for (const synth_dsp_quorin_pulse_t& pulse : kick.pulses)
        if (!pulse.idle())
            return false;
    const synth_dsp_quorin_resonator_t& f = kick.filter;
    return (f.lp | f.lp_fraction | f.bp | f.bp_fraction | kick.output_filter | kick.output_fraction) == 0 &&
           synth_dsp_rest_shortcuts;
}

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

    if (at_rest(*this))
    {
        std::fill_n(ctx->output, SYNTH_DSP_BLOCK, 0.0f);
        guard.end_of_block(true, ctx->output);
        return;
    }

    // The filter's damping falls (the resonance rings longer) as the decay control rises.
    const uint32_t k = 65535u - 2u * uint32_t(decay);
    const uint32_t big = 0xFF000000u - (((((k * k) >> 16) * k) >> 1) & 0x7FFE0000u);
    const int32_t d0 = synth_dsp_quorin_damping_table[big >> 24];
    const int32_t damping = d0 + int32_t((int64_t((big >> 8) & 0xFFFFu) *
                                          (synth_dsp_quorin_damping_table[(big >> 24) + 1] - d0)) >> 16);
    const int32_t v = tone;
    const int32_t e = 3 * ((((v * v) >> 15) * ((v * v) >> 15)) >> 16) + 128;

    // The pulses depend on nothing the filters do: they run first, a block at
    // a time side by side, giving the filter's input and its pitch before the
    // punch (an idle pulse reads silence). The second pulse holds an offset until it fires (the samples
    // before its countdown runs out), the third the raised pitch until it
    // fires (the samples after which its countdown is still running).
    const int32_t offset_until = pulses[1].countdown, raised_until = pulses[2].countdown - 1;
    int32_t blocks[3][SYNTH_DSP_BLOCK];
    const int32_t* levels[3];
    synth_dsp_quorin_pulse_t* const all[3] = {&pulses[0], &pulses[1], &pulses[2]};
    synth_dsp_quorin_pulses_run(all, 3, blocks, levels);
    const auto cutoff = [&](int32_t m) {
        const int32_t c0 = synth_dsp_quorin_cutoff_table[m >> 7];
        return c0 + (((p & 0x7F) * (synth_dsp_quorin_cutoff_table[(m >> 7) + 1] - c0)) >> 7);
    };
    const int32_t plain = cutoff(p), raised = cutoff(p + attack_raise);
    int32_t x[SYNTH_DSP_BLOCK], pitch[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x[n] = (n < offset_until ? 16384 : 0) + levels[0][n] + levels[1][n];
        pitch[n] = n < raised_until ? raised : plain;
    }

    // The filters in registers for the block, each integrator (and the output
    // filter) in one accumulator: value x 32768 + carried fraction.
    synth_dsp_quorin_resonator_run_t resonator(filter);
    int64_t smoothed = int64_t(output_filter) * 32768 + output_fraction;
    const int32_t strength = punch;
    // Punch: a loud low-pass output damps the filter more and raises its
    // pitch. Below its threshold (most samples, in long runs) both are
    // constant: a predicted branch keeps the test off the chain.
    const int32_t quiet_damping = damping, quiet_raise = (strength * (2048 >> 4)) >> 9;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t lp = int32_t(resonator.lp >> 15);
        int32_t f = pitch[n], damped = quiet_damping;
        if (lp > 4096)
        {
            damped += (lp - 2048) >> 3;
            f += (strength * (lp >> 4)) >> 9;
        }
        else
            f += quiet_raise;
        const int32_t bp = resonator.step(x[n], f, damped);
        smoothed = synth_dsp_quorin_resonator_run_t::held(smoothed + (int64_t(x[n] >> 4) + bp - (smoothed >> 15)) * e);
        out[n] = synth_dsp_quorin_sample(int32_t(smoothed >> 15));
    }
    resonator.store(filter);
    output_filter = int32_t(smoothed >> 15);
    output_fraction = int16_t(smoothed & 0x7FFF);
    const bool idle = pulses[0].idle() && pulses[1].idle() && pulses[2].idle();
    if (guard.end_of_block(idle, out))
    {
        filter = {};
        output_filter = 0;
        output_fraction = 0;
    }
}
