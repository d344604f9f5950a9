// Filter bank and comb filter: tuning to the pitch bytes, the resonance and
// feedback curves, the comb's period, fixed-point arithmetic and its input
// wrap, levels and mix.
#include "engine/dsp/pitch_follow.h"
#include "engine/effects/tuned_filters.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr uint8_t comb_kind = 5, bank_kind = 6;

// The filter bank on the Main bus, fully wet, following pitch source 1 at `note`;
// every filter at +0 semitones and level 0 until a test sets it.
struct bank_rig : rig::fx_rig
{
    explicit bank_rig(float note = 57.0f) : rig::fx_rig(bank_kind)
    {
        params[1] = 0;
        params[2] = 1;
        params[3] = 127;
        for (int k = 0; k < 4; ++k)
        {
            params[4 + k] = 64;
            params[8 + k] = 64;
            params[12 + k] = 32;
            params[16 + k] = 0;
        }
        pitch_table[1] = note;
    }
    synth_dsp_fx_filter_bank& bank() { return *static_cast<synth_dsp_fx_filter_bank*>(module()); }
    std::vector<float> play(int blocks, rig::signal input = rig::signal::noise, float amplitude = 0.5f,
                            float frequency = 440.0f)
    {
        rig::script_t s;
        s.input = input;
        s.amplitude = amplitude;
        s.frequency = frequency;
        return run(blocks, s).main;
    }
};

// The comb on the Main bus, send and dry/wet full, at pitch `note`.
struct comb_rig : rig::fx_rig
{
    explicit comb_rig(uint8_t feedback = 64, float note = 57.0f) : rig::fx_rig(comb_kind)
    {
        params[1] = 0;
        params[2] = 127;
        params[3] = 127;
        params[4] = feedback;
        params[5] = 1;
        params[6] = 64;
        params[7] = 64;
        pitch_table[1] = note;
    }
    synth_dsp_fx_comb_filter& comb() { return *static_cast<synth_dsp_fx_comb_filter*>(module()); }
    std::vector<float> play(int blocks, rig::signal input = rig::signal::silence, float amplitude = 0.5f)
    {
        rig::script_t s;
        s.input = input;
        s.amplitude = amplitude;
        return run(blocks, s).main;
    }
};

std::span<const float> from(const std::vector<float>& x, size_t start)
{
    return std::span<const float>(x).subspan(start);
}

} // namespace

// ---- filter bank -------------------------------------------------------------------------------

TEST(FilterBank, ResonanceCurve)
{
    const struct
    {
        float value, q;
    } cases[] = {{0, 10}, {32, 100}, {64, 1000}, {96, 10000}, {126, 10.0f * std::pow(10.0f, 252.0f / 64.0f)},
                 {127, 100000},
                 {126.75f, 5.0f * (std::pow(10.0f, 253.0f / 64.0f) + std::pow(10.0f, 254.0f / 64.0f))}};
    for (const auto& c : cases)
        EXPECT_NEAR(synth_dsp_filter_bank_q(c.value), c.q, c.q * 2e-5) << c.value;
}

// Each filter rings at the pitch plus its own semitone and fine offsets; its
// level scales it.
TEST(FilterBank, FiltersTuneToTheirOffsets)
{
    const struct
    {
        int filter;
        uint8_t semitone, fine;
        double note; // that the filter rings at, from pitch 57
    } cases[] = {{0, 64, 64, 57.0}, {1, 76, 64, 69.0}, {2, 71, 96, 64.5}, {3, 58, 0, 50.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.filter);
        bank_rig r;
        r.params[4 + c.filter] = c.semitone;
        r.params[8 + c.filter] = c.fine;
        r.params[12 + c.filter] = 64; // Q 1000
        r.params[16 + c.filter] = 127;
        const std::vector<float> out = r.play(1000, rig::signal::noise, 0.05f);
        const auto late = from(out, 9600);
        const double at = rig::tone_amplitude(late, rig::note_hz(c.note));
        for (double off : {-0.5, 0.5})
            EXPECT_GT(at, 3.0 * rig::tone_amplitude(late, rig::note_hz(c.note + off))) << off;
        EXPECT_FLOAT_EQ(r.bank().frequencies[c.filter], synth_dsp_pitch_increment(float(c.note)));
    }
}

TEST(FilterBank, Facts)
{
    {
        SCOPED_TRACE("the frequencies glide up from 0: a quarter of the way is left after a block");
        bank_rig r;
        r.play(1);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(r.bank().frequencies[k], synth_dsp_pitch_increment(57.0f) * (1.0f - 0.25107589f));
    }
    {
        SCOPED_TRACE("at rest, all levels 0: the wet signal is silence, and fully wet the bus goes silent");
        bank_rig r;
        const std::vector<float> out = r.play(300);
        EXPECT_EQ(rig::peak(from(out, 9600)), 0.0f);
    }
    {
        SCOPED_TRACE("resonance 127: a tone at the filter's frequency builds up until the soft clip holds it near 1");
        bank_rig r(69.0f);
        r.params[12] = 127;
        r.params[16] = 127;
        const std::vector<float> out = r.play(2000, rig::signal::sine, 0.05f, 440.0f);
        EXPECT_GT(rig::peak(from(out, 48000)), 0.95f);
        EXPECT_LE(rig::peak(out), 1.0f);
    }
    {
        SCOPED_TRACE("dry/wet 0 passes the bus");
        bank_rig r;
        r.params[3] = 0;
        r.params[16] = 127;
        r.feed_aux = true;
        rig::script_t s;
        s.input = rig::signal::noise;
        const auto out = r.run(50, s);
        EXPECT_EQ(out.main, out.aux);
    }
}

// ---- comb filter -------------------------------------------------------------------------------

// The feedback byte through the position and curve tables, once the smoothing has settled.
TEST(CombFilter, FeedbackCoefficient)
{
    const struct
    {
        uint8_t byte;
        int lo, hi;
    } cases[] = {{0, -32766, -32766}, {64, -8, 8}, {127, 32728, 32728}, {32, -32700, -32500}, {96, 32500, 32700}};
    for (const auto& c : cases)
    {
        comb_rig r(c.byte);
        r.play(300);
        EXPECT_GE(r.comb().coefficient, c.lo) << int(c.byte);
        EXPECT_LE(r.comb().coefficient, c.hi) << int(c.byte);
    }
    // Between curve entries the coefficient is interpolated in Q15.
    EXPECT_EQ(synth_dsp_comb_coefficient(0.0f), -32766);
    EXPECT_EQ(synth_dsp_comb_coefficient(1.0f), 32728);
    EXPECT_EQ(synth_dsp_comb_coefficient(0.5f), -531 + ((531 * 254) >> 8));
}

// The delay is one period of the pitch, in 16.16 samples, from the
// one-octave table shifted by whole octaves.
TEST(CombFilter, Period)
{
    const struct
    {
        float pitch;
        double samples; // the period
        double tolerance;
    } cases[] = {
        {1.0f, 48000.0 / rig::note_hz(1.0), 2.0},     // about 5543: within the 8192-sample line
        {57.0f, 48000.0 / 220.0, 0.01},
        {69.0f, 48000.0 / 440.0, 0.01},
        {116.0f, 48000.0 / rig::note_hz(116.0), 0.001},
        {127.0f, 48000.0 / rig::note_hz(127.0), 0.001},
        {128.0f, 48000.0 / rig::note_hz(128.0), 0.001}, // the top: pitches above use it
        {0.0f, 48000.0 / rig::note_hz(0.0), 2.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(synth_dsp_comb_period(c.pitch) / 65536.0, c.samples, c.tolerance) << c.pitch;
    EXPECT_EQ(synth_dsp_comb_period(200.0f), synth_dsp_comb_period(128.0f));
    EXPECT_LE(synth_dsp_comb_period(0.0f), 8192u * 65536u);
}

// 32767 x becomes 16 bits by its low bits: beyond +-1 it wraps to the other
// sign; NaN and huge values come out as 0 instead of an undefined conversion.
TEST(CombFilter, InputConversionWraps)
{
    const struct
    {
        float x;
        int16_t q;
    } cases[] = {
        {0.0f, 0},         {0.5f, 16383},     {-0.5f, -16383}, {1.0f, 32767},      {-1.0f, -32767},
        {1.5f, -16386},    {2.0f, -2},        {-1.5f, 16386},  {1e4f, int16_t(uint16_t(int64_t(32767.0f * 1e4f) & 0xFFFF))},
        {1e30f, 0},        {-1e30f, 0},       {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_comb_input(c.x), c.q) << c.x;

    // The block conversion, with either lane type, halves the same values: a
    // block of values that convert in 32 bits, and one with the huge and NaN
    // values too, which takes the per-sample path.
    std::vector<float> inside, mixed;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        inside.push_back(float(n - 24) * 0.37f + 1e-3f * float(n % 7));
        mixed.push_back(cases[n % std::size(cases)].x);
    }
    inside[5] = 6.5e4f; // 32767 x still below 2^31
    for (const std::vector<float>* block : {&inside, &mixed})
    {
        int32_t lanes[SYNTH_DSP_BLOCK], plain[SYNTH_DSP_BLOCK];
        synth_dsp_comb_input_halves<synth_dsp_f4>(block->data(), lanes);
        synth_dsp_comb_input_halves<synth_dsp_f4_scalar>(block->data(), plain);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t expected = (int32_t(synth_dsp_comb_input((*block)[n])) >> 1) + 16384;
            EXPECT_EQ(lanes[n], expected) << (*block)[n];
            EXPECT_EQ(plain[n], expected) << (*block)[n];
        }
    }
}

// Feedback 64 (c near 0): the wet signal is x/2 plus the input one period
// earlier, halved; feedback 0 (c about -1) and 127 (about +1) repeat the echo
// with alternating or equal sign.
TEST(CombFilter, EchoesOfAnImpulse)
{
    const struct
    {
        uint8_t feedback;
        int sign; // of the second echo against the first
    } cases[] = {{64, 0}, {0, -1}, {127, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.feedback));
        comb_rig r(c.feedback, 69.0f);
        r.play(300); // the pitch, feedback and mix settle
        const uint32_t D = synth_dsp_comb_period(r.comb().pitch) >> 16;
        ASSERT_EQ(D, 109u); // 48000 / 440
        std::vector<float> out = r.play(6, rig::signal::impulse, 0.5f);
        const float first = out[0], echo = out[D], second = out[2 * D + 1];
        EXPECT_FLOAT_EQ(first, float((16383 >> 1) / 32767.0));
        EXPECT_NEAR(echo + out[D + 1], float((16383 >> 1) / 32767.0), 2.0f / 32767.0f); // shared by two samples
        if (c.sign == 0)
            EXPECT_NEAR(second + out[2 * D] + out[2 * D + 2], 0.0f, 6.0f / 32767.0f); // c is a few units off 0
        else
            EXPECT_GT(c.sign * (second + out[2 * D] + out[2 * D + 2]) * (echo + out[D + 1]), 0.01f);
    }
}

// With no input the loop dies away to exact zero, under positive feedback as
// under negative: no small value is held in the line for ever.
TEST(CombFilter, TailReachesSilence)
{
    const struct
    {
        uint8_t feedback;
        float note;
        int seconds; // after the input stops, by which the output is 0
    } cases[] = {{127, 57.0f, 12}, {96, 36.0f, 20}, {80, 69.0f, 4}, {0, 81.0f, 6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.feedback));
        comb_rig r(c.feedback, c.note);
        r.keep_recording = false;
        r.play(500, rig::signal::noise, 0.5f);
        const std::vector<float> tail = r.play(1000 * (c.seconds + 1));
        EXPECT_GT(rig::peak(std::span<const float>(tail).first(4800)), 0.01f) << "the loop rings";
        EXPECT_EQ(rig::peak(from(tail, size_t(48000) * c.seconds)), 0.0f);
        for (int16_t v : std::span<const int16_t>(r.comb().line, SYNTH_DSP_COMB_LINE_SAMPLES))
            ASSERT_EQ(v, 0);
    }
}

// Where on the ring the comb starts changes nothing: blocks that write or
// read across the ring's end give the same output as blocks that do not.
TEST(CombFilter, OutputDoesNotDependOnTheRingPosition)
{
    const auto render = [](uint8_t feedback, float note, uint32_t start)
    {
        comb_rig r(feedback, note);
        r.comb().write_index = start;
        return r.play(40, rig::signal::noise, 0.7f);
    };
    // The highest notes' periods (3 whole samples at note 127) are read
    // from the cells the block itself wrote a few samples before.
    ASSERT_EQ(synth_dsp_comb_period(127.0f) >> 16, 3u);
    for (const float note : {36.0f, 110.0f, 127.0f}) // periods of 734, 24 and 3.8 samples
        for (const uint8_t feedback : {20, 120})
        {
            const std::vector<float> reference = render(feedback, note, 0);
            for (const uint32_t start : {1u, 8170u, 8191u, 8192u - 5u * 48u})
                EXPECT_EQ(render(feedback, note, start), reference) << note << " " << int(feedback) << " " << start;
        }
}

TEST(CombFilter, WorkMemoryAndMix)
{
    comb_rig r;
    EXPECT_TRUE(r.memory().work_zero(0, SYNTH_DSP_COMB_LINE_SIZE));
    EXPECT_TRUE(r.memory().work_untouched(SYNTH_DSP_COMB_LINE_SIZE, 4096));
    r.play(400, rig::signal::noise, 3.0f); // loud input wraps, the line saturates
    EXPECT_TRUE(r.memory().work_untouched(SYNTH_DSP_COMB_LINE_SIZE, 4096));

    comb_rig dry;
    dry.params[3] = 0;
    dry.feed_aux = true;
    rig::script_t s;
    s.input = rig::signal::noise;
    const auto out = dry.run(50, s);
    EXPECT_EQ(out.main, out.aux);
}
