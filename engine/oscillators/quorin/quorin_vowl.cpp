#include "engine/oscillators/quorin/quorin_formant.h"

#include "engine/dsp/shared_random.h"
#include "engine/oscillators/quorin/quorin_vowl_tables.h"

#include <type_traits>

namespace
{

constexpr int vowel_byte = 4;
constexpr int age_byte = 5;
constexpr int consonant_byte = 6;
constexpr int length_byte = 7;
constexpr int trigger_byte = 8;

// A consonant row from one random value: ((r >> 16) + 1) & 7.
int random_consonant()
{
    return int(((nextSharedRandom() >> 16) + 1) & 7);
}

} // namespace

synth_dsp_osc_quorin_vowl::synth_dsp_osc_quorin_vowl()
{
    // A new voice starts on a consonant: exactly one draw from the shared table.
    speak_consonant(random_consonant());
}

void synth_dsp_osc_quorin_vowl::speak_consonant(int row)
{
    const synth_dsp_quorin_formants_t& c = synth_dsp_quorin_consonants[row];
    for (int i = 0; i < 3; ++i)
    {
        increments[i] = uint32_t(c.f[i]) * (uint32_t(age) << 12);
        amplitudes[i] = c.a[i];
    }
    noise = row >= 6 ? 4095 : 0;
}

void synth_dsp_osc_quorin_vowl::render(const synth_dsp_osc_context_t* ctx)
{
    // 1. Vowel position and the age's scale of the formants.
    const int32_t u = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_vowel, ctx, vowel_byte) * 32767.0f);
    vowel = uint8_t(u >> 12);
    vowel_fraction = uint16_t(u & 0xFFF);
    age = uint16_t((synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_age, ctx, age_byte)) >> 6) + 200);

    // 2. A trigger speaks a consonant for up to 320 blocks.
    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
    {
        consonant_blocks = int16_t(synth_dsp_unit(synth_dsp_quorin_value(ctx, length_byte)) * float(longest_consonant));
        const float choice = synth_dsp_unit(synth_dsp_quorin_value(ctx, consonant_byte));
        speak_consonant(choice != 0.0f ? int(choice * 7.0f) : random_consonant());
    }

    // 3. The consonant holds while it lasts; then the formants follow the vowel.
    if (consonant_blocks > 0)
        --consonant_blocks;
    else
    {
        const uint32_t j = vowel_fraction, w = age;
        const synth_dsp_quorin_formants_t &a = synth_dsp_quorin_vowels[vowel], &b = synth_dsp_quorin_vowels[vowel + 1];
        for (int i = 0; i < 3; ++i)
        {
            increments[i] = w * (a.f[i] * (4096 - j) + b.f[i] * j);
            amplitudes[i] = uint8_t((a.a[i] * (4096 - j) + b.a[i] * j) >> 12);
        }
        noise = 0;
    }

    // Per sample: the formants restart at every period of the note, or at
    // random while noise sounds.
    uint32_t draws[SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(draws, SYNTH_DSP_BLOCK);
    const uint32_t inc = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
    const uint32_t steps[3] = {2 * increments[0], 2 * increments[1], 2 * increments[2]};
    // Each formant's column of its wave: the amplitude (below 16) is the low
    // four bits of the index. The phases in locals over the block.
    const int8_t* const waves[3] = {synth_dsp_quorin_formant_wave.data() + amplitudes[0],
                                    synth_dsp_quorin_formant_wave.data() + amplitudes[1],
                                    synth_dsp_quorin_third_formant_wave.data() + amplitudes[2]};
    int32_t shaped[SYNTH_DSP_BLOCK];
    uint32_t p = phase, p1 = phases[0], p2 = phases[1], p3 = phases[2];
    // Without noise the draws do not move the restart, which is then the
    // period's alone.
    auto run = [&]<bool Noisy>(std::bool_constant<Noisy>) {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            p += inc;
            p1 += steps[0];
            p2 += steps[1];
            p3 += steps[2];
            int32_t value = 0;
            if ((Noisy ? (draws[n] >> 16) * noise + p : p) < inc)
                p1 = p2 = p3 = 0;
            else
            {
                const int32_t sum = waves[0][(p1 >> 24) & 0xF0] + waves[1][(p2 >> 24) & 0xF0] +
                                    waves[2][(p3 >> 24) & 0xF0];
                value = int16_t(sum * int32_t(255 - (p >> 24)));
            }
            shaped[n] = value;
        }
    };
    if (noise != 0)
        run(std::true_type{});
    else
        run(std::false_type{});
    phase = p;
    phases[0] = p1;
    phases[1] = p2;
    phases[2] = p3;
    synth_dsp_quorin_shaped_samples(ctx->output, synth_dsp_quorin_tanh_table, shaped);
}
