// Formant filter: the 16-bit input word, silence, resonances at the
// interpolated formants, the vowel and age glide from construction, and the
// wrapping overload.
#include "engine/effects/formant_filter.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// The filter on Main, full send and wet, at a vowel and an age byte.
struct formant_fixture
{
    rig::fx_rig r;

    formant_fixture(uint8_t vowel, uint8_t age) : r(4)
    {
        r.params[2] = 127;
        r.params[3] = 127;
        r.params[4] = vowel;
        r.params[5] = age;
    }
    auto* fx() { return static_cast<synth_dsp_fx_formant_filter*>(r.module()); }
    double gain_at(double hz, float amplitude = 0.05f)
    {
        rig::script_t s;
        s.input = rig::signal::sine;
        s.frequency = float(hz);
        s.amplitude = amplitude;
        const std::vector<float> out = r.run(300, s).main;
        return rig::tone_amplitude(std::span(out).subspan(out.size() - 4800), hz) / amplitude;
    }
};

// Centre frequency of a band-pass coefficient c = 65536 sin(pi f / 48000).
double coefficient_hz(int c)
{
    return 48000.0 / M_PI * std::asin(c / 65536.0);
}

} // namespace

// The low 16 bits of trunc(32767 x), taken through 64 bits: beyond +-1 the
// word wraps to the other sign; NaN reads 0; huge values are held at 2^62
// first (whose low bits are 0).
TEST(FormantFilter, InputWord)
{
    const struct
    {
        float x;
        int16_t word;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 16383},
        {-0.5f, -16383},
        {1.0f, 32767},
        {-1.0f, -32767},
        {1.5f, -16386}, // 49150 - 65536
        {-1.5f, 16386},
        {2.0f, -2},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {1e4f, int16_t(int64_t(327670000.0f))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_formant_input(c.x), c.word) << c.x;

    // A block's words are each sample's, wherever the block's values lie:
    // every case above at every position among ordinary samples, then runs
    // across the 16-bit wraps and up to the edge of the 32-bit range.
    std::vector<float> values;
    for (const auto& c : cases)
        values.push_back(c.x);
    for (float v : {65535.5f / 32767.0f, 65536.0f / 32767.0f, -65537.0f / 32767.0f, 65536.0f, -65536.0f,
                    2147483520.0f / 32767.0f, -2147483520.0f / 32767.0f, 2147483648.0f / 32767.0f, -0.0f, 1e-40f})
        values.push_back(v);
    for (size_t i = 0; i < values.size(); ++i)
        for (int at = 0; at < SYNTH_DSP_BLOCK; ++at)
        {
            float x[SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                x[n] = n == at ? values[i] : 0.9f * std::sin(0.3f * float(n + int(i)));
            int16_t words[SYNTH_DSP_BLOCK];
            synth_dsp_formant_inputs(x, words);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(words[n], synth_dsp_formant_input(x[n])) << "value " << x[n] << " at " << n;
        }
    float ramp[SYNTH_DSP_BLOCK];
    int16_t words[SYNTH_DSP_BLOCK];
    for (float top : {1.0f, 2.0f, 9.5f, 10000.0f, 65535.0f})
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ramp[n] = top * (float(n) / 23.5f - 1.0f);
        synth_dsp_formant_inputs(ramp, words);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(words[n], synth_dsp_formant_input(ramp[n])) << "value " << ramp[n];
    }
}

TEST(FormantFilter, SilenceStaysSilent)
{
    formant_fixture f(30, 90);
    for (float v : f.r.run(500).main)
        ASSERT_EQ(v, 0.0f);
}

// Each setting rings at its five formants: a tone at the first two formants
// (as the interpolation tunes them) comes through far louder than one midway
// between them.
TEST(FormantFilter, ResonatesAtTheInterpolatedFormants)
{
    const struct
    {
        uint8_t vowel, age;
    } cases[] = {{0, 0}, {64, 64}, {127, 127}, {32, 100}, {100, 20}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "vowel " << int(c.vowel) << ", age " << int(c.age));
        formant_fixture f(c.vowel, c.age);
        f.r.run(300); // vowel and age settle
        synth_dsp_formant_record_t expected;
        synth_dsp_formant_interpolate(&expected, synth_dsp_unit(c.vowel), synth_dsp_unit(c.age));
        EXPECT_EQ(f.fx()->formants.coefficients[0], expected.coefficients[0]);
        const double f1 = coefficient_hz(expected.coefficients[0]);
        const double f2 = coefficient_hz(expected.coefficients[1]);
        const double between = std::sqrt(f1 * f2);
        const double g1 = f.gain_at(f1), g2 = f.gain_at(f2), gb = f.gain_at(between);
        EXPECT_GT(g1, 5.0 * gb) << f1 << " Hz against " << between << " Hz";
        EXPECT_GT(g2, 2.0 * gb) << f2 << " Hz against " << between << " Hz";
    }
}

// Vowel and age start at 0 and glide once per block (0.8709245): a new
// filter begins near vowel A of the oldest voice and lands on its setting.
TEST(FormantFilter, GlidesFromVowelAOfTheOldestVoice)
{
    formant_fixture f(127, 127);
    synth_dsp_formant_record_t a_old, u_young;
    synth_dsp_formant_interpolate(&a_old, 0.0f, 0.0f);
    synth_dsp_formant_interpolate(&u_young, 1.0f, 1.0f);
    f.r.run(1);
    for (int k = 0; k < 2; ++k) // the first two formants, far from the coefficients' ceiling
        EXPECT_LT(std::abs(f.fx()->formants.coefficients[k] - a_old.coefficients[k]),
                  std::abs(f.fx()->formants.coefficients[k] - u_young.coefficients[k]))
            << k;
    f.r.run(200);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(f.fx()->formants.coefficients[k], u_young.coefficients[k]) << k;
        EXPECT_EQ(f.fx()->formants.amplitudes[k], u_young.amplitudes[k]) << k;
    }
}

// An input of 1.5 wraps to a large negative word before the filters, and a
// loud resonance wraps the 16-bit sum: the output keeps within the soft
// clip's +-1 and stays finite.
TEST(FormantFilter, OverloadWrapsAndStaysBounded)
{
    formant_fixture f(0, 0);
    f.r.run(300);
    synth_dsp_formant_record_t r;
    synth_dsp_formant_interpolate(&r, 0.0f, 0.0f);
    rig::script_t s;
    s.input = rig::signal::sine;
    s.frequency = float(coefficient_hz(r.coefficients[0]));
    s.amplitude = 1.5f;
    const std::vector<float> out = f.r.run(500, s).main;
    EXPECT_TRUE(rig::all_finite(out));
    EXPECT_LE(rig::peak(out), 1.0f);
    EXPECT_GT(rig::peak(out), 0.5f);
}

// The filter bank four formants at a time (x86-64) gives exactly what the
// sample-by-sample reference gives, also where the states saturate and the
// sum wraps: random settings, words and loud bursts over many blocks.
TEST(FormantFilter, BankMatchesTheReference)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> word(-32768, 32767);
    std::uniform_real_distribution<float> control(0.0f, 1.0f);
    int16_t fast[SYNTH_DSP_FORMANTS][2] = {}, reference[SYNTH_DSP_FORMANTS][2] = {};
    for (int b = 0; b < 4000; ++b)
    {
        synth_dsp_formant_record_t r;
        synth_dsp_formant_interpolate(&r, control(random), control(random));
        if (b % 7 == 3)
            for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
                r.coefficients[k] = 25078, r.amplitudes[k] = 16384; // the extremes
        int16_t words[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const double tone = std::sin(0.03 * (b * SYNTH_DSP_BLOCK + n) * (1.0 + (b % 11)));
            words[n] = b % 5 == 0 ? int16_t(word(random)) : int16_t(12000.0 * tone);
        }
        int16_t a[SYNTH_DSP_BLOCK], c[SYNTH_DSP_BLOCK];
        synth_dsp_formant_bank(fast, &r, words, a);
        synth_dsp_formant_bank_reference(reference, &r, words, c);
        ASSERT_EQ(0, std::memcmp(a, c, sizeof a)) << "block " << b;
        ASSERT_EQ(0, std::memcmp(fast, reference, sizeof fast)) << "block " << b;
    }
}
