// Modal and string resonator kernels, the resonators' limiter and voice-count
// mappings: pitch, the mode count of each quality, the position's mode
// amplitudes, the strike's burst, the string's slow steps, dispersion and loop
// clamp, the SIMD and plain paths giving the same bits, and clean silence.
#include "engine/dsp/modal_voice.h"
#include "engine/dsp/resonator_voices.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/string_voice.h"
#include "engine/dsp/synth_dsp.h"
#include "support/dsp_analysis.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr float harmonic_structure = 0.28f; // a stretch of 0: modes at whole multiples of the fundamental

struct controls_t
{
    float a, b, c, d, e;
};

// Sample n of the whole run fed as input.
using input_fn = std::function<float(int)>;

float silence(int)
{
    return 0.0f;
}
float impulse(int n)
{
    return n == 0 ? 1.0f : 0.0f;
}

struct modal_rig
{
    synth_dsp_modal_voice_t voice{};
    int quality = 0;
    bool portable = false;
    int sample = 0;

    std::vector<float> run(int blocks, const controls_t& k, float strike = 0.0f, const input_fn& input = silence)
    {
        std::vector<float> out;
        alignas(16) float in[SYNTH_DSP_BLOCK], work[SYNTH_DSP_BLOCK], o[SYNTH_DSP_BLOCK];
        for (int b = 0; b < blocks; ++b)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                in[n] = input(sample++);
            const float s = b == 0 ? strike : 0.0f;
            (portable ? synth_dsp_modal_voice_render_portable : synth_dsp_modal_voice_render)(
                &voice, in, work, o, quality, k.a, k.b, k.c, k.d, k.e, s);
            out.insert(out.end(), o, o + SYNTH_DSP_BLOCK);
        }
        return out;
    }
};

struct string_rig
{
    std::vector<float> lines = std::vector<float>(SYNTH_DSP_STRING_VOICE_WORK_SIZE / sizeof(float), 0.25f);
    synth_dsp_string_voice_t voice;
    bool portable = false;
    int sample = 0;

    string_rig() { synth_dsp_string_voice_attach(&voice, lines.data()); }

    std::vector<float> run(int blocks, const controls_t& k, float strike = 0.0f, const input_fn& input = silence)
    {
        std::vector<float> out;
        float in[SYNTH_DSP_BLOCK], work[SYNTH_DSP_BLOCK], o[SYNTH_DSP_BLOCK];
        for (int b = 0; b < blocks; ++b)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                in[n] = input(sample++);
            (portable ? synth_dsp_string_voice_render_portable : synth_dsp_string_voice_render)(
                &voice, in, work, o, k.a, k.b, k.c, k.d, k.e, b == 0 ? strike : 0.0f);
            out.insert(out.end(), o, o + SYNTH_DSP_BLOCK);
        }
        return out;
    }
    const float* dispersion() const { return lines.data() + SYNTH_DSP_STRING_DELAY_FLOATS; }
};

float hz(double f)
{
    return float(f / rate);
}

std::span<const float> part(const std::vector<float>& x, size_t from, size_t count)
{
    return std::span<const float>(x).subspan(from, count);
}

// One block through two rigs from the same shared-random seed, with noise at
// the input or silence: the same bits out.
template <class Rig>
void expect_same_block(Rig& fast, Rig& plain, const controls_t& k, float strike, bool noisy, uint32_t seed, int b)
{
    const input_fn noise = [](int n) { return float((n * 2654435761u) >> 20 & 1023) / 1023.0f - 0.5f; };
    const input_fn& input = noisy ? noise : input_fn(silence);
    synth_dsp_seed_shared_random(seed);
    const std::vector<float> x = fast.run(1, k, strike, input);
    synth_dsp_seed_shared_random(seed);
    const std::vector<float> y = plain.run(1, k, strike, input);
    ASSERT_EQ(0, std::memcmp(x.data(), y.data(), sizeof(float) * x.size())) << "block " << b;
}

} // namespace

// The SSE2 lane type and the plain one run the same arithmetic: the modal
// kernel gives the same bits with both, over strikes, input, every quality and
// moving controls.
TEST(ModalKernel, SimdAndPortablePathsGiveTheSameBits)
{
    for (int quality = 0; quality < SYNTH_DSP_MODAL_QUALITIES; ++quality)
    {
        SCOPED_TRACE(quality);
        modal_rig fast, plain;
        fast.quality = plain.quality = quality;
        plain.portable = true;
        for (int b = 0; b < 300; ++b)
        {
            const controls_t k{hz(80.0 + 7.0 * b), 0.003f * float(b % 300), 0.5f + 0.4f * std::sin(0.1f * b),
                               0.002f * float(b), 0.0031f * float(b % 320)};
            const float strike = b % 60 == 0 ? 0.9f : 0.0f;
            ASSERT_NO_FATAL_FAILURE(expect_same_block(fast, plain, k, strike, b < 150, 1000 + b, b));
        }
        // Field by field: the struct's tail padding holds whatever a copy left there.
        const synth_dsp_modal_voice_t& f = fast.voice;
        const synth_dsp_modal_voice_t& p = plain.voice;
        EXPECT_EQ(0, std::memcmp(f.groups, p.groups, sizeof f.groups));
        EXPECT_EQ(0, std::memcmp(&f.excitation_s1, &p.excitation_s1, sizeof f.excitation_s1));
        EXPECT_EQ(0, std::memcmp(&f.excitation_s2, &p.excitation_s2, sizeof f.excitation_s2));
        EXPECT_EQ(f.burst_remaining, p.burst_remaining);
        EXPECT_EQ(0, std::memcmp(&f.burst_level, &p.burst_level, sizeof f.burst_level));
    }
}

// A harmonic modal voice sounds at its fundamental, with one mode per
// harmonic: the quality sets how many, the position how loud each is.
TEST(ModalKernel, ModesFollowQualityAndPosition)
{
    const double f0 = 300.0;
    const struct
    {
        const char* fact;
        int quality;
        float position;
        std::vector<int> present, absent; // harmonics
    } cases[] = {
        {"index 0 renders 24 modes", 0, 0.0f, {1, 2, 12, 24}, {25, 26}},
        {"index 1 renders 16 modes", 1, 0.0f, {1, 16}, {17, 18}},
        {"index 2 renders 12 modes", 2, 0.0f, {1, 12}, {13, 14}},
        {"index 3 renders 8 modes", 3, 0.0f, {1, 8}, {9, 10}},
        {"index 4 renders 4 modes", 4, 0.0f, {1, 2, 3, 4}, {5, 6}},
        {"position 0.5 silences the odd modes", 0, 0.5f, {1, 3, 5, 7}, {2, 4, 6, 8}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fact);
        modal_rig r;
        r.quality = c.quality;
        const std::vector<float> out = r.run(40, {hz(f0), harmonic_structure, 1.0f, 0.2f, c.position}, 0.0f, impulse);
        const auto window = part(out, 0, 1920);
        double loudest = 0;
        for (int h : c.present)
            loudest = std::max(loudest, rig::tone_amplitude(window, h * f0));
        for (int h : c.present)
            EXPECT_GT(rig::tone_amplitude(window, h * f0), 0.02 * loudest) << "harmonic " << h;
        for (int h : c.absent)
            EXPECT_LT(rig::tone_amplitude(window, h * f0), 0.002 * loudest) << "harmonic " << h;
    }
    const int mode_counts[] = {24, 16, 12, 8, 4};
    for (int q = 0; q < SYNTH_DSP_MODAL_QUALITIES; ++q)
        EXPECT_EQ(synth_dsp_modal_mode_count(q), mode_counts[q]);

    modal_rig r;
    const std::vector<float> out = r.run(100, {hz(f0), harmonic_structure, 0.5f, 0.5f, 0.3f}, 1.0f);
    const double measured = rig::frequency_autocorrelation(part(out, 480, 2400), 50.0, 2000.0);
    EXPECT_NEAR(rig::cents(measured, f0), 0.0, 2.0);
}

// A strike plays a noise burst one period long, spread over as many blocks
// as it takes; a new strike restarts it.
TEST(ModalKernel, StrikeBurstLastsOnePeriod)
{
    modal_rig r;
    const controls_t k{1.0f / 200.0f, 0.5f, 0.5f, 0.5f, 0.3f};
    r.run(1, k, 0.7f);
    EXPECT_EQ(r.voice.burst_level, 0.7f);
    const uint64_t expected[] = {152, 104, 56, 8, 0, 0};
    EXPECT_EQ(r.voice.burst_remaining, expected[0]);
    for (int b = 1; b < 6; ++b)
    {
        r.run(1, k);
        EXPECT_EQ(r.voice.burst_remaining, expected[b]) << b;
    }
    r.run(1, {1.0f / 5000.0f, 0.5f, 0.5f, 0.5f, 0.3f}, 0.2f);
    EXPECT_EQ(r.voice.burst_remaining, 5000u - 48u);
    EXPECT_EQ(r.voice.burst_level, 0.2f);
}

// More damping, a shorter ring.
TEST(ModalKernel, DampingShortensTheRing)
{
    double previous_tail = 1e9;
    for (float d : {0.1f, 0.4f, 0.7f, 0.95f})
    {
        modal_rig r;
        const std::vector<float> out = r.run(500, {hz(220.0), 0.5f, 0.5f, d, 0.3f}, 1.0f);
        const double tail = rig::rms(part(out, 12000, 4800)) / rig::rms(part(out, 0, 4800));
        EXPECT_LT(tail, previous_tail) << d;
        previous_tail = tail;
    }
}

// The string's step plan runs on the lane type: the SSE2 and the plain one
// give the same bits over plain and dispersed loops, the jitter, notes low
// enough to step less than once a sample, a glide between the two regimes, and
// moving controls.
TEST(StringKernel, SimdAndPortablePathsGiveTheSameBits)
{
    struct case_t
    {
        const char* name;
        double from_hz, to_hz; // the pitch glides over the run
        float structure;       // 0 plain, 0.5 dispersed, 1 dispersed with jitter
    };
    const case_t cases[] = {{"plain", 220.0, 220.0, 0.0f},
                            {"dispersed", 440.0, 300.0, 0.5f},
                            {"jitter", 110.0, 130.0, 1.0f},
                            {"slow steps", 25.0, 30.0, 0.6f},
                            {"across 47 Hz", 30.0, 70.0, 0.9f},
                            {"structure moving", 180.0, 180.0, -1.0f}};
    for (const case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        string_rig fast, plain;
        plain.portable = true;
        for (int b = 0; b < 200; ++b)
        {
            const double f = c.from_hz + (c.to_hz - c.from_hz) * b / 200.0;
            const float structure = c.structure >= 0.0f ? c.structure : 0.005f * float(b);
            const controls_t k{hz(f), structure, 0.5f + 0.4f * std::sin(0.1f * b), 0.7f + 0.0015f * float(b),
                               0.0045f * float(b)};
            const float strike = b % 50 == 0 ? 0.9f : 0.0f;
            ASSERT_NO_FATAL_FAILURE(expect_same_block(fast, plain, k, strike, b < 100, 2000 + b, b));
        }
        EXPECT_EQ(0, std::memcmp(fast.lines.data(), plain.lines.data(), sizeof(float) * fast.lines.size()));
        EXPECT_EQ(fast.voice.delay_index, plain.voice.delay_index);
        EXPECT_EQ(fast.voice.dispersion_index, plain.voice.dispersion_index);
    }
}

// A string sounds at its fundamental: its loop, with what the loop lowpass
// and the DC blocker delay the fundamental and, on a stiff string, what the
// dispersion allpass delays it, is one period long. Every note from C2 to C6
// and the ends of the range, bright and dark, lightly and heavily damped,
// plain and stiff. A plain bright string's second and third harmonics sit on
// their multiples too: the blocker's lead, the fundamental's alone, is too
// small a share of the period to pull the overtones under them.
TEST(StringKernel, PitchFollowsTheFundamental)
{
    const struct
    {
        const char* name;
        float b, c, d;
        bool overtones = false;
    } strings[] = {
        {"bright, ringing", 0.0f, 0.8f, 0.9f, true},
        {"dark, damped", 0.0f, 0.5f, 0.2f},
        {"ringing on, the cutoff at its limit", 0.0f, 1.0f, 0.98f},
        {"a little stiff", 0.15f, 0.6f, 0.15f},
        {"stiff", 0.4f, 0.8f, 0.5f},
    };
    std::vector<double> notes = {24.0, 33.0, 93.0, 100.0};
    for (double note = 36.0; note <= 84.0; ++note)
        notes.push_back(note);
    double worst = 0.0;
    size_t row = 0;
    for (const auto& s : strings)
        for (double note : notes)
        {
            if (!sweep::take(row++))
                continue;
            SCOPED_TRACE(::testing::Message() << s.name << ", note " << note);
            string_rig r;
            const double f0 = rig::note_hz(note);
            // At least 30 periods heard, so the next harmonic lies well
            // outside the fundamental's peak.
            const size_t heard = std::max<size_t>(9600, size_t(30.0 * rate / f0));
            const std::vector<float> out =
                r.run(int((4800 + heard) / SYNTH_DSP_BLOCK) + 1, {hz(f0), s.b, s.c, s.d, 0.3f}, 1.0f);
            const double cents = rig::component_cents(part(out, 4800, heard), f0);
            EXPECT_NEAR(cents, 0.0, 2.0);
            worst = std::max(worst, std::fabs(cents));
            for (int h = 2; h <= 3 && s.overtones && f0 * h < 0.1 * rate; ++h)
                EXPECT_NEAR(rig::component_cents(part(out, 4800, heard), f0 * h), 0.0, 4.0) << "harmonic " << h;
        }
    RecordProperty("worst_cents", std::to_string(worst));
}

TEST(StringKernel, Facts)
{
    {
        SCOPED_TRACE("a 20 Hz note takes the 1008-step period and steps 0.42 times a sample");
        string_rig r;
        r.run(50, {hz(20.0), 0.0f, 0.8f, 0.95f, 0.3f}, 1.0f);
        EXPECT_NEAR(r.voice.period, 1008.0f, 0.01f);
        const uint64_t before = r.voice.delay_index;
        const std::vector<float> out = r.run(150, {hz(20.0), 0.0f, 0.8f, 0.95f, 0.3f});
        const uint64_t steps = (before - r.voice.delay_index) & 1023;
        EXPECT_NEAR(double(steps), 7200.0 * 1008.0 * 20.0 / 48000.0 - 2048.0, 2.0); // 3024 steps, the index wrapped twice
        // Interpolation between steps: a held step would repeat more than half the samples;
        // only a chance equality of two neighbours may repeat one.
        size_t repeated = 0;
        for (size_t n = 1; n < out.size(); ++n)
            repeated += out[n] == out[n - 1] && out[n] != 0.0f;
        EXPECT_LT(repeated, out.size() / 1000);
        EXPECT_NEAR(rig::component_cents(r.run(1000, {hz(20.0), 0.0f, 0.8f, 0.95f, 0.3f}), 20.0), 0.0, 2.0);
    }
    {
        SCOPED_TRACE("structure 0: no dispersion and no jitter");
        string_rig r;
        r.run(100, {hz(220.0), 0.0f, 0.8f, 0.9f, 0.3f}, 1.0f);
        for (uint32_t i = 0; i < SYNTH_DSP_STRING_DISPERSION_FLOATS; ++i)
            ASSERT_EQ(r.dispersion()[i], 0.0f) << i;
        EXPECT_EQ(r.voice.dispersion_index, 0u);
        EXPECT_EQ(r.voice.jitter, 0.0f);
    }
    {
        SCOPED_TRACE("full structure: the loop passes the dispersion allpass and jitters");
        string_rig r;
        r.run(100, {hz(220.0), 1.0f, 0.8f, 0.9f, 0.3f}, 1.0f);
        size_t used = 0;
        for (uint32_t i = 0; i < SYNTH_DSP_STRING_DISPERSION_FLOATS; ++i)
            used += r.dispersion()[i] != 0.0f;
        EXPECT_GT(used, 200u);
        EXPECT_NE(r.voice.jitter, 0.0f);
    }
    {
        SCOPED_TRACE("what enters the loop is held to +-20");
        string_rig r;
        const std::vector<float> out =
            r.run(200, {hz(110.0), 0.5f, 1.0f, 1.0f, 0.3f}, 1.0f, [](int n) { return n % 200 < 100 ? 1e4f : -1e4f; });
        EXPECT_TRUE(rig::all_finite(out));
        float largest = 0.0f;
        for (uint32_t i = 0; i < SYNTH_DSP_STRING_DELAY_FLOATS; ++i)
            largest = std::max(largest, std::fabs(r.lines[i]));
        EXPECT_GT(largest, 10.0f);
        EXPECT_LE(largest, 40.0f); // the DC blocker at most doubles a step of +-20
    }
    {
        SCOPED_TRACE("a strike restarts the burst but keeps the string ringing");
        const controls_t k{hz(220.0), 0.0f, 0.8f, 0.9f, 0.3f};
        string_rig twice, once;
        synth_dsp_seed_shared_random(7);
        twice.run(20, k, 1.0f);
        synth_dsp_seed_shared_random(8);
        const std::vector<float> second = twice.run(1, k, 1.0f);
        synth_dsp_seed_shared_random(8);
        const std::vector<float> first = once.run(1, k, 1.0f);
        EXPECT_EQ(twice.voice.burst_remaining, once.voice.burst_remaining);
        EXPECT_GT(rig::rms(second), 0.0f);
        EXPECT_NE(0, std::memcmp(first.data(), second.data(), sizeof(float) * first.size()));
    }
}

// Both kernels decay into exact zeros, without ever passing subnormal values
// (the ARM builds do not flush them).
TEST(ResonatorKernels, RingDownEndsInExactZeros)
{
    rig::keep_subnormals keep;
    ASSERT_TRUE(rig::keep_subnormals::active());
    {
        modal_rig r;
        size_t subnormals = rig::subnormal_count(r.run(100, {hz(440.0), 0.5f, 0.5f, 0.8f, 0.3f}, 1.0f));
        std::vector<float> out;
        for (int i = 0; i < 200; ++i)
        {
            out = r.run(100, {hz(440.0), 0.5f, 0.5f, 0.8f, 0.3f});
            subnormals += rig::subnormal_count(out);
        }
        EXPECT_EQ(subnormals, 0u);
        EXPECT_EQ(rig::peak(out), 0.0f);
        const synth_dsp_modal_voice_t zero{};
        EXPECT_EQ(0, std::memcmp(&r.voice.groups, &zero.groups, sizeof zero.groups));
    }
    // A string at A4 and at C2, where the DC blocker's corner lies lowest.
    for (double f : {440.0, 65.4})
    {
        SCOPED_TRACE(f);
        string_rig r;
        size_t subnormals = rig::subnormal_count(r.run(100, {hz(f), 0.3f, 0.5f, 0.1f, 0.3f}, 1.0f));
        std::vector<float> out;
        for (int i = 0; i < 400; ++i)
        {
            out = r.run(100, {hz(f), 0.3f, 0.5f, 0.1f, 0.3f});
            subnormals += rig::subnormal_count(out) + rig::subnormal_count(r.lines);
        }
        EXPECT_EQ(subnormals, 0u);
        EXPECT_EQ(rig::peak(out), 0.0f);
        EXPECT_EQ(rig::peak(r.lines), 0.0f);
    }
}

TEST(ResonatorKernels, StringVoiceWithoutLinesIsSilent)
{
    synth_dsp_string_voice_t v;
    synth_dsp_string_voice_attach(&v, nullptr);
    float in[SYNTH_DSP_BLOCK] = {}, work[SYNTH_DSP_BLOCK], out[SYNTH_DSP_BLOCK];
    std::memset(out, 0xFF, sizeof out);
    synth_dsp_string_voice_render(&v, in, work, out, hz(220.0), 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    for (float x : out)
        EXPECT_EQ(x, 0.0f);
}

// The limiter's gain is 0.8 while the followed peak stays at or below 1 and
// 0.8/peak above it; the follower rises by 5 % of the difference a sample and
// falls by 0.002 %.
TEST(ResonatorKernels, LimiterFollowsThePeak)
{
    const struct
    {
        const char* fact;
        float level;
        int blocks;
        float peak, output;
    } cases[] = {
        {"a quiet signal passes at 0.8, soft-clipped", 0.5f, 100, 0.5f, synth_dsp_soft_clip(0.4f)},
        {"a sustained peak of 2 brings the gain to 0.4", 2.0f, 100, 2.0f, synth_dsp_soft_clip(0.8f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fact);
        float peak = SYNTH_DSP_RESONATOR_PEAK_START;
        float block[SYNTH_DSP_BLOCK];
        for (int b = 0; b < c.blocks; ++b)
        {
            for (float& x : block)
                x = c.level;
            synth_dsp_resonator_limit(&peak, block);
        }
        EXPECT_NEAR(peak, c.peak, 1e-4f);
        EXPECT_NEAR(block[47], c.output, 1e-4f);
    }
    float peak = 1.0f;
    float block[SYNTH_DSP_BLOCK] = {3.0f};
    synth_dsp_resonator_limit(&peak, block);
    EXPECT_FLOAT_EQ(block[0], synth_dsp_soft_clip(0.8f / 1.1f * 3.0f)); // up 5 % of the way at once
    for (int n = 1; n < SYNTH_DSP_BLOCK; ++n)
        EXPECT_EQ(block[n], 0.0f);
    EXPECT_NEAR(peak, 1.1f * std::pow(1.0f - 0.00002f, 47.0f), 1e-5f); // down by 0.002 % a sample
}

TEST(ResonatorKernels, VoiceCountAndQualityBytes)
{
    const struct
    {
        uint8_t byte;
        int string_voices, modal_voices, quality_index;
    } cases[] = {
        {0, 1, 1, 4}, {1, 1, 1, 3}, {2, 2, 2, 2}, {3, 3, 3, 1}, {4, 2, 3, 0}, {5, 2, 3, 3}, {127, 2, 3, 3}, {200, 2, 3, 3},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(synth_dsp_string_voice_count(c.byte), c.string_voices) << int(c.byte);
        EXPECT_EQ(synth_dsp_modal_voice_count(c.byte), c.modal_voices) << int(c.byte);
        EXPECT_EQ(synth_dsp_modal_quality_index(c.byte), c.quality_index) << int(c.byte);
    }
}

