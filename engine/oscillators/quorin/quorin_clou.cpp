#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int density_byte = 4;
constexpr int randomization_byte = 5;

// A window phase past this has read the whole window (256 entries, 16-bit fraction).
constexpr uint32_t window_end = 1u << 24;

} // namespace

void synth_dsp_osc_quorin_clou::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    density = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_density, ctx, density_byte)));
    randomization =
        int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_randomization, ctx, randomization_byte)));
    const uint32_t z = uint32_t(randomization);

    // Once a block: a finished or idle grain starts again with probability 1/4,
    // at the note scattered upwards by the randomization. The scatter is a
    // 16-bit random value times the randomization (a product below 2^31),
    // shifted to 0..255 256ths of the note's increment: grains from the note
    // up to an octave above it at full randomization. A whole 32-bit random
    // value times the randomization would wrap, spreading any randomization
    // over one to three times the note.
    const uint32_t base = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note));
    for (grain_t& g : grains)
    {
        if (g.window_increment != 0 && g.window_phase <= window_end)
            continue;
        g.window_increment = 0;
        if ((nextSharedRandom() & 0xC000u) != 0)
            continue;
        g.window_increment = uint32_t(synth_dsp_quorin_grain_rate_table[density >> 7]) << 3;
        g.window_phase = 0;
        g.increment = base + (base >> 8) * (((nextSharedRandom() >> 16) * z) >> 23);
    }

    int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (grain_t& g : grains)
    {
        // An idle grain's sine runs on at its last pitch, so the grains a slot
        // plays one after another stay in phase, as one tone the windows shape.
        if (g.window_increment == 0)
        {
            g.phase += g.increment * uint32_t(SYNTH_DSP_BLOCK);
            continue;
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            g.phase += g.increment;
            g.window_phase += g.window_increment;
            // A grain that ends within the block is silent until the block's end.
            if (g.window_phase <= window_end)
                sums[n] += (synth_dsp_quorin_sine(g.phase) * int32_t(synth_dsp_quorin_grain_window[g.window_phase >> 16])) >> 17;
        }
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
}
