// The shared test rigs and measurements measure what they claim to.
#include "support/bounds_sweep.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{

// Adds harmonics k = 1..n with amplitude 1/k at a 48 kHz sample rate. With n = 1 it is a pure unit
// sine.
std::vector<float> tone(double hz, int samples, int harmonics = 1)
{
    std::vector<float> x(size_t(samples), 0.0f);
    for (int i = 0; i < samples; ++i)
        for (int k = 1; k <= harmonics; ++k)
            x[size_t(i)] += float(std::sin(2.0 * std::numbers::pi * hz * k * i / 48000.0) / k);
    return x;
}

TEST(RigAnalysis, FrequencyEstimatorsAgreeWithKnownTones)
{
    struct
    {
        double hz;
        int harmonics;
    } cases[] = {{440.0, 1}, {27.5, 1}, {3520.0, 1}, {110.0, 8}, {1234.5, 4}};
    for (const auto& c : cases)
    {
        const auto x = tone(c.hz, 9600, c.harmonics);
        // 9600 samples is 0.2 s, so even the 27.5 Hz case gives the autocorrelation estimate only
        // 5.5 cycles.
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x), c.hz), 0.0, 1.0) << c.hz;
        // Zero crossings are checked on pure sines only, because added harmonics can add extra
        // crossings per period.
        if (c.harmonics == 1)
        {
            EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(x), c.hz), 0.0, 0.5) << c.hz;
        }
    }
    // Silence gives 0 from the autocorrelation estimate, and a constant 0.5 has no crossings,
    // which also gives 0.
    EXPECT_EQ(rig::frequency_autocorrelation(std::vector<float>(4800, 0.0f)), 0.0);
    EXPECT_EQ(rig::frequency_zero_crossings(std::vector<float>(4800, 0.5f)), 0.0);
    EXPECT_NEAR(rig::note_hz(69.0), 440.0, 1e-9);
    // MIDI note 69 is 440 Hz, and one note higher must be exactly 100 cents above it.
    EXPECT_NEAR(rig::cents(rig::note_hz(70.0), 440.0), 100.0, 1e-9);
}

TEST(RigAnalysis, LevelsAndSampleChecks)
{
    const auto x = tone(1000.0, 4800);
    EXPECT_NEAR(rig::peak(x), 1.0f, 1e-3f);
    // A unit sine has an RMS of sqrt(2) / 2, about 0.707.
    EXPECT_NEAR(rig::rms(x), float(std::numbers::sqrt2 / 2), 1e-3f);
    EXPECT_NEAR(rig::dc(x), 0.0f, 1e-3f);
    // 4800 samples hold exactly 100 cycles at 1000 Hz and 150 at 1500 Hz, so the off-frequency
    // amplitude should be near zero.
    EXPECT_NEAR(rig::tone_amplitude(x, 1000.0), 1.0, 0.01);
    EXPECT_LT(rig::tone_amplitude(x, 1500.0), 0.01);

    std::vector<float> y = {0.0f, 1e-40f, -1e-39f, std::numeric_limits<float>::min(), 1.0f};
    // Only 1e-40 and -1e-39 are subnormal. The float min() value is the smallest normal number,
    // and zero is not counted.
    EXPECT_EQ(rig::subnormal_count(y), 2u);
    EXPECT_TRUE(rig::all_finite(y));
    y.push_back(std::numeric_limits<float>::infinity());
    // The infinity was appended at index 5.
    EXPECT_EQ(rig::first_non_finite(y), 5u);
    EXPECT_FALSE(rig::all_finite(y));
}

TEST(RigModules, WorkMemoryStartsAsThePattern)
{
    // The work area is 1024 bytes, all set to 0x5A at the start, so no part of it reads as zero
    // yet.
    rig::module_memory m(64, 1024, 0x5A);
    EXPECT_TRUE(m.work_untouched(0, 1024));
    EXPECT_FALSE(m.work_zero(0, 16));
    for (int i = 100; i < 200; ++i)
        m.work()[i] = 0;
    EXPECT_TRUE(m.work_zero(100, 100));
    EXPECT_FALSE(m.work_zero(99, 2));
    EXPECT_FALSE(m.work_untouched(0, 1024));
    // The range 1000 to 1099 runs past the 1024-byte end.
    EXPECT_FALSE(m.work_zero(1000, 100)); // past the end is never "zero"
}

TEST(RigModules, OscillatorRigPlaysAtTheRequestedPitch)
{
    rig::osc_rig r(34);
    if (r.module() == nullptr)
        GTEST_SKIP() << "the sine is not built yet";
    r.set_pitch(69.0f);
    // The first 10 samples are run and discarded before the 500 that are measured, about 4.6
    // cycles at 440 Hz.
    r.run(10);
    const auto out = r.run(500);
    EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(out), 440.0), 0.0, 1.0);

    // The gate drives the slot level the voice would pass; the sine ignores it.
    rig::script_t s;
    s.gate_on = 5;
    r.run(10, s);
    ASSERT_FALSE(r.owns_amplitude.empty());
    // For the sine, the last recorded owns_amplitude value must be false.
    EXPECT_FALSE(r.owns_amplitude.back());
}

TEST(RigModules, BoundsSweepReportsAnOutputAboveItsBound)
{
    rig::osc_rig probe(34);
    if (probe.module() == nullptr)
        GTEST_SKIP() << "the sine is not built yet";
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The reporter catches the sweep's failure so that this test does not fail. The sweep must
        // still return true, and its failure message must say "above bound".
        EXPECT_TRUE(rig::bounds_sweep({"sine", rig::family::osc, 34, 0.5f, 20}));
    }
    ASSERT_GT(failures.size(), 0);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("above bound"), std::string::npos)
        << failures.GetTestPartResult(0).message();
    // Kind 0 builds no module, so the sweep returns false.
    EXPECT_FALSE(rig::bounds_sweep({"none", rig::family::osc, 0, 1.0f, 20}));
}

} // namespace
