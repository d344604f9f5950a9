// Pitch shifter: the pitch byte's transposition, the window length, the
// delay of the unshifted setting, long windows, and blocks at rest.
#include "engine/effects/pitch_shifter.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// The shifter on Main, full send and wet, at a pitch and window byte.
struct shifter_fixture
{
    rig::fx_rig r;

    shifter_fixture(uint8_t pitch, uint8_t window) : r(27)
    {
        r.params[1] = 0;
        r.params[2] = 127;
        r.params[3] = 127;
        r.params[4] = pitch;
        r.params[5] = window;
    }
    auto* fx() { return static_cast<synth_dsp_fx_pitch_shifter*>(r.module()); }
};

} // namespace

// Steps of a tenth of a semitone: m = floor(1.875 x byte - 120), 120 at 127;
// the output's pitch is the input's times 2^(m/120). The taps splice once per
// window; a tone with a whole number of periods in the window splices in
// phase and comes out clean at the shifted pitch (any other tone also gets
// sidebands at the splice rate), at short and long windows alike.
TEST(PitchShifter, TranspositionOfTheTone)
{
    const struct
    {
        uint8_t pitch;
        double ratio;
    } cases[] = {
        {127, 2.0},                        // an octave up
        {0, 0.5},                          // an octave down
        {64, 1.0},
        {96, std::pow(2.0, 60.0 / 120.0)}, // m = 60: half an octave
        {70, std::pow(2.0, 11.0 / 120.0)}, // m = floor(11.25) = 11
        {32, std::pow(2.0, -60.0 / 120.0)},
    };
    // Under emulation and the sanitizers the pairs of window and pitch take the
    // sweep's sample.
    size_t index = 0;
    for (uint8_t window : {0, 64, 127})
        for (const auto& c : cases)
        {
            if (!sweep::take(index++))
                continue;
            SCOPED_TRACE(testing::Message() << "pitch " << int(c.pitch) << ", window " << int(window));
            shifter_fixture f(c.pitch, window);
            f.r.run(300);
            const double length = f.fx()->window;
            const double input_hz = std::round(250.0 * length / 48000.0) * 48000.0 / length;
            rig::script_t s;
            s.input = rig::signal::sine;
            s.frequency = float(input_hz);
            s.amplitude = 0.5f;
            // The taps cross over once per window or two (at most two seconds):
            // measure over three seconds, or one at the shortest window.
            const int seconds = window == 0 ? 1 : 3;
            const std::vector<float> out = f.r.run(1000 * seconds + 2000, s).main;
            const std::span<const float> tail = std::span(out).subspan(out.size() - size_t(seconds) * 48000);
            EXPECT_NEAR(rig::tone_amplitude(tail, input_hz * c.ratio), 0.5, 0.02);
            if (c.ratio != 1.0)
            {
                EXPECT_LT(rig::tone_amplitude(tail, input_hz), 0.01);
            }
        }
}

// With no shift the taps stand still: the phase stays 0, the crossfade hears
// the far tap alone, and the output is the input delayed by the window, which
// settles at 960 + 367.5 x the window byte (48,000 at 127).
TEST(PitchShifter, UnshiftedIsTheInputDelayedByTheWindow)
{
    const struct
    {
        uint8_t window;
        size_t samples;
    } cases[] = {{0, 960}, {1, 1327}, {64, 24480}, {127, 48000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.window));
        shifter_fixture f(64, c.window);
        f.r.run(300); // the window grows to its length
        EXPECT_EQ(f.fx()->phase, 0.0);
        EXPECT_NEAR(f.fx()->window, float(c.samples), 0.002f * float(c.samples));
        rig::script_t s;
        s.input = rig::signal::impulse;
        s.amplitude = 1.0f;
        const std::vector<float> out = f.r.run(1100, s).main;
        // The window is not a whole number of samples: the impulse comes out
        // over two, centred on the window's length.
        double sum = 0.0, centre = 0.0;
        for (size_t i = 1; i < out.size(); ++i)
        {
            sum += out[i];
            centre += double(out[i]) * double(i);
        }
        EXPECT_NEAR(sum, 1.0, 1e-3);
        EXPECT_NEAR(centre / sum, double(f.fx()->window), 0.01);
        EXPECT_NEAR(centre / sum, double(c.samples), 0.002 * double(c.samples));
    }
}

// Right after construction the shifted signal fades in as the sent signal
// fades out: the weight is 1 - 0.995842^n after n samples, 0.18 after one
// block and 0.99 after about 1,100 samples.
TEST(PitchShifter, FadesInFromTheDrySignal)
{
    shifter_fixture f(64, 0);
    f.r.run(1);
    EXPECT_NEAR(f.fx()->weight, 1.0 - std::pow(0.995842, 48.0), 1e-4);
    f.r.run(22);
    EXPECT_NEAR(f.fx()->weight, 0.99, 0.002);
}

// The line is attached uncleared: until the writing has gone once round it,
// a cell further back reads 0. Over three seconds of noise, with the pitch
// and window moving, the output matches bit for bit a shifter whose line was
// cleared and taken as written throughout.
TEST(PitchShifter, UnclearedLineSoundsAsAClearedOne)
{
    rig::fx_rig lazy(27); // work memory starts as NaN
    rig::fx_rig cleared(27, 0x00);
    static_cast<synth_dsp_fx_pitch_shifter*>(cleared.module())->filled = 1;
    rig::script_t s;
    s.input = rig::signal::noise;
    s.amplitude = 0.8f;
    for (rig::fx_rig* r : {&lazy, &cleared})
    {
        r->params[2] = 127;
        r->params[3] = 127;
        r->params[5] = 127;
        s.before_block = [r](int block) {
            r->params[4] = uint8_t((block / 50) % 2 == 0 ? 20 + block % 90 : 127 - block % 100);
            r->params[5] = uint8_t(block < 1500 ? 127 : 40);
        };
        r->run(3000, s);
    }
    ASSERT_EQ(lazy.recorded.main.size(), cleared.recorded.main.size());
    for (size_t i = 0; i < lazy.recorded.main.size(); ++i)
        ASSERT_EQ(lazy.recorded.main[i], cleared.recorded.main[i]) << i;
    EXPECT_EQ(static_cast<synth_dsp_fx_pitch_shifter*>(lazy.module())->filled, 1);
}

// Through blocks of +0 into a line that reads +0 everywhere only the weight,
// the window and the taps' delay move (synth_dsp_rest_shortcuts). Rests before
// the line is filled (its unwritten cells NaN), a burst of noise, then rests
// through the filling and long after it, with the pitch and window moving in
// the rest: with and without the shortcut, the same output, fields and line
// to the bit.
TEST(PitchShifter, RestShortcutRendersAsTheWholeLoop)
{
    const struct
    {
        uint8_t pitch, window;
    } cases[] = {{64, 0}, {0, 127}, {127, 40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pitch " << int(c.pitch) << ", window " << int(c.window));
        shifter_fixture with(c.pitch, c.window), without(c.pitch, c.window);
        for (shifter_fixture* f : {&with, &without})
        {
            synth_dsp_rest_shortcuts = f == &with;
            rig::script_t rest, burst;
            burst.input = rig::signal::noise;
            burst.amplitude = 0.8f;
            rest.before_block = [f, c](int block) {
                f->r.params[4] = uint8_t(block >= 2000 && block < 2100 ? 127 - c.pitch : c.pitch);
            };
            f->r.run(200, rest);
            f->r.run(100, burst);
            f->r.run(3300, rest);
            synth_dsp_rest_shortcuts = true;
        }
        const auto* a = with.fx();
        const auto* b = without.fx();
        EXPECT_EQ(std::memcmp(with.r.recorded.main.data(), without.r.recorded.main.data(),
                              sizeof(float) * with.r.recorded.main.size()),
                  0);
        EXPECT_EQ(std::bit_cast<uint32_t>(a->weight), std::bit_cast<uint32_t>(b->weight));
        EXPECT_EQ(std::bit_cast<uint32_t>(a->window), std::bit_cast<uint32_t>(b->window));
        EXPECT_EQ(std::bit_cast<uint64_t>(a->phase), std::bit_cast<uint64_t>(b->phase));
        EXPECT_EQ(a->counter, b->counter);
        EXPECT_EQ(a->filled, 1);
        EXPECT_EQ(a->quiet, SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS);
        EXPECT_EQ(std::memcmp(a->line, b->line, SYNTH_DSP_PITCH_SHIFTER_LINE_SIZE), 0);
    }
}
