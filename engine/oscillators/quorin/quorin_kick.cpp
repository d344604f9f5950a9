#include "engine/oscillators/quorin/quorin_percussion.h"

#include "engine/dsp/lanes_avx2.h"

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

// One voice's block as the filters take it: the filter's input and pitch
// before the punch, and the constants of its chain.
struct kick_block_t
{
    synth_dsp_osc_quorin_kick* osc;
    float* out;
    int32_t damping, strength, quiet_raise, e;
    int32_t x[SYNTH_DSP_BLOCK], pitch[SYNTH_DSP_BLOCK];
};

// The block up to the filters: controls, strike and pulses. False for a kick
// at rest, whose block (silence) is then done.
bool kick_prepare(synth_dsp_osc_quorin_kick& kick, const synth_dsp_osc_context_t* ctx, kick_block_t& frame)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    kick.decay = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(kick.smoothed_decay, ctx, decay_byte)));
    kick.tone = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(kick.smoothed_tone, ctx, tone_byte)));
    synth_dsp_quorin_pulse_t(&pulses)[3] = kick.pulses;
    if (!kick.initialised)
    {
        for (int i = 0; i < 3; ++i)
            pulses[i].coefficient = settings[i].coefficient;
        kick.initialised = 1;
    }
    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
    {
        const float s = synth_dsp_quorin_strength(ctx);
        for (int i = 0; i < 3; ++i)
        {
            pulses[i].amplitude = int32_t(settings[i].amplitude * s);
            pulses[i].countdown = settings[i].delay;
        }
        kick.punch = struck_punch;
    }

    if (at_rest(kick))
    {
        std::fill_n(ctx->output, SYNTH_DSP_BLOCK, 0.0f);
        kick.guard.end_of_block(true, ctx->output);
        return false;
    }

    // The filter's damping falls (the resonance rings longer) as the decay control rises.
    const uint32_t k = 65535u - 2u * uint32_t(kick.decay);
    const uint32_t big = 0xFF000000u - (((((k * k) >> 16) * k) >> 1) & 0x7FFE0000u);
    const int32_t d0 = synth_dsp_quorin_damping_table[big >> 24];
    const int32_t damping = d0 + int32_t((int64_t((big >> 8) & 0xFFFFu) *
                                          (synth_dsp_quorin_damping_table[(big >> 24) + 1] - d0)) >> 16);
    const int32_t v = kick.tone;
    frame.e = 3 * ((((v * v) >> 15) * ((v * v) >> 15)) >> 16) + 128;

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
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        frame.x[n] = (n < offset_until ? 16384 : 0) + levels[0][n] + levels[1][n];
        frame.pitch[n] = n < raised_until ? raised : plain;
    }
    frame.osc = &kick;
    frame.out = ctx->output;
    frame.damping = damping;
    frame.strength = kick.punch;
    // Punch: a loud low-pass output damps the filter more and raises its
    // pitch. Below its threshold (most samples, in long runs) both are
    // constant: a predicted branch keeps the test off the chain.
    frame.quiet_raise = (kick.punch * (2048 >> 4)) >> 9;
    return true;
}

// The resonator and the output filter of N voices' blocks side by side (each
// chain waits on its products, so two voices' chains fill each other's
// waits), each integrator (and the output filter) in one accumulator: value
// x 32768 + carried fraction. Then each voice's idle guard.
template <int N>
void kick_filters(kick_block_t* const* frames)
{
    using run_t = synth_dsp_quorin_resonator_run_t;
    int64_t lp[N], bp[N], smoothed[N];
    for (int j = 0; j < N; ++j)
    {
        const synth_dsp_osc_quorin_kick& kick = *frames[j]->osc;
        const run_t resonator(kick.filter);
        lp[j] = resonator.lp;
        bp[j] = resonator.bp;
        smoothed[j] = int64_t(kick.output_filter) * 32768 + kick.output_fraction;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int j = 0; j < N; ++j)
        {
            const kick_block_t& frame = *frames[j];
            const int32_t low = int32_t(lp[j] >> 15);
            int32_t f = frame.pitch[n], damped = frame.damping;
            if (low > 4096)
            {
                damped += (low - 2048) >> 3;
                f += (frame.strength * (low >> 4)) >> 9;
            }
            else
                f += frame.quiet_raise;
            // The resonator's step (synth_dsp_quorin_resonator_run_t::step).
            const int32_t x = frame.x[n];
            const int64_t b = bp[j] >> 15;
            lp[j] = run_t::held(lp[j] + int64_t(f) * b);
            const int64_t hp = int64_t(x) - ((int64_t(damped) * b) >> 15) - (lp[j] >> 15);
            bp[j] = run_t::held(bp[j] + int64_t(f) * hp);
            const int32_t band = int32_t(bp[j] >> 15);
            smoothed[j] = run_t::held(smoothed[j] + (int64_t(x >> 4) + band - (smoothed[j] >> 15)) * frame.e);
            frame.out[n] = synth_dsp_quorin_sample(int32_t(smoothed[j] >> 15));
        }
    for (int j = 0; j < N; ++j)
    {
        synth_dsp_osc_quorin_kick& kick = *frames[j]->osc;
        run_t resonator(kick.filter);
        resonator.lp = lp[j];
        resonator.bp = bp[j];
        resonator.store(kick.filter);
        kick.output_filter = int32_t(smoothed[j] >> 15);
        kick.output_fraction = int16_t(smoothed[j] & 0x7FFF);
        const bool idle = kick.pulses[0].idle() && kick.pulses[1].idle() && kick.pulses[2].idle();
        if (kick.guard.end_of_block(idle, frames[j]->out))
        {
            kick.filter = {};
            kick.output_filter = 0;
            kick.output_fraction = 0;
        }
    }
}

} // namespace

void synth_dsp_osc_quorin_kick::render(const synth_dsp_osc_context_t* ctx)
{
    kick_block_t frame;
    kick_block_t* const frames[1] = {&frame};
    if (kick_prepare(*this, ctx, frame))
        kick_filters<1>(frames);
}

template <class V>
void synth_dsp_osc_quorin_kick::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    // Each voice's controls and pulses, then the sounding voices' filters two
    // at a time.
    kick_block_t frames[SYNTH_DSP_OSC_LANES];
    kick_block_t* sounding[SYNTH_DSP_OSC_LANES];
    int n = 0;
    for (int j = 0; j < count; ++j)
        if (kick_prepare(*static_cast<synth_dsp_osc_quorin_kick*>(osc[j]), ctx[j], frames[n]))
        {
            sounding[n] = &frames[n];
            ++n;
        }
    int j = 0;
    for (; j + 2 <= n; j += 2)
        kick_filters<2>(sounding + j);
    if (j < n)
        kick_filters<1>(sounding + j);
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_osc_quorin_kick, synth_dsp_osc, synth_dsp_osc_context_t)
