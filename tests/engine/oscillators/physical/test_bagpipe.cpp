// Bagpipe: the chanter's edges, the drone's pitch from low notes and from the
// chanter, the two pitch bends, the chanter's pitch, and the constant the
// fold curve leaves when nothing plays.
#include "engine/oscillators/physical/bagpipe.h"

#include "support/dsp_analysis.h"
#include "support/lane_check.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace
{

using bagpipe = synth_dsp_osc_bagpipe;

constexpr int bagpipe_trigger = 4;

// A bagpipe slot at a note with the catalogue's default timbre and color.
struct bagpipe_rig
{
    rig::osc_rig r{27};

    explicit bagpipe_rig(float note, uint8_t drone = 0)
    {
        r.set_pitch(note);
        r.params[bagpipe::timbre_byte] = 76;
        r.params[bagpipe::color_byte] = 102;
        r.params[bagpipe::drone_byte] = drone;
        r.params[bagpipe::trigger_byte] = bagpipe_trigger;
    }
    bagpipe& b() { return *static_cast<bagpipe*>(r.module()); }
};

} // namespace

// Timbre sets the chanter's saw edge and square edge.
TEST(Bagpipe, ChanterEdges)
{
    struct row
    {
        uint8_t timbre;
        uint32_t saw_edge, square_edge;
    };
    const row rows[] = {
        {0, 1024u << 16, 0x80000000u},
        {4, 1024u << 16, 0x80000000u - (1023u << 16)},
        {64, 16383u << 16, 0x80000000u - (16383u << 16)},
        {127, 32767u << 16, 3u << 24},
    };
    for (const row& c : rows)
    {
        bagpipe_rig p(69);
        p.r.params[bagpipe::timbre_byte] = c.timbre;
        p.r.run(1);
        EXPECT_EQ(p.b().chanter.saw_edge, c.saw_edge) << int(c.timbre);
        EXPECT_EQ(p.b().chanter.square_edge, c.square_edge) << int(c.timbre);
    }
}

// Where the drone takes its note: a low note with drone level 0 tunes it to
// that pitch class in octave 3 at the note's level and silences the chanter,
// and the drone keeps that amount under later chanter notes; with the drone
// level up, it takes the pitch class of the chanter note playing when it starts.
TEST(Bagpipe, DronePitch)
{
    bagpipe_rig low(45);
    low.r.level = 0.6f;
    low.r.run(100);
    EXPECT_EQ(low.b().drone_note, 57.0f);
    EXPECT_EQ(low.b().held_drone, 0.6f);
    EXPECT_EQ(low.b().chanter_drive, 0.0f);
    EXPECT_NEAR(low.b().drone_drive, 0.12598425f * 0.6f, 1e-6f);
    low.r.set_pitch(74);
    low.r.run(100);
    EXPECT_EQ(low.b().drone_note, 57.0f);
    EXPECT_NEAR(low.b().drone_drive, 0.12598425f * 0.6f, 1e-6f);
    EXPECT_NEAR(low.b().chanter_drive, 0.18897638f * 0.6f, 1e-6f);

    bagpipe_rig up(74, 64);
    up.r.run(10);
    EXPECT_EQ(up.b().drone_note, 50.0f);
    up.r.set_pitch(79);
    up.r.run(10);
    EXPECT_EQ(up.b().drone_note, 50.0f);
    EXPECT_EQ(up.b().last_chanter_note, 79.0f);
}

// A chanter trigger bends the chanter up by 2 semitones over about 40 ms and
// snaps back; a drone start bends the drone up from 2 semitones below over
// about 85 ms. Chanter notes below 60 and trigger sources above 25 bend nothing.
TEST(Bagpipe, PitchBends)
{
    bagpipe_rig p(69, 64);
    std::vector<float> chanter, drone;
    for (int b = 0; b < 150; ++b)
    {
        rig::script_t s;
        if (b == 10)
            s.triggers = {{0, bagpipe_trigger}};
        p.r.run(1, s);
        chanter.push_back(p.b().chanter_bend.output);
        drone.push_back(p.b().drone_bend.output);
    }
    EXPECT_EQ(chanter[9], 0.0f);
    const auto top = std::max_element(chanter.begin(), chanter.end());
    EXPECT_NEAR(*top, 1.0f, 0.05f);
    EXPECT_NEAR(double(top - chanter.begin() - 10), 40.0, 5.0);
    EXPECT_EQ(chanter[60], 0.0f);
    EXPECT_NEAR(drone[0], 1.0f, 0.02f);
    EXPECT_GT(drone[70], 0.0f);
    EXPECT_EQ(drone[100], 0.0f);

    for (const auto& [note, source] : {std::pair{57.0f, bagpipe_trigger}, std::pair{69.0f, 26}})
    {
        bagpipe_rig q(note);
        q.r.params[bagpipe::trigger_byte] = uint8_t(source);
        rig::script_t script;
        script.triggers = {{5, bagpipe_trigger}};
        q.r.run(20, script);
        EXPECT_EQ(q.b().chanter_bend.output, 0.0f) << note << " " << source;
    }
}

// At note 127 the bend would take the chanter past the top of the pitch
// tables: it is held at note 127.
TEST(Bagpipe, BendHeldAtTheTopNote)
{
    bagpipe_rig p(127);
    rig::script_t script;
    script.triggers = {{0, bagpipe_trigger}};
    float highest = 0.0f;
    for (int b = 0; b < 80; ++b)
    {
        ASSERT_TRUE(rig::all_finite(p.r.run(1, b == 1 ? script : rig::script_t{}))) << b;
        highest = std::max(highest, p.b().chanter.previous_increment);
    }
    EXPECT_EQ(highest, synth_dsp_osc_note_increment(127.0f));
}

// The chanter plays the note; with nothing playing (no level, no drone) the
// bagpipe is exactly silent.
TEST(Bagpipe, PitchAndRest)
{
    for (const float note : {62.0f, 69.0f, 81.0f})
    {
        bagpipe_rig p(note);
        p.r.run(100);
        const std::vector<float> out = p.r.run(400);
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(out, 100.0, 4000.0), rig::note_hz(note)), 0.0, 10.0)
            << note;
        EXPECT_GT(rig::rms(out), 0.05f);
        EXPECT_LE(rig::peak(out), 1.0f);
    }

    bagpipe_rig rest(69);
    rest.r.level = 0.0f;
    rest.r.run(500);
    const std::vector<float> out = rest.r.run(10);
    EXPECT_EQ(rig::peak(out), 0.0f);
}

// Up to eight bagpipes side by side (the lane form, as the family hands it
// out: the 4-lane type up to four voices, the 8-lane type beyond, and the
// 8-lane type taking every group whole) give each its own render's output and
// state, to the bit, on the target's and the scalar lane types. The voices
// differ as a chord's do: chanter notes up to the top note, low notes that
// only tune the drone, drone amounts, timbres and colours at their ends; in
// each four one changes its note (its tracking ladders' cutoffs ramp), one is
// bent by triggers, one stops and starts again, and one starts silent.
TEST(Bagpipe, LanesMatchVoiceByVoice)
{
    struct voice_row
    {
        float note, later_note;
        uint8_t timbre, color, drone;
    };
    const voice_row rows[] = {{69, 69, 76, 102, 0}, {81, 62, 0, 0, 64},  {45, 45, 127, 127, 0}, {127, 127, 64, 30, 127},
                              {60, 98, 10, 90, 20}, {74, 74, 127, 0, 0}, {52, 72, 40, 64, 90},  {88, 88, 100, 127, 0}};
    struct lane_voice : lane_check::row_voice<bagpipe, voice_row>
    {
        lane_voice(const voice_row& r, int v) : row_voice(r, v, kind_inputs(27, r.note, r.timbre, r.color))
        {
            in.params[bagpipe::drone_byte] = r.drone;
            in.params[bagpipe::trigger_byte] = bagpipe_trigger;
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            in.pitch_table[1] = b < 40 + 5 * index ? row.note : row.later_note;
            in.triggers[bagpipe_trigger] = index % 4 == 1 && b % 25 == 3 ? 1 : 0;
            float level = 0.9f - 0.05f * float(index);
            if (index % 4 == 2 && b >= 30 && b < 60)
                level = 0.0f;
            if (index % 4 == 3 && b < 20)
                level = 0.0f;
            return block_context(in, level, noise);
        }
        // The object's bytes past the interface, with the bend envelopes'
        // pointers into the object's own definitions taken as offsets from it.
        std::vector<uint8_t> state() const
        {
            std::vector<uint8_t> bytes = voice_object::state();
            const auto base = reinterpret_cast<uintptr_t>(osc);
            for (const synth_dsp_envelope_t* e : {&osc->chanter_bend, &osc->drone_bend})
                for (const void* const* p : {reinterpret_cast<const void* const*>(&e->definition),
                                             reinterpret_cast<const void* const*>(&e->from),
                                             reinterpret_cast<const void* const*>(&e->to)})
                {
                    const uintptr_t offset = *p != nullptr ? reinterpret_cast<uintptr_t>(*p) - base : 0;
                    std::memcpy(&bytes[size_t(reinterpret_cast<uintptr_t>(p) - base) - sizeof(synth_dsp_osc)], &offset,
                                sizeof offset);
                }
            return bytes;
        }
    };
    lane_check::expect_lanes_match(27, lane_check::eight_lanes_of<bagpipe>(), {8, 7, 5, 4, 3, 1}, 120,
                                   [&](int v) { return std::make_unique<lane_voice>(rows[v], v); });
}
