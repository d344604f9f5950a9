// Quorin physical models: their pitch (and the octave the lowest notes fold
// up to), pluk's string lengths, rotation and damping, and silence without a
// pluck, bow or breath.
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using quorin_test::fixture;

constexpr uint8_t PLUK = 21, BOWD = 22, BLOW = 23;

std::vector<float> window(const std::vector<float>& x, int from_block, int blocks)
{
    return std::vector<float>(x.begin() + from_block * SYNTH_DSP_BLOCK,
                              x.begin() + (from_block + blocks) * SYNTH_DSP_BLOCK);
}

TEST(QuorinPhysical, PitchOfTheModels)
{
    struct
    {
        uint8_t kind;
        float note;
        float sounds_as; // the note heard
        double cents;
    } cases[] = {
        {PLUK, 45, 45, 8},  {PLUK, 69, 69, 8},
        {BOWD, 45, 45, 10}, {BOWD, 57, 57, 10},
        // The neck line holds 4096 samples: below about 9 Hz both delays halve.
        {BOWD, 1, 13, 15},
        {BLOW, 45, 45, 10}, {BLOW, 57, 57, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + " at note " + std::to_string(c.note));
        fixture f(c.kind, c.note);
        const auto x = window(f.run(400), 100, 250);
        const double hz = rig::frequency_autocorrelation(x, 12, 5000);
        EXPECT_NEAR(rig::cents(hz, rig::note_hz(c.sounds_as)), 0.0, c.cents);
        EXPECT_TRUE(f.r.module()->ownsAmplitude());
    }
}

TEST(QuorinPluk, StringLengthFollowsThePitch)
{
    // The string is read at most a few entries a sample: from about 94 Hz
    // up it uses a half, a quarter ... of the 1024 entries.
    const struct
    {
        float note;
        uint32_t size;
    } cases[] = {{40, 1024}, {45, 512}, {57, 256}, {69, 128}, {127, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        fixture f(PLUK, c.note);
        f.run(2);
        const auto& k = f.object<synth_dsp_osc_quorin_pluk>();
        EXPECT_EQ(k.strings[k.current].size, c.size);
        EXPECT_EQ(k.strings[k.current].mask, c.size - 1);
    }
}

TEST(QuorinPluk, PlucksRotateAndRingTogether)
{
    // The level is the strength: the gate stays on, the trigger source plucks.
    fixture f(PLUK, 45, {{6, 3}});
    rig::script_t s;
    s.gate_on = 0;
    EXPECT_GT(rig::peak(f.r.run(1, s)), 0.1f) << "the note-on plucks with the level";
    const int first = f.object<synth_dsp_osc_quorin_pluk>().current;
    f.r.run(100, s);
    EXPECT_EQ(f.object<synth_dsp_osc_quorin_pluk>().current, first) << "nothing fired, nothing plucked";
    s.triggers = {{0, 3}, {40, 3}, {80, 3}};
    f.r.run(120, s);
    const auto& k = f.object<synth_dsp_osc_quorin_pluk>();
    EXPECT_EQ(k.current, first); // three plucks later the same string again
    for (const auto& string : k.strings)
        EXPECT_GT(*std::max_element(std::begin(string.buffer), std::end(string.buffer)), 100);
}

TEST(QuorinPluk, DampingShortensTheRing)
{
    // Damping byte 0 averages one step in 16 and rings longest; 127 averages
    // every step and attenuates too.
    double late[2];
    for (int i : {0, 1})
    {
        fixture f(PLUK, 45, {{4, i == 0 ? 0 : 127}});
        const auto x = f.run(300);
        late[i] = rig::rms(window(x, 250, 50)) / rig::rms(window(x, 0, 20));
    }
    EXPECT_GT(late[0], 0.3);
    EXPECT_LT(late[1], 0.02);
}

TEST(QuorinPhysical, WithoutStrengthTheyFallSilent)
{
    for (uint8_t kind : {BOWD, BLOW})
    {
        SCOPED_TRACE(int(kind));
        fixture f(kind, 57);
        rig::script_t s;
        s.gate_on = 0;
        s.gate_off = 100;
        const auto x = f.r.run(2000, s);
        EXPECT_GT(rig::rms(window(x, 50, 50)), 0.01);
        EXPECT_LT(rig::peak(window(x, 1900, 100)), 1e-3f);
    }
}

TEST(QuorinKinds, SharedNoiseIsCentred)
{
    // The shared random values read as signed: noise about 0 at both shifts.
    for (int shift : {16, 17})
    {
        double sum = 0;
        int32_t lo = 0, hi = 0;
        constexpr int draws = 100000;
        for (int i = 0; i < draws; ++i)
        {
            const int32_t v = synth_dsp_quorin_noise(shift);
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const double full = std::ldexp(1.0, 31 - shift);
        EXPECT_LT(std::fabs(sum / draws), 0.01 * full);
        EXPECT_GE(lo, -full);
        EXPECT_LT(hi, full);
        EXPECT_GT(hi - lo, 1.99 * full);
    }
}

} // namespace
