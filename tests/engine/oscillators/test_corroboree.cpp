// Corroboree: silence at level 0, the drive and output gains, the tuning of
// the resonant high-passes near the played pitch (higher with the level),
// and the curves of noise amplitude and tuning spread.
#include "engine/oscillators/corroboree.h"
#include "engine/oscillators/corroboree_tables.h"

#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

namespace
{

using corroboree = synth_dsp_osc_corroboree;

// A corroboree slot at a note, a level and its two bytes.
struct corroboree_rig
{
    rig::osc_rig r{12};

    corroboree_rig(float note, float level, uint8_t drive = 0, uint8_t resonance = 0)
    {
        r.set_pitch(note);
        r.level = level;
        r.params[corroboree::drive_byte] = drive;
        r.params[corroboree::resonance_byte] = resonance;
    }
    corroboree& c() { return *static_cast<corroboree*>(r.module()); }
};

} // namespace

TEST(CorroboreeTables, LevelCurves)
{
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_FLOAT_EQ(synth_dsp_corroboree_noise_curve[k], float(std::pow(k / 15.0, 2.895478))) << k;
        EXPECT_FLOAT_EQ(synth_dsp_corroboree_spread_curve[k], float(std::pow(k / 15.0, 0.748301))) << k;
    }
}

// Level 0 gives no noise and so silence: from the start, and once the
// noise and the filters have died away after a note.
TEST(Corroboree, SilentAtLevelZero)
{
    corroboree_rig quiet(57, 0.0f, 127, 127);
    ASSERT_TRUE(quiet.c().ownsAmplitude());
    EXPECT_EQ(rig::peak(quiet.r.run(100)), 0.0f);

    corroboree_rig after(57, 1.0f, 127, 127);
    rig::script_t s;
    s.gate_off = 100;
    const std::vector<float> out = after.r.run(10000, s);
    EXPECT_GT(rig::peak(std::span<const float>(out).first(100 * SYNTH_DSP_BLOCK)), 0.1f);
    EXPECT_EQ(rig::peak(std::span<const float>(out).last(100 * SYNTH_DSP_BLOCK)), 0.0f);
}

// Drive d = 50 (byte / 128)^3 multiplies the filtered noise by 1 + d before
// the soft clip; after it the output gain falls from 0.464 to 0.1566 as d
// rises to 1 (byte 35) and holds 0.1566 above.
TEST(Corroboree, DriveAndOutputGain)
{
    struct row
    {
        uint8_t byte;
        float drive_gain, output_gain;
    };
    const row rows[] = {
        {0, 1.0f, 0.464f},
        {34, 1.0f + 50.0f * std::pow(34.0f / 128.0f, 3.0f), 0.464f - 0.3074f * 50.0f * std::pow(34.0f / 128.0f, 3.0f)},
        {35, 1.0f + 50.0f * std::pow(35.0f / 128.0f, 3.0f), 0.1566f},
        {127, 51.0f, 0.1566f},
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << "drive byte " << int(c.byte));
        corroboree_rig g(57, 1.0f, c.byte, 64);
        g.r.run(200);
        EXPECT_NEAR(g.c().drive_gain, c.drive_gain, 1e-4f * c.drive_gain);
        EXPECT_NEAR(g.c().output_gain, c.output_gain, 1e-5f);
        // Driven hard, the soft clip sits at +-1 and the output at the output gain.
        const float loudest = rig::peak(g.r.run(200));
        EXPECT_LE(loudest, c.output_gain + 1e-6f);
        if (c.byte == 127)
        {
            EXPECT_GT(loudest, 0.95f * c.output_gain);
        }
    }
}

// The two high-passes ring close below the played pitch at low levels and
// about 1.5 times higher at full level; notes from 103 up tune them as 103.
TEST(Corroboree, ResonatesNearThePlayedPitch)
{
    struct row
    {
        float note, level;
        double ratio; // resonance / frequency of the note
    };
    const row rows[] = {
        {57, 0.02f, 0.963},
        {57, 1.0f, 0.963 * 1.538},
        {45, 0.5f, 0.963 * (1.0 + 0.538 * 0.1236)}, // the spread curve at 15 x 0.5^4
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << "note " << c.note << ", level " << c.level);
        corroboree_rig g(c.note, c.level, 0, 127);
        g.r.run(100);
        const double hz = rig::frequency_autocorrelation(g.r.run(400), 50.0, 2000.0);
        EXPECT_NEAR(hz / rig::note_hz(c.note), c.ratio, 0.02 * c.ratio);
    }

    float cutoff[3];
    const float notes[3] = {102, 103, 120};
    for (int i = 0; i < 3; ++i)
    {
        corroboree_rig g(notes[i], 1.0f);
        g.r.run(50);
        cutoff[i] = g.c().cutoff;
    }
    EXPECT_LT(cutoff[0], cutoff[1]);
    EXPECT_EQ(cutoff[1], cutoff[2]);
    EXPECT_LT(cutoff[2], 0.2f);
}
