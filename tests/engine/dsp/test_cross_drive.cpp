// Two-input drive kernels: the cross-fade law, the ring modulator's two laws
// and the driven cross-fader, on settled gain stages.
#include "engine/dsp/cross_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{

TEST(CrossfadeLaw, TablesFollowTheirFormulaAndHoldTheGivenValues)
{
    for (int i = 0; i < SYNTH_DSP_CROSSFADE_TABLE_SIZE; ++i)
    {
        const double theta = std::numbers::pi / 2 * std::clamp(1.04 * i / 257.0 - 0.02, 0.0, 1.0);
        EXPECT_EQ(synth_dsp_crossfade_other[i], float(std::sin(theta) / std::numbers::sqrt2)) << i;
        EXPECT_EQ(synth_dsp_crossfade_this[i], float(std::cos(theta) / std::numbers::sqrt2)) << i;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float x, other, this_side;
    } rows[] = {
        {1.0f, 0.70710677f, 4.3297803e-17f}, {3.0f, 0.70710677f, 4.3297803e-17f}, {-0.1f, 0.0f, 0.70710677f},
        {nan, 0.0f, 0.70710677f},            {0.0f, 0.0f, 0.70710677f},
        {5.0f / 255.0f, 0.00025931222f, synth_dsp_crossfade_this[5]},
        {128.0f / 255.0f, 0.49840835f, synth_dsp_crossfade_this[128]},
    };
    for (const auto& r : rows)
    {
        const synth_dsp_crossfade_weights_t w = synth_dsp_crossfade_weights(r.x);
        EXPECT_FLOAT_EQ(w.other, r.other) << r.x;
        EXPECT_FLOAT_EQ(w.this_side, r.this_side) << r.x;
    }
    EXPECT_EQ(synth_dsp_crossfade_other[4], 0.0f);
    EXPECT_EQ(synth_dsp_crossfade_other[253], 0.70710677f);
    // Halfway between two entries.
    const synth_dsp_crossfade_weights_t mid = synth_dsp_crossfade_weights(100.5f / 255.0f);
    EXPECT_FLOAT_EQ(mid.other, 0.5f * (synth_dsp_crossfade_other[100] + synth_dsp_crossfade_other[101]));
}

// A gain stage's settled output for a constant input.
float driven(float gain, float x)
{
    const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(gain);
    return t.post * synth_dsp_soft_clip(t.pre * x);
}

float diode(float v)
{
    const float b = 2.0f * std::max(std::fabs(v) - 0.667f, 0.0f);
    return (v > 0.0f ? 1.0f : -1.0f) * 0.04324766f * b * b;
}

TEST(RingmodCore, DigitalAndAnalogLawsOnSettledStages)
{
    const struct
    {
        float boost;
        bool analog;
        float factor; // 8c + 1 digital, 24c + 4 analog
    } rows[] = {
        {0.0f, false, 1.0f}, {0.5f, false, -1.0f}, {1.0f, false, 9.0f},
        {0.0f, true, 4.0f},  {0.5f, true, 4.0f},   {1.0f, true, 28.0f},
    };
    const float x = 0.6f, y = -0.9f, gain = 0.4f, gain2 = 0.7f;
    for (const auto& r : rows)
    {
        synth_dsp_ringmod_state_t state{};
        float a[192], b[192], in_x[192], in_y[192];
        std::fill(std::begin(in_x), std::end(in_x), x);
        std::fill(std::begin(in_y), std::end(in_y), y);
        for (int block = 0; block < 100; ++block)
            synth_dsp_ringmod_core(&state, in_x, in_y, a, b, a, gain, gain2, r.boost, 192, r.analog);
        const float X = driven(gain, x), Y = driven(gain2, y);
        float expected;
        if (r.analog)
            expected = synth_dsp_soft_clip(r.factor * (diode(Y + 2 * X) + diode(Y - 2 * X)));
        else
        {
            const float z = r.factor * 4.0f * X * Y;
            expected = z / (std::fabs(z) + 1.0f);
        }
        EXPECT_NEAR(a[191], expected, 1e-4f) << r.boost << (r.analog ? " analog" : " digital");
        EXPECT_NEAR(b[191], Y, 1e-4f);
    }

    // A silent other input gives silence, in both laws.
    for (bool analog : {false, true})
    {
        synth_dsp_ringmod_state_t state{};
        float a[48], b[48], in_x[48], silent[48] = {};
        std::fill(std::begin(in_x), std::end(in_x), 0.8f);
        synth_dsp_ringmod_core(&state, in_x, silent, a, b, a, 0.5f, 0.5f, 1.0f, 48, analog);
        for (float v : a)
            EXPECT_EQ(v, 0.0f);
    }
}

// The analog law runs four samples at a time: every sample, the tail of a
// count that is not a multiple of four included, is the formula on that
// sample's driven inputs to the bit, across the diode's knee and the soft
// clip's limits.
TEST(RingmodCore, AnalogLawToTheBitOnEverySample)
{
    for (int count : {48, 192, 50, 3})
    {
        synth_dsp_ringmod_state_t state{};
        state.control = 1.0f; // settled at boost 1: c = 1 on every sample
        float in_x[192], in_y[192], a[192], b[192], out[192];
        for (int n = 0; n < count; ++n)
        {
            // Levels from silence to hard drive, so that some samples stay below
            // the knee, some pass between knee and clip and some clip.
            const float level = 2.0f * float(n % 24) / 23.0f;
            in_x[n] = level * std::sin(0.37f * float(n));
            in_y[n] = n % 7 == 0 ? 0.0f : level * std::cos(0.23f * float(n));
        }
        for (int block = 0; block < 400 / count + 40; ++block) // the gain stages settle
            synth_dsp_ringmod_core(&state, in_x, in_y, a, b, out, 0.9f, 0.6f, 1.0f, count, true);
        int between = 0; // samples past the knee and short of the clip
        for (int n = 0; n < count; ++n)
            between += out[n] != 0.0f && std::fabs(out[n]) < 1.0f;
        EXPECT_GE(between, count / 12) << count;
        for (int n = 0; n < count; ++n)
            EXPECT_EQ(out[n], synth_dsp_soft_clip(28.0f * (diode(b[n] + 2.0f * a[n]) + diode(b[n] - 2.0f * a[n]))))
                << count << " samples, sample " << n;
    }
}

TEST(CrossfadeDriveCore, SettlesOnTheLawsWeightsOfTheDrivenInputs)
{
    for (float mix : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        synth_dsp_crossfade_drive_state_t state; // a new one, as constructed
        EXPECT_EQ(state.weight_this, 1.0f);
        EXPECT_EQ(state.drive.this_stage.pre, 0.0f);
        float a[96], b[96], in_x[96], in_y[96];
        std::fill(std::begin(in_x), std::end(in_x), 0.3f);
        std::fill(std::begin(in_y), std::end(in_y), -0.5f);
        synth_dsp_crossfade_drive_core(&state, in_x, in_y, a, b, a, 0.5f, 0.25f, mix, 96);
        for (int block = 0; block < 200; ++block)
            synth_dsp_crossfade_drive_core(&state, in_x, in_y, a, b, a, 0.5f, 0.25f, mix, 96);
        const synth_dsp_crossfade_weights_t w = synth_dsp_crossfade_weights(mix);
        EXPECT_NEAR(a[95], w.this_side * driven(0.5f, 0.3f) + w.other * driven(0.25f, -0.5f), 1e-4f) << mix;
    }
}

} // namespace
