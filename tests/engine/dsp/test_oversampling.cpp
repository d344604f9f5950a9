// The oversampling frame: the filters' responses measured with tones, the
// fast phase-split forms against the plain convolutions, the frame's latency,
// DC gain and impulse peak, histories that survive a change of factor, and
// the 2x decimator's form for zeros against the filter itself.
#include "engine/dsp/oversampling.h"
#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace
{

constexpr int N = SYNTH_DSP_BLOCK;

// The three frame operations on a whole signal, block by block from fresh records.
std::vector<float> upsample(int factor, const std::vector<float>& x)
{
    synth_dsp_upsampler_t state{};
    std::vector<float> y(x.size() * size_t(factor));
    for (size_t b = 0; b + N <= x.size(); b += N)
        synth_dsp_upsample(&state, factor, &x[b], &y[b * size_t(factor)]);
    return y;
}

std::vector<float> decimate(int factor, const std::vector<float>& y)
{
    synth_dsp_downsampler_t state{};
    std::vector<float> z(y.size() / size_t(factor));
    for (size_t b = 0; b + N <= z.size(); b += N)
        synth_dsp_decimate(&state, factor, &y[b * size_t(factor)], &z[b]);
    return z;
}

std::vector<float> sine(size_t length, double hz, double rate)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
        x[i] = float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

double db(double gain)
{
    return 20.0 * std::log10(gain);
}

enum class filter
{
    u2, // the 2x interpolator, at 96 kHz, relative to its passband
    d2, // the 2x decimator, at 96 kHz
    d4, // the 4x decimator, at 192 kHz
};

// Gain of a filter at `hz` (of its own rate), from the amplitude of a tone
// through the frame operation. Above 24 kHz the interpolator is read at the
// image of a tone at 48 kHz - hz, the decimators at the alias of a tone at hz.
double response_db(filter f, double hz)
{
    constexpr size_t blocks = 240;
    const size_t skip = 4 * N * 4; // past the histories' start
    if (f == filter::u2)
    {
        const double in_hz = hz < 24000.0 ? hz : 48000.0 - hz;
        const std::vector<float> y = upsample(2, sine(blocks * N, in_hz, 48000.0));
        return db(rig::tone_amplitude(std::span<const float>(y).subspan(skip), hz, 96000.0));
    }
    const int factor = f == filter::d2 ? 2 : 4;
    const double rate = 48000.0 * factor;
    const std::vector<float> z = decimate(factor, sine(blocks * N * size_t(factor), hz, rate));
    double alias = std::fmod(hz, 48000.0);
    if (alias > 24000.0)
        alias = 48000.0 - alias;
    return db(rig::tone_amplitude(std::span<const float>(z).subspan(skip / 4), alias, 48000.0));
}

TEST(Oversampling, FilterResponsesMeasuredWithTones)
{
    struct row
    {
        filter f;
        double hz, lowest_db, highest_db;
    };
    const row rows[] = {
        {filter::u2, 1000, -0.01, 0.01},     {filter::u2, 10000, -0.25, 0.0},    {filter::u2, 15000, -8.3, -7.7},
        {filter::u2, 20000, -44.3, -43.4},   {filter::u2, 23000, -200, -100.0},  {filter::u2, 30000, -200, -100.0},
        {filter::u2, 40000, -200, -100.0},   {filter::d2, 1000, -0.02, 0.02},    {filter::d2, 18000, -0.02, 0.02},
        {filter::d2, 20000, -2.1, -1.7},     {filter::d2, 22000, -11.8, -11.4},  {filter::d2, 24500, -200, -52.0},
        {filter::d2, 30000, -200, -52.0},    {filter::d2, 47000, -200, -52.0},   {filter::d4, 1000, -0.01, 0.01},
        {filter::d4, 10000, -0.9, -0.7},     {filter::d4, 15000, -7.1, -6.6},    {filter::d4, 20000, -26.3, -25.8},
        {filter::d4, 24500, -200, -80.0},    {filter::d4, 47000, -200, -80.0},   {filter::d4, 90000, -200, -80.0},
    };
    for (const row& r : rows)
    {
        const double gain = response_db(r.f, r.hz);
        EXPECT_GE(gain, r.lowest_db) << int(r.f) << " at " << r.hz << " Hz";
        EXPECT_LE(gain, r.highest_db) << int(r.f) << " at " << r.hz << " Hz";
    }
}

TEST(Oversampling, TapsAreSymmetricWithTheirDcGains)
{
    struct row
    {
        const float* taps;
        int phases;
        double phase_sum, tolerance;
    };
    const row rows[] = {
        {synth_dsp_upsample2x_taps, 2, 1.0, 1e-6},    // each interpolation phase
        {synth_dsp_decimate2x_taps, 1, 1.0010503, 1e-6},
        {synth_dsp_decimate4x_taps, 1, 1.0, 1e-6},
        {synth_dsp_decimate4x_taps, 4, 0.25, 0.25e-4}, // x 4: each 4x interpolation phase within 0.0001 of 1
    };
    for (const row& r : rows)
    {
        for (int k = 0; k < SYNTH_DSP_OVERSAMPLING_TAPS; ++k)
            EXPECT_EQ(r.taps[k], r.taps[SYNTH_DSP_OVERSAMPLING_TAPS - 1 - k]) << k;
        for (int p = 0; p < r.phases; ++p)
        {
            double sum = 0;
            for (int k = p; k < SYNTH_DSP_OVERSAMPLING_TAPS; k += r.phases)
                sum += r.taps[k];
            EXPECT_NEAR(sum, r.phase_sum, r.tolerance) << "phase " << p << " of " << r.phases;
        }
    }
    EXPECT_EQ(synth_dsp_upsample2x_taps[23], 0.5763607f);
    EXPECT_EQ(synth_dsp_decimate2x_taps[0], 0.0016786678f);
    EXPECT_EQ(synth_dsp_decimate4x_taps[22], 0.13750219f);
}

// The filters as plainly defined, in double: y[F n + p] = sum_j h[F j + p] x[n - j]
// (h = U2 for 2x, 4 D4 for 4x) and z[m] = sum_k h[k] y[F m + F - 1 - k].
std::vector<double> plain_upsample(int factor, const std::vector<float>& x)
{
    const float* h = factor == 2 ? synth_dsp_upsample2x_taps : synth_dsp_decimate4x_taps;
    const double scale = factor == 2 ? 1.0 : 4.0;
    std::vector<double> y(x.size() * size_t(factor));
    for (size_t n = 0; n < x.size(); ++n)
        for (int p = 0; p < factor; ++p)
        {
            double s = 0;
            for (int j = 0; factor * j + p < SYNTH_DSP_OVERSAMPLING_TAPS && size_t(j) <= n; ++j)
                s += scale * h[factor * j + p] * x[n - size_t(j)];
            y[n * size_t(factor) + size_t(p)] = s;
        }
    return y;
}

std::vector<double> plain_decimate(int factor, const std::vector<float>& y)
{
    const float* h = factor == 2 ? synth_dsp_decimate2x_taps : synth_dsp_decimate4x_taps;
    std::vector<double> z(y.size() / size_t(factor));
    for (size_t m = 0; m < z.size(); ++m)
    {
        double s = 0;
        for (int k = 0; k < SYNTH_DSP_OVERSAMPLING_TAPS; ++k)
        {
            const long i = long(m) * factor + factor - 1 - k;
            if (i >= 0)
                s += h[k] * y[size_t(i)];
        }
        z[m] = s;
    }
    return z;
}

TEST(Oversampling, PhaseSplitFormsMatchThePlainConvolutions)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int factor : {2, 4})
    {
        std::vector<float> x(10 * N), y(10 * N * size_t(factor));
        for (float& v : x)
            v = uniform(random);
        for (float& v : y)
            v = uniform(random);
        const std::vector<float> up = upsample(factor, x), down = decimate(factor, y);
        const std::vector<double> plain_up = plain_upsample(factor, x), plain_down = plain_decimate(factor, y);
        for (size_t i = 0; i < up.size(); ++i)
            ASSERT_NEAR(up[i], plain_up[i], 2e-6) << factor << "x up, sample " << i;
        for (size_t i = 0; i < down.size(); ++i)
            ASSERT_NEAR(down[i], plain_down[i], 2e-6) << factor << "x down, sample " << i;
    }
}

// Interpolation then decimation at one factor.
std::vector<float> round_trip(int factor, const std::vector<float>& x)
{
    return decimate(factor, upsample(factor, x));
}

TEST(Oversampling, FrameLatencyDcGainAndSilence)
{
    struct row
    {
        int factor;
        int latency;
        float impulse_peak, dc;
    };
    const row rows[] = {{2, 23, 0.5998f, 1.0010503f}, {4, 11, 0.5300f, 1.0f}, {1, 0, 1.0f, 1.0f}};
    for (const row& r : rows)
    {
        std::vector<float> impulse(4 * N, 0.0f);
        impulse[0] = 1.0f;
        const std::vector<float> z = round_trip(r.factor, impulse);
        size_t peak = 0;
        for (size_t i = 1; i < z.size(); ++i)
            if (std::fabs(z[i]) > std::fabs(z[peak]))
                peak = i;
        EXPECT_EQ(int(peak), r.latency) << r.factor << "x";
        EXPECT_NEAR(z[peak], r.impulse_peak, 1e-4f) << r.factor << "x";
        for (int k = 1; k <= r.latency; ++k) // symmetric about the peak
            EXPECT_NEAR(z[peak - size_t(k)], z[peak + size_t(k)], 1e-6f) << r.factor << "x, " << k;

        const std::vector<float> dc = round_trip(r.factor, std::vector<float>(4 * N, 1.0f));
        for (size_t i = N; i < dc.size(); ++i) // histories full after 48 inputs
            ASSERT_NEAR(dc[i], r.dc, 1e-4f) << r.factor << "x, sample " << i;

        for (float v : round_trip(r.factor, std::vector<float>(4 * N, 0.0f)))
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(Oversampling, FactorBytesAndHistoriesThatSurviveASwitch)
{
    const struct
    {
        uint8_t byte;
        int factor;
    } bytes[] = {{0, 1}, {1, 2}, {2, 4}, {3, 1}, {127, 1}, {255, 1}};
    for (const auto& b : bytes)
        EXPECT_EQ(synth_dsp_oversampling_factor(b.byte), b.factor) << int(b.byte);

    // Blocks 0, 1 at 4x, block 2 at 2x, block 3 at 4x again: the 4x records
    // resume where block 1 left them, as if block 2 had never been.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    float x[4][N];
    for (auto& block : x)
        for (float& v : block)
            v = uniform(random);
    synth_dsp_upsampler_t up{};
    synth_dsp_downsampler_t down{};
    float y[4 * N], z[N];
    const int factors[] = {4, 4, 2, 4};
    for (int b = 0; b < 4; ++b)
    {
        synth_dsp_upsample(&up, factors[b], x[b], y);
        synth_dsp_decimate(&down, factors[b], y, z);
    }
    synth_dsp_upsampler_t up4{};
    synth_dsp_downsampler_t down4{};
    float expected[N];
    for (int b : {0, 1, 3})
    {
        synth_dsp_upsample(&up4, 4, x[b], y);
        synth_dsp_decimate(&down4, 4, y, expected);
    }
    for (int n = 0; n < N; ++n)
        EXPECT_EQ(z[n], expected[n]) << n;
}

// The 2x decimator of zeros gives the filter's own bits, the signs of its
// zeros included, and its history: all +0, all -0, random signs, and signs
// chosen so that outputs come out -0 (every product of one output -0, and
// the same asked of every other output).
TEST(Oversampling, DecimatorOfZerosGivesTheFiltersSigns)
{
    std::mt19937 random(3);
    enum pattern
    {
        positive,
        negative,
        mixed,
        one_negative_output,
        every_other_negative
    };
    const float* taps = synth_dsp_decimate2x_taps;
    for (const pattern p : {positive, negative, mixed, one_negative_output, every_other_negative})
    {
        // Y[t]: the history (t < 48) then the block; E[i] = Y[2i], O[i] = Y[2i + 1].
        float y[SYNTH_DSP_OVERSAMPLING_TAPS + 2 * N];
        for (float& v : y)
            v = p == positive ? 0.0f : p == mixed && random() % 2 == 0 ? 0.0f : -0.0f;
        // Output m's pair q is O[24 + m - q] + E[1 + m + q]: for a tap below
        // 0 its pair is made +0 (so the product is -0), for the others -0.
        const auto make_negative = [&](int m) {
            for (int q = 0; q < SYNTH_DSP_OVERSAMPLING_TAPS / 2; ++q)
                if (taps[2 * q] < 0.0f)
                    y[2 * (1 + m + q)] = 0.0f;
        };
        if (p == one_negative_output)
            make_negative(17);
        if (p == every_other_negative)
            for (int m = 0; m < N; m += 2)
                make_negative(m);
        synth_dsp_decimator_t whole{}, zeros{};
        std::memcpy(whole.history, y, sizeof whole.history);
        std::memcpy(zeros.history, y, sizeof zeros.history);
        float expected[N], out[N];
        synth_dsp_decimate2x(&whole, y + SYNTH_DSP_OVERSAMPLING_TAPS, expected);
        ASSERT_TRUE(synth_dsp_decimate2x_zeros(&zeros, y + SYNTH_DSP_OVERSAMPLING_TAPS, out)) << p;
        EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0) << p;
        EXPECT_EQ(std::memcmp(zeros.history, whole.history, sizeof zeros.history), 0) << p;
        if (p == one_negative_output)
        {
            EXPECT_TRUE(std::signbit(expected[17])); // the fixture reaches -0
        }
    }

    // A value that is not a zero, in the history or in the block: nothing done.
    for (const size_t at : {size_t(5), size_t(SYNTH_DSP_OVERSAMPLING_TAPS + 2 * N - 1)})
    {
        float y[SYNTH_DSP_OVERSAMPLING_TAPS + 2 * N] = {};
        y[at] = std::bit_cast<float>(1u); // the smallest denormal
        synth_dsp_decimator_t state{};
        std::memcpy(state.history, y, sizeof state.history);
        const synth_dsp_decimator_t before = state;
        float out[N];
        std::fill_n(out, N, 2.0f);
        EXPECT_FALSE(synth_dsp_decimate2x_zeros(&state, y + SYNTH_DSP_OVERSAMPLING_TAPS, out)) << at;
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0) << at;
        EXPECT_EQ(out[0], 2.0f) << at;
    }
}

} // namespace
