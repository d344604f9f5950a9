// The saturating gain stage: its two curves, the targets read from them and
// the stage's response.
#include "engine/dsp/gain_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

TEST(GainStage, CurvesHoldTheirAnchorValues)
{
    struct row
    {
        int index;
        float pre, post;
    };
    const row rows[] = {
        {0, 0.0f, 3.1395125f},           {1, 0.0079345079f, 3.2322974f}, {19, 0.14252454f, 4.3517342f},
        {31, 0.35409385f, 2.9896083f},   {39, 1.0270493f, 1.3723595f},   {55, 9.3799372f, 1.0f},
        {62, 21.472507f, 1.0f},          {63, 24.0f, 1.0f},
    };
    for (const row& r : rows)
    {
        EXPECT_EQ(synth_dsp_gain_pre_table[r.index], r.pre) << r.index;
        EXPECT_EQ(synth_dsp_gain_post_table[r.index], r.post) << r.index;
    }
    for (int i = 1; i < SYNTH_DSP_GAIN_TABLE_SIZE; ++i)
        EXPECT_GT(synth_dsp_gain_pre_table[i], synth_dsp_gain_pre_table[i - 1]) << i;
}

TEST(GainStage, TargetsInterpolateAndClampAtBothEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row
    {
        float g, pre, post;
    };
    const float mid_pre = (synth_dsp_gain_pre_table[15] + synth_dsp_gain_pre_table[16]) * 0.5f;
    const float mid_post = (synth_dsp_gain_post_table[15] + synth_dsp_gain_post_table[16]) * 0.5f;
    const row rows[] = {
        {1.0f, 24.0f, 1.0f},       {7.0f, 24.0f, 1.0f},       {-0.01f, 0.0f, 3.1395125f}, {nan, 0.0f, 3.1395125f},
        {0.0f, 0.0f, 3.1395125f}, {0.25f, mid_pre, mid_post}, // the amplifier's default drive, position 15.5
    };
    for (const row& r : rows)
    {
        const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(r.g);
        EXPECT_FLOAT_EQ(t.pre, r.pre) << r.g;
        EXPECT_FLOAT_EQ(t.post, r.post) << r.g;
    }
    // Small-signal gain pre x post: about 0.5 at the default drive, about 1 at position 31, 24 at the top.
    const auto small = [](float g) {
        const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(g);
        return t.pre * t.post;
    };
    EXPECT_NEAR(small(0.25f), 0.5f, 0.03f);
    EXPECT_NEAR(small(0.5f), 1.0f, 0.06f);
    EXPECT_FLOAT_EQ(small(1.0f), 24.0f);
}

TEST(GainStage, SettledStageScalesAFullScaleSineAndMapsNaNToTheLowerRail)
{
    struct row
    {
        float g, level; // expected peak of the settled output
        float tolerance;
    };
    const row rows[] = {{0.25f, 0.5f, 0.05f}, {0.5f, 1.0f, 0.08f}, {1.0f, 1.0f, 1e-4f}};
    for (const row& r : rows)
    {
        synth_dsp_gain_stage_t stage{};
        const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(r.g);
        std::vector<float> x(192);
        float peak = 0.0f;
        for (int block = 0; block < 400; ++block) // 1.6 s: the gains have settled
        {
            for (size_t n = 0; n < x.size(); ++n)
                x[n] = float(std::sin(2.0 * std::numbers::pi * double(block * 192 + int(n)) / 96.0));
            synth_dsp_gain_stage(&stage, t, x.data(), x.data(), 192);
            if (block == 399)
                for (float v : x)
                    peak = std::max(peak, std::fabs(v));
        }
        EXPECT_NEAR(peak, r.level, r.tolerance) << "drive " << r.g;
    }
    synth_dsp_gain_stage_t stage{2.0f, 1.5f};
    float x = std::numeric_limits<float>::quiet_NaN();
    synth_dsp_gain_stage(&stage, synth_dsp_gain_targets(0.5f), &x, &x, 1);
    EXPECT_FLOAT_EQ(x, -stage.post);
}

TEST(GainStage, HostileSamplesComeOutFiniteAtTheRails)
{
    // NaN, and an infinity times a pre-gain of 0, leave the soft clip at -1;
    // an infinity otherwise at its own rail. Four samples run together and
    // one alone take the same path.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float drive, x, rail;
    } rows[] = {{0.5f, nan, -1.0f}, {0.5f, inf, 1.0f}, {0.5f, -inf, -1.0f}, {0.0f, inf, -1.0f}, {1.0f, 1e30f, 1.0f}};
    for (const auto& r : rows)
        for (int count : {1, 4})
        {
            const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(r.drive);
            synth_dsp_gain_stage_t stage{t.pre, t.post}; // settled
            float x[4] = {r.x, r.x, r.x, r.x};
            synth_dsp_gain_stage(&stage, t, x, x, count);
            for (int n = 0; n < count; ++n)
                EXPECT_EQ(x[n], r.rail * t.post) << r.drive << " " << r.x << " x" << count;
        }
}
