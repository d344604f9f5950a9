// Envelope generator and the three envelope modulators: the segment rate
// table, segment timings, gate and retrigger handling, the sustain trigger
// output, and the generator's loop and one-segment uses.
#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/envelope_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Durations (ms) of every 8th entry of the segment rate table.
const double anchor_ms[33] = {2,      3.487,  5.787,  9.215,  14.17,  21.14,  30.73,  43.64,  60.75,
                              83.03,  111.7,  148,    193.6,  250.2,  319.8,  404.6,  507.2,  630.4,
                              777.2,  951.2,  1156,   1396,   1676,   2001,   2375,   2806,   3299,
                              3862,   4502,   5226,   6045,   6966,   8000};

// Duration in ms of an envelope_time byte (k = 2 x byte, 256 at 127); only
// for bytes that land on an anchor.
double byte_ms(int byte)
{
    const int k = byte >= 127 ? 256 : 2 * byte;
    EXPECT_EQ(k % 8, 0);
    return anchor_ms[k / 8];
}

struct mod_rig
{
    alignas(SYNTH_DSP_STORAGE_ALIGN) unsigned char storage[SYNTH_DSP_MOD_STORAGE_SIZE];
    std::vector<unsigned char> work = std::vector<unsigned char>(SYNTH_DSP_MOD_WORK_SIZE);
    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {};
    uint8_t triggers[26] = {};
    uint8_t gates[11] = {};
    float sources[47] = {};
    float pitch[10] = {};
    synth_dsp_modulation_slots_t slots{};
    synth_dsp_mod* mod = nullptr;

    explicit mod_rig(uint8_t kind)
    {
        params[0] = kind;
        if (kind == 5)
        {
            const uint8_t defaults[] = {5, 0, 0, 127, 0};
            std::memcpy(params, defaults, sizeof(defaults));
        }
        else
        {
            const uint8_t defaults[] = {kind, 1, 0, 64, 0, 0, 127, 0, 0, 0, 1, 0};
            std::memcpy(params, defaults, sizeof(defaults));
        }
        mod = synth_dsp_mod_create(kind, storage, work.data());
    }
    ~mod_rig() { synth_dsp_mod_destroy(mod); }

    // One block; triggers are this block's, cleared before every block.
    float step(bool gate, uint8_t trigger = 0)
    {
        std::memset(triggers, 0, sizeof(triggers));
        if (trigger)
            triggers[trigger] = 1;
        gates[1] = gate ? 1 : 0;
        synth_dsp_mod_context_t ctx{};
        ctx.params = params;
        ctx.module_number = 16;
        ctx.zero_block = ctx.input_left = ctx.input_right = ctx.main_bus = ctx.aux_bus = synth_dsp_zero_block;
        ctx.value_sources = sources;
        ctx.triggers = triggers;
        ctx.gates = gates;
        ctx.pitch_table = pitch;
        ctx.mod_slots = &slots;
        mod->process(&ctx);
        return ctx.output;
    }

    // Blocks from the first step until the output first satisfies `done`.
    template <class F>
    int blocks_until(bool gate, F done, int limit = 100000)
    {
        for (int b = 0; b < limit; ++b)
            if (done(step(gate)))
                return b;
        return -1;
    }
};

// Byte positions of the DAHDSR kinds.
enum
{
    GATE = 1,
    RETRIG = 2,
    SHAPE = 3,
    ATTACK = 4,
    DECAY = 5,
    SUSTAIN = 6,
    RELEASE = 7,
    DELAY = 8,
    HOLD = 9,
    HARD_RESET = 10,
    TRIG_OUT = 11
};

} // namespace

TEST(EnvelopeTables, RateTableHitsEveryAnchorAndRisesSmoothly)
{
    const float* r = synth_dsp_envelope_rate_table;
    for (int i = 0; i <= 32; ++i)
        EXPECT_NEAR(1.0 / r[8 * i], anchor_ms[i], anchor_ms[i] * 1e-6) << "entry " << 8 * i;
    EXPECT_EQ(r[257], r[256]);
    for (int k = 0; k < 256; ++k)
    {
        ASSERT_GT(r[k], r[k + 1]) << "entry " << k;
        // No kinks: neighbouring durations differ by a steady 1.7 % to 7.4 %.
        const double ratio = double(r[k]) / r[k + 1];
        EXPECT_GT(ratio, 1.015) << k;
        EXPECT_LT(ratio, 1.075) << k;
        if (k > 0)
        {
            const double previous = double(r[k - 1]) / r[k];
            EXPECT_NEAR(ratio, previous, 0.004) << k;
        }
    }
}

TEST(EnvelopeTables, CurveTables)
{
    EXPECT_EQ(synth_dsp_envelope_curve_linear[0], 0.0f);
    EXPECT_EQ(synth_dsp_envelope_curve_slow[0], 0.0f);
    EXPECT_EQ(synth_dsp_envelope_curve_fast[0], 0.0f);
    for (const float* t : {synth_dsp_envelope_curve_linear, synth_dsp_envelope_curve_slow, synth_dsp_envelope_curve_fast})
    {
        EXPECT_FLOAT_EQ(t[256], 1.0f);
        EXPECT_EQ(t[257], 1.0f);
    }
    EXPECT_FLOAT_EQ(synth_dsp_envelope_curve_linear[64], 0.25f);
    EXPECT_NEAR(synth_dsp_envelope_curve_slow[128], std::pow(0.5, 3.32), 1e-7);
    EXPECT_NEAR(synth_dsp_envelope_curve_fast[128], (1 - std::exp(-2.0)) / (1 - std::exp(-4.0)), 1e-7);
}

// Each stage of each kind lasts its table duration, to a block.
TEST(EnvelopeModulators, SegmentTimingsAtAnchorBytes)
{
    enum stage_t
    {
        attack,
        decay,
        release
    };
    struct row
    {
        uint8_t kind;
        stage_t stage;
        int byte;
        double scale; // 8 for the slow envelope
    };
    const row rows[] = {
        {5, attack, 4, 1},    {5, attack, 16, 1},   {5, attack, 64, 1},  {5, attack, 127, 1},
        {5, decay, 40, 1},    {5, decay, 100, 1},   {5, release, 32, 1}, {5, release, 96, 1},
        {6, attack, 8, 1},    {6, attack, 124, 1},  {6, decay, 64, 1},   {6, release, 12, 1},
        {7, attack, 16, 8},   {7, attack, 127, 8},  {7, decay, 4, 8},    {7, release, 40, 8},
    };
    for (const row& r : rows)
    {
        const double expected = byte_ms(r.byte) * r.scale;
        SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << " stage " << int(r.stage) << " byte " << r.byte
                                        << " expected " << expected << " ms");
        mod_rig rig(r.kind);
        const bool simple = r.kind == 5;
        const int a = simple ? 1 : ATTACK, d = simple ? 2 : DECAY, s = simple ? 3 : SUSTAIN, rl = simple ? 4 : RELEASE;
        int blocks = -1;
        switch (r.stage)
        {
        case attack:
            rig.params[a] = uint8_t(r.byte);
            blocks = rig.blocks_until(true, [](float v) { return v >= 1.0f - 1e-6f; });
            break;
        case decay:
            rig.params[d] = uint8_t(r.byte);
            rig.params[s] = 0;
            EXPECT_EQ(rig.step(true), 1.0f); // attack 0: the decay starts at 1 at once
            blocks = 1 + rig.blocks_until(true, [](float v) { return v <= 1e-6f; });
            break;
        case release:
            rig.params[rl] = uint8_t(r.byte);
            EXPECT_EQ(rig.step(true), 1.0f);
            blocks = rig.blocks_until(false, [](float v) { return v <= 1e-6f; });
            break;
        }
        // A block either way; the float phase of the longest segments drifts
        // by a few hundredths of a percent on top.
        EXPECT_NEAR(blocks, expected, std::max(1.0, expected * 5e-4));
    }
}

TEST(EnvelopeModulators, DahdsrStagesAndSustainTrigger)
{
    mod_rig rig(6);
    rig.params[DELAY] = 32;  // 60.75 ms
    rig.params[ATTACK] = 16; // 14.17 ms
    rig.params[HOLD] = 32;   // 60.75 ms
    rig.params[DECAY] = 40;  // 111.7 ms
    rig.params[SUSTAIN] = 64;
    rig.params[TRIG_OUT] = 2; // trigger channel 2: trigger source 21

    std::vector<float> out;
    std::vector<int> fired;
    for (int b = 0; b < 400; ++b)
    {
        out.push_back(rig.step(true));
        if (rig.triggers[21])
            fired.push_back(b);
        for (int t = 20; t <= 25; ++t)
        {
            if (t != 21)
            {
                ASSERT_EQ(rig.triggers[t], 0);
            }
        }
    }
    auto first = [&](auto pred) {
        for (size_t b = 0; b < out.size(); ++b)
            if (pred(out[b]))
                return int(b);
        return -1;
    };
    // A segment hands over at the output of its last block, so the hold
    // starts a step short of 1 and closes that gap on its way.
    const int rise = first([](float v) { return v > 0.0f; });
    const int top = first([](float v) { return v >= 0.9f; });
    const int sustain = first([](float v) { return v == 0.5f; });
    EXPECT_NEAR(rise, 60.75, 2.0);
    EXPECT_NEAR(top, 60.75 + 14.17, 2.0);
    for (int b = top + 1; b < top + 60; ++b)
    {
        EXPECT_GE(out[b], out[b - 1]) << "hold at " << b;
        EXPECT_LE(out[b], 1.0f) << "hold at " << b;
    }
    EXPECT_LT(out[top + 66], out[top + 62]); // decaying after the hold
    EXPECT_NEAR(sustain, 60.75 + 14.17 + 60.75 + 111.7, 3.0);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], sustain);
    EXPECT_EQ(out.back(), 0.5f);

    // Releasing from the sustain stays in the same segment: no new trigger.
    EXPECT_LT(rig.step(false), 0.5f + 1e-6f);
    EXPECT_EQ(rig.triggers[21], 0);
}

TEST(EnvelopeModulators, GateReleasedDuringAttack)
{
    mod_rig rig(6);
    rig.params[ATTACK] = 64; // 507 ms
    rig.params[RELEASE] = 40;
    rig.params[TRIG_OUT] = 1;
    float last = 0;
    for (int b = 0; b < 100; ++b)
        last = rig.step(true);
    ASSERT_GT(last, 0.1f);
    ASSERT_LT(last, 0.3f);
    const float at_release = rig.step(false);
    EXPECT_EQ(at_release, last); // the release starts from the current output
    EXPECT_EQ(rig.triggers[20], 1); // entering the release segment fires the sustain trigger
    float previous = at_release;
    for (int b = 0; b < 150; ++b)
    {
        const float v = rig.step(false);
        EXPECT_LE(v, previous);
        previous = v;
    }
    EXPECT_EQ(previous, 0.0f);
}

TEST(EnvelopeModulators, AllTimesZeroJumpAndShortRelease)
{
    mod_rig rig(6);
    rig.params[SUSTAIN] = 64;
    EXPECT_EQ(rig.step(false), 0.0f);
    EXPECT_EQ(rig.step(true), 0.5f);
    EXPECT_EQ(rig.step(true), 0.5f);
    // The release of a zero time takes the table's shortest duration, 2 ms.
    EXPECT_EQ(rig.step(false), 0.5f);
    EXPECT_EQ(rig.step(false), 0.25f);
    EXPECT_EQ(rig.step(false), 0.0f);

    // The simple envelope with everything 0 and sustain 127 is 1 from the note-on block.
    mod_rig simple(5);
    EXPECT_EQ(simple.step(false), 0.0f);
    EXPECT_EQ(simple.step(true), 1.0f);
}

TEST(EnvelopeModulators, RetriggerWithAndWithoutHardReset)
{
    for (uint8_t hard : {0, 1})
    {
        SCOPED_TRACE(int(hard));
        mod_rig rig(6);
        rig.params[ATTACK] = 40;
        rig.params[RELEASE] = 64;
        rig.params[RETRIG] = 3;
        rig.params[HARD_RESET] = hard;
        for (int b = 0; b < 300; ++b)
            rig.step(true);
        float last = 0;
        for (int b = 0; b < 100; ++b)
            last = rig.step(false);
        ASSERT_GT(last, 0.5f);
        ASSERT_LT(last, 0.95f);
        const float restarted = rig.step(false, 3);
        // Hard: from the attack's own level; soft: from the current output.
        EXPECT_EQ(restarted, hard ? 0.0f : last);
        EXPECT_GT(rig.step(false), restarted); // and rises
    }
}

TEST(EnvelopeModulators, GateSourceSelection)
{
    struct row
    {
        uint8_t kind;
        uint8_t gate_byte;
        int gate_set;
        bool expect_on;
    };
    const row rows[] = {
        {6, 1, 1, true},   {6, 7, 7, true},   {6, 7, 1, false}, {6, 10, 10, true},
        {6, 11, 1, false}, {6, 0, 1, false},  {7, 8, 8, true},
        {5, 0, 1, true}, // the simple envelope always follows the controller gate
        {5, 0, 7, false},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << " byte " << int(r.gate_byte) << " gate "
                                        << r.gate_set);
        mod_rig rig(r.kind);
        if (r.kind != 5)
            rig.params[GATE] = r.gate_byte;
        std::memset(rig.gates, 0, sizeof(rig.gates));
        synth_dsp_mod_context_t ctx{};
        ctx.params = rig.params;
        ctx.zero_block = synth_dsp_zero_block;
        ctx.triggers = rig.triggers;
        ctx.gates = rig.gates;
        ctx.mod_slots = &rig.slots;
        rig.gates[r.gate_set] = 1;
        rig.mod->process(&ctx);
        EXPECT_EQ(ctx.output, r.expect_on ? 1.0f : 0.0f);
    }
}

TEST(EnvelopeModulators, TriggerOutputRange)
{
    for (uint8_t out : {0, 6, 7, 200})
    {
        mod_rig rig(6);
        rig.params[TRIG_OUT] = out;
        rig.step(true); // all times 0: the sustain is entered at once
        for (int t = 0; t < 26; ++t)
            EXPECT_EQ(rig.triggers[t], (out == 6 && t == 25) ? 1 : 0) << "output " << int(out) << " trigger " << t;
    }
}

TEST(EnvelopeModulators, ModulatedTimeReadsItsSlotClamped)
{
    struct row
    {
        float slot_value;
        int same_as_byte;
    };
    for (const row& r : {row{300.0f, 127}, row{-20.0f, 0}, row{16.0f, 16}})
    {
        SCOPED_TRACE(r.slot_value);
        mod_rig modulated(6), plain(6);
        modulated.params[ATTACK] = 0x80 | 9;
        modulated.slots.values[9] = r.slot_value;
        plain.params[ATTACK] = uint8_t(r.same_as_byte);
        for (int b = 0; b < 9000; ++b)
            ASSERT_EQ(modulated.step(true), plain.step(true)) << "block " << b;
    }
}

TEST(EnvelopeModulators, ShapeBendsTheAttack)
{
    // Halfway through a 507 ms attack: below the line with shape 0, on it at
    // 64, above it at 127.
    float mid[3];
    const uint8_t shapes[3] = {0, 64, 127};
    for (int i = 0; i < 3; ++i)
    {
        mod_rig rig(6);
        rig.params[ATTACK] = 64;
        rig.params[SHAPE] = shapes[i];
        for (int b = 0; b <= 254; ++b)
            mid[i] = rig.step(true);
    }
    EXPECT_NEAR(mid[0], std::pow(0.5, 3.32), 0.01);
    EXPECT_NEAR(mid[1], 0.5, 0.01);
    EXPECT_NEAR(mid[2], (1 - std::exp(-2.0)) / (1 - std::exp(-4.0)), 0.01);
}

// ---- the generator on its own ---------------------------------------------

namespace
{

synth_dsp_envelope_def_t one_segment(float time, float end_level, float start_level)
{
    synth_dsp_envelope_def_t d{};
    d.segments[0] = {start_level, time, 0.5f};
    d.segment_count = 1;
    d.end_level = end_level;
    d.hard_reset = 1;
    return d;
}

} // namespace

TEST(EnvelopeGenerator, OneSegmentRampRestartsOnTrigger)
{
    // A fade: sits at its end level until triggered, then ramps from the
    // segment's level to the end level and finishes.
    synth_dsp_envelope_def_t d = one_segment(0.25f, 1.0f, 0.0f); // 60.75 ms
    synth_dsp_envelope_t e;
    synth_dsp_envelope_init(&e, &d);
    EXPECT_EQ(synth_dsp_envelope_process(&e, false, false, nullptr), 1.0f);
    EXPECT_TRUE(e.finished);
    EXPECT_EQ(synth_dsp_envelope_process(&e, false, true, nullptr), 0.0f);
    EXPECT_FALSE(e.finished);
    int blocks = 1;
    while (synth_dsp_envelope_process(&e, false, false, nullptr) < 1.0f && blocks < 1000)
        ++blocks;
    EXPECT_NEAR(blocks, 60.75, 1.0);
    EXPECT_TRUE(e.finished);

    // A gate held on starts it once (the first block counts as a rise).
    synth_dsp_envelope_init(&e, &d);
    EXPECT_EQ(synth_dsp_envelope_process(&e, true, false, nullptr), 0.0f);
    EXPECT_GT(synth_dsp_envelope_process(&e, true, false, nullptr), 0.0f);
}

TEST(EnvelopeGenerator, RateMultipliersScaleEachSegment)
{
    synth_dsp_envelope_def_t d = one_segment(0.5f, 1.0f, 0.0f); // 507.2 ms
    const float halves[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    synth_dsp_envelope_t e;
    synth_dsp_envelope_init(&e, &d);
    synth_dsp_envelope_process(&e, false, true, halves);
    int blocks = 1;
    while (synth_dsp_envelope_process(&e, false, false, halves) < 1.0f && blocks < 5000)
        ++blocks;
    EXPECT_NEAR(blocks, 2 * 507.2, 1.0);
}

TEST(EnvelopeGenerator, LoopRunsBetweenItsSegments)
{
    // Segments 1 and 2 loop: 0 -> 1 -> 0.2 -> 1 -> 0.2 ... never finishing.
    synth_dsp_envelope_def_t d{};
    d.segments[0] = {0.0f, 0.25f, 0.5f}; // 60.75 ms each
    d.segments[1] = {1.0f, 0.25f, 0.5f};
    d.segments[2] = {0.2f, 0.25f, 0.5f};
    d.segment_count = 3;
    d.loop_start = 1;
    d.loop_end = 3;
    d.hard_reset = 1;
    synth_dsp_envelope_t e;
    synth_dsp_envelope_init(&e, &d);
    synth_dsp_envelope_process(&e, false, true, nullptr);
    float lo = 1, hi = 0;
    for (int b = 0; b < 1000; ++b)
    {
        const float v = synth_dsp_envelope_process(&e, false, false, nullptr);
        if (b > 200)
        {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ASSERT_NE(e.segment_index, 0u);
        }
        ASSERT_FALSE(e.finished);
    }
    EXPECT_GE(lo, 0.2f);
    EXPECT_LT(lo, 0.25f);
    EXPECT_GT(hi, 0.95f);
    EXPECT_LE(hi, 1.0f);
}

TEST(EnvelopeGenerator, MalformedDefinitionsStayInBounds)
{
    // Counts and indices beyond the segment table are limited, never followed.
    synth_dsp_envelope_def_t d{};
    for (auto& s : d.segments)
        s = {0.5f, 0.01f, 0.5f};
    d.segment_count = 200;
    d.sustain_index = 50;
    d.loop_start = 40;
    d.loop_end = 100;
    d.end_level = 0.25f;
    synth_dsp_envelope_t e;
    synth_dsp_envelope_init(&e, &d);
    for (int b = 0; b < 2000; ++b)
    {
        const float v = synth_dsp_envelope_process(&e, b % 300 < 150, b % 700 == 0, nullptr);
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LT(e.segment_index, SYNTH_DSP_ENVELOPE_MAX_SEGMENTS);
    }
    // A definition that loses the running segment ends the envelope.
    d.segment_count = 8;
    synth_dsp_envelope_process(&e, true, true, nullptr);
    synth_dsp_envelope_process(&e, true, false, nullptr);
    d.segment_count = 0;
    EXPECT_EQ(synth_dsp_envelope_process(&e, true, false, nullptr), 0.25f);
    EXPECT_TRUE(e.finished);
    EXPECT_EQ(e.from, nullptr);
}
