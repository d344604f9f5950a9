// Snare drum: the head length against the tuning, the output gain against
// the buzz, the second lowpass against the damping, the activity level in
// silence (decaying, or held finite where its decay factor exceeds 1), the
// ringing tail, and its sine readings with both lane types.
#include "engine/effects/snare_drum.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// The drum on Main, full send and wet, struck by an impulse after the bytes
// are set.
struct snare_fixture
{
    rig::fx_rig r;

    snare_fixture(uint8_t tuning, uint8_t buzz, uint8_t damping, uint8_t position) : r(3)
    {
        r.params[2] = 127;
        r.params[3] = 127;
        r.params[4] = tuning;
        r.params[5] = buzz;
        r.params[6] = damping;
        r.params[7] = position;
        r.run(300); // send and mix settle
    }
    auto* fx() { return static_cast<synth_dsp_fx_snare_drum*>(r.module()); }
    std::vector<float> strike(int blocks)
    {
        rig::script_t s;
        s.input = rig::signal::impulse;
        s.amplitude = 0.9f;
        return r.run(blocks, s).main;
    }
};

} // namespace

// The head line's length jitters by up to half a millisecond about
// 10 x (1 - tuning) ms: 456..504 samples at tuning 0, 216..264 at 64, and
// 1..24 at 127 (held at one sample).
TEST(SnareDrum, HeadLengthFollowsTheTuning)
{
    const struct
    {
        uint8_t tuning;
        float low, high;
    } cases[] = {{0, 456.0f, 504.0f}, {64, 216.0f, 264.0f}, {127, 1.0f, 24.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.tuning));
        snare_fixture f(c.tuning, 25, 114, 0);
        f.r.run(100);
        float lowest = 1e9f, highest = -1e9f;
        for (int b = 0; b < 400; ++b)
        {
            f.r.run(1);
            lowest = std::min(lowest, f.fx()->head_length);
            highest = std::max(highest, f.fx()->head_length);
        }
        EXPECT_GE(lowest, c.low);
        EXPECT_LE(highest, c.high);
        EXPECT_GT(highest - lowest, 0.3f * (c.high - c.low)); // it does jitter
    }
}

// Buzz sets the output gain, 0.975 - 0.275 (1 - buzz)^4: 0.975 at 127, 0.7 at
// 0. Damping sets the second lowpass: 200 (2 a - 1)^2 Hz above the middle,
// held at 1 Hz below it.
TEST(SnareDrum, BuzzAndDampingTargets)
{
    const struct
    {
        uint8_t buzz, damping;
        float gain;
        float cutoff2_hz;
    } cases[] = {
        {127, 114, 0.975f, 200.0f * 0.78125f * 0.78125f},
        {0, 114, 0.7f, 200.0f * 0.78125f * 0.78125f},
        {64, 127, 0.975f - 0.275f * 0.0625f, 200.0f},
        {25, 63, 0.975f - 0.275f * std::pow(1.0f - 25.0f / 128.0f, 4.0f), 1.0f},
        {25, 0, 0.975f - 0.275f * std::pow(1.0f - 25.0f / 128.0f, 4.0f), 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "buzz " << int(c.buzz) << ", damping " << int(c.damping));
        snare_fixture f(64, c.buzz, c.damping, 0);
        f.r.run(2000);
        EXPECT_NEAR(f.fx()->gain, c.gain, 5e-5f);
        EXPECT_NEAR(f.fx()->cutoff2, c.cutoff2_hz / 48000.0f, 1e-4f * c.cutoff2_hz / 48000.0f);
    }
}

// In silence the activity level falls by the decay factor each sample, taking
// the first lowpass's cutoff down toward 1 Hz. Where the factor exceeds 1
// (low tuning, high position and buzz: 1 + 7.3e-5 at tuning 0, both others
// at 127, enough to overflow a float within 25 s) the level grows instead; it
// is held at SYNTH_DSP_SNARE_MAX_ACTIVITY, so silence leaves the drum finite
// and its sound unchanged (above about 3.6 the cutoff sits at its ceiling
// anyway).
TEST(SnareDrum, ActivityInSilence)
{
    const struct
    {
        uint8_t tuning, buzz, position;
        float decay;
    } cases[] = {
        {64, 25, 0, 0.999928f + 1.4516e-5f * (1.5f + 5.0f - 5.0f * (1.0f - 25.0f / 128.0f))},
        {0, 127, 127, 0.999928f + 1.4516e-5f * 10.0f},
        {127, 127, 127, 0.999928f + 1.4516e-5f * 7.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.tuning) << " " << int(c.buzz) << " " << int(c.position));
        snare_fixture f(c.tuning, c.buzz, 114, c.position);
        f.strike(10);
        f.r.run(400); // the high-passed strike dies away: the activity starts to move
        const float start = f.fx()->activity;
        f.r.run(100);
        const float expected = start * std::pow(c.decay, 4800.0f);
        EXPECT_NEAR(f.fx()->activity, std::min(expected, SYNTH_DSP_SNARE_MAX_ACTIVITY), 2e-3f * expected);
        // 45 s of silence: finite, no subnormals, the level held or gone.
        for (int part = 0; part < 3; ++part)
        {
            const std::vector<float> out = f.r.run(15000).main;
            ASSERT_TRUE(rig::all_finite(out)) << "part " << part;
            ASSERT_EQ(rig::subnormal_count(out), 0u);
        }
        EXPECT_TRUE(std::isfinite(f.fx()->cutoff1));
        if (c.decay > 1.0f)
        {
            EXPECT_EQ(f.fx()->activity, SYNTH_DSP_SNARE_MAX_ACTIVITY);
        }
        else
        {
            EXPECT_EQ(f.fx()->activity, 0.0f);
            EXPECT_NEAR(f.fx()->cutoff1, 0.0f, 1e-9f);
        }
    }
}

// A strike rings on after the input has stopped and dies away, without
// subnormal values on the way.
TEST(SnareDrum, StrikeRingsAndDiesAway)
{
    rig::keep_subnormals keep;
    snare_fixture f(64, 25, 114, 0);
    const std::vector<float> hit = f.strike(200);
    const float ring = rig::rms(std::span(hit).subspan(2400, 4800)); // 50..150 ms after the strike
    EXPECT_GT(ring, 1e-4f);
    EXPECT_LT(rig::rms(std::span(hit).subspan(7200, 2400)), 0.5f * ring);
    std::vector<float> tail;
    for (int s = 0; s < 30; ++s)
    {
        tail = f.r.run(1000).main;
        ASSERT_EQ(rig::subnormal_count(tail), 0u) << s << " s";
    }
    EXPECT_LT(rig::peak(tail), 1e-5f * ring);
}

// The sines and cosines of the rotations, four at a time, are the same bits
// with both lane types and follow sin(2 pi x) within the table's error, over
// the phases' range 0..2 (whole numbers, where the cosine lands on the end
// of a cycle, included).
TEST(SnareDrum, SinesAgreeAcrossLaneTypes)
{
    alignas(16) float x[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = n < 4 ? float(n) * 0.75f : 2.0f * float(n) / float(SYNTH_DSP_BLOCK) + 0.001f * float(n % 5);
    for (bool cosine : {false, true})
    {
        SCOPED_TRACE(cosine);
        alignas(16) float lanes[SYNTH_DSP_BLOCK], plain[SYNTH_DSP_BLOCK];
        synth_dsp_snare_sines<synth_dsp_f4>(x, cosine, lanes);
        synth_dsp_snare_sines<synth_dsp_f4_scalar>(x, cosine, plain);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            EXPECT_EQ(std::bit_cast<uint32_t>(lanes[n]), std::bit_cast<uint32_t>(plain[n])) << x[n];
            const double phase = 6.283185307179586 * (double(x[n]) + (cosine ? 0.25 : 0.0));
            EXPECT_NEAR(lanes[n], std::sin(phase), 5e-4) << x[n];
        }
    }
}
