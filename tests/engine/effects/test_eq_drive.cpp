// Simple EQ, overdrive and VCA: the EQ's corners and peak band measured with
// tones, the overdrive's curve on DC and its per-sample output gain at every
// rate, and the VCA's smoothed gain.
#include "engine/effects/eq_drive.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{

constexpr uint8_t eq = 9, vca = 10, overdrive = 19;

// Steady gain of the EQ, fully wet, for a small tone.
double eq_gain(uint8_t low_pass, uint8_t high_pass, uint8_t peak, uint8_t peak_q, uint8_t peak_gain, double hz)
{
    rig::fx_rig r(eq);
    const uint8_t bytes[] = {eq, 0, 127, 127, low_pass, high_pass, peak, peak_q, peak_gain};
    std::copy(std::begin(bytes), std::end(bytes), r.params);
    rig::script_t s;
    s.input = rig::signal::sine;
    s.amplitude = 0.01f;
    s.frequency = float(hz);
    r.run(300, s);
    return rig::tone_amplitude(r.run(200, s).main, hz) / 0.01;
}

// The corner one-poles, y += (x - y) 2 pi f, as transfer functions.
double one_pole(double corner, double hz)
{
    const double a = 2.0 * std::numbers::pi * corner;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0);
    return std::abs(a / (1.0 - (1.0 - a) * z1));
}

double corners_gain(double low_corner, double high_corner, double hz)
{
    const double a = 2.0 * std::numbers::pi * high_corner;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0);
    return one_pole(low_corner, hz) * std::abs(1.0 - a / (1.0 - (1.0 - a) * z1));
}

TEST(SimpleEq, CornersAndPeakBand)
{
    // Corners in cycles per sample: high-pass 1/600 + H^2/40, low-pass 1/240 + 2 L^2/15.
    struct corner_row
    {
        uint8_t low_pass, high_pass;
        double low_corner, high_corner, hz;
    };
    const corner_row corners[] = {
        {127, 127, 6600.0 / 48000, 1280.0 / 48000, 3000},  // the defaults: a 1,280 to 6,600 Hz band
        {127, 127, 6600.0 / 48000, 1280.0 / 48000, 100},
        {127, 127, 6600.0 / 48000, 1280.0 / 48000, 15000},
        {0, 0, 200.0 / 48000, 80.0 / 48000, 150},
        {0, 0, 200.0 / 48000, 80.0 / 48000, 2000},
        {64, 64, (200.0 + 6400.0 / 4) / 48000, (80.0 + 1200.0 / 4) / 48000, 1000},
    };
    for (const corner_row& r : corners)
        EXPECT_NEAR(eq_gain(r.low_pass, r.high_pass, 127, 0, 64, r.hz), corners_gain(r.low_corner, r.high_corner, r.hz),
                    0.01)
            << int(r.low_pass) << " " << int(r.high_pass) << " at " << r.hz << " Hz";

    // The peak band at its centre k = 2 pi f/48000 adds about 2/sqrt(M) x the
    // input, M the damping set by "Peak gain" (byte 8); "Peak Q" (byte 7)
    // scales how much of it is added.
    struct peak_row
    {
        uint8_t peak_q, peak_gain;
        double damping, share;
    };
    const peak_row peaks[] = {{127, 127, 0.027021, 1.0}, {127, 64, 0.18682, 1.0}, {127, 0, 1.1, 1.0}, {64, 64, 0.18682, 0.5}};
    const double k = 0.8115781 * 0.25 + 0.010471976; // peak byte 64
    const double centre = k * 48000.0 / (2.0 * std::numbers::pi);
    const double plain = eq_gain(127, 0, 64, 0, 64, centre);
    for (const peak_row& r : peaks)
        EXPECT_NEAR(eq_gain(127, 0, 64, r.peak_q, r.peak_gain, centre) / plain, 1.0 + r.share * 2.0 / std::sqrt(r.damping),
                    0.06 * (1.0 + r.share * 2.0 / std::sqrt(r.damping)))
            << int(r.peak_q) << " " << int(r.peak_gain);
}

TEST(SimpleEq, PeakQZeroRemovesTheBandWhateverPeakGainSays)
{
    const auto render = [](uint8_t peak_gain) {
        rig::fx_rig r(eq);
        const uint8_t bytes[] = {eq, 0, 127, 100, 90, 40, 70, 0, peak_gain};
        std::copy(std::begin(bytes), std::end(bytes), r.params);
        rig::script_t s;
        s.input = rig::signal::noise;
        return r.run(50, s).main;
    };
    EXPECT_EQ(render(0), render(127));
}

// Settled output of the overdrive (1x, fully wet) for a DC input.
float drive_dc(uint8_t drive, float x)
{
    rig::fx_rig r(overdrive);
    const uint8_t bytes[] = {overdrive, 0, 127, drive, 0};
    std::copy(std::begin(bytes), std::end(bytes), r.params);
    rig::script_t s;
    s.input = rig::signal::dc;
    s.amplitude = x;
    r.run(400, s);
    return r.run(1, s).main.back();
}

TEST(Overdrive, CurveOnDc)
{
    // y = g x (|x| + s)/(x^2 + 1 + |x|(s - 1)), s = 20 d, g = 2^(-1.660964 d).
    const auto curve = [](double d, double x) {
        const double s = 20.0 * d, a = std::fabs(x);
        return std::exp2(-1.660964 * d) * x * (a + s) / (x * x + 1.0 + a * (s - 1.0));
    };
    struct row
    {
        uint8_t drive;
        float x;
        double y;
    };
    const row rows[] = {
        {0, 0.5f, 0.25 / 0.75},     // an expander near 0 at no drive: x|x|/(x^2 - |x| + 1)
        {0, -0.5f, -0.25 / 0.75},
        {0, 2.0f, 4.0 / 3.0},
        {127, 0.001f, 0.001 * 20.0 * 0.316228 / 1.019}, // small signals about 6.3 times louder
        {127, 100.0f, curve(1.0, 100.0)},               // towards g = 0.316
        {127, -0.3f, curve(1.0, -0.3)},
        {64, 0.5f, curve(0.5, 0.5)},
        {32, 1.0f, curve(0.25, 1.0)},
    };
    for (const row& r : rows)
        EXPECT_NEAR(drive_dc(r.drive, r.x), r.y, 2e-3 * std::fabs(r.y)) << int(r.drive) << " " << r.x;
}

TEST(Overdrive, OutputGainStepsOncePerProcessedSample)
{
    // From a new effect: the drive moves once per block to 0.0667 of its
    // level, and the output gain steps 48, 96 or 192 times toward 1000 x its
    // step 0.001 x 2^(-1.660964 d).
    for (const auto& [byte, count] : {std::pair{0, 48}, {1, 96}, {2, 192}, {3, 48}})
    {
        rig::fx_rig r(overdrive);
        const uint8_t bytes[] = {overdrive, 0, 127, 127, uint8_t(byte)};
        std::copy(std::begin(bytes), std::end(bytes), r.params);
        r.run(1, {});
        const auto* fx = static_cast<const synth_dsp_fx_drive*>(r.module());
        const double d = 1.0 - 0.9332334;
        const double settled = 0.001 * std::exp2(-1.660964 * d) / (1.0 - double(0.999f));
        EXPECT_NEAR(fx->drive, d, 1e-6);
        EXPECT_NEAR(fx->gain, settled * (1.0 - std::pow(double(0.999f), count)), 1e-4 * settled) << byte;
    }
}

TEST(Vca, LevelIsTheGainAndLevelZeroFadesOut)
{
    const struct
    {
        uint8_t level;
        float gain;
    } rows[] = {{64, 0.5f}, {127, 1.0f}, {32, 0.25f}, {0, 0.0f}};
    for (const auto& row : rows)
    {
        rig::fx_rig r(vca);
        r.params[2] = row.level;
        rig::script_t s;
        s.input = rig::signal::dc;
        s.amplitude = 0.8f;
        r.run(200, s);
        EXPECT_FLOAT_EQ(r.run(1, s).main.back(), 0.8f * row.gain) << int(row.level);
    }
    rig::fx_rig r(vca);
    r.params[2] = 127;
    rig::script_t s;
    s.input = rig::signal::dc;
    s.amplitude = 1.0f;
    r.run(200, s);
    r.params[2] = 0;
    const auto out = r.run(1, s).main;
    EXPECT_NEAR(out.front(), 0.99856144f, 1e-6f);
    EXPECT_NEAR(out.back(), 0.9332334f, 1e-5f);
}

} // namespace
