#include "engine/oscillators/quorin/quorin_percussion.h"

#include <algorithm>

namespace
{

constexpr int tone_byte = 4;
constexpr int snappy_byte = 5;
constexpr int trigger_byte = 6;

enum pulse_name
{
    A, // resonator 1
    B, // resonator 1, negative, ends its offset when it fires
    C, // resonator 2, ends its offset when it fires
    D, // noise, the snappy share
    E, // noise, the rest
};

// Samples from the strike to the firing, decay per sample (/4096; D and E
// follow the pitch and are set every block), strike amplitude at full strength.
struct pulse_setting_t
{
    int32_t delay;
    int32_t coefficient;
    float amplitude;
};
constexpr pulse_setting_t settings[5] = {
    {1, 1536, 491520.0f}, {49, 3072, -32768.0f}, {49, 1200, 13107.0f}, {1, 0, 29184.0f}, {1, 0, 512.0f}};

constexpr int32_t first_noise_damping = 33089;

// The damping table read at a 32-bit position: entry position >> 24,
// interpolated with bits 8..23.
int32_t damping_at(uint32_t position)
{
    const uint32_t i = position >> 24;
    const int32_t a = synth_dsp_quorin_damping_table[i];
    return a + int32_t((int64_t((position >> 8) & 0xFFFFu) * (synth_dsp_quorin_damping_table[i + 1] - a)) >> 16);
}

int32_t cutoff_at(int32_t index, int32_t fraction)
{
    const int32_t a = synth_dsp_quorin_cutoff_table[index];
    return a + ((fraction * (synth_dsp_quorin_cutoff_table[index + 1] - a)) >> 7);
}

// At rest: every pulse idle (its block reads silence, neither offset applies,
// the noise's envelope is 0 so each noise input is 0 whatever the draw) and
// every resonator at 0 with no carried fraction (as built, and after the idle
// guard cleared its residue). A step of 0 into states of 0 leaves them at 0
// and gives 0, so each mixed sample is 0 and the output +0: the block is that,
// the draws the shared stream moves past, and the guard's count.
bool at_rest(const synth_dsp_osc_quorin_snar& snar)
{
    for (const auto& pulse : snar.pulses)
        if (!pulse.p.idle())
            return false;
    for (const synth_dsp_quorin_resonator_t& f : snar.filters)
        if ((f.lp | f.lp_fraction | f.bp | f.bp_fraction) != 0)
            return false;
    return synth_dsp_rest_shortcuts;
}

} // namespace

void synth_dsp_osc_quorin_snar::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t v = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    tone = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_tone, ctx, tone_byte)));
    snappy = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_snappy, ctx, snappy_byte)));
    const int32_t o = tone, t = snappy;

    // 1. The pulses' timing on the first render.
    if (!initialised)
    {
        for (int i = 0; i < 5; ++i)
        {
            pulses[i].delay = settings[i].delay;
            pulses[i].p.coefficient = settings[i].coefficient;
        }
        noise_damping = first_noise_damping;
        initialised = 1;
    }
    // 2. The resonators' damping and the noise's decay follow the pitch and
    //    the snappy control. The table positions are taken in unsigned 32
    //    bits: below the offsets they wrap to the top of the table, the long
    //    rings of the middle and low notes.
    const int32_t d = t < 16384 ? 1536 - v : t - v + 1536 - 16384;
    const int32_t w = d < 16383 ? uint16_t(d + 0xC000) : 0xFFFF;
    const uint32_t position = uint32_t(w & ~31) << 12;
    damping[0] = damping_at(position - 0x1D700000u);
    damping[1] = damping_at(position - 0x30F80000u);
    pulses[D].p.coefficient = pulses[E].p.coefficient = (w >> 14) + 4092;

    // 3. A strike, when it has strength.
    const float s = synth_dsp_quorin_triggered(ctx, trigger_byte) ? synth_dsp_quorin_strength(ctx) : 0.0f;
    if (s != 0.0f)
        for (int i = 0; i < 5; ++i)
        {
            pulses[i].p.amplitude = int32_t(settings[i].amplitude * s);
            pulses[i].p.countdown = pulses[i].delay + 1;
        }

    if (at_rest(*this))
    {
        skipSharedRandom(SYNTH_DSP_BLOCK);
        std::fill_n(ctx->output, SYNTH_DSP_BLOCK, 0.0f);
        guard.end_of_block(true, ctx->output);
        return;
    }

    // 4. Frequencies: resonator 2 an octave above resonator 1, the noise four.
    const int32_t index = v >> 7, fraction = v & 0x7F;
    const int32_t f1 = cutoff_at(index, fraction), f2 = cutoff_at(index + 12, fraction),
                  f3 = cutoff_at(index + 48, fraction);
    const int32_t g1 = 22000 - (o >> 1), g2 = 22000 + (o >> 1);

    // The pulses depend on nothing the filters do: they run first, a block at
    // a time and up to three side by side (an idle one reads silence), giving
    // the filters' inputs. B and C hold an offset until they fire, in the
    // samples before their countdown runs out.
    int32_t blocks[5][SYNTH_DSP_BLOCK];
    const int32_t* levels[5];
    const int32_t b_offset_until = pulses[B].p.countdown - 1, c_offset_until = pulses[C].p.countdown - 1;
    synth_dsp_quorin_pulse_t* const all[5] = {&pulses[A].p, &pulses[B].p, &pulses[C].p, &pulses[D].p, &pulses[E].p};
    synth_dsp_quorin_pulses_run(all, 5, blocks, levels);
    const synth_dsp_quorin_draws_t draws;
    int32_t x1[SYNTH_DSP_BLOCK], x2[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x1[n] = levels[A][n] + levels[B][n] + (n < b_offset_until ? 2621 : 0);
        x2[n] = levels[C][n] + (n < c_offset_until ? 13107 : 0);
    }

    // The noise's input, in 64-bit products: off the filters' chains, taken
    // for the block ahead of their loop (which keeps more of its states in
    // registers).
    int32_t x3[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int64_t e = ((int64_t(levels[E][n]) * (32767 - t)) >> 15) + ((int64_t(levels[D][n]) * t) >> 15);
        x3[n] = int32_t((e * synth_dsp_quorin_signed(draws.values[n], 16)) >> 15);
    }

    // The three resonators side by side, their states in registers for the
    // block. Their mix lies within 32 bits (each level below 2^31, so x >> 4
    // times g below 2^42, >> 15), and its limits and scale follow the loop.
    synth_dsp_quorin_resonator_run_t r1(filters[0]), r2(filters[1]), r3(filters[2]);
    const int32_t d1 = damping[0], d2 = damping[1], d3 = noise_damping;
    int32_t mixed[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t bp1 = r1.step(x1[n], f1, d1);
        const int32_t bp2 = r2.step(x2[n], f2, d2);
        const int32_t bp3 = r3.step(x3[n], f3, d3);
        mixed[n] = int32_t(((g1 * (int64_t(bp1) + (x1[n] >> 4))) >> 15) + ((g2 * (int64_t(bp2) + (x2[n] >> 4))) >> 15) +
                           bp3);
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(mixed[n] < -32767 ? -32767 : (mixed[n] > 32767 ? 32767 : mixed[n]));
    r1.store(filters[0]);
    r2.store(filters[1]);
    r3.store(filters[2]);
    bool idle = true;
    for (const pulse_t& pulse : pulses)
        idle = idle && pulse.p.idle();
    if (guard.end_of_block(idle, out))
        for (synth_dsp_quorin_resonator_t& f : filters)
            f = {};
}
