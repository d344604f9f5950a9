// The pitch a module follows: tuned pitch of source, semitone and fine bytes,
// and the filters' cutoff with its key-following.
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/pitch_follow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct pitches_t
{
    float table[SYNTH_DSP_PITCH_SOURCES];
    synth_dsp_modulation_slots_t slots{};

    pitches_t()
    {
        for (int i = 0; i < SYNTH_DSP_PITCH_SOURCES; ++i)
            table[i] = 60.0f + float(i);
    }
};

TEST(PitchFollow, TunedPitchOfSourceSemitoneFineAndTuning)
{
    const float pitches[SYNTH_DSP_PITCH_SOURCES] = {64, 60, 30, 90, 1, 127, 127, 1, 72, 48};
    synth_dsp_modulation_slots_t slots{};
    slots.values[3] = 70.0f;
    slots.values[4] = 300.0f; // a modulated semitone byte reads 127 at most
    synth_dsp_tuning_table_t stretched = synth_dsp_equal_tuning;
    stretched.semitones[60] = 61;
    synth_dsp_tuning_table_t sharp = synth_dsp_equal_tuning; // every note a quarter tone sharp
    for (int n = 0; n < 128; ++n)
        sharp.fractions[n] = 8192;
    const struct
    {
        uint8_t source, semitone, fine;
        const synth_dsp_tuning_table_t* tuning;
        float pitch;
    } cases[] = {
        {1, 64, 64, nullptr, 60.0f},
        {4, 64, 64, nullptr, 1.0f},        // each source reads its own entry
        {1, 76, 64, nullptr, 72.0f},
        {1, 64, 127, nullptr, 61.0f},      // fine 127 is exactly +1
        {1, 64, 0, nullptr, 59.0f},        // fine 0 is -1
        {1, 64, 96, nullptr, 60.5f},
        {10, 64, 64, nullptr, 64.0f},      // a source of 10 or more reads entry 0
        {200, 64, 64, nullptr, 64.0f},
        {255, 64, 64, nullptr, 64.0f},
        {4, 0, 0, nullptr, 1.0f},          // held within 1..127
        {1, 0, 64, nullptr, 1.0f},
        {5, 127, 127, nullptr, 127.0f},
        {1, 127, 127, nullptr, 124.0f},
        {1, 0x83, 64, nullptr, 66.0f},     // a modulated semitone reads its slot
        {3, 0x84, 64, nullptr, 127.0f},
        {1, 64, 64, &stretched, 61.0f},    // through the tuning table
        {1, 64, 96, &stretched, 61.0f},    // between notes 60 (61) and 61 (61)
        {1, 64, 96, &sharp, 61.0f},        // between 60 (60.5) and 61 (61.5)
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(synth_dsp_tuned_pitch(c.source, c.semitone, c.fine, pitches, &slots, c.tuning), c.pitch)
            << int(c.source) << " " << int(c.semitone) << " " << int(c.fine);
}

TEST(PitchFollow, PitchIncrementReadsBothTablesWithoutInterpolating)
{
    EXPECT_FLOAT_EQ(synth_dsp_pitch_increment(69.0f), 440.0f / 48000.0f);
    EXPECT_EQ(synth_dsp_pitch_increment(69.999f), synth_dsp_note_table[69] * synth_dsp_fraction_table[255]);
    EXPECT_EQ(synth_dsp_pitch_increment(0.0f), synth_dsp_note_table[1]);
    EXPECT_EQ(synth_dsp_pitch_increment(200.0f), synth_dsp_note_table[127]);
    EXPECT_EQ(synth_dsp_pitch_increment(500.0f), synth_dsp_pitch_increment(127.0f));
}

TEST(PitchFollow, CutoffFollowsTheNoteFromTheReference)
{
    pitches_t p;
    const float top = 3.0f * synth_dsp_note_table[127]; // 1.5 x 12,544 Hz over 24 kHz
    const auto cutoff_of_level = [](float l) {
        const int whole = int(l);
        return 3.0f * synth_dsp_note_table[whole] * synth_dsp_fraction_table[int(256.0f * (l - float(whole)))];
    };
    const struct
    {
        uint8_t cutoff, keyfollow;
        float note, c;
    } rows[] = {
        {127, 64, 60.0f, top},                                     // no key-follow
        {64, 64, 20.0f, cutoff_of_level(63.5f)},                   // key-follow 64 ignores the note
        {64, 64, 100.0f, cutoff_of_level(63.5f)},
        {64, 127, 64.375f, top},                                   // (N - 0.375)/128 added in full
        {0, 127, 12.375f, cutoff_of_level(127.0f * 12.0f / 128.0f)},
        {64, 0, 64.375f, 3.0f * synth_dsp_note_table[0]},          // and taken away at 0
        {127, 127, 127.0f, top},                                   // held at level 1
        {0, 64, 60.0f, 3.0f * synth_dsp_note_table[0]},
    };
    for (const auto& r : rows)
    {
        p.table[1] = r.note;
        EXPECT_FLOAT_EQ(synth_dsp_filter_cutoff(r.cutoff, r.keyfollow, p.table, &p.slots, nullptr, 0.375f), r.c)
            << int(r.cutoff) << " " << int(r.keyfollow) << " " << r.note;
    }
    EXPECT_NEAR(double(top) * 24000.0, 1.5 * 12543.85, 0.5);

    // Key-follow 127: twelve semitones up moves the cutoff level by 12 x 127/128 steps.
    p.table[1] = 40.0f;
    const float low = synth_dsp_filter_cutoff(32, 127, p.table, &p.slots, nullptr, 0.375f);
    p.table[1] = 52.0f;
    const float high = synth_dsp_filter_cutoff(32, 127, p.table, &p.slots, nullptr, 0.375f);
    EXPECT_NEAR(12.0 * std::log2(high / low), 12.0 * 127.0 / 128.0, 0.05);
}

} // namespace
