// Chorus and phaser: the chorus's base delay, modulation depth and feedback,
// the LFO rates of both, and the phaser's allpass path, notch and feedback.
#include "engine/effects/chorus_phaser.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{

// Chorus or phaser on Main, full send and wet, the given bytes over zeros,
// the smoothers settled on silence.
struct modulation_fixture
{
    rig::fx_rig r;

    modulation_fixture(uint8_t kind, std::initializer_list<std::pair<int, uint8_t>> bytes) : r(kind)
    {
        r.params[2] = 127;
        r.params[3] = 127;
        for (const auto& [byte, value] : bytes)
            r.params[byte] = value;
        r.run(500);
    }
    template <class T>
    T* fx()
    {
        return static_cast<T*>(r.module());
    }
    std::vector<float> impulse(int blocks)
    {
        rig::script_t s;
        s.input = rig::signal::impulse;
        s.amplitude = 1.0f;
        return r.run(blocks, s).main;
    }
    std::vector<float> sine(int blocks, float hz, float amplitude = 0.5f)
    {
        rig::script_t s;
        s.input = rig::signal::sine;
        s.frequency = hz;
        s.amplitude = amplitude;
        return r.run(blocks, s).main;
    }
};

// Centre of gravity of |x| over [from, to): where an echo spread over two cells sits.
double echo_position(const std::vector<float>& x, size_t from, size_t to)
{
    double w = 0.0, s = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
    {
        w += std::fabs(x[i]);
        s += std::fabs(x[i]) * double(i);
    }
    return w > 0.0 ? s / w : -1.0;
}

} // namespace

// Base delay 0.0265 s x the time byte's level, at least 48.000004 samples;
// with no modulation amount the chorus is a fixed delay.
TEST(Chorus, BaseDelayInSamples)
{
    const struct
    {
        uint8_t time;
        double samples;
    } cases[] = {{0, 48.0}, {1, 48.0}, {16, 159.0}, {64, 636.0}, {100, 993.75}, {127, 1272.0}};
    for (const auto& c : cases)
    {
        modulation_fixture f(25, {{4, c.time}});
        const std::vector<float> out = f.impulse(40);
        EXPECT_NEAR(echo_position(out, 1, out.size()), c.samples, 0.01) << int(c.time);
        double sum = 0.0;
        for (float v : out)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-4) << int(c.time); // no feedback: one echo, whole
    }
}

// Feedback (0.0075 x byte, 0.96 at 127) is squared: each further echo is
// that much of the one before.
TEST(Chorus, FeedbackSquared)
{
    const struct
    {
        uint8_t feedback;
        double ratio;
    } cases[] = {{0, 0.0}, {64, 0.2304}, {100, 0.5625}, {127, 0.9216}};
    for (const auto& c : cases)
    {
        modulation_fixture f(25, {{4, 64}, {5, c.feedback}});
        const std::vector<float> out = f.impulse(40); // echoes every 636 samples
        EXPECT_NEAR(out[636], 1.0f, 1e-4f);
        EXPECT_NEAR(out[1272], c.ratio, 1e-4) << int(c.feedback);
        EXPECT_NEAR(out[1908], c.ratio * c.ratio, 1e-4) << int(c.feedback);
    }
}

// The LFO's rate is 0.7 x the rate byte's level (0.7 at 127), in the LFO
// core's table: 1/15 Hz at 0, 0.7 of the way to 150 Hz at 127 (2250^0.7 / 15
// Hz, about 14.9 Hz). The chorus's delay sways with it by 0.0065 s x the
// amount's level either way; the phaser's sweep follows the same LFO.
TEST(Chorus, ModulationRateAndDepth)
{
    const struct
    {
        uint8_t rate;
        double hz;
    } cases[] = {{0, 1.0 / 15.0}, {64, std::pow(2250.0, 0.35) / 15.0}, {127, std::pow(2250.0, 0.7) / 15.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.rate));
        for (uint8_t kind : {25, 26})
        {
            modulation_fixture f(kind, {{kind == 25 ? 6 : 4, c.rate}, {7, 127}, {4, uint8_t(kind == 25 ? 64 : c.rate)}});
            synth_dsp_lfo_t& lfo = kind == 25 ? f.fx<synth_dsp_fx_chorus>()->lfo : f.fx<synth_dsp_fx_phaser>()->lfo;
            EXPECT_FLOAT_EQ(lfo.rate, c.rate == 127 ? 0.7f : 0.7f * c.rate / 128.0f);
            const uint32_t before = lfo.phase;
            f.r.run(1000);
            const double cycles = double(uint32_t(lfo.phase - before)) / 4294967296.0;
            EXPECT_NEAR(cycles, c.hz - std::floor(c.hz), 0.002 * c.hz + 1e-4);
        }
    }
    // Depth: with the amount at 127 the delay swings 636 +- 312 samples (at
    // rate byte 40, 0.36 Hz, which the delay's smoothing follows closely).
    modulation_fixture f(25, {{4, 64}, {6, 40}, {7, 127}});
    float lowest = 1e9f, highest = 0.0f;
    for (int b = 0; b < 3000; ++b)
    {
        f.r.run(1);
        lowest = std::min(lowest, f.fx<synth_dsp_fx_chorus>()->delay);
        highest = std::max(highest, f.fx<synth_dsp_fx_chorus>()->delay);
    }
    EXPECT_NEAR(highest, 636.0f + 312.0f, 3.0f);
    EXPECT_NEAR(lowest, 636.0f - 312.0f, 3.0f);
}

// The phaser's wet path alone (full wet, no feedback) is an allpass: a tone
// keeps its level whatever its frequency.
TEST(Phaser, WetPathIsAllpass)
{
    for (float hz : {60.0f, 250.0f, 1000.0f, 5000.0f, 15000.0f})
    {
        modulation_fixture f(26, {{4, 0}});
        const std::vector<float> out = f.sine(400, hz);
        EXPECT_NEAR(rig::tone_amplitude(std::span(out).subspan(9600), hz), 0.5, 0.01) << hz;
    }
}

// Mixed half and half with the dry bus, the six stages cancel the tone where
// their phase turns half a circle: each stage a twelfth, at
// 2 atan(tan(pi/12) c) radians per sample, about 174 Hz for the sweep's centre
// c = 0.0425 (the LFO held at its zero). Feedback sharpens the response: at
// the frequency where the stages turn a full circle the wet path rises to
// 1 / (1 - F), F = (0.0077734375 x byte)^2.
TEST(Phaser, NotchAndFeedbackPeak)
{
    const double notch = 2.0 * std::atan(std::tan(std::numbers::pi / 12.0) * 0.0425) * 48000.0 / (2.0 * std::numbers::pi);
    const double peak = 2.0 * std::atan(std::tan(std::numbers::pi / 6.0) * 0.0425) * 48000.0 / (2.0 * std::numbers::pi);
    const struct
    {
        uint8_t dry_wet, feedback;
        double hz;
        double gain;
    } cases[] = {
        {64, 0, notch, 0.0},
        {64, 0, 2.0 * notch, 0.98},
        {127, 0, peak, 1.0},
        {127, 64, peak, 1.0 / (1.0 - 0.2475)},
        {127, 100, peak, 1.0 / (1.0 - 0.6042)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.dry_wet) << " " << int(c.feedback) << " " << c.hz);
        rig::fx_rig r(26);
        r.params[2] = 127;
        r.params[3] = c.dry_wet;
        r.params[4] = 0;
        r.params[5] = c.feedback;
        rig::script_t s;
        s.input = rig::signal::sine;
        s.frequency = float(c.hz);
        s.amplitude = 0.5f;
        auto* fx = static_cast<synth_dsp_fx_phaser*>(r.module());
        s.before_block = [fx](int) { fx->lfo.phase = 0; }; // the LFO's value stays 0
        const std::vector<float> out = r.run(1500, s).main;
        const double level = rig::tone_amplitude(std::span(out).subspan(out.size() - 24000), c.hz) / 0.5;
        if (c.gain == 0.0)
        {
            EXPECT_LT(level, 0.01);
        }
        else
        {
            EXPECT_NEAR(level, c.gain, 0.04 * c.gain);
        }
    }
}
