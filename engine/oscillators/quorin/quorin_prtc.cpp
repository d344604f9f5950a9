#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int density_byte = 4;
constexpr int randomization_byte = 5;

// A resonator pitch: taken as 16 bits, negative as 0, and held at the
// tables' last semitone (127).
int32_t resonator_pitch(int32_t x)
{
    const int32_t p = int16_t(x);
    return p < 0 ? 0 : (p > 16383 ? 16383 : p);
}

} // namespace

void synth_dsp_osc_quorin_prtc::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    threshold = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_density, ctx, density_byte)) + 1024;
    randomization =
        int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_randomization, ctx, randomization_byte)));
    const int32_t z = randomization;
    // The three resonances sit 12, 19 and 15 semitones above the note.
    const int32_t bases[3] = {p + 1536, p + 2432, p + 1936};

    const synth_dsp_quorin_draws_t draws;
    float* out = ctx->output;
    // The state in locals for the block: stores to the output could otherwise
    // alias the members and have them read again every sample.
    int32_t y0[3], y1[3], g[3], f[3];
    for (int k = 0; k < 3; ++k)
    {
        y0[k] = resonators[k][0];
        y1[k] = resonators[k][1];
        g[k] = gains[k];
        f[k] = feedback[k];
    }
    int32_t sums[SYNTH_DSP_BLOCK];
    uint32_t level = impulse;
    const int32_t limit = threshold;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t q = draws.values[n];
        if (int32_t(q & 0x7FFFFFu) < limit)
        {
            // A particle: a new impulse, and the resonators retuned at random.
            level = 65535;
            const int32_t s = (int32_t(q & 0xFFFu) - 2048) * z;
            const int32_t pitches[3] = {resonator_pitch(bases[0] + ((3 * s) >> 17)), resonator_pitch(bases[1] + (s >> 15)),
                                        resonator_pitch(bases[2] + ((z * (int32_t((q >> 15) & 0x1FFFu) - 4096)) >> 16))};
            for (int k = 0; k < 3; ++k)
            {
                f[k] = (synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_cosine_table, pitches[k]) * 32636) >> 15;
                g[k] = synth_dsp_quorin_by_semitone(synth_dsp_quorin_resonator_gain_table, pitches[k]);
            }
        }
        level = (level * 64763u) >> 16;
        const int32_t e = (int32_t(int16_t(uint16_t(q))) * int32_t(level)) >> 16;
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k)
        {
            // The term of y[0] added last, the limits tested by predicted branches:
            // only a multiply, a shift and an add lie on the chain to the next sample.
            // Every product fits 32 bits: a gain below 2^16 times e within
            // -32768..32767, the states within -32767..32767 times 32506, or
            // times a feedback below 65273 (65535 x 32636 >> 15).
            const int32_t rest = ((g[k] * e) >> 16) - ((y1[k] * 32506) >> 15);
            const int32_t next = int32_t(synth_dsp_quorin_clamp_rare(rest + ((f[k] * y0[k]) >> 15), -32767, 32767));
            y1[k] = y0[k];
            y0[k] = next;
            sum += next;
        }
        sums[n] = sum;
    }
    // The output a block at a time, off the loop.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
    for (int k = 0; k < 3; ++k)
    {
        resonators[k][0] = y0[k];
        resonators[k][1] = y1[k];
        gains[k] = g[k];
        feedback[k] = f[k];
    }
    impulse = uint16_t(level);
}
