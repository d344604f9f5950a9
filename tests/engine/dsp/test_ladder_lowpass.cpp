// The shared ladder low-pass: the backward cutoff ramp, the slopes of its
// stages, and a cutoff at or above the top of the range.
#include "engine/dsp/ladder_lowpass.h"

#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// `blocks` blocks of a sine through a ladder at a fixed cutoff and feedback,
// read at stage 1, 3 or 4.
std::vector<float> filtered(double hz, float amplitude, float cutoff, float feedback, int stage, int blocks = 200)
{
    synth_dsp_ladder_coefficients_t q;
    synth_dsp_ladder_coefficients(&q, &cutoff, &feedback, true);
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    std::vector<float> out;
    for (int i = 0; i < blocks * SYNTH_DSP_BLOCK; ++i)
    {
        const float x = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / 48000.0));
        const int n = i % SYNTH_DSP_BLOCK;
        out.push_back(stage == 1   ? synth_dsp_ladder_tick<1>(s1, s2, s3, s4, q, n, x)
                      : stage == 3 ? synth_dsp_ladder_tick<3>(s1, s2, s3, s4, q, n, x)
                                   : synth_dsp_ladder_tick<4>(s1, s2, s3, s4, q, n, x));
    }
    return out;
}

} // namespace

// The ramp runs from this block's value back toward the previous block's: the
// first sample has moved 1/48 of the way back, the last sits on the previous value.
TEST(LadderLowpass, CutoffRampsBackToThePreviousBlock)
{
    const float cases[][2] = {{0.2f, 0.1f}, {0.1f, 0.2f}, {0.05f, 0.05f}};
    for (const auto& c : cases)
    {
        float ramp[SYNTH_DSP_BLOCK];
        synth_dsp_ramp_back(ramp, c[0], c[1]);
        EXPECT_FLOAT_EQ(ramp[0], c[0] + (c[1] - c[0]) / 48.0f);
        EXPECT_FLOAT_EQ(ramp[23], c[0] + (c[1] - c[0]) * 0.5f);
        EXPECT_FLOAT_EQ(ramp[47], c[1]);
    }
}

// Without feedback each stage adds a one-pole: unity in the pass band and
// 6 dB per octave and stage above the cutoff (1 = half the sampling rate).
TEST(LadderLowpass, StageSlopes)
{
    struct row
    {
        int stage;
        double hz;
        double gain, tolerance;
    };
    const float cutoff = 0.02f; // 480 Hz
    const row rows[] = {
        {1, 50.0, 1.0, 0.02},
        {4, 50.0, 1.0, 0.05},
        {1, 480.0, 0.707, 0.03},
        {1, 4800.0, 0.1, 0.02},
        {3, 4800.0, 0.001, 0.0005},
    };
    for (const row& c : rows)
    {
        const std::vector<float> out = filtered(c.hz, 0.1f, cutoff, 0.0f, c.stage);
        const std::vector<float> tail(out.end() - 100 * SYNTH_DSP_BLOCK, out.end());
        EXPECT_NEAR(rig::tone_amplitude(tail, c.hz) / 0.1, c.gain, c.tolerance) << c.stage << " at " << c.hz;
    }
}

// From the top of the range on (and for a cutoff that is not a number) the
// stages pass their input through as half-sample integrators; the output
// stays finite and bounded.
TEST(LadderLowpass, TopOfTheRange)
{
    for (const float cutoff : {0.999f, 1.0f, 6.3f, std::numeric_limits<float>::quiet_NaN()})
    {
        const std::vector<float> out = filtered(3000.0, 1.0f, cutoff, 0.5f, 3, 100);
        EXPECT_TRUE(rig::all_finite(out)) << cutoff;
        EXPECT_LT(rig::peak(out), 10.0f) << cutoff;
    }
}
