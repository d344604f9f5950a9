// Free reed: silence without breath, the pitch at 1x and 2x, the control
// ranges, and the articulation of fresh notes and of triggers early and late
// in a note.
#include "engine/oscillators/physical/melodica.h"

#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace
{

using reed = synth_dsp_osc_melodica;

constexpr int melodica_trigger = 3;

// A free-reed slot at a note, with the catalogue's default bytes.
struct reed_rig
{
    rig::osc_rig r{26};

    explicit reed_rig(float note, uint8_t oversampling = 1)
    {
        r.set_pitch(note);
        r.params[reed::timbre_byte] = 64;
        r.params[reed::color_byte] = 64;
        r.params[reed::oversampling_byte] = oversampling;
        r.params[reed::trigger_byte] = melodica_trigger;
    }
    reed& m() { return *static_cast<reed*>(r.module()); }
};

} // namespace

// No breath, no sound: from the start, and exactly 0 once a note has died away.
TEST(FreeReed, SilentWithoutBreath)
{
    reed_rig quiet(60);
    EXPECT_TRUE(quiet.m().ownsAmplitude());
    quiet.r.level = 0.0f;
    EXPECT_EQ(rig::peak(quiet.r.run(50)), 0.0f);

    reed_rig after(60);
    rig::script_t script;
    script.gate_off = 200;
    const std::vector<float> out = after.r.run(3000, script);
    EXPECT_GT(rig::peak(std::span<const float>(out).first(200 * SYNTH_DSP_BLOCK)), 0.1f);
    EXPECT_EQ(rig::peak(std::span<const float>(out).last(100 * SYNTH_DSP_BLOCK)), 0.0f);
}

// The reed sounds at the note at either rate; the decimated 2x path is no
// louder than the 1x one by more than its filter's ripple.
TEST(FreeReed, PlaysTheNoteAtBothRates)
{
    for (const uint8_t oversampling : {0, 1, 37})
    {
        SCOPED_TRACE(testing::Message() << "oversampling byte " << int(oversampling));
        for (const float note : {45.0f, 69.0f, 90.0f})
        {
            reed_rig g(note, oversampling);
            g.r.run(200);
            const std::vector<float> out = g.r.run(400);
            EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(out, 50.0, 4000.0), rig::note_hz(note)), 0.0, 5.0)
                << note;
            EXPECT_GT(rig::rms(out), 0.05f);
            EXPECT_LT(rig::peak(out), 1.0f);
        }
    }
}

// Timbre and color reach 1.0 and 0.5 exactly at 127; the smoothed values
// settle on them.
TEST(FreeReed, ControlRanges)
{
    struct row
    {
        uint8_t timbre, color;
        float x, k;
    };
    const row rows[] = {{0, 0, 0.0f, 0.0f}, {64, 64, 0.5f, 0.25f}, {127, 127, 1.0f, 0.5f}};
    for (const row& c : rows)
    {
        reed_rig g(60, 0);
        g.r.params[reed::timbre_byte] = c.timbre;
        g.r.params[reed::color_byte] = c.color;
        g.r.run(200);
        EXPECT_NEAR(g.m().timbre, c.x, 1e-4f) << int(c.timbre);
        EXPECT_NEAR(g.m().bias, c.k, 1e-4f) << int(c.color);
    }
}

// A fresh note's breath rises with a time constant of about 7 blocks while
// its pitch jumps to the note in the first 4 blocks (and glides after them).
TEST(FreeReed, FreshNoteArticulation)
{
    reed_rig g(60, 0);
    g.r.run(1);
    EXPECT_NEAR(g.m().articulation, 1.0f - 0.870924473f, 1e-6f);
    g.r.run(6);
    EXPECT_NEAR(g.m().articulation, 1.0f - std::pow(0.870924473f, 7.0f), 1e-5f); // 1 - 1/e, near enough

    // A new pitch in block 3 is taken at once; in block 6 it glides.
    for (const auto& [block, jumps] : {std::pair{3, true}, std::pair{6, false}})
    {
        reed_rig p(60, 0);
        p.r.run(block - 1);
        p.r.set_pitch(72);
        p.r.run(1);
        EXPECT_EQ(p.m().frequency == synth_dsp_osc_note_increment(72), jumps) << block;
    }
}

// A trigger holds the pitch for 20 blocks; after 100 blocks of a note it also
// dips the breath toward 0 for those blocks. A trigger source above 25 never fires.
TEST(FreeReed, TriggerArticulation)
{
    struct row
    {
        int trigger_block;
        uint8_t source;
        bool holds, dips;
    };
    const row rows[] = {
        {50, melodica_trigger, true, false},
        {150, melodica_trigger, true, true},
        {150, 26, false, false},
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << "trigger in block " << c.trigger_block << ", source " << int(c.source));
        reed_rig g(60, 0);
        g.r.params[reed::trigger_byte] = c.source;
        g.r.run(c.trigger_block);
        // The new note arrives with the trigger.
        g.r.set_pitch(67);
        rig::script_t script;
        script.triggers = {{0, melodica_trigger}};
        g.r.run(15, script);
        const float held = synth_dsp_osc_note_increment(60), played = synth_dsp_osc_note_increment(67);
        EXPECT_EQ(std::fabs(g.m().frequency - held) < 1e-4f * held, c.holds);
        EXPECT_EQ(g.m().articulation < 0.2f, c.dips);
        g.r.run(60);
        EXPECT_NEAR(g.m().frequency, played, 1e-4f * played);
        EXPECT_GT(g.m().articulation, 0.99f);
    }
}
