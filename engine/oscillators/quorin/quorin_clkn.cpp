#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int length_byte = 4;
constexpr int quantization_byte = 5;
constexpr int trigger_byte = 6;

uint32_t next_random(uint32_t state)
{
    return state * 1664525u + 1013904223u;
}

} // namespace

void synth_dsp_osc_quorin_clkn::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float length = synth_dsp_quorin_smooth_unit(smoothed_length, ctx, length_byte);
    const int32_t h = synth_dsp_quorin_trunc16(length * 12123.79f + 16383.5f);
    const int32_t qc = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_quantization, ctx, quantization_byte));
    // Small moves of the controls are ignored, so a held loop stays the same loop.
    if (h - cycle_length > 16 || cycle_length - h > 16)
        cycle_length = int16_t(h);
    if (qc - quantization > 64 || quantization - qc > 64)
        quantization = int16_t(qc);
    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
        seed = nextSharedRandom();

    // 1. The loop's step per clock tick (a higher cycle control, a shorter loop).
    position_increment = synth_dsp_quorin_pitch_increment(cycle_length - 16384);
    const uint32_t step2 = 2 * position_increment;
    // 2. The clock: the note's increment, up to three octaves higher.
    uint32_t inc = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note));
    for (int i = 0; i < 3 && inc < 0x40000000u; ++i)
        inc <<= 1;
    // 3. Levels.
    const int32_t levels = quantization < 1024 ? 2 : (quantization >> 10) + 1;
    const uint32_t step = 65536u / uint32_t(levels);

    // The levels' remainders by the step's exact reciprocal (the step is 2048 or more).
    const synth_dsp_quorin_divisor_t by(step);
    // The state in locals: the stores into the output could otherwise alias it.
    uint32_t tick = clock, r = state, at = position;
    int32_t value = held;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t c = tick + inc;
        if (c < tick)
        {
            r = next_random(r);
            const uint32_t p = at + step2;
            if (p < at)
            {
                r = seed;
                at = step2;
            }
            else
            {
                at = p;
            }
            const uint32_t x = r & 0xFFFFu;
            value = int16_t(uint16_t(r + step / 2 - (x - by.divide(x) * step)));
            tick = inc;
        }
        else
        {
            tick = c;
        }
        out[n] = synth_dsp_quorin_sample(value);
    }
    clock = tick;
    state = r;
    position = at;
    held = int16_t(value);
}
