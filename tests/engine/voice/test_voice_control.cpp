// Control section of the voice render: clock divisions, gates, arpeggiator,
// note history, pitch sources with glide, bend and retuning, the velocity
// envelope and the value sources.
#include "engine/dsp/dsp_tables.h"
#include "engine/oscillators/classic.h"
#include "engine/patch/metapatch.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_control.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace
{

// One voice driven through the control section alone, on a default patch.
class control_rig
{
public:
    control_rig() : voice(std::make_unique<synth_dsp_voice_t>()), work(SYNTH_DSP_VOICE_WORK_SIZE)
    {
        synth_dsp_voice_init(voice.get(), work.data());
        std::memset(&patch, 0, sizeof patch);
        metapatch_set_defaults(&patch);
        std::memset(lists, 0, sizeof lists);
        note.held_notes = lists[0];
        note.held_velocities = lists[1];
        note.latched_notes = lists[2];
        note.latched_velocities = lists[3];
        note.chord_notes = lists[4];
        note.chord_velocities = lists[5];
        note.note = 64;
        for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
        {
            slots.values[j] = 0.0f;
            slots.targets[j] = nullptr;
            slots.saved[j] = 0;
            slots.modules[j] = SYNTH_DSP_MODULATION_FREE;
        }
    }

    uint8_t& arp(int k) { return patch.bytes[SYNTH_DSP_ARPEGGIATOR_OFFSET + k]; }
    uint8_t& env(int k) { return patch.bytes[SYNTH_DSP_VELOCITY_ENVELOPE_OFFSET + k]; }

    // Holds the notes (in order of arrival) with one velocity; the record's note is the last one.
    void hold(std::initializer_list<int> notes, int velocity = 100)
    {
        note.held_count = 0;
        for (int n : notes)
        {
            note.held_notes[note.held_count] = uint8_t(n);
            note.held_velocities[note.held_count] = uint8_t(velocity);
            ++note.held_count;
            note.note = uint8_t(n);
        }
        note.velocity = float(velocity) / 127.0f;
    }

    void release() { note.held_count = 0; }

    // Modulates patch byte `offset` through slot `slot` to `value`.
    void modulate(size_t offset, int slot, float value)
    {
        slots.targets[slot] = &patch.bytes[offset];
        slots.saved[slot] = patch.bytes[offset];
        slots.values[slot] = value;
        patch.bytes[offset] = uint8_t(0x80 | slot);
    }

    // Runs one block; the clock advances by `ticks` before it.
    void block(uint32_t ticks = 0)
    {
        note.clock += ticks;
        synth_dsp_voice_control(voice.get(), &note, &patch, &slots, retune_cents, time_ms, tuning);
        synth_dsp_voice_control_finish(voice.get(), time_ms);
        note.retrigger = 0;
        note.clock_restart = 0;
        ++time_ms;
    }

    uint8_t trigger(int i) const { return voice->triggers[i]; }
    uint8_t gate(int i) const { return voice->monitor.gates[i]; }
    float source(int i) const { return voice->monitor.value_sources[i]; }
    float pitch(int i) const { return voice->pitch_table[i]; }

    std::unique_ptr<synth_dsp_voice_t> voice;
    std::vector<uint8_t> work;
    metapatch_t patch;
    synth_dsp_modulation_slots_t slots;
    uint8_t lists[6][64]; // longer than the engine's 32 entries, to show the cut
    synth_dsp_voice_note_t note = {};
    int16_t retune_cents = 0;
    uint32_t time_ms = 1000;
    const synth_dsp_tuning_table_t* tuning = &synth_dsp_equal_tuning;
};

// --- arpeggiator patterns ------------------------------------------------------------------------

struct pattern_case_t
{
    uint8_t mode;
    uint32_t n;
    std::vector<uint32_t> ranks; // one whole pattern, as ranks in ascending note order
};

TEST(ArpeggiatorPattern, EveryModeOverOnePattern)
{
    const pattern_case_t cases[] = {
        {0, 4, {0, 1, 2, 3}},
        {1, 4, {3, 2, 1, 0}},
        {2, 4, {0, 1, 2, 3, 2, 1}},
        {2, 3, {0, 1, 2, 1}}, // low, mid, high, mid
        {3, 4, {3, 2, 1, 0, 1, 2}},
        {4, 4, {0, 1, 2, 3, 3, 2, 1, 0}},
        {5, 4, {3, 2, 1, 0, 0, 1, 2, 3}},
        {6, 4, {0, 3, 1, 2}},
        {6, 5, {0, 4, 1, 3, 2}},
        {7, 4, {2, 1, 3, 0}},
        {7, 5, {2, 3, 1, 4, 0}},
        {8, 4, {0, 3, 1, 2, 1, 3}},
        {9, 4, {0, 1, 0, 2, 0, 3}},
        {10, 4, {0, 1, 0, 2, 0, 3, 0, 2}},
        {10, 3, {0, 1, 0, 2}},
        {10, 2, {0, 1}}, // two notes still alternate
        {11, 4, {0, 3, 1, 3, 2, 3}},
        {12, 4, {0, 3, 1, 3, 2, 3, 1, 3}},
        {12, 2, {0, 1}},
        {13, 4, {0, 1, 2, 3}},
        {2, 1, {0}},
        {12, 1, {0}},
        {99, 3, {0, 1, 2}}, // unknown modes play like "Up"
    };
    const uint8_t identity[SYNTH_DSP_ARP_MAX_NOTES] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (const pattern_case_t& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", " << c.n << " notes");
        ASSERT_EQ(synth_dsp_arpeggiator_length(c.mode, c.n), c.ranks.size());
        for (uint32_t p = 0; p < c.ranks.size(); ++p)
            EXPECT_EQ(synth_dsp_arpeggiator_pick(c.mode, p, c.n, identity, 0), c.ranks[p]) << "position " << p;
    }
    EXPECT_EQ(synth_dsp_arpeggiator_length(0, 0), 0u);

    // Sorted modes go through the order of notes; "Order" and "Random" take list positions.
    const uint8_t sorted[4] = {2, 0, 3, 1};
    EXPECT_EQ(synth_dsp_arpeggiator_pick(0, 0, 4, sorted, 0), 2u);
    EXPECT_EQ(synth_dsp_arpeggiator_pick(1, 0, 4, sorted, 0), 1u);
    EXPECT_EQ(synth_dsp_arpeggiator_pick(13, 1, 4, sorted, 0), 1u);
    EXPECT_EQ(synth_dsp_arpeggiator_pick(14, 0, 4, sorted, 0x00070000u), 3u); // (r >> 16) mod n
    EXPECT_EQ(synth_dsp_arpeggiator_pick(14, 0, 4, sorted, 0x0000FFFFu), 0u);
}

// --- arpeggiator through the control section -----------------------------------------------------

// Steps the rig one tick per block and records (tick, note) at every "Arpeggiator step" trigger.
std::vector<std::pair<uint32_t, int>> arp_steps(control_rig& r, int blocks)
{
    std::vector<std::pair<uint32_t, int>> steps;
    for (int b = 0; b < blocks; ++b)
    {
        r.block(b == 0 ? 0 : 1);
        if (r.trigger(SYNTH_DSP_TRIGGER_ARP_STEP))
            steps.emplace_back(r.voice->clock_ticks, r.voice->arpeggiator.note);
    }
    return steps;
}

TEST(Arpeggiator, SixteenthsUpWithRepeatsShiftedByTheDistance)
{
    control_rig r;
    r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
    r.arp(SYNTH_DSP_ARP_RATE) = 10; // 1/16: 6 ticks
    r.arp(SYNTH_DSP_ARP_REPEATS) = 2;
    r.arp(SYNTH_DSP_ARP_DISTANCE) = 76; // +12 per repeat
    r.hold({67, 60, 72, 64});

    std::vector<int> gate_by_tick;
    std::vector<std::pair<uint32_t, int>> steps;
    for (int b = 0; b < 60; ++b)
    {
        r.block(b == 0 ? 0 : 1);
        gate_by_tick.push_back(r.gate(SYNTH_DSP_GATE_CONTROLLER));
        EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), r.gate(SYNTH_DSP_GATE_ARPEGGIATOR));
        if (r.trigger(SYNTH_DSP_TRIGGER_ARP_STEP))
        {
            steps.emplace_back(r.voice->clock_ticks, r.voice->arpeggiator.note);
            // The arpeggiator note is the pitch of the "Arpeggiator" source and the current note.
            EXPECT_EQ(r.pitch(2), float(r.voice->arpeggiator.note));
            EXPECT_EQ(r.voice->note_history[0], r.voice->arpeggiator.note);
            EXPECT_NEAR(r.source(10), 100.0f / 127.0f, 1e-6f);
        }
    }
    const int expected[] = {60, 64, 67, 72, 72, 76, 79, 84, 60, 64};
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ(steps[i].first, 6 * i) << "step " << i;
        EXPECT_EQ(steps[i].second, expected[i]) << "step " << i;
    }
    // Gate 32 holds each note for half the period: on from the step through 3 ticks.
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(gate_by_tick[t], t % 6 <= 3 ? 1 : 0) << "tick " << t;

    // Releasing the keys stops the arpeggiator and closes the gate.
    r.release();
    r.block(1);
    EXPECT_EQ(r.voice->arpeggiator.running, 0);
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), 0);
    EXPECT_EQ(r.source(10), 0.0f);
}

TEST(Arpeggiator, RepeatsWrapAtTheirCount)
{
    struct
    {
        uint8_t repeats;
        std::vector<int> notes;
    } cases[] = {
        {1, {60, 62, 60, 62, 60, 62}},
        {3, {60, 62, 72, 74, 84, 86, 60, 62}},
        {0, {60, 62, 60, 62, 60, 62}}, // a damaged count plays once, never climbs
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "repeats " << int(c.repeats));
        control_rig r;
        r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
        r.arp(SYNTH_DSP_ARP_RATE) = 13; // 2 ticks
        r.arp(SYNTH_DSP_ARP_REPEATS) = c.repeats;
        r.hold({62, 60});
        const auto steps = arp_steps(r, int(2 * c.notes.size()));
        ASSERT_EQ(steps.size(), c.notes.size());
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i].second, c.notes[i]) << "step " << i;
    }
}

TEST(Arpeggiator, SwingAlternatesLongAndShortIntervals)
{
    struct
    {
        uint8_t swing;
        std::vector<uint32_t> ticks;
    } cases[] = {
        {64, {0, 12, 24, 36, 48}},
        {96, {0, 18, 24, 42, 48}}, // s = 0.5: 1.5 and 0.5 periods
        {32, {0, 6, 24, 30, 48}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "swing " << int(c.swing));
        control_rig r;
        r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
        r.arp(SYNTH_DSP_ARP_RATE) = 8; // 1/8: 12 ticks
        r.arp(SYNTH_DSP_ARP_SWING) = c.swing;
        r.hold({60, 62});
        const auto steps = arp_steps(r, 50);
        ASSERT_EQ(steps.size(), c.ticks.size());
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i].first, c.ticks[i]) << "step " << i;
    }
}

TEST(Arpeggiator, OffsetRotatesThePatternStart)
{
    struct
    {
        uint8_t offset;
        int first_note;
    } cases[] = {
        {64, 60}, {0, 64},  // -8 steps over a pattern of 3: position 1
        {72, 64}, {127, 67}, // +1, +8
        {56, 67}, {63, 60},  // -1; -0.125 truncates to no shift
    };
    for (const auto& c : cases)
    {
        control_rig r;
        r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
        r.arp(SYNTH_DSP_ARP_OFFSET) = c.offset;
        r.hold({60, 64, 67});
        r.block();
        EXPECT_EQ(r.voice->arpeggiator.note, c.first_note) << "offset " << int(c.offset);
    }
}

TEST(Arpeggiator, LatchKeepsPlayingTheLatchedListAfterRelease)
{
    control_rig r;
    r.arp(SYNTH_DSP_ARP_ENABLED) = SYNTH_DSP_ARP_LATCH;
    r.arp(SYNTH_DSP_ARP_RATE) = 10;
    r.hold({64, 60});
    r.note.latched_notes[0] = 64;
    r.note.latched_notes[1] = 60;
    r.note.latched_velocities[0] = r.note.latched_velocities[1] = 90;
    r.note.latched_count = 2;
    r.block();
    r.release();
    auto steps = arp_steps(r, 30);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0].second, 64);
    EXPECT_EQ(steps[1].second, 60);
    EXPECT_EQ(steps[2].second, 64);
    EXPECT_EQ(r.voice->arpeggiator.has_notes, 1);

    // A new phrase (the gate opening again) restarts the pattern at its first step.
    r.hold({62});
    r.note.latched_notes[0] = 62;
    r.note.latched_count = 1;
    r.block(1);
    EXPECT_TRUE(r.trigger(SYNTH_DSP_TRIGGER_ARP_STEP));
    EXPECT_EQ(r.voice->arpeggiator.note, 62);
    EXPECT_EQ(r.voice->arpeggiator.step_counter, 0u);

    // Without latch the same state stops at once.
    r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
    r.release();
    r.block(1);
    EXPECT_EQ(r.voice->arpeggiator.running, 0);
}

TEST(Arpeggiator, ListsLongerThan32NotesAreCut)
{
    control_rig r;
    r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
    r.arp(SYNTH_DSP_ARP_RATE) = 13; // 2 ticks
    for (int i = 0; i < 40; ++i)
    {
        r.note.held_notes[i] = uint8_t(i < 32 ? 100 - i : 10); // entries past 32 are the lowest
        r.note.held_velocities[i] = 100;
    }
    r.note.held_count = 40;
    r.note.velocity = 1.0f;
    r.note.note = 100;

    std::vector<int> played;
    for (int b = 0; b < 64; ++b)
    {
        r.block(b == 0 ? 0 : 1);
        if (r.trigger(SYNTH_DSP_TRIGGER_ARP_STEP))
            played.push_back(r.voice->arpeggiator.note);
    }
    ASSERT_EQ(played.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(played[i], 69 + i);
    EXPECT_EQ(r.pitch(6), 69.0f); // "Lowest note" also reads the first 32
}

TEST(Arpeggiator, TriggerRateStepsOnTheArpeggiatorStepTrigger)
{
    control_rig r;
    r.arp(SYNTH_DSP_ARP_ENABLED) = 1;
    r.arp(SYNTH_DSP_ARP_RATE) = SYNTH_DSP_ARP_RATE_TRIGGER;
    r.hold({60, 64, 67});
    r.block(); // nothing asks for a step yet
    EXPECT_EQ(r.voice->arpeggiator.running, 0);
    std::vector<int> played;
    for (int i = 0; i < 4; ++i)
    {
        r.voice->triggers[SYNTH_DSP_TRIGGER_ARP_STEP] = 1; // as a modulator's trigger output would
        r.block(5);
        played.push_back(r.voice->arpeggiator.note);
        EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_ARP_STEP), 0); // the trigger rate does not echo it
        r.block(5);
        EXPECT_EQ(r.voice->arpeggiator.note, played.back()); // no request, no step
    }
    EXPECT_EQ(played, (std::vector<int>{60, 64, 67, 60}));
}

// --- clock ---------------------------------------------------------------------------------------

TEST(Clock, DivisionsFireAtTheirLengthAndRestartTogether)
{
    control_rig r;
    r.note.clock = 5000; // the first block restarts the clock here
    int fired[SYNTH_DSP_CLOCK_DIVISION_COUNT] = {};
    uint32_t first[SYNTH_DSP_CLOCK_DIVISION_COUNT] = {};
    for (int b = 0; b <= 800; ++b)
    {
        r.block(b == 0 ? 0 : 1);
        for (int d = 0; d < SYNTH_DSP_CLOCK_DIVISION_COUNT; ++d)
        {
            if (r.trigger(SYNTH_DSP_TRIGGER_SYNC_FIRST + d))
            {
                if (fired[d]++ == 0)
                    first[d] = r.voice->clock_ticks;
                // The monitor records when each trigger last fired.
                EXPECT_EQ(r.voice->monitor.trigger_times[SYNTH_DSP_TRIGGER_SYNC_FIRST + d], r.time_ms - 1);
            }
        }
    }
    for (int d = 0; d < SYNTH_DSP_CLOCK_DIVISION_COUNT; ++d)
    {
        const uint32_t length = uint32_t(synth_dsp_clock_divisions[d]);
        EXPECT_EQ(first[d], length) << "division " << d;
        EXPECT_EQ(fired[d], int(800 / length)) << "division " << d;
    }

    // A restart from the note record, or a "Sync reset" from a modulator, starts the count over.
    r.note.clock_restart = 1;
    r.block(3);
    EXPECT_EQ(r.voice->clock_ticks, 0u);
    r.block(7);
    EXPECT_EQ(r.voice->clock_ticks, 7u);
    EXPECT_TRUE(r.trigger(SYNTH_DSP_TRIGGER_SYNC_FIRST + 13)); // 2 ticks
    r.voice->triggers[SYNTH_DSP_TRIGGER_SYNC_RESET] = 1;
    r.block(1);
    EXPECT_EQ(r.voice->clock_ticks, 0u);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_SYNC_RESET), 0); // read and cleared
}

TEST(Clock, WrapOfTheTickCountKeepsTheDivisionSpacing)
{
    control_rig r;
    r.note.clock = 0xFFFFFFF0u;
    std::vector<uint32_t> fired_at;
    for (int b = 0; b < 40; ++b)
    {
        r.block(b == 0 ? 0 : 1);
        if (r.trigger(SYNTH_DSP_TRIGGER_SYNC_FIRST + 10)) // 1/16: 6 ticks
            fired_at.push_back(r.voice->clock_ticks);
    }
    EXPECT_EQ(fired_at, (std::vector<uint32_t>{6, 12, 18, 24, 30, 36}));
}

// --- gates, triggers and note history ------------------------------------------------------------

TEST(Gates, ControllerGateFollowsHeldNotesAndVelocity)
{
    control_rig r;
    r.block();
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), 0);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_MONO), 0);

    r.hold({60});
    r.note.retrigger = 1;
    r.note.note_on_time = r.time_ms;
    r.block();
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), 1);
    for (int t : {SYNTH_DSP_TRIGGER_MONO, SYNTH_DSP_TRIGGER_LEGATO, SYNTH_DSP_TRIGGER_NOTE_PLAYED})
        EXPECT_EQ(r.trigger(t), 1) << "trigger " << t;
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_NOTE_TRANSITION), 0); // a new phrase is not a transition
    EXPECT_EQ(r.voice->note_history[0], 60);
    EXPECT_EQ(r.voice->note_history[1], 64);

    // A second key on top (monophonic: no retrigger) is a transition, not a new note.
    r.hold({60, 67});
    r.block();
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_MONO), 1);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_NOTE_TRANSITION), 1);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_LEGATO), 0);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_NOTE_PLAYED), 0);
    EXPECT_EQ(r.pitch(8), 60.0f); // previous
    EXPECT_EQ(r.pitch(9), 64.0f); // penultimate
    r.block();
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_MONO), 0);

    // Velocity 0 counts as no gate; the last release fires once.
    r.note.velocity = 0.0f;
    r.block();
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), 0);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED), 1);
    r.release();
    r.block();
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED), 0);
    EXPECT_EQ(r.voice->note_history[0], 67); // the current note stays after the release
}

TEST(Gates, ExpressionGateOpensAfterTheDelayAndClosesAtOnce)
{
    control_rig r;
    r.note.expression_gate = 1;
    r.hold({60});
    r.note.expression = 0.0f;
    r.block();
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), 0);

    r.note.expression = 0.5f;
    r.note.retrigger = 1; // ignored with the expression gate
    int opened_after = -1;
    for (int b = 0; b < 40 && opened_after < 0; ++b)
    {
        r.block();
        if (r.gate(SYNTH_DSP_GATE_CONTROLLER))
        {
            opened_after = b;
            EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_LEGATO), 1);
        }
        else
        {
            EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_LEGATO), 0) << "block " << b;
        }
    }
    EXPECT_EQ(opened_after, int(SYNTH_DSP_GATE_DELAY_BLOCKS));
    // Value source 1 is the expression while the gate is open.
    EXPECT_EQ(r.source(1), 0.5f);

    r.note.expression = 0.0f;
    r.block();
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CONTROLLER), 0);
    EXPECT_EQ(r.trigger(SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED), 1);
    EXPECT_EQ(r.source(1), 0.0f);
}

// --- pitch, glide and bend -----------------------------------------------------------------------

TEST(Glide, LinearAndOnePoleGlidesBetweenLegatoNotes)
{
    const float amount = 64.0f / 128.0f;
    const uint32_t steps = uint32_t(synth_dsp_amount_table_read(synth_dsp_time_table, amount)); // about 250
    const float rate = synth_dsp_amount_table_read(synth_dsp_rate_table, amount);
    const float pole = synth_dsp_amount_table_read(synth_dsp_pole_table, amount);
    for (uint8_t type : {1, 0})
    {
        SCOPED_TRACE(type ? "constant-time" : "constant-rate");
        control_rig r;
        r.patch.bytes[SYNTH_DSP_PATCH_GLIDE_TIME] = 64;
        r.patch.bytes[SYNTH_DSP_PATCH_GLIDE_TYPE] = type;
        r.hold({60});
        r.note.retrigger = 1;
        r.block();
        EXPECT_EQ(r.pitch(1), 60.0f); // the first note of a phrase jumps
        r.hold({60, 72});
        for (int k = 1; k <= 400; ++k)
        {
            r.block();
            const float expected = type ? (uint32_t(k) <= steps ? 60.0f + 12.0f * rate * float(k) : 72.0f)
                                        : 72.0f - 12.0f * std::pow(pole, float(k));
            ASSERT_NEAR(r.pitch(1), expected, 3e-3f) << "block " << k;
        }
        EXPECT_NEAR(r.source(6), 72.0f / 127.0f, 1e-4f);

        // A retriggered note jumps.
        r.hold({48});
        r.note.retrigger = 1;
        r.block();
        EXPECT_EQ(r.pitch(1), 48.0f);
    }

    // Without a glide time both types jump.
    for (uint8_t type : {1, 0})
    {
        control_rig r;
        r.patch.bytes[SYNTH_DSP_PATCH_GLIDE_TYPE] = type;
        r.hold({60});
        r.block();
        r.hold({60, 72});
        r.block();
        EXPECT_EQ(r.pitch(1), 72.0f);
    }
}

TEST(PitchSources, BendTransposeRetuneAndHeldNotes)
{
    control_rig r;
    r.hold({60, 67, 55});
    r.note.chord_notes[0] = 60;
    r.note.chord_velocities[0] = 100;
    r.note.chord_notes[1] = 67;
    r.note.chord_velocities[1] = 0; // released: keeps its last pitch
    r.note.chord_count = 2;
    r.voice->pitch_table[4] = 33.0f;
    r.patch.bytes[SYNTH_DSP_PATCH_SEMITONE] = 76; // +12
    r.patch.bytes[SYNTH_DSP_PATCH_FINE] = 96;     // +0.5
    r.note.bend = 0.5f;
    r.note.bend_semitones = 1.0f;
    r.block();

    const float smoothed = 1.0f - 0.8709245f;
    EXPECT_EQ(r.pitch(0), 64.0f);
    EXPECT_NEAR(r.pitch(1), 55.0f + 12.5f + smoothed, 1e-4f);
    EXPECT_NEAR(r.pitch(3), 60.0f + 12.5f + smoothed, 1e-4f);
    EXPECT_EQ(r.pitch(4), 33.0f);
    EXPECT_NEAR(r.pitch(6), 55.0f + 12.5f + smoothed, 1e-4f);
    EXPECT_NEAR(r.pitch(7), 67.0f + 12.5f + smoothed, 1e-4f);
    EXPECT_NEAR(r.source(7), 0.5f * smoothed, 1e-6f);
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CHORD_FIRST), 1);
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_CHORD_FIRST + 1), 0);
    for (int k = 0; k < 200; ++k)
        r.block();
    EXPECT_NEAR(r.pitch(1), 55.0f + 12.5f + 1.0f, 1e-4f);
    EXPECT_NEAR(r.source(7), 0.5f, 1e-5f);

    // No held note: "Lowest note" reads note 127, "Highest note" note 0 clamped to 1.
    control_rig empty;
    empty.block();
    EXPECT_EQ(empty.pitch(6), 127.0f);
    EXPECT_EQ(empty.pitch(7), 1.0f);
}

// A bend released to 0 brings both smoothed bends to exact 0, never through
// the subnormal range (the ARM builds do not flush it).
TEST(PitchSources, ReleasedBendSettlesOnExactZero)
{
    rig::keep_subnormals keep;
    control_rig r;
    r.hold({60});
    r.note.bend = -1.0f;
    r.note.bend_semitones = -2.0f;
    for (int k = 0; k < 100; ++k)
        r.block();
    r.note.bend = 0.0f;
    r.note.bend_semitones = 0.0f;
    size_t subnormals = 0;
    for (int k = 0; k < 2000; ++k)
    {
        r.block();
        subnormals += rig::subnormal_count(r.voice->bend_states) + rig::subnormal_count(r.voice->pitch_table);
    }
    EXPECT_EQ(subnormals, 0u);
    EXPECT_EQ(r.voice->bend_states[0], 0.0f);
    EXPECT_EQ(r.voice->bend_states[1], 0.0f);
    EXPECT_EQ(r.source(7), 0.0f);
}

TEST(PitchSources, RetuningInterpolatesAndStaysInsideTheTable)
{
    synth_dsp_tuning_table_t stretched = synth_dsp_equal_tuning;
    stretched.semitones[127] = 120;
    stretched.fractions[0] = 8192; // note 0 sounds half a semitone up
    struct
    {
        int note;
        int16_t cents;
        float expected;
    } cases[] = {
        {60, 50, 60.5f},      {60, -25, 59.75f}, {126, 50, 123.0f}, // halfway between 126 and 120
        {127, 300, 120.0f},   {127, 32767, 120.0f},                // held at the table's last note
        {10, -2000, 1.0f},    {2, -32768, 1.0f},                   // held at note 0, clamped to 1
    };
    for (const auto& c : cases)
    {
        control_rig r;
        r.tuning = &stretched;
        r.retune_cents = c.cents;
        r.hold({c.note});
        r.block();
        EXPECT_NEAR(r.pitch(1), c.expected, 1e-4f) << "note " << c.note << " " << c.cents << " cents";
    }
}

// --- velocity envelope and value sources ---------------------------------------------------------

TEST(VelocityEnvelope, FollowSelectsTheVelocityBetweenTheMinAndMaxSettings)
{
    struct
    {
        uint8_t follow;
        float velocity;
        float factor;
    } cases[] = {
        {0, 1.0f, 1.0f},
        {0, 1.0f / 127.0f, 0.0f},
        {0, 64.0f / 127.0f, 64.0f / 127.0f * 1.0079365f - 0.0079365f},
        {1, 1.0f, 0.0078125f},
        {2, 1.0f / 127.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "follow " << int(c.follow) << ", velocity " << c.velocity);
        control_rig r;
        r.env(11) = c.follow;
        r.env(2) = 127; // sustain at max velocity
        r.env(6) = 0;   // sustain at min velocity
        r.hold({60});
        r.note.velocity = c.velocity;
        r.block();
        // Attack and decay 0: the sustain level at once.
        EXPECT_NEAR(r.source(11), c.factor, 1e-5f);
        EXPECT_EQ(r.source(1), r.source(11));
        r.release();
        for (int b = 0; b < 5; ++b)
            r.block();
        EXPECT_EQ(r.source(11), 0.0f); // release 0 ends within a few blocks
    }
}

TEST(VelocityEnvelope, AttackRisesToTheAttackLevelThenDecays)
{
    control_rig r;
    r.env(0) = r.env(4) = 64;  // attack
    r.env(1) = r.env(5) = 64;  // decay
    r.env(8) = r.env(9) = 100; // attack level
    r.env(2) = r.env(6) = 32;  // sustain
    r.hold({60}, 127);
    float peak = 0.0f, previous = 0.0f;
    bool rising = true;
    for (int b = 0; b < 3000; ++b)
    {
        r.block();
        const float out = r.source(11);
        if (rising && out < previous)
            rising = false;
        EXPECT_FALSE(!rising && out > previous + 1e-6f) << "block " << b;
        peak = std::max(peak, out);
        previous = out;
    }
    EXPECT_NEAR(peak, 100.0f / 128.0f, 0.01f);
    EXPECT_NEAR(r.source(11), 32.0f / 128.0f, 1e-5f);
}

TEST(ValueSources, StableIndicesHoldTheirValues)
{
    control_rig r;
    r.hold({62});
    r.note.controls[0] = 0.1f;
    r.note.controls[1] = 0.2f;
    r.note.controls[2] = 0.3f;
    r.note.controls[3] = 0.4f;
    r.note.hold_pedal = 1;
    r.note.chord_notes[0] = 62;
    r.note.chord_velocities[0] = 127;
    r.note.chord_notes[2] = 70;
    r.note.chord_velocities[2] = 63; // beyond the chord count: not a chord note
    r.note.chord_count = 1;
    uint8_t* b = r.patch.bytes;
    b[SYNTH_DSP_MATRIX_OFFSET + 0] = 0;        // macro 1: 0 -> 1
    b[SYNTH_DSP_MATRIX_ALT_OFFSET + 0] = 127;
    b[SYNTH_DSP_MATRIX_OFFSET + 12] = 64;      // macro 12 sits after the morph
    b[SYNTH_DSP_MATRIX_ALT_OFFSET + 11] = 64;
    b[SYNTH_DSP_MATRIX_OFFSET + 14] = 32;      // macro 14
    b[SYNTH_DSP_MATRIX_ALT_OFFSET + 13] = 96;
    r.modulate(SYNTH_DSP_MATRIX_MORPH, 3, 32.0f); // morph 0.25 through a mapping
    r.block();

    struct
    {
        int index;
        float value;
    } cases[] = {
        {2, 0.1f}, {3, 0.2f}, {4, 0.3f}, {5, 0.4f},
        {8, 1.0f},                                // hold pedal
        {9, 2.0f / 11.0f},                        // D
        {28, 0.25f},                              // macro 1 a quarter of the way to the alternate
        {39, 0.5f},                               // macro 12
        {41, 0.25f + (0.75f - 0.25f) * 0.25f},    // macro 14
        {42, 1.0f}, {43, 0.0f}, {44, 0.0f},       // chord velocities
        {10, 100.0f / 127.0f},                    // the arpeggiator runs as a source even when it does not play
        {0, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(r.source(c.index), c.value, 1e-6f) << "source " << c.index;
    EXPECT_EQ(r.gate(SYNTH_DSP_GATE_HOLD_PEDAL), 1);
    EXPECT_EQ(r.gate(0), 0);

    // Macro bytes are read as they stand before modulation.
    r.modulate(SYNTH_DSP_MATRIX_OFFSET + 0, 4, 127.0f);
    r.block();
    EXPECT_NEAR(r.source(28), 0.25f, 1e-6f);
}

// The macros with no byte of either row modulated, and the same rows with one
// byte of each held by a mapping (read as it stood): the same values to the bit.
TEST(ValueSources, MacrosReadAlikeWithAndWithoutModulatedRowBytes)
{
    control_rig r;
    uint8_t* b = r.patch.bytes;
    const uint8_t main[14] = {0, 1, 64, 126, 127, 100, 3, 90, 45, 77, 12, 127, 126, 64};
    const uint8_t alt[14] = {127, 126, 0, 127, 1, 50, 99, 90, 13, 0, 127, 64, 2, 65};
    for (int m = 0; m < 14; ++m)
    {
        b[SYNTH_DSP_MATRIX_OFFSET + size_t(m < 11 ? m : m + 1)] = main[m];
        b[SYNTH_DSP_MATRIX_ALT_OFFSET + size_t(m)] = alt[m];
    }
    b[SYNTH_DSP_MATRIX_MORPH] = 32; // morph 0.25
    r.block();
    float plain[14];
    for (int m = 0; m < 14; ++m)
    {
        plain[m] = r.source(28 + m);
        const float lo = main[m] > 126 ? 1.0f : float(main[m]) / 128.0f;
        const float hi = alt[m] > 126 ? 1.0f : float(alt[m]) / 128.0f;
        EXPECT_NEAR(plain[m], lo + (hi - lo) * 0.25f, 1e-6f) << "macro " << m + 1;
    }

    r.modulate(SYNTH_DSP_MATRIX_OFFSET + 4, 5, 3.0f);
    r.modulate(SYNTH_DSP_MATRIX_ALT_OFFSET + 13, 6, 120.0f);
    r.block();
    for (int m = 0; m < 14; ++m)
        EXPECT_EQ(std::bit_cast<uint32_t>(r.source(28 + m)), std::bit_cast<uint32_t>(plain[m])) << "macro " << m + 1;
}

// --- damaged input -------------------------------------------------------------------------------

// Random patch bytes, note records with counts and notes out of range, any
// retuning and clock: every pitch source stays a note 1..127 and every value
// finite (the sanitizer build also checks that no table or list is read
// outside its bounds).
TEST(VoiceControl, DamagedRecordsAndPatchesStayInRange)
{
    std::mt19937 random(1213);
    std::uniform_int_distribution<int> byte(0, 255);
    control_rig r;
    for (int round = 0; round < 400; ++round)
    {
        if (round % 20 == 0)
        {
            for (uint8_t& b : r.patch.bytes)
                b = uint8_t(byte(random));
            for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
                r.slots.values[j] = float(byte(random) - 64) * 1.5f;
        }
        for (auto& list : r.lists)
            for (uint8_t& b : list)
                b = uint8_t(byte(random));
        r.note.held_count = uint8_t(byte(random));
        r.note.latched_count = uint8_t(byte(random));
        r.note.chord_count = uint8_t(byte(random));
        r.note.note = uint8_t(byte(random));
        r.note.velocity = float(byte(random) % 128) / 127.0f;
        r.note.expression = float(byte(random)) / 255.0f;
        r.note.expression_gate = uint8_t(byte(random) & 1);
        r.note.retrigger = uint8_t(byte(random) & 1);
        r.note.bend = float(byte(random) - 128) / 128.0f;
        r.note.bend_semitones = r.note.bend * 48.0f;
        r.retune_cents = int16_t((byte(random) << 8) | byte(random));
        if (byte(random) < 8)
            r.voice->triggers[byte(random) < 128 ? SYNTH_DSP_TRIGGER_SYNC_RESET : SYNTH_DSP_TRIGGER_ARP_STEP] = 1;
        r.block(uint32_t(byte(random)) * 1000003u);
        for (int i = 0; i < SYNTH_DSP_PITCH_SOURCES; ++i)
        {
            ASSERT_GE(r.pitch(i), 1.0f) << "round " << round << ", source " << i;
            ASSERT_LE(r.pitch(i), 127.0f) << "round " << round << ", source " << i;
        }
        for (int i = 0; i < SYNTH_DSP_VALUE_SOURCES; ++i)
            ASSERT_TRUE(std::isfinite(r.source(i))) << "round " << round << ", source " << i;
        ASSERT_LE(r.voice->arpeggiator.note, 127);
        ASSERT_LT(r.voice->arpeggiator.repeat_index, 256u);
    }
}

// --- through the whole render --------------------------------------------------------------------

TEST(VoiceControl, ArpeggiatedOscillatorPlaysTheArpeggiatorPitch)
{
    if (rig::osc_rig(34).module() == nullptr)
        GTEST_SKIP() << "the sine is not built yet";
    std::unique_ptr<synth_dsp_engine_t, void (*)(synth_dsp_engine_t*)> engine(synth_dsp_engine_create(),
                                                                            synth_dsp_engine_destroy);
    ASSERT_NE(engine, nullptr);
    metapatch_t& patch = engine->working_patch;
    metapatch_set_defaults(&patch);
    uint8_t* b = patch.bytes;
    b[64] = 1;                        // reverb bypassed
    b[128] = 34;                      // sine
    b[129] = 2;                       // pitch source "Arpeggiator"
    b[130] = 64;
    b[131] = 64;
    b[SYNTH_DSP_ARPEGGIATOR_OFFSET + SYNTH_DSP_ARP_ENABLED] = 1;
    b[SYNTH_DSP_ARPEGGIATOR_OFFSET + SYNTH_DSP_ARP_RATE] = 2; // 2/1: 192 ticks
    synth_dsp_voice_t* v = &engine->voices[0];
    synth_dsp_voice_reset(v, &patch);

    synth_dsp_voice_note_t note = engine->notes[0];
    note.held_notes[0] = 69;
    note.held_notes[1] = 57;
    note.held_velocities[0] = note.held_velocities[1] = 127;
    note.held_count = 2;
    note.note = 57;
    note.velocity = 1.0f;
    note.retrigger = 1;

    std::vector<float> out;
    alignas(16) float l[SYNTH_DSP_BLOCK], r[SYNTH_DSP_BLOCK];
    const auto run = [&](int blocks) {
        out.clear();
        for (int i = 0; i < blocks; ++i)
        {
            synth_dsp_voice_render(v, &note, synth_dsp_zero_block, synth_dsp_zero_block, l, r, 1.0f, &patch, 0, 0,
                                   uint32_t(i), &synth_dsp_equal_tuning, nullptr, SYNTH_DSP_MONITOR_OFF);
            note.retrigger = 0;
            note.clock += 1; // one tick per block
            out.insert(out.end(), l, l + SYNTH_DSP_BLOCK);
        }
    };
    run(150); // first step: the lower note, 220 Hz
    EXPECT_EQ(v->pitch_table[2], 57.0f);
    const std::span<const float> first(out.data() + 50 * SYNTH_DSP_BLOCK, 100 * SYNTH_DSP_BLOCK);
    EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(first), 220.0), 0.0, 5.0);
    run(150); // the second step comes at tick 192, 42 blocks in: 440 Hz
    EXPECT_EQ(v->pitch_table[2], 69.0f);
    const std::span<const float> second(out.data() + 60 * SYNTH_DSP_BLOCK, 90 * SYNTH_DSP_BLOCK);
    EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(second), 440.0), 0.0, 5.0);
}

} // namespace
