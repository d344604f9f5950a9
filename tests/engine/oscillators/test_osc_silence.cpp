// Silence and offset of the kinds whose models could hold on to either: once
// their excitation is over they come back to exact 0 (output and state), and
// a held note carries no standing offset.
#include "engine/oscillators/physical/bagpipe.h"
#include "engine/oscillators/quorin/quorin_percussion.h"
#include "engine/oscillators/quorin/quorin_physical.h"
#include "support/dsp_analysis.h"
#include "support/kind_harness.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace
{

constexpr int blocks_per_second = 1000;

enum : uint8_t
{
    PLUK = 21,
    BLOW = 23,
    BAGPIPE = 27,
    KICK = 31,
    SNAR = 33,
    VOSM = 49,
};

// A kind at its catalogue defaults with a few bytes changed, at a note.
struct kind_at
{
    rig::osc_rig r;

    kind_at(uint8_t kind, float note, std::initializer_list<std::pair<int, int>> bytes) : r(kind)
    {
        const rig::kind_setup_t defaults = rig::default_kind_setup(rig::family::osc, kind);
        std::memcpy(r.params, defaults.bytes, sizeof r.params);
        r.set_pitch(note);
        for (const auto& [b, v] : bytes)
            r.params[b] = uint8_t(v);
    }

    template <class T>
    const T& object() const
    {
        return *static_cast<const T*>(r.module());
    }
};

template <class T, size_t N>
bool all_zero(const T (&x)[N])
{
    for (const T& v : x)
        if (v != T(0))
            return false;
    return true;
}

bool resonators_zero(const synth_dsp_quorin_resonator_t* f, int count)
{
    for (int i = 0; i < count; ++i)
        if (f[i].lp != 0 || f[i].bp != 0)
            return false;
    return true;
}

TEST(OscillatorSilence, ExcitationOverMeansExactSilence)
{
    // Played for 50 blocks (struck, plucked, blown at level 0.8 while the gate
    // is on), then left alone. Byte 4 is the decay, damping or pressure; the
    // low notes and light dampings are where fixed-point rounding used to
    // keep a limit cycle or an offset going for good.
    struct
    {
        const char* what;
        uint8_t kind;
        float note;
        std::initializer_list<std::pair<int, int>> bytes;
        int seconds; // by when the output and the state are exactly 0
        bool (*state_zero)(const synth_dsp_osc*);
    } rows[] = {
        {"kick", KICK, 57, {}, 2,
         [](const synth_dsp_osc* o) {
             const auto& k = *static_cast<const synth_dsp_osc_quorin_kick*>(o);
             return resonators_zero(&k.filter, 1) && k.output_filter == 0;
         }},
        {"kick, low, long decay", KICK, 13, {{4, 127}}, 12, // a 17 Hz ring with a Q near 100
         [](const synth_dsp_osc* o) {
             const auto& k = *static_cast<const synth_dsp_osc_quorin_kick*>(o);
             return resonators_zero(&k.filter, 1) && k.output_filter == 0;
         }},
        {"snare", SNAR, 57, {}, 2,
         [](const synth_dsp_osc* o) {
             return resonators_zero(static_cast<const synth_dsp_osc_quorin_snar*>(o)->filters, 3);
         }},
        {"snare, lowest note", SNAR, 1, {{4, 0}, {5, 0}}, 5, // rings down for about 4.4 s
         [](const synth_dsp_osc* o) {
             return resonators_zero(static_cast<const synth_dsp_osc_quorin_snar*>(o)->filters, 3);
         }},
        {"pluck", PLUK, 57, {}, 20,
         [](const synth_dsp_osc* o) {
             const auto& p = *static_cast<const synth_dsp_osc_quorin_pluk*>(o);
             return all_zero(p.strings[0].buffer) && all_zero(p.strings[1].buffer) && all_zero(p.strings[2].buffer);
         }},
        {"pluck, light damping", PLUK, 57, {{4, 30}}, 25,
         [](const synth_dsp_osc* o) {
             const auto& p = *static_cast<const synth_dsp_osc_quorin_pluk*>(o);
             return all_zero(p.strings[0].buffer) && all_zero(p.strings[1].buffer) && all_zero(p.strings[2].buffer);
         }},
        {"reed", BLOW, 45, {{4, 40}}, 3,
         [](const synth_dsp_osc* o) {
             const auto& b = *static_cast<const synth_dsp_osc_quorin_blow*>(o);
             return all_zero(b.bore) && b.output_filter == 0 && b.reflected == 0 && b.dc.output == 0.0f;
         }},
        {"bagpipe chanter", BAGPIPE, 69, {}, 3,
         [](const synth_dsp_osc* o) {
             const auto& b = *static_cast<const synth_dsp_osc_bagpipe*>(o);
             return b.dc.output == 0.0f && all_zero(b.ladders[0].s) && all_zero(b.ladders[1].s) &&
                    all_zero(b.ladders[2].s);
         }},
        {"bagpipe drone (a low note)", BAGPIPE, 45, {}, 3,
         [](const synth_dsp_osc* o) {
             const auto& b = *static_cast<const synth_dsp_osc_bagpipe*>(o);
             return b.dc.output == 0.0f && all_zero(b.ladders[0].s) && all_zero(b.ladders[1].s) &&
                    all_zero(b.ladders[2].s);
         }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        kind_at k(row.kind, row.note, row.bytes);
        rig::script_t s;
        s.gate_on = 0;
        s.gate_off = 50;
        k.r.level = 0.8f;
        const std::vector<float> played = k.r.run(row.seconds * blocks_per_second, s);
        EXPECT_GT(rig::peak(std::span(played).first(50 * SYNTH_DSP_BLOCK)), 0.01f) << "it sounded";
        s.gate_off = 0;
        const std::vector<float> after = k.r.run(blocks_per_second, s);
        for (float v : after)
            ASSERT_EQ(v, 0.0f);
        EXPECT_TRUE(row.state_zero(k.r.module()));
    }
}

TEST(OscillatorSilence, AHeldNoteHasNoStandingOffset)
{
    // Over a held note the mean stays a tiny share of the level: the models'
    // static pressure, the folded pulse's mean and the formant carrier's
    // constant share (up to most of the signal's energy) are not radiated.
    struct
    {
        const char* what;
        uint8_t kind;
        float note;
        std::initializer_list<std::pair<int, int>> bytes;
    } rows[] = {
        {"formant pulses", VOSM, 45, {}},
        {"formant pulses, flat carrier", VOSM, 57, {{6, 0}}},
        {"reed", BLOW, 45, {}},
        {"reed, high pressure", BLOW, 57, {{4, 100}}},
        {"bagpipe chanter", BAGPIPE, 62, {}},
        {"bagpipe with drone", BAGPIPE, 69, {{6, 100}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        kind_at k(row.kind, row.note, row.bytes);
        rig::script_t s;
        s.gate_on = 0;
        k.r.level = 0.8f;
        k.r.run(500, s); // settled
        const std::vector<float> held = k.r.run(2000, s);
        const float level = rig::rms(held);
        EXPECT_GT(level, 0.005f);
        EXPECT_LT(std::fabs(rig::dc(held)), 0.003f * level);
    }
}

} // namespace
