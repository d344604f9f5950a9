// Granular processor: recording with its guard, grain starts by density and
// mode, grain sizes and pitch, reversed grains, envelopes, the clamp of the
// recorded feedback, the work memory and the lane form.
#include "engine/dsp/shared_random.h"
#include "engine/effects/granular.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint8_t granular_kind = 35;

// The granular processor on the Main bus, fully wet, at its catalogue
// defaults otherwise (position, size and density 64, regular starts, shape 13,
// no diffusion, forwards, no pitch shift, no feedback).
struct granular_rig : rig::fx_rig
{
    granular_rig() : rig::fx_rig(granular_kind)
    {
        const uint8_t defaults[] = {granular_kind, 0, 127, 127, 64, 64, 64, 0, 13, 0, 0, 64, 0};
        for (size_t i = 0; i < sizeof defaults; ++i)
            params[i] = defaults[i];
    }
    synth_dsp_fx_granular_processor& fx() { return *static_cast<synth_dsp_fx_granular_processor*>(module()); }
    std::vector<float> play(int blocks, rig::signal input = rig::signal::sine, float amplitude = 0.5f)
    {
        rig::script_t s;
        s.input = input;
        s.amplitude = amplitude;
        s.frequency = 220.0f;
        return run(blocks, s).main;
    }
    int active() const
    {
        int n = 0;
        for (const synth_dsp_grain_t& g : static_cast<synth_dsp_fx_granular_processor*>(module())->grains)
            n += g.active;
        return n;
    }
    // Grains that started in the last block: their envelope has moved at most 48 steps.
    int started_last_block()
    {
        int n = 0;
        for (const synth_dsp_grain_t& g : fx().grains)
            n += g.active && g.position <= 48.5f * g.step;
        return n;
    }
};

} // namespace

TEST(GranularProcessor, WorkMemoryAndRecording)
{
    granular_rig r;
    const size_t used = SYNTH_DSP_GRANULAR_WORK_SIZE;
    EXPECT_EQ(used, 200216u);
    EXPECT_TRUE(r.memory().work_zero(0, used));
    EXPECT_TRUE(r.memory().work_untouched(used, 4096));
    EXPECT_EQ(r.fx().length, 47998u);
    EXPECT_EQ(r.fx().grain_count, 16u);
    EXPECT_EQ(r.fx().mean_size, 512.0f);
    EXPECT_EQ(r.fx().output_gain, 1.0f);
    for (const synth_dsp_grain_t& g : r.fx().grains)
    {
        EXPECT_EQ(g.active, 0);
        EXPECT_EQ(g.position, 2.0f);
    }

    // A second and a half of loud input with full feedback: the buffer wraps,
    // its first 8 samples are repeated after its end, and every recorded
    // sample is held to +-1.
    r.params[12] = 127;
    r.play(1500, rig::signal::noise, 4.0f);
    const float* buffer = r.fx().buffer;
    for (uint32_t i = 0; i < SYNTH_DSP_GRAIN_BUFFER_GUARD; ++i)
        EXPECT_EQ(buffer[47998 + i], buffer[i]) << i;
    float largest = 0.0f;
    for (uint32_t i = 0; i < 47998 + 8; ++i)
        largest = std::max(largest, std::fabs(buffer[i]));
    EXPECT_EQ(largest, 1.0f);
    EXPECT_EQ(r.fx().write_position, (1500u * 48u) % 47998u);
    EXPECT_TRUE(r.memory().work_untouched(used, 4096));
}

TEST(GranularProcessor, GrainStarts)
{
    {
        SCOPED_TRACE("density 0 starts no grain: the wet path is silent");
        granular_rig r;
        r.params[6] = 0;
        r.params[7] = 1; // random starts too
        const std::vector<float> out = r.play(400);
        EXPECT_EQ(r.active(), 0);
        EXPECT_EQ(rig::peak(std::span<const float>(out).subspan(9600)), 0.0f);
    }
    {
        SCOPED_TRACE("regular starts at density 127: one every m/16 samples");
        granular_rig r;
        r.params[6] = 127;
        r.play(600); // the mean size settles on 4,096: a grain every 256 samples
        EXPECT_NEAR(r.fx().mean_size, 4096.0f, 1.0f);
        int started = 0;
        for (int b = 0; b < 256; ++b)
        {
            r.play(1);
            started += r.started_last_block();
        }
        EXPECT_NEAR(started, 48, 1); // a grain freed in a block is free for starts from the next
        EXPECT_EQ(r.active(), 16);
    }
    {
        SCOPED_TRACE("random starts: about as many over time, at irregular intervals");
        granular_rig r;
        r.params[6] = 100;
        r.params[7] = 1;
        r.play(200);
        std::vector<int> starts;
        for (int b = 0; b < 2000; ++b)
        {
            r.play(1);
            if (r.started_last_block() > 0)
                starts.push_back(b);
        }
        ASSERT_GT(starts.size(), 20u);
        int irregular = 0;
        for (size_t i = 2; i < starts.size(); ++i)
            irregular += (starts[i] - starts[i - 1]) != (starts[i - 1] - starts[i - 2]);
        EXPECT_GT(irregular, int(starts.size()) / 2);
    }
}

// A grain's span and speed: its size from the size byte, its ratio from the
// pitch byte, capped so that a faster grain reads at most a quarter of the
// buffer; a reversed grain starts at the end of its span and reads backwards.
TEST(GranularProcessor, GrainSizeAndPitch)
{
    const struct
    {
        const char* fact;
        uint8_t size, pitch, reverse;
        uint32_t samples; // played
        int32_t increment;
        uint32_t first_phase;
    } cases[] = {
        {"size 64 at pitch 0: 4,096 samples at 1x", 64, 64, 0, 4096, 65536, 0},
        {"size 0: 512 samples", 0, 64, 0, 512, 65536, 0},
        {"pitch +12: 32,768 cut to a quarter of the buffer at 2x, 5,998", 127, 127, 0, 5998, 131072, 0},
        {"pitch -12: half speed, not cut", 127, 0, 0, 32768, 32768, 0},
        {"reversed at full size: the phase starts at 2^31", 127, 64, 1, 32768, -65536, 0x80000000u},
        {"reversed at pitch +12", 127, 127, 1, 5998, -131072, 131072u * 5998u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fact);
        granular_rig r;
        r.params[5] = c.size;
        r.params[11] = c.pitch;
        r.params[10] = c.reverse;
        r.params[6] = 127;
        r.play(1);
        const synth_dsp_grain_t& g = r.fx().grains[15]; // the first start takes the last free grain
        ASSERT_EQ(g.active, 1);
        EXPECT_EQ(g.increment, c.increment);
        EXPECT_FLOAT_EQ(g.step, 2.0f / float(c.samples));
        const uint32_t played = uint32_t(std::lround(g.position / g.step)); // samples of its first block
        EXPECT_EQ(g.phase, c.first_phase + uint32_t(c.increment) * played);
        const std::vector<float> out = r.play(1000);
        EXPECT_TRUE(rig::all_finite(out));
    }
}

// The envelope shapes by the shape byte: a square, a ramp up, a ramp down and
// a triangle; between them the neighbours cross-fade.
TEST(GranularProcessor, EnvelopeShapes)
{
    const struct
    {
        uint8_t shape;
        float gain, knee;
    } cases[] = {
        {0, std::pow(1.3f, 27.0f), 1.0f},
        {43, 1.0f, 1.998f + 1.1f * (129.0f / 128.0f - 1.0f) * (0.002f - 1.998f)}, // just past the ramp up
        {85, 1.0f, 0.002f},
        {127, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        granular_rig r;
        r.params[8] = c.shape;
        r.play(300); // the shape smoothing settles
        r.params[6] = 127;
        r.play(1);
        const synth_dsp_grain_t* started = nullptr;
        for (const synth_dsp_grain_t& g : r.fx().grains)
            if (g.active && g.position <= 48.5f * g.step)
                started = &g;
        ASSERT_NE(started, nullptr) << int(c.shape);
        EXPECT_NEAR(started->gain, c.gain, c.gain * 0.002f) << int(c.shape);
        EXPECT_NEAR(started->knee, c.knee, 0.002f) << int(c.shape);
    }
}

// The wet signal: a 220 Hz tone comes back as grains at the pitch byte's
// ratio. (Grains of a shifted tone do not join in phase, so the tone is
// measured over windows about a grain long.)
TEST(GranularProcessor, GrainsReplayTheInputAtTheirPitch)
{
    const struct
    {
        uint8_t pitch;
        double hz;
    } cases[] = {{64, 220.0}, {96, 220.0 * std::pow(2.0, 6.0 / 12.0)}, {127, 440.0}, {0, 110.0}};
    for (const auto& c : cases)
    {
        granular_rig r;
        r.params[11] = c.pitch;
        r.params[8] = 127; // triangles
        const std::vector<float> out = r.play(1500);
        double at = 0, original = 0;
        for (size_t from = 48000; from + 2048 <= out.size(); from += 2048)
        {
            const auto window = std::span<const float>(out).subspan(from, 2048);
            at += rig::tone_amplitude(window, c.hz);
            original += rig::tone_amplitude(window, 220.0);
        }
        EXPECT_GT(at, 0.1 * double((out.size() - 48000) / 2048)) << int(c.pitch);
        if (c.pitch != 64)
        {
            EXPECT_GT(at, 3.0 * original) << int(c.pitch);
        }
        EXPECT_LE(rig::peak(out), 1.0f);
    }
}

// The diffuser takes four samples at a time where the ring allows; it must
// give the sample-by-sample result to the bit, through the ring's wraps.
TEST(GranularProcessor, DiffuserInGroupsMatchesSampleBySample)
{
    granular_rig a, b;
    uint32_t seed = 99;
    for (int block = 0; block < 300; ++block)
    {
        float x[SYNTH_DSP_BLOCK], y[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            x[n] = y[n] = block % 50 < 40 ? float(int32_t(seed)) * 4.656613e-10f : 0.0f;
        }
        const float delta = float(block % 7) / 6.0f;
        a.fx().diffuse(x, delta);
        b.fx().diffuse_reference(y, delta);
        ASSERT_EQ(0, std::memcmp(x, y, sizeof x)) << "block " << block;
    }
    EXPECT_EQ(a.fx().diffuser_position, b.fx().diffuser_position);
    EXPECT_EQ(0, std::memcmp(a.fx().diffuser, b.fx().diffuser, sizeof(float) * SYNTH_DSP_DIFFUSER_FLOATS));
}

namespace
{

// Grains in every state the render meets: starting at every delay, ending
// inside a group of four samples, in the tail or in the block they start,
// forwards and reversed, at pitches down and up, with envelopes clipped at 1
// or not. At their own pitch (one cell a sample), half of them start within
// a span of the buffer's end, so that groups of four cross it, and reversed
// ones near their end come close to a phase of 0.
void scatter_grains(synth_dsp_fx_granular_processor& f, uint32_t& seed, int round, bool own_pitch = false)
{
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto unit = [&] { return float(next() >> 8) * 0x1p-24f; };
    const float knees[] = {1.0f, 1.998f, 0.002f, 0.4f};
    const float gains[] = {1.0f, 1192.5f, 0.3f};
    for (synth_dsp_grain_t& g : f.grains)
    {
        g.active = uint8_t(next() % 5 != 0);
        const uint32_t span = 2u * (1u + next() % (round % 3 == 0 ? 40u : 3000u)); // samples, even
        const float ratio = own_pitch ? 1.0f : 0.5f + 1.5f * unit();
        const bool reverse = next() % 2 == 0;
        const uint32_t increment = uint32_t(ratio * 65536.0f);
        g.start = next() % f.length;
        if (own_pitch && next() % 2 == 0)
            g.start = f.length - 1 - g.start % (span + 8);
        g.increment = reverse ? -int32_t(increment) : int32_t(increment);
        g.step = 2.0f / float(span);
        // Anywhere along the envelope, often near its end.
        const float along = next() % 3 == 0 ? std::max(0.0f, 2.0f - float(next() % 60) * g.step) : 2.0f * unit();
        g.position = along;
        const uint32_t done = uint32_t(along / g.step);
        g.phase = reverse ? increment * (span - (done < span ? done : span)) : increment * done;
        g.delay = next() % SYNTH_DSP_BLOCK;
        g.gain = gains[next() % 3];
        g.knee = knees[next() % 4];
    }
}

::testing::AssertionResult same_grains(const synth_dsp_fx_granular_processor& a,
                                       const synth_dsp_fx_granular_processor& b)
{
    for (int i = 0; i < SYNTH_DSP_GRAINS; ++i)
    {
        const synth_dsp_grain_t &p = a.grains[i], &q = b.grains[i];
        if (!(p.active == q.active && p.delay == q.delay && p.phase == q.phase &&
              std::memcmp(&p.position, &q.position, sizeof(float)) == 0))
            return ::testing::AssertionFailure() << "grain " << i;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// The grains take four samples at a time; they must give the sample-by-sample
// result to the bit, grain states included, reading across the buffer's end,
// at any pitch and at their own.
TEST(GranularProcessor, GrainsInGroupsMatchSampleBySample)
{
    granular_rig r;
    r.play(4);
    synth_dsp_fx_granular_processor& f = r.fx();
    uint32_t seed = 5;
    for (uint32_t i = 0; i < f.length + SYNTH_DSP_GRAIN_BUFFER_GUARD; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        f.buffer[i] = 2.0f * float(seed >> 8) * 0x1p-24f - 1.0f;
    }
    for (int round = 0; round < 1000; ++round)
    {
        scatter_grains(f, seed, round, round >= 400);
        synth_dsp_fx_granular_processor a = f, b = f;
        alignas(16) float x[SYNTH_DSP_BLOCK], y[SYNTH_DSP_BLOCK];
        EXPECT_EQ(a.render_grains(x), b.render_grains_reference(y)) << "round " << round;
        ASSERT_EQ(0, std::memcmp(x, y, sizeof x)) << "round " << round;
        ASSERT_TRUE(same_grains(a, b)) << "round " << round;
    }
}

// From a buffer of +0 the grains that only move give the render's +0 block,
// its count and its grain states.
TEST(GranularProcessor, GrainsOverSilenceOnlyMoveAsTheRenderMovesThem)
{
    granular_rig r;
    synth_dsp_fx_granular_processor& f = r.fx();
    uint32_t seed = 17;
    for (int round = 0; round < 400; ++round)
    {
        scatter_grains(f, seed, round);
        synth_dsp_fx_granular_processor a = f, b = f;
        alignas(16) float x[SYNTH_DSP_BLOCK], y[SYNTH_DSP_BLOCK];
        std::fill_n(x, SYNTH_DSP_BLOCK, 1.0f);
        EXPECT_EQ(a.advance_grains(x), b.render_grains_reference(y)) << "round " << round;
        ASSERT_EQ(0, std::memcmp(x, y, sizeof x)) << "round " << round;
        ASSERT_TRUE(same_grains(a, b)) << "round " << round;
    }
}

// With the rest shortcuts and without, sound then a long silence (past the
// buffer's length and the diffuser's ring going quiet) gives the same output
// bits, the same object and the same work memory, at the ends of the
// settings that shape what the grains and the diffuser hold.
TEST(GranularProcessor, RestShortcutsRenderAsTheWholeRender)
{
    struct setting_t
    {
        uint8_t density, diffusion, feedback, random, reverse, size, pitch;
    } settings[] = {
        {64, 0, 0, 0, 0, 64, 64},     {64, 127, 0, 0, 0, 64, 64},  {127, 127, 0, 1, 0, 64, 64},
        {0, 127, 0, 0, 0, 64, 64},    {127, 0, 0, 0, 1, 0, 127},   {127, 127, 0, 1, 1, 127, 0},
        {64, 127, 40, 0, 0, 100, 64}, {127, 127, 127, 1, 0, 64, 64},
    };
    constexpr int sound_blocks = 150, silent_blocks = 2200;
    struct run_t
    {
        std::vector<float> out;
        std::vector<uint8_t> object, work;
        uint32_t buffer_quiet, diffuser_quiet;
    };
    const auto play = [](const setting_t& s, bool shortcuts) {
        synth_dsp_rest_shortcuts = shortcuts;
        granular_rig r;
        r.params[6] = s.density;
        r.params[9] = s.diffusion;
        r.params[12] = s.feedback;
        r.params[7] = s.random;
        r.params[10] = s.reverse;
        r.params[5] = s.size;
        r.params[11] = s.pitch;
        run_t out;
        out.out = r.play(40, rig::signal::silence);
        const std::vector<float> sound = r.play(sound_blocks, rig::signal::noise, 0.7f);
        const std::vector<float> silence = r.play(silent_blocks, rig::signal::silence);
        out.out.insert(out.out.end(), sound.begin(), sound.end());
        out.out.insert(out.out.end(), silence.begin(), silence.end());
        // The object without its pointers into the work memory.
        synth_dsp_fx_granular_processor& f = r.fx();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&f);
        out.object.assign(bytes, bytes + sizeof f);
        for (const void* field : {static_cast<const void*>(&f.diffuser), static_cast<const void*>(&f.buffer)})
            std::fill_n(out.object.begin() + (static_cast<const uint8_t*>(field) - bytes), sizeof(float*), 0);
        out.work.assign(r.memory().work(), r.memory().work() + SYNTH_DSP_GRANULAR_WORK_SIZE);
        out.buffer_quiet = f.buffer_quiet;
        out.diffuser_quiet = f.diffuser_quiet;
        synth_dsp_rest_shortcuts = true;
        return out;
    };
    for (const setting_t& s : settings)
    {
        const run_t with = play(s, true), without = play(s, false);
        const std::string name = "density " + std::to_string(s.density) + ", diffusion " +
                                 std::to_string(s.diffusion) + ", feedback " + std::to_string(s.feedback) +
                                 ", random " + std::to_string(s.random) + ", reverse " + std::to_string(s.reverse) +
                                 ", size " + std::to_string(s.size) + ", pitch " + std::to_string(s.pitch);
        ASSERT_EQ(with.out.size(), without.out.size());
        size_t first = 0;
        while (first < with.out.size() && std::memcmp(&with.out[first], &without.out[first], sizeof(float)) == 0)
            ++first;
        EXPECT_EQ(first, with.out.size()) << name << ": output differs from sample " << first;
        EXPECT_TRUE(with.object == without.object) << name << ": the object differs";
        EXPECT_TRUE(with.work == without.work) << name << ": the work memory differs";
        if (s.feedback == 0)
        {
            // The silence reached the state where both shortcuts apply.
            EXPECT_EQ(with.buffer_quiet, SYNTH_DSP_GRAIN_BUFFER_SAMPLES) << name;
            EXPECT_EQ(with.diffuser_quiet, SYNTH_DSP_DIFFUSER_FLOATS) << name;
        }
    }
}

// What the grains replay once nothing more is sent (as after a note's
// release): without feedback the buffer fills with silence and the output
// ends, to exact 0, within about a buffer's length; with light feedback the
// replayed tail dies away; with strong feedback the loop re-granulates its
// own output and sounds on at the clipper's level, as a feedback loop does.
TEST(GranularProcessor, TailAfterTheSendStops)
{
    const struct
    {
        uint8_t feedback;
        float after_10s_below; // RMS of the 10th second after the send stops
        float after_10s_above;
    } cases[] = {{0, 1e-30f, -1.0f}, {40, 1e-4f, -1.0f}, {127, 2.0f, 0.3f}};
    for (const auto& c : cases)
    {
        granular_rig r;
        r.params[5] = 100;  // long grains
        r.params[10] = 1;   // reversed
        r.params[12] = c.feedback;
        rig::script_t s;
        s.input = rig::signal::noise;
        s.amplitude = 0.5f;
        s.before_block = [&r](int block) {
            if (block == 500)
                r.params[2] = 0; // send off
        };
        const std::vector<float> out = r.run(500 + 11000, s).main;
        const auto second = [&](int k) {
            return rig::rms(std::span<const float>(out).subspan(size_t(500 + 1000 * k) * SYNTH_DSP_BLOCK, 48000));
        };
        EXPECT_GT(second(0), 0.05f) << int(c.feedback); // the tail starts at the input's level
        EXPECT_LT(second(10), c.after_10s_below) << int(c.feedback);
        EXPECT_GT(second(10), c.after_10s_above) << int(c.feedback);
        if (c.feedback == 0)
        {
            EXPECT_EQ(rig::peak(std::span<const float>(out).subspan(size_t(500 + 1100) * SYNTH_DSP_BLOCK)), 0.0f);
        }
    }
}

// The lane form against each voice rendered alone, to the bit: outputs, the
// objects (their feedback states among them) and the work memories, in groups
// of every width, each voice at its own setting. The grains read just behind
// the write position, so what the feedback recorded is heard within the run;
// one voice starts silent (its feedback at rest beside moving ones) and one
// is silent throughout.
TEST(GranularProcessor, LanesGiveWhatEachVoiceGivesAlone)
{
    using unit = synth_dsp_lane_unit;
    constexpr int N = SYNTH_DSP_BLOCK, BLOCKS = 60;
    // density, diffusion, feedback, random, reverse, size, pitch
    const uint8_t settings[8][7] = {
        {127, 0, 127, 0, 0, 10, 64}, {96, 127, 90, 1, 0, 20, 70},  {127, 64, 64, 0, 1, 5, 40},
        {64, 0, 0, 0, 0, 30, 64},    {127, 127, 127, 1, 1, 0, 127}, {110, 30, 30, 0, 0, 15, 90},
        {127, 0, 127, 0, 0, 8, 64},  {80, 100, 127, 1, 0, 12, 20},
    };
    struct voice_t : rig::voice_inputs
    {
        rig::module_memory memory{SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, 0};
        synth_dsp_fx* fx = synth_dsp_fx_create(granular_kind, memory.storage(), memory.work());
        alignas(16) float main[N] = {}, aux[N] = {}, work[4][N] = {};
        synth_dsp_fx_context_t ctx = fx_context(main, aux, work);
        ~voice_t() { synth_dsp_fx_destroy(fx); }
    };
    const auto run = [&](int count, synth_dsp_fx_lanes_t lanes) {
        synth_dsp_seed_shared_random(0x5EED);
        std::vector<std::unique_ptr<voice_t>> voices;
        for (int l = 0; l < count; ++l)
        {
            voices.push_back(std::make_unique<voice_t>());
            const uint8_t* s = settings[l];
            const uint8_t bytes[] = {granular_kind, 0, 127, 127, 0, s[5], s[0], s[3], 13, s[1], s[4], s[6], s[2]};
            std::memcpy(voices.back()->params, bytes, sizeof bytes);
        }
        std::vector<uint32_t> out;
        uint32_t seed = 1;
        for (int b = 0; b < BLOCKS; ++b)
        {
            synth_dsp_fx* fx[SYNTH_DSP_FX_LANES];
            const synth_dsp_fx_context_t* ctx[SYNTH_DSP_FX_LANES];
            for (int l = 0; l < count; ++l)
            {
                voice_t& v = *voices[size_t(l)];
                const bool silent = l == 3 || (l == 1 && b < 20);
                for (float& x : v.main)
                {
                    seed = seed * 1664525u + 1013904223u;
                    x = silent ? 0.0f : 0.8f * float(int32_t(seed)) * (1.0f / 2147483648.0f);
                }
                fx[l] = v.fx;
                ctx[l] = &v.ctx;
            }
            rig::process_fx(lanes, fx, ctx, count);
            for (int l = 0; l < count; ++l)
                for (float x : voices[size_t(l)]->main)
                    out.push_back(std::bit_cast<uint32_t>(x));
        }
        for (const auto& v : voices)
        {
            auto& f = *static_cast<synth_dsp_fx_granular_processor*>(v->fx);
            const uint32_t states[] = {std::bit_cast<uint32_t>(f.highpass_s1), std::bit_cast<uint32_t>(f.highpass_s2),
                                       f.write_position, f.buffer_quiet};
            out.insert(out.end(), std::begin(states), std::end(states));
            for (const float& x : f.previous)
                out.push_back(std::bit_cast<uint32_t>(x));
            const auto* work = reinterpret_cast<const uint32_t*>(v->memory.work());
            out.insert(out.end(), work, work + SYNTH_DSP_GRANULAR_WORK_SIZE / sizeof(uint32_t));
        }
        out.push_back(nextSharedRandom());
        return out;
    };
    for (const int count : {8, 7, 5, 4, 3, 2, 1})
    {
        const std::vector<uint32_t> alone = run(count, nullptr);
        for (const unit u : {unit::scalar, unit::target})
        {
            const synth_dsp_fx_lanes_t lanes = synth_dsp_fx_lane_form(granular_kind, u);
            if (lanes == nullptr)
                continue;
            EXPECT_TRUE(run(count, lanes) == alone) << count << " voices, unit " << int(u);
        }
    }
}
