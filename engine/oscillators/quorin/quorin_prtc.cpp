#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_noise.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The impulse's level decays a step, and the sample's excitation is the draw's
// low 16 bits at that level.
inline int32_t excitation(uint32_t& level, uint32_t q)
{
    level = (level * 64763u) >> 16;
    return (int32_t(int16_t(uint16_t(q))) * int32_t(level)) >> 16;
}

// A resonator's sample from its drive, (gain x e) >> 16. The term of y[0]
// added last, the limits tested by predicted branches: only a multiply, a
// shift and an add lie on the chain to the next sample. Every product fits 32
// bits: a gain below 2^16 times e within -32768..32767, the states within
// -32767..32767 times 32506, or times a feedback below 65273 (65535 x 32636 >> 15).
inline int32_t resonate(int32_t& y0, int32_t& y1, int32_t f, int32_t drive)
{
    const int32_t rest = drive - ((y1 * 32506) >> 15);
    const int32_t next = int32_t(synth_dsp_quorin_clamp_rare(rest + ((f * y0) >> 15), -32767, 32767));
    y1 = y0;
    y0 = next;
    return next;
}

// The resonators' drive over a block, (gain x e) >> 16 for each sample's
// excitation e (-32768..32767) and a gain below 2^16. On x86-64 eight samples
// at a time: pmulhw takes the gain as signed, which reads 65536 less where it
// is 32768 or more, so e is added back there.
void drive_block(int32_t gain, const int16_t* e, int16_t* out)
{
#if defined(__SSE2__)
    const __m128i g = _mm_set1_epi16(int16_t(gain)), high = _mm_set1_epi16(gain >= 0x8000 ? -1 : 0);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_add_epi16(_mm_mulhi_epi16(x, g), _mm_and_si128(high, x)));
    }
#else
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = int16_t((gain * e[n]) >> 16);
#endif
}

} // namespace

void synth_dsp_osc_quorin_prtc::render_block(const synth_dsp_osc_context_t* ctx, bool split)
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
    bool particles = false;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        particles = particles || int32_t(draws.values[n] & 0x7FFFFFu) < limit;
    if (split && !particles)
    {
        // No particle: the gains and feedback hold for the block, so the
        // excitation and each resonator's drive come first, and the loop
        // carries only the resonators' own chains.
        alignas(16) int16_t e[SYNTH_DSP_BLOCK];
        alignas(16) int16_t drive[3][SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            e[n] = int16_t(excitation(level, draws.values[n]));
        for (int k = 0; k < 3; ++k)
            drive_block(g[k], e, drive[k]);
        // Two samples a turn, so that the states trade places instead of moving.
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 2)
            for (int i : {n, n + 1})
                sums[i] = resonate(y0[0], y1[0], f[0], drive[0][i]) + resonate(y0[1], y1[1], f[1], drive[1][i]) +
                          resonate(y0[2], y1[2], f[2], drive[2][i]);
    }
    else
    {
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
            const int32_t e = excitation(level, q);
            sums[n] = resonate(y0[0], y1[0], f[0], (g[0] * e) >> 16) + resonate(y0[1], y1[1], f[1], (g[1] * e) >> 16) +
                      resonate(y0[2], y1[2], f[2], (g[2] * e) >> 16);
        }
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
