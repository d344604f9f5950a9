// Delay, delay (sync) and the ping-pong delays as effects: the time bytes in
// samples, the synchronised times at given tempi (with a stopped clock), the
// bus bytes, the ping-pong balance and crossing, and the dry/wet ends.
#include "engine/dsp/dsp_tables.h"
#include "engine/effects/delay.h"
#include "engine/effects/pingpong_delay.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// An effect on the rig with its bytes set, full send and wet, no feedback and
// no damping unless a case sets them; the smoothers settled on silence.
struct delay_fixture
{
    rig::fx_rig r;

    delay_fixture(uint8_t kind, std::initializer_list<std::pair<int, uint8_t>> bytes) : r(kind)
    {
        for (int b = 1; b < 7; ++b)
            r.params[b] = 0;
        const bool pingpong = kind >= 32;
        r.params[pingpong ? 1 : 2] = 127; // send
        r.params[pingpong ? 2 : 3] = 127; // dry/wet
        for (const auto& [byte, value] : bytes)
            r.params[byte] = value;
        r.feed_aux = true;
        r.run(300);
    }

    // An impulse on the fed buses; both buses of the next `blocks` blocks.
    rig::fx_rig::buses_t impulse(int blocks)
    {
        rig::script_t s;
        s.input = rig::signal::impulse;
        s.amplitude = 1.0f;
        return r.run(blocks, s);
    }
};

size_t first_above(const std::vector<float>& x, float level)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return i;
    return x.size();
}

} // namespace

// The time byte's level in seconds (0..1), never below 1 ms (48 samples).
TEST(DelayEffects, TimeBytesInSamples)
{
    const struct
    {
        uint8_t kind;
        uint8_t time;
        size_t samples;
    } cases[] = {
        {30, 127, 48000}, {30, 64, 24000}, {30, 32, 12000}, {30, 1, 375}, {30, 0, 48},
        {32, 127, 48000}, {32, 64, 24000}, {32, 0, 48},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", time " << int(c.time));
        delay_fixture f(c.kind, {{4, c.time}, {3, 127}}); // ping-pong: balance +1, only Aux sent
        const auto out = f.impulse(1100);
        const std::vector<float>& wet = c.kind == 30 ? out.main : out.aux;
        EXPECT_EQ(first_above(wet, 0.5f), c.samples);
        EXPECT_NEAR(wet[c.samples], 1.0f, 1e-4f);
    }
}

// The sync kinds measure a division of the clock: after two boundaries the
// delay is the blocks one division took. Their time byte has no glide at a
// boundary in "Delay (sync)" (the echo jumps) and glides in the ping-pong.
TEST(DelayEffects, SynchronisedTimes)
{
    const struct
    {
        uint8_t kind;
        double bpm;
        uint8_t division;
        float seconds;
    } cases[] = {
        {31, 120.0, 6, 0.5f},   // "1/4" at 120 bpm: 500 blocks
        {31, 120.0, 8, 0.25f},  // "1/8"
        {31, 100.0, 10, 0.15f}, // "1/16" at 100 bpm
        {31, 60.0, 3, 1.0f},    // "1/1" at 60 bpm: 4 s, held at 1 s
        {33, 120.0, 6, 0.5f},
        {33, 150.0, 9, 0.13333f}, // "1/8T": 8 ticks at 150 bpm
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", " << c.bpm << " bpm, division "
                                        << int(c.division));
        rig::fx_rig r(c.kind);
        r.params[4] = c.division;
        rig::script_t s;
        const double per_block = c.bpm * 24.0 / 60000.0;
        int block = 0;
        s.before_block = [&](int) { r.clock = std::floor(block++ * per_block + 1e-9); };
        r.run(1, s);
        const auto* m = c.kind == 31 ? &static_cast<synth_dsp_fx_delay_sync*>(r.module())->measure
                                     : &static_cast<synth_dsp_fx_pingpong_delay_sync*>(r.module())->measure;
        EXPECT_EQ(m->seconds, 0.5f); // until the first measurement
        r.run(int(2.2 * double(synth_dsp_clock_divisions[c.division]) / per_block) + 10, s);
        EXPECT_NEAR(m->seconds, c.seconds, 0.0011f);
        if (c.kind == 31)
        {
            EXPECT_EQ(static_cast<synth_dsp_fx_delay_sync*>(r.module())->core.delay,
                      std::max(48.000004f, m->seconds * 48000.0f));
        }

        // Clock stopped: no boundary, the time stays.
        const float kept = m->seconds;
        rig::script_t stopped;
        r.run(5000, stopped);
        EXPECT_EQ(m->seconds, kept);
    }
}

// At 120 bpm with "1/4" the delay (sync) echoes an impulse after 0.5 s.
TEST(DelayEffects, SyncDelayEchoesAtTheMeasuredTime)
{
    delay_fixture f(31, {{4, 6}});
    rig::script_t s;
    int block = 0;
    s.before_block = [&](int) { f.r.clock = std::floor(block++ * 0.048 + 1e-9); };
    f.r.run(1200, s); // two boundaries
    s.input = rig::signal::impulse;
    s.amplitude = 1.0f;
    const auto out = f.r.run(600, s);
    EXPECT_EQ(first_above(out.main, 0.5f), 24000u);
}

// "Delay": byte 1 picks the bus it processes; the other passes untouched.
TEST(DelayEffects, BusByte)
{
    for (uint8_t bus : {0, 1, 77})
    {
        delay_fixture f(30, {{1, bus}, {4, 10}});
        const auto out = f.impulse(200);
        const std::vector<float>& processed = bus == 0 ? out.main : out.aux;
        const std::vector<float>& other = bus == 0 ? out.aux : out.main;
        EXPECT_EQ(first_above(processed, 0.5f), 3750u) << int(bus);
        EXPECT_EQ(other[0], 1.0f);
        EXPECT_EQ(rig::peak(std::span(other).subspan(1)), 0.0f);
    }
}

// Ping-pong balance: -1 sends Main only, 0 both, +1 Aux only, and between
// them one side fades. The first echo of an impulse on both buses shows each
// side's send; with no feedback nothing crosses over.
TEST(DelayEffects, PingPongBalance)
{
    const struct
    {
        uint8_t balance;
        float main, aux; // sends
    } cases[] = {{0, 1.0f, 0.0f}, {32, 1.0f, 0.5f}, {64, 1.0f, 1.0f}, {96, 0.5f, 1.0f}, {127, 0.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.balance));
        delay_fixture f(32, {{3, c.balance}, {4, 8}}); // 3000 samples
        const auto out = f.impulse(250);
        EXPECT_NEAR(out.main[3000], c.main, 1e-4f);
        EXPECT_NEAR(out.aux[3000], c.aux, 1e-4f);
        // Nothing else: no feedback, so no echo on the other side.
        EXPECT_LT(rig::peak(std::span(out.main).subspan(3001)), 1e-6f);
        EXPECT_LT(rig::peak(std::span(out.aux).subspan(3001)), 1e-6f);
    }
}

// Feedback 127 (gain 1): a Main-only impulse alternates sides without decay.
TEST(DelayEffects, PingPongFullFeedbackAlternates)
{
    delay_fixture f(32, {{4, 8}, {5, 127}});
    const auto out = f.impulse(800);
    for (int k = 1; k <= 12; ++k)
    {
        const std::vector<float>& side = k % 2 == 1 ? out.main : out.aux;
        const std::vector<float>& quiet = k % 2 == 1 ? out.aux : out.main;
        EXPECT_NEAR(side[size_t(3000 * k)], 1.0f, 1e-4f) << k;
        EXPECT_EQ(quiet[size_t(3000 * k)], 0.0f) << k;
    }
}

// Dry/wet 0 leaves both buses as they are while the lines record: turned up
// later, the echo of what came before is there.
TEST(DelayEffects, DryWetZeroStillRecords)
{
    for (uint8_t kind : {30, 32})
    {
        SCOPED_TRACE(int(kind));
        const int dry_wet = kind == 30 ? 3 : 2;
        delay_fixture f(kind, {{dry_wet, 0}, {4, 127}, {3, uint8_t(kind == 32 ? 64 : 0)}});
        rig::script_t s;
        s.input = rig::signal::dc;
        s.amplitude = 0.5f;
        const auto dry = f.r.run(300, s); // 300 ms of DC
        for (size_t i = 0; i < dry.main.size(); ++i)
        {
            ASSERT_EQ(dry.main[i], 0.5f) << i;
            ASSERT_EQ(dry.aux[i], 0.5f) << i;
        }
        f.r.params[dry_wet] = 127;
        const auto wet = f.r.run(900);
        // The DC comes back one second after it went in: 700 to 1000 ms into the silence.
        EXPECT_NEAR(rig::rms(std::span(wet.main).subspan(33600, 9600)), 0.5f, 0.01f);
        EXPECT_EQ(rig::peak(std::span(wet.main).subspan(1000, 30000)), 0.0f);
    }
}
