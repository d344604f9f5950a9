/*
 * Checks the MIDI mapping record's defaults and its two queries: the default record must equal the
 * stored byte table, both as the constant and after being written over a dirty record; each listed
 * controller must drive exactly one role; and the stored channel decides which incoming channels
 * are received.
 */
#include "engine/midi/midi_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MidiMapping, DefaultRecordMatchesTheStoredTable)
{
    EXPECT_EQ(std::memcmp(&orvane_midi_mapping_defaults, orvane_midi_mapping_default_bytes, sizeof(OrvaneMidiMapping)), 0);

    OrvaneMidiMapping m;
    // Filling with 0xAA first means the memcmp below passes only if set_defaults writes every byte
    // of the record.
    std::memset(&m, 0xAA, sizeof m);
    orvane_midi_mapping_set_defaults(&m);
    EXPECT_EQ(std::memcmp(&m, orvane_midi_mapping_default_bytes, sizeof m), 0);
    EXPECT_EQ(m.bendRange, 2);
    EXPECT_EQ(m.mpeBendRange, 48);
    EXPECT_EQ(m.mpePressure, ORVANE_MPE_TARGET_EXPRESSION);
    EXPECT_EQ(m.mpeSlide, ORVANE_MPE_TARGET_CONTROL_A + 1); // Control B
}

TEST(MidiMapping, DefaultControllerRoles)
{
    const OrvaneMidiMapping* m = &orvane_midi_mapping_defaults;
    enum { E = ORVANE_MIDI_ROLE_EXPRESSION, A, B, C, D, VOL, HOLD };
    const struct
    {
        unsigned controller;
        int role; // -1: drives nothing
    } cases[] = {
        {2, E}, {11, E}, {1, A}, {75, B}, {74, B}, {76, C}, {ORVANE_MIDI_CC_PRESSURE, C},
        {12, D}, {84, D}, {7, VOL}, {64, HOLD}, {0, -1}, {127, -1}, {ORVANE_MIDI_CC_NONE, -1}, {255, -1},
    };
    // Every controller is tried against every role, so one that also drives an extra role fails as
    // well.
    for (const auto& c : cases)
        for (int role = E; role <= HOLD; ++role)
            EXPECT_EQ(orvane_midi_mapping_matches(m, role, c.controller), role == c.role)
                << "controller " << c.controller << " role " << role;
    EXPECT_FALSE(orvane_midi_mapping_matches(m, 99, 2)); // no such role
}

TEST(MidiMapping, ReceiveChannel)
{
    OrvaneMidiMapping m = orvane_midi_mapping_defaults;
    const struct
    {
        uint8_t stored;
        uint8_t channel;
        bool received;
    } cases[] = {
        {16, 0, true}, {16, 15, true}, {15, 3, true}, {200, 9, true}, // above 14: every channel
        {0, 0, true},  {0, 1, false},  {14, 14, true}, {14, 13, false},
    };
    // Stored 0 to 14 receives that channel alone; anything above, e.g. 200, receives channel 9
    // too.
    for (const auto& c : cases)
    {
        m.channel = c.stored;
        EXPECT_EQ(orvane_midi_mapping_receives(&m, c.channel), c.received) << int(c.stored) << " " << int(c.channel);
    }
}
