// Quorin percussion: strikes and their strength, decay and its absence, the
// drum's ringing restrikes and noise, the kick's and snare's pulses, and the
// cymbal's clocked noise.
#include "engine/oscillators/quorin/quorin_percussion.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using quorin_test::fixture;

constexpr uint8_t BELL = 29, DRUM = 30, KICK = 31, CYMB = 32, SNAR = 33;

// Struck by the note-on at the start, the gate (and the level) held.
std::vector<float> struck(fixture& f, int blocks)
{
    return f.run(blocks);
}

// The energy of the highs_rms: the RMS of the first difference.
double highs_rms(const std::vector<float>& x)
{
    double d = 0;
    for (size_t i = 1; i < x.size(); ++i)
        d += double(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    return std::sqrt(d / double(x.size()));
}

TEST(QuorinPercussion, WhoOwnsTheAmplitudeAndWhatDecays)
{
    // The struck kinds own their amplitude; with damping byte 0 bell and drum
    // hold their partials, at the default they fall away.
    struct
    {
        uint8_t kind;
        bool owns;
    } kinds[] = {{BELL, true}, {DRUM, true}, {KICK, true}, {CYMB, false}, {SNAR, true}};
    for (const auto& k : kinds)
    {
        fixture f(k.kind, 57);
        EXPECT_EQ(f.r.module()->ownsAmplitude(), k.owns) << int(k.kind);
    }
    for (uint8_t kind : {BELL, DRUM})
        for (int damping : {0, 95})
        {
            SCOPED_TRACE(std::to_string(kind) + " damping " + std::to_string(damping));
            fixture f(kind, 57, {{4, damping}});
            struck(f, 60); // the smoothed damping settles
            int32_t before[11] = {}, after[11] = {};
            const int n = kind == BELL ? 11 : 6;
            const int32_t* amplitudes = kind == BELL ? f.object<synth_dsp_osc_quorin_bell>().amplitudes
                                                     : f.object<synth_dsp_osc_quorin_drum>().amplitudes;
            std::memcpy(before, amplitudes, sizeof(int32_t) * size_t(n));
            f.run(200);
            std::memcpy(after, amplitudes, sizeof(int32_t) * size_t(n));
            for (int i = 0; i < n; ++i)
            {
                if (damping == 0)
                    EXPECT_EQ(after[i], before[i]) << i;
                else
                    EXPECT_LT(after[i], before[i]) << i;
            }
        }
}

TEST(QuorinResonator, StepMatchesThePlainFormulaAtTheLimits)
{
    // lp = clamp(lp + carry(f bp)); bp = clamp(bp + carry(f (x - lp - (d bp >> 15)))),
    // run from states at, near and far from the limits, with inputs that drive
    // both integrators into them and out again; the accumulator form a block
    // runs on gives the same, and its stored state the same.
    struct
    {
        int16_t lp, bp;
        int32_t x, f, damping;
    } cases[] = {{0, 0, 0, 20000, 300},          {32767, 32767, 32767, 32767, 0},  {-32767, -32767, -32768, 32767, 0},
                 {32000, -32767, 16384, 12000, 40000}, {-32767, 32767, 30000, 32767, 100}, {100, -5, -32768, 4000, 65535},
                 {32767, 0, -32768, 32767, 32767}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "lp " << c.lp << " bp " << c.bp << " x " << c.x << " f " << c.f);
        synth_dsp_quorin_resonator_t r = {c.lp, c.bp, 0, 0};
        synth_dsp_quorin_resonator_run_t run(r);
        int64_t lp = c.lp, bp = c.bp, lp_fraction = 0, bp_fraction = 0;
        for (int n = 0; n < 200; ++n)
        {
            const int32_t x = n % 50 < 25 ? c.x : -c.x; // a square wave of the input
            const int32_t out = r.step(x, c.f, c.damping);
            ASSERT_EQ(run.step(x, c.f, c.damping), out) << "sample " << n;
            synth_dsp_quorin_resonator_t stored;
            run.store(stored);
            ASSERT_EQ(std::memcmp(&stored, &r, sizeof r), 0) << "sample " << n;
            int64_t total = c.f * bp + lp_fraction;
            lp_fraction = total & 0x7FFF;
            lp = std::clamp<int64_t>(lp + (total >> 15), -32767, 32767);
            const int64_t hp = x - lp - ((c.damping * bp) >> 15);
            total = c.f * hp + bp_fraction;
            bp_fraction = total & 0x7FFF;
            bp = std::clamp<int64_t>(bp + (total >> 15), -32767, 32767);
            ASSERT_EQ(out, bp) << "sample " << n;
            ASSERT_EQ(r.lp, lp) << "sample " << n;
            ASSERT_EQ(r.lp_fraction, lp_fraction) << "sample " << n;
            ASSERT_EQ(r.bp_fraction, bp_fraction) << "sample " << n;
        }
    }
}

TEST(QuorinNoiseHighpass, StepMatchesThePlainFormulaAtTheLimits)
{
    // lp = clamp(lp + ((c bp) >> 15)); hp = x - lp - ((d bp) >> 15);
    // bp = clamp(bp + ((c hp) >> 15)), from states at, near and far from the
    // limits, with square-wave inputs that drive both into them and out again.
    struct
    {
        int16_t lp, bp;
        int32_t x, c, damping;
    } cases[] = {{0, 0, 16383, 20000, 33089},      {32767, 32767, 16383, 32768, 0},   {-32767, -32767, -16384, 32768, 0},
                 {32000, -32767, 16384, 12000, 40000}, {-32767, 32767, 15000, 32768, 100}, {100, -5, -16384, 4000, 33089},
                 {32767, 0, -16384, 32768, 33089}, {-32000, 31000, -16384, 32768, 2000}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << "lp " << k.lp << " bp " << k.bp << " x " << k.x << " c " << k.c);
        synth_dsp_quorin_noise_highpass_run_t run = {k.lp, k.bp};
        int64_t lp = k.lp, bp = k.bp;
        for (int n = 0; n < 200; ++n)
        {
            const int32_t x = n % 50 < 25 ? k.x : -k.x;
            lp = std::clamp<int64_t>(lp + ((k.c * bp) >> 15), -32767, 32767);
            const int64_t hp = x - lp - ((k.damping * bp) >> 15);
            bp = std::clamp<int64_t>(bp + ((k.c * hp) >> 15), -32767, 32767);
            ASSERT_EQ(run.step(x, k.c, k.damping), hp) << "sample " << n;
            ASSERT_EQ(run.lp, lp) << "sample " << n;
            ASSERT_EQ(run.bp, bp) << "sample " << n;
        }
    }
}

// The pulse runner gives every pulse's block as the pulse's own steps do:
// idle pulses (silence, left as they are), pulses counting down to a firing
// within the block or after it, and fired ones decaying, at the highest level
// and at both signs, up to five together (so more than three of a kind).
TEST(QuorinPulse, RunnerMatchesEachPulsesBlock)
{
    const synth_dsp_quorin_pulse_t idle{0, 0, 3072, 1000};
    const synth_dsp_quorin_pulse_t fired{0, INT32_MAX, 4095, -5};
    const synth_dsp_quorin_pulse_t decaying{0, 275251, 3340, 275251};
    const synth_dsp_quorin_pulse_t firing{20, 700, 4093, -13763};
    const synth_dsp_quorin_pulse_t later{193, 0, 4092, 18000};
    const synth_dsp_quorin_pulse_t sets[][5] = {
        {idle, idle, idle, idle, idle},
        {fired, decaying, fired, decaying, fired},
        {firing, later, firing, later, firing},
        {idle, fired, firing, decaying, later},
        {later, decaying, idle, firing, fired},
    };
    for (int set = 0; set < 5; ++set)
    {
        SCOPED_TRACE(::testing::Message() << "set " << set);
        synth_dsp_quorin_pulse_t run[5], own[5];
        std::memcpy(run, sets[set], sizeof run);
        std::memcpy(own, sets[set], sizeof own);
        synth_dsp_quorin_pulse_t* const pulses[5] = {&run[0], &run[1], &run[2], &run[3], &run[4]};
        int32_t blocks[5][SYNTH_DSP_BLOCK];
        const int32_t* levels[5];
        synth_dsp_quorin_pulses_run(pulses, 5, blocks, levels);
        for (int i = 0; i < 5; ++i)
        {
            int32_t expected[SYNTH_DSP_BLOCK];
            own[i].block(expected);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(levels[i][n], expected[n]) << "pulse " << i << " sample " << n;
            EXPECT_EQ(run[i].countdown, own[i].countdown) << "pulse " << i;
            EXPECT_EQ(run[i].level, own[i].level) << "pulse " << i;
        }
    }
}

TEST(QuorinDrum, ARingingDrumKeepsItsPhases)
{
    // Struck again while partial 0 is above 1023 the phases run on; once it
    // has decayed below, a strike restarts them at a quarter cycle.
    struct
    {
        int blocks_between;
        bool restarted;
    } cases[] = {{20, false}, {3000, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.blocks_between);
        fixture f(DRUM, 57, {{6, 3}});
        rig::script_t s;
        s.gate_on = 0;
        f.r.run(c.blocks_between, s);
        const auto& d = f.object<synth_dsp_osc_quorin_drum>();
        EXPECT_EQ(d.amplitudes[0] > 1023, !c.restarted);
        s.triggers = {{0, 3}};
        f.r.run(1, s);
        EXPECT_EQ(d.phases[0] == 0x40000000u + 48 * d.increments[0], c.restarted);
    }
}

TEST(QuorinDrum, BrightnessOpensTheNoise)
{
    // Brightness raises the direct sound and the noise filter's cutoff.
    fixture dark(DRUM, 45, {{5, 0}}), bright(DRUM, 45, {{5, 127}});
    const auto a = struck(dark, 40), b = struck(bright, 40);
    EXPECT_GT(highs_rms(b), 2.0 * highs_rms(a));
}

TEST(QuorinKick, AStrikeWithoutStrengthLeavesTheOffset)
{
    // Level 0 at the strike: no pulse has an amplitude, but the filter takes
    // the 16384 offset until pulse 2 fires.
    fixture f(KICK, 36);
    rig::script_t s;
    s.gate_on = 1000; // the level is 0 without the gate; the trigger source strikes
    s.triggers = {{0, 1}};
    const auto x = f.r.run(100, s);
    const auto& k = f.object<synth_dsp_osc_quorin_kick>();
    for (const auto& p : k.pulses)
        EXPECT_EQ(p.amplitude, 0);
    EXPECT_EQ(k.punch, 34);
    EXPECT_GT(rig::peak(std::vector<float>(x.begin(), x.begin() + 48)), 0.01f);
}

TEST(QuorinKick, RingsDownWithoutStandingStill)
{
    // The kick's resonance rings down to nothing: its output never keeps one
    // sign for 0.1 s (three periods of the lowest kick) while it still sounds.
    // A low kick's resonance (note 24: steps of its integrators below one
    // unit) and a high kick's output filter (note 88) used to stop on a
    // constant for a third of a second, until the idle guard cleared it.
    for (float note : {24.0f, 88.0f})
    {
        SCOPED_TRACE(note);
        fixture f(KICK, note);
        const auto x = struck(f, 2000);
        size_t run = 0, longest = 0;
        for (size_t i = 1; i < x.size(); ++i)
        {
            run = x[i] != 0.0f && (x[i] > 0.0f) == (x[i - 1] > 0.0f) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LT(longest, size_t(0.1 * 48000));
        EXPECT_EQ(rig::peak(std::vector<float>(x.end() - 100 * SYNTH_DSP_BLOCK, x.end())), 0.0f) << "still sounds";
    }
}

// A kick of the lane test below: struck by the note at block 0 and by its
// trigger source (byte 6) every `period` blocks from block `first` (0: never),
// at slot level `level`.
struct kick_row
{
    float note;
    int bytes[4], later[4];
    float level;
    int first, period;
};

struct kick_voice : quorin_test::lane_voice<synth_dsp_osc_quorin_kick>
{
    static constexpr uint8_t source = 3;
    kick_row row;

    explicit kick_voice(const kick_row& r)
        : lane_voice(KICK, r.note, {r.bytes[0], r.bytes[1], source, 0}, {r.later[0], r.later[1], -1, -1}, 30), row(r)
    {
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        inputs.triggers[source] = row.first > 0 && b >= row.first && (b - row.first) % row.period == 0;
        synth_dsp_osc_context_t ctx = lane_voice::context(b, noise);
        ctx.level = row.level;
        ctx.gate = row.level > 0.0f;
        ctx.note_on = b == 0 && ctx.gate;
        return ctx;
    }
};

// Up to eight kicks side by side give each its own render and state to the
// bit: low and high notes, decay and tone at both ends (a long ring whose
// punch raises the pitch, a short one the idle guard ends and clears), both
// changed at block 30, strikes during a ring and after silence, and a strike
// without strength, so a group mixes sounding kicks with kicks at rest.
TEST(QuorinKick, LanesMatchVoiceByVoice)
{
    // Bytes 4..5: decay, tone.
    const kick_row rows[] = {
        {36, {64, 64}, {-1, -1}, 1.0f, 5, 17},      {24, {127, 127}, {0, -1}, 1.0f, 40, 60},
        {88, {0, 0}, {127, 127}, 0.7f, 0, 1},        {60, {127, 0}, {-1, 127}, 1.0f, 3, 7},
        {110, {90, 100}, {-1, -1}, 0.0f, 10, 50},    {12, {20, 127}, {127, 0}, 0.4f, 150, 200},
        {127, {127, 64}, {-1, -1}, 1.0f, 1, 1},      {48, {0, 127}, {64, 64}, 1.0f, 250, 9},
    };
    for (const int count : {8, 7, 5, 4, 3, 2, 1})
        for (const lane_check::form& form :
             lane_check::forms(KICK, lane_check::eight_lanes_of<synth_dsp_osc_quorin_kick>()))
        {
            const auto run = lane_check::run(form, count, 320, [&](int v) {
                return std::make_unique<kick_voice>(rows[v]);
            });
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            EXPECT_EQ(run.next_side, run.next_alone) << count << " voices, form " << form.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(run.alone[size_t(v)]->state(), run.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << form.name;
        }
}

TEST(QuorinSnar, StrikesOnlyWithStrength)
{
    for (float level : {0.0f, 1.0f})
    {
        SCOPED_TRACE(level);
        fixture f(SNAR, 60);
        f.r.level = level;
        rig::script_t s;
        s.gate_on = 0;
        s.triggers = {{0, 1}};
        const auto x = f.r.run(20, s);
        EXPECT_EQ(rig::peak(x) > 0.1f, level > 0.0f);
    }
}

TEST(QuorinSnar, DampingPositionIsUnsigned)
{
    // At note 60 (and the default noise mix) resonator 1's damping is read at
    // entry 237 of the damping table (an unsigned wrap), a long ring, not at a
    // negative index.
    fixture f(SNAR, 60);
    f.run(2);
    const int32_t d = f.object<synth_dsp_osc_quorin_snar>().damping[0];
    EXPECT_LE(d, synth_dsp_quorin_damping_table[237]);
    EXPECT_GE(d, synth_dsp_quorin_damping_table[238]);
}

TEST(QuorinCymb, NoiseSteps24TimesABasePeriod)
{
    // The squares' base sits at half the note plus 40 semitones: 603.8 Hz at
    // note 69. Over one second the noise generator steps 24 times as often.
    fixture f(CYMB, 69);
    f.run(1000);
    uint32_t state = 33;
    int steps = 0;
    while (state != f.object<synth_dsp_osc_quorin_cymb>().noise_state && steps < 100000)
    {
        state = state * 1664525u + 1013904223u;
        ++steps;
    }
    EXPECT_NEAR(steps, 24.0 * 440.0 * std::pow(2.0, 5.5 / 12.0), 24.0);
}

// Up to eight cymbals side by side give each its own render and state to the
// bit: notes from the lowest to the highest (the squares' base held at its
// top above), the filter and tone at both ends and between, and both changed
// at block 30 so the smoothed filter sweeps through the resonant settings
// where the filters' limits hold.
TEST(QuorinCymb, LanesMatchVoiceByVoice)
{
    // Bytes 4..5: filter, tone.
    const quorin_test::lane_row rows[] = {
        {69, {127, 64, 0, 0}, {0, -1, -1, -1}},    {0, {0, 127, 0, 0}, {127, 0, -1, -1}},
        {127, {127, 0, 0, 0}, {64, 127, -1, -1}},  {30, {100, 100, 0, 0}, {-1, -1, -1, -1}},
        {96, {20, 127, 0, 0}, {127, 127, -1, -1}}, {45, {127, 127, 0, 0}, {-1, 0, -1, -1}},
        {110, {64, 30, 0, 0}, {0, 64, -1, -1}},    {12, {90, 5, 0, 0}, {127, -1, -1, -1}},
    };
    quorin_test::expect_lanes_match<synth_dsp_osc_quorin_cymb>(CYMB, rows, 60, 30);
}

// Filters that start at their limits (each voice's band-pass and noise
// high-pass states at one end or the other, the cutoff high) step beyond them
// and are held there: every lane form holds them as the voice alone does.
TEST(QuorinCymb, LanesHoldTheFiltersAtTheirLimits)
{
    struct limited_voice : quorin_test::lane_voice<synth_dsp_osc_quorin_cymb>
    {
        limited_voice(int v, const int (&bytes)[4])
            : lane_voice(CYMB, float(20 + 13 * v), bytes, {-1, -1, -1, -1}, 0)
        {
            const int16_t end = v & 1 ? -32767 : 32767;
            osc->band = {end, int16_t(v & 2 ? end : -end), int16_t(v * 4000), int16_t(32767 - v * 3000)};
            osc->noise_lp = int16_t(v & 4 ? -end : end);
            osc->noise_bp = end;
        }
    };
    for (const int count : {8, 5, 4})
        for (const lane_check::form& form : lane_check::forms(CYMB, lane_check::eight_lanes_of<synth_dsp_osc_quorin_cymb>()))
        {
            const auto run = lane_check::run(form, count, 4, [](int v) {
                const int bytes[4] = {127 - (v & 1) * 10, v * 18, 0, 0};
                return std::make_unique<limited_voice>(v, bytes);
            });
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(run.alone[size_t(v)]->state(), run.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << form.name;
        }
}

} // namespace
