// Reverb kernel: silence, the delay topology, decay against the time
// parameter, the damping extremes, the four-at-a-time and resting renders.
#include "engine/dsp/reverb_core.h"

#include "engine/dsp/dsp_tables.h"
#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

struct kernel_rig
{
    std::vector<float> ring = std::vector<float>(SYNTH_DSP_REVERB_RING_FLOATS);
    synth_dsp_reverb_core_t state{};

    kernel_rig() { synth_dsp_reverb_core_reset(&state, ring.data()); }

    // Renders `blocks` blocks; `input` supplies sample n of the whole run.
    template <class F>
    std::vector<float> run(int blocks, float time, float diffusion, float damping, F input)
    {
        std::vector<float> out;
        float in[SYNTH_DSP_BLOCK], o[SYNTH_DSP_BLOCK];
        for (int b = 0; b < blocks; ++b)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                in[n] = input(b * SYNTH_DSP_BLOCK + n);
            synth_dsp_reverb_core_render(&state, in, o, time, diffusion, damping);
            out.insert(out.end(), o, o + SYNTH_DSP_BLOCK);
        }
        return out;
    }
    std::vector<float> silence(int blocks, float time, float diffusion, float damping)
    {
        return run(blocks, time, diffusion, damping, [](int) { return 0.0f; });
    }
    std::vector<float> impulse(int blocks, float time, float diffusion, float damping)
    {
        return run(blocks, time, diffusion, damping, [](int n) { return n == 0 ? 1.0f : 0.0f; });
    }
};

double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0;
    for (size_t n = from; n < to && n < x.size(); ++n)
        e += double(x[n]) * x[n];
    return e;
}

double sum(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t n = from; n < to && n < x.size(); ++n)
        s += x[n];
    return s;
}

} // namespace

TEST(ReverbKernel, ResetStateRendersExactSilence)
{
    kernel_rig rig;
    for (float& v : rig.ring)
        v = 0.25f; // stale contents from an earlier user of the memory
    synth_dsp_reverb_core_reset(&rig.state, rig.ring.data());
    EXPECT_EQ(rig.state.write_index, 0);
    EXPECT_EQ(rig.state.lfo1.value, 0.4999991f);
    EXPECT_EQ(rig.state.lfo2.coefficient, 1.9999987f);

    for (float v : rig.silence(400, 1.0f, 1.0f, 0.0f))
        ASSERT_EQ(v, 0.0f);
}

// With the diffusion at 0 every allpass is a plain delay, so an impulse comes
// out once after the whole path (about 5,976 samples plus the modulated tap of
// 10..90) with gain 2, and with feedback again one loop later, scaled by the
// feedback gain.
TEST(ReverbKernel, ImpulseTravelsTheDelayPath)
{
    for (float time : {0.0f, 1.0f})
    {
        SCOPED_TRACE(time);
        kernel_rig rig;
        rig.silence(1000, time, 0.0f, 0.0f); // settle the smoothers: g = 0, k = 1, d = 0.95 time
        const std::vector<float> out = rig.impulse(400, time, 0.0f, 0.0f);

        EXPECT_EQ(energy(out, 0, 5976 + 10), 0.0);
        EXPECT_NEAR(sum(out, 5976 + 10, 5976 + 92), 2.0, 0.1);
        // The loop closes through the long line: 6,211..6,312 samples more,
        // plus the two loop allpasses' 4,870.
        EXPECT_EQ(energy(out, 5976 + 92, 5976 + 10 + 6211 + 4870), 0.0);
        EXPECT_NEAR(sum(out, 5976 + 10 + 6211 + 4870, 5976 + 92 + 6313 + 4870), 2.0 * 0.95 * time, 0.1);
    }
}

TEST(ReverbKernel, TailDecaysAndLongerTimeDecaysSlower)
{
    const float times[] = {0.0f, 0.3f, 0.6f, 1.0f};
    double late_energy[4];
    for (int i = 0; i < 4; ++i)
    {
        kernel_rig rig;
        rig.silence(200, times[i], 0.5f, 0.5f);
        const std::vector<float> out = rig.impulse(3000, times[i], 0.5f, 0.5f);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        // Energy falls from one half second to the next once the tail is built.
        double previous = energy(out, 24000, 48000);
        for (size_t from = 48000; from + 24000 <= out.size(); from += 24000)
        {
            const double e = energy(out, from, from + 24000);
            if (previous > 1e-30)
            {
                EXPECT_LT(e, previous) << "time " << times[i] << " at " << from;
            }
            previous = e;
        }
        late_energy[i] = energy(out, 96000, 144000);
    }
    EXPECT_LT(late_energy[0], 1e-12); // no feedback: only the allpasses ring, briefly
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(late_energy[i], late_energy[i - 1] * 10.0) << "time " << times[i];
}

TEST(ReverbKernel, FullDampingKeepsTheLoopSilent)
{
    // Damping 1 holds the lowpass coefficient at 0 from a reset: nothing
    // enters the loop, and the output (taken from the loop) stays silent.
    kernel_rig rig;
    const std::vector<float> out = rig.run(200, 1.0f, 0.5f, 1.0f, [](int n) { return n < 480 ? 1.0f : 0.0f; });
    EXPECT_EQ(energy(out, 0, out.size()), 0.0);
}

// A dying tail ends in exact zeros and never runs among subnormals (the ARM
// builds do not flush them), whatever the settings. The last case moves the
// damping to full after the impulse, so the damping pass decays toward 0; the
// lowpass may then hold a constant, so only the subnormals are counted there.
TEST(ReverbKernel, TailEndsInExactZerosWithoutSubnormals)
{
    rig::keep_subnormals keep;
    ASSERT_TRUE(rig::keep_subnormals::active());
    const struct
    {
        float time, diffusion, damping_after;
        bool ends_silent;
    } cases[] = {
        {0.6f, 1.0f, 0.5f, true},
        {0.4f, 0.5f, 0.0f, true},
        {0.0f, 1.0f, 0.2f, true},
        {0.6f, 1.0f, 1.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " diffusion " << c.diffusion << " damping "
                                        << c.damping_after);
        kernel_rig rig;
        rig.silence(200, c.time, c.diffusion, 0.5f);
        rig.impulse(10, c.time, c.diffusion, 0.5f);
        size_t subnormals = 0;
        std::vector<float> out;
        for (int b = 0; b < 30000; ++b)
        {
            out = rig.silence(1, c.time, c.diffusion, c.damping_after);
            subnormals += rig::subnormal_count(out);
            const float state[] = {rig.state.diffusion, rig.state.damping, rig.state.decay, rig.state.lowpass};
            subnormals += rig::subnormal_count(state);
            if (b % 16 == 0)
                subnormals += rig::subnormal_count(rig.ring);
        }
        EXPECT_EQ(subnormals, 0u);
        if (c.damping_after == 1.0f)
        {
            EXPECT_EQ(rig.state.damping, 0.0f);
        }
        if (c.ends_silent)
        {
            EXPECT_EQ(rig.state.lowpass, 0.0f);
            EXPECT_EQ(energy(out, 0, out.size()), 0.0);
            size_t nonzero = 0;
            for (float v : rig.ring)
                nonzero += v != 0.0f;
            EXPECT_EQ(nonzero, 0u);
        }
    }
}

// The render takes four samples at a time wherever the ring allows; it must
// give the sample-by-sample render's output to the bit, in place or not,
// through ring wraps, LFO steps and moving parameters.
TEST(ReverbKernel, RendersInPlaceAndInGroupsExactlyAsSampleBySample)
{
    kernel_rig a, b, reference;
    float in[SYNTH_DSP_BLOCK], out[SYNTH_DSP_BLOCK], io[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
    uint32_t noise = 1;
    for (int block = 0; block < 1200; ++block) // 57,600 samples: the ring wraps three times
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            noise = noise * 1664525u + 1013904223u;
            const float tone = std::sin(0.01f * float(block * SYNTH_DSP_BLOCK + n));
            in[n] = io[n] = block < 300 ? tone : block < 600 ? float(int32_t(noise)) * 0x1p-31f : 0.0f;
        }
        const float time = 0.5f + 0.5f * std::sin(0.01f * float(block));
        const float diffusion = block % 400 < 200 ? 0.6f : 1.0f;
        const float damping = 0.3f * float(block % 3);
        synth_dsp_reverb_core_render(&a.state, in, out, time, diffusion, damping);
        synth_dsp_reverb_core_render(&b.state, io, io, time, diffusion, damping);
        synth_dsp_reverb_core_render_reference(&reference.state, in, expected, time, diffusion, damping);
        ASSERT_EQ(std::memcmp(out, expected, sizeof(out)), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(io, expected, sizeof(io)), 0) << "block " << block;
    }
    EXPECT_EQ(a.ring, reference.ring);
    EXPECT_EQ(a.state.lowpass, reference.state.lowpass);
    EXPECT_EQ(a.state.write_index, reference.state.write_index);
}

// Silence long enough for the ring to hold only zeros skips the ring; the
// output, the ring, the LFOs and the smoothers must stay those of the full
// render, also when sound comes back.
TEST(ReverbKernel, RestingRenderMatchesTheFullRender)
{
    kernel_rig resting, full;
    float in[SYNTH_DSP_BLOCK], a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
    int rested = 0;
    for (int block = 0; block < 1500; ++block)
    {
        // Sound, silence past the ring's length, sound, silence.
        // (No feedback, and no diffusion in the silences, so the tails die
        // within the test.)
        const bool sounding = block < 100 || (block >= 1300 && block < 1400);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            in[n] = sounding ? std::sin(0.013f * float(block * SYNTH_DSP_BLOCK + n)) : (n % 2 ? 0.0f : -0.0f);
        const float diffusion = !sounding ? 0.0f : block % 2 ? 0.2f : 0.3f;
        const float damping = 0.3f + 0.2f * std::sin(0.01f * float(block));
        full.state.quiet_samples = 0; // never at rest
        synth_dsp_reverb_core_render(&resting.state, in, a, 0.0f, diffusion, damping);
        synth_dsp_reverb_core_render(&full.state, in, b, 0.0f, diffusion, damping);
        rested += resting.state.quiet_samples >= uint32_t(SYNTH_DSP_REVERB_RING_FLOATS);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "block " << block;
    }
    EXPECT_GT(rested, 300) << "the long silence comes to rest";
    EXPECT_EQ(resting.ring, full.ring);
    EXPECT_EQ(std::memcmp(&resting.state.lfo1, &full.state.lfo1, sizeof full.state.lfo1), 0);
    EXPECT_EQ(std::memcmp(&resting.state.lfo2, &full.state.lfo2, sizeof full.state.lfo2), 0);
    EXPECT_EQ(resting.state.write_index, full.state.write_index);
    EXPECT_EQ(resting.state.decay, full.state.decay);
    EXPECT_EQ(resting.state.diffusion, full.state.diffusion);
}
