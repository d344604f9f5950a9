#include "engine/oscillators/quorin/quorin_formant.h"

#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/shared_random.h"
#include "engine/oscillators/quorin/quorin_vowl_tables.h"

#if SYNTH_DSP_LANES_AVX2
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace
{

constexpr int vowel_byte = 4;
constexpr int age_byte = 5;
constexpr int consonant_byte = 6;
constexpr int length_byte = 7;
constexpr int trigger_byte = 8;

// A consonant row from one random value: ((r >> 16) + 1) & 7.
int consonant_of(uint32_t r)
{
    return int(((r >> 16) + 1) & 7);
}

int random_consonant()
{
    return consonant_of(nextSharedRandom());
}

// Whether a trigger speaks a consonant this block, and its choice (0: random).
bool speaks(const synth_dsp_osc_context_t* ctx)
{
    return synth_dsp_quorin_triggered(ctx, trigger_byte);
}

float consonant_choice(const synth_dsp_osc_context_t* ctx)
{
    return synth_dsp_unit(synth_dsp_quorin_value(ctx, consonant_byte));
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

int synth_dsp_osc_quorin_vowl::draws(const synth_dsp_osc_context_t* ctx)
{
    return SYNTH_DSP_BLOCK + int(speaks(ctx) && consonant_choice(ctx) == 0.0f);
}

uint32_t synth_dsp_osc_quorin_vowl::begin_block(const synth_dsp_osc_context_t* ctx, uint32_t* noise_draws)
{
    // Values drawn ahead: the consonant's first where it is random, then the block's.
    const uint32_t* ahead = ctx->random_block;

    // 1. Vowel position and the age's scale of the formants.
    const int32_t u = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_vowel, ctx, vowel_byte) * 32767.0f);
    vowel = uint8_t(u >> 12);
    vowel_fraction = uint16_t(u & 0xFFF);
    age = uint16_t((synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_age, ctx, age_byte)) >> 6) + 200);

    // 2. A trigger speaks a consonant for up to 320 blocks.
    if (speaks(ctx))
    {
        consonant_blocks = int16_t(synth_dsp_unit(synth_dsp_quorin_value(ctx, length_byte)) * float(longest_consonant));
        const float choice = consonant_choice(ctx);
        if (choice != 0.0f)
            speak_consonant(int(choice * 7.0f));
        else if (ahead != nullptr)
            speak_consonant(consonant_of(*ahead++));
        else
            speak_consonant(random_consonant());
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

    // The block's draws, which only noise reads.
    if (noise != 0)
    {
        if (ahead != nullptr)
            std::memcpy(noise_draws, ahead, SYNTH_DSP_BLOCK * sizeof(uint32_t));
        else
            nextSharedRandomBlock(noise_draws, SYNTH_DSP_BLOCK);
    }
    else if (ahead == nullptr)
        skipSharedRandom(SYNTH_DSP_BLOCK);
    return synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
}

void synth_dsp_osc_quorin_vowl::render(const synth_dsp_osc_context_t* ctx)
{
    uint32_t draws[SYNTH_DSP_BLOCK];
    const uint32_t inc = begin_block(ctx, draws);

    // Per sample: the formants restart at every period of the note, or at
    // random while noise sounds.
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

namespace
{

// W voices' samples side by side, a voice a 32-bit lane.
template <int W>
struct vowl_lanes_t
{
    alignas(32) uint32_t phase[W], p1[W], p2[W], p3[W];
    alignas(32) uint32_t inc[W], step1[W], step2[W], step3[W];
    alignas(32) uint32_t noisy[W];     // all ones where noise sounds (noise is then 4095, speak_consonant's)
    alignas(32) int32_t column[3][W];  // each formant's amplitude: its column of the wave
    alignas(32) uint32_t draws[SYNTH_DSP_BLOCK][W]; // read only where a lane is noisy
    alignas(32) float out[SYNTH_DSP_BLOCK][W];         // the samples, shaped
};


#if SYNTH_DSP_LANES_AVX2
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i vowl_load_lanes_avx2(const void* x)
{
    return _mm256_load_si256(static_cast<const __m256i*>(x));
}

// A formant's wave entry for each lane's phase: the entry of the phase's row
// (its top four bits) in the lane's column, sign-extended. columns[m] holds,
// in each 128-bit half, the 16 rows of the column of that half's lane m
// (lanes m and m + 4), so a byte shuffle by the row reads lane m's entry; the
// four shuffles' lanes are then put together.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i vowl_read_lanes_avx2(const __m256i* columns, __m256i phase)
{
    const __m256i row = _mm256_srli_epi32(phase, 28);
    __m256i entry = _mm256_shuffle_epi8(_mm256_load_si256(columns), row);
    entry = _mm256_blend_epi32(entry, _mm256_shuffle_epi8(_mm256_load_si256(columns + 1), row), 0x22);
    entry = _mm256_blend_epi32(entry, _mm256_shuffle_epi8(_mm256_load_si256(columns + 2), row), 0x44);
    entry = _mm256_blend_epi32(entry, _mm256_shuffle_epi8(_mm256_load_si256(columns + 3), row), 0x88);
    return _mm256_srai_epi32(_mm256_slli_epi32(entry, 24), 24);
}

// shape16 of the tanh table at each lane's 16-bit value: the entry and the
// one after it read as one 32-bit pair, the fraction's product with their
// difference within 31 bits (the neighbours differ by less than 32768).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i vowl_shape_lanes_avx2(__m256i value)
{
    const __m256i index =
        _mm256_xor_si256(_mm256_and_si256(_mm256_srli_epi32(value, 8), _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(0x80));
    const __m256i fraction = _mm256_slli_epi32(_mm256_and_si256(value, _mm256_set1_epi32(0xFF)), 8);
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(synth_dsp_quorin_tanh_table), index, 2);
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16), b = _mm256_srai_epi32(pair, 16);
    return _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(fraction, _mm256_sub_epi32(b, a)), 16));
}

// render()'s sample loop for eight voices in 256-bit registers, built for
// AVX2 and run only inside the AVX2 lane form: the phases and the restart a
// voice a lane, each wave read by byte shuffles of the lanes' columns.
// (d >> 16) * noise is (d >> 16) * 4095 where noise sounds, else 0; the
// restart compares unsigned (both sides' signs flipped); int16 of the
// product is the low halves' product sign-extended; each sample then shaped and
// scaled as synth_dsp_quorin_shaped_samples does.
[[gnu::target("avx2"), gnu::noinline]] void vowl_samples_lanes_avx2(vowl_lanes_t<8>& l, bool noisy)
{
    // Each formant's columns, four registers of two lanes' columns each (see
    // vowl_read_lanes_avx2).
    alignas(32) int8_t columns[3][4][32];
    for (int f = 0; f < 3; ++f)
    {
        const int8_t* wave =
            f < 2 ? synth_dsp_quorin_formant_wave.data() : synth_dsp_quorin_third_formant_wave.data();
        for (int lane = 0; lane < 8; ++lane)
            for (int row = 0; row < 16; ++row)
                columns[f][lane & 3][(lane >> 2) * 16 + row] = wave[row * 16 + l.column[f][lane]];
    }
    const __m256i* const c1 = reinterpret_cast<const __m256i*>(columns[0]);
    const __m256i* const c2 = reinterpret_cast<const __m256i*>(columns[1]);
    const __m256i* const c3 = reinterpret_cast<const __m256i*>(columns[2]);
    const __m256i sign = _mm256_set1_epi32(INT32_MIN), top = _mm256_set1_epi32(255);
    const __m256 scale = _mm256_set1_ps(synth_dsp_quorin_sample(1));
    __m256i p = vowl_load_lanes_avx2(l.phase), p1 = vowl_load_lanes_avx2(l.p1), p2 = vowl_load_lanes_avx2(l.p2),
            p3 = vowl_load_lanes_avx2(l.p3);
    const __m256i inc = vowl_load_lanes_avx2(l.inc), inc_flipped = _mm256_xor_si256(inc, sign);
    const __m256i s1 = vowl_load_lanes_avx2(l.step1), s2 = vowl_load_lanes_avx2(l.step2),
                  s3 = vowl_load_lanes_avx2(l.step3), noise_lanes = vowl_load_lanes_avx2(l.noisy);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        p = _mm256_add_epi32(p, inc);
        p1 = _mm256_add_epi32(p1, s1);
        p2 = _mm256_add_epi32(p2, s2);
        p3 = _mm256_add_epi32(p3, s3);
        __m256i t = p;
        if (noisy)
        {
            const __m256i d = _mm256_srli_epi32(vowl_load_lanes_avx2(l.draws[n]), 16);
            t = _mm256_add_epi32(t, _mm256_and_si256(_mm256_sub_epi32(_mm256_slli_epi32(d, 12), d), noise_lanes));
        }
        const __m256i restart = _mm256_cmpgt_epi32(inc_flipped, _mm256_xor_si256(t, sign));
        p1 = _mm256_andnot_si256(restart, p1);
        p2 = _mm256_andnot_si256(restart, p2);
        p3 = _mm256_andnot_si256(restart, p3);
        const __m256i sum = _mm256_add_epi32(
            _mm256_add_epi32(vowl_read_lanes_avx2(c1, p1), vowl_read_lanes_avx2(c2, p2)),
            vowl_read_lanes_avx2(c3, p3));
        const __m256i product = _mm256_mullo_epi16(sum, _mm256_sub_epi32(top, _mm256_srli_epi32(p, 24)));
        const __m256i value = _mm256_andnot_si256(restart, _mm256_srai_epi32(_mm256_slli_epi32(product, 16), 16));
        _mm256_store_ps(l.out[n], _mm256_mul_ps(_mm256_cvtepi32_ps(vowl_shape_lanes_avx2(value)), scale));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.phase), p);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.p1), p1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.p2), p2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.p3), p3);
}
#endif

} // namespace

template <class V>
void synth_dsp_osc_quorin_vowl::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        using vowl = synth_dsp_osc_quorin_vowl;
        vowl_lanes_t<8> l;
        std::memset(&l, 0, offsetof(vowl_lanes_t<8>, draws));
        bool noisy = false;
        // Each voice's controls and draws in voice order.
        for (int j = 0; j < count; ++j)
        {
            vowl& s = *static_cast<vowl*>(osc[j]);
            uint32_t draws[SYNTH_DSP_BLOCK];
            l.inc[j] = s.begin_block(ctx[j], draws);
            l.phase[j] = s.phase;
            l.p1[j] = s.phases[0];
            l.p2[j] = s.phases[1];
            l.p3[j] = s.phases[2];
            l.step1[j] = 2 * s.increments[0];
            l.step2[j] = 2 * s.increments[1];
            l.step3[j] = 2 * s.increments[2];
            for (int k = 0; k < 3; ++k)
                l.column[k][j] = s.amplitudes[k];
            if (s.noise != 0)
            {
                if (!noisy)
                    std::memset(l.draws, 0, sizeof l.draws);
                noisy = true;
                l.noisy[j] = ~0u;
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    l.draws[n][j] = draws[n];
            }
        }
        vowl_samples_lanes_avx2(l, noisy);
        for (int j = 0; j < count; ++j)
        {
            vowl& s = *static_cast<vowl*>(osc[j]);
            s.phase = l.phase[j];
            s.phases[0] = l.p1[j];
            s.phases[1] = l.p2[j];
            s.phases[2] = l.p3[j];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ctx[j]->output[n] = l.out[n][j];
        }
        return;
    }
#endif
    // Elsewhere voice by voice: the wave reads, lane by lane, outweigh what
    // the lanes save.
    for (int j = 0; j < count; ++j)
        osc[j]->render(ctx[j]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_vowl, synth_dsp_osc, synth_dsp_osc_context_t)
