// Classic waveforms: pitch and one-sample lag against the naive waveform,
// pulse-width clamping, the per-block pitch glide and output bounds.
#include "engine/dsp/dsp_tables.h"
#include "engine/oscillators/classic.h"

#include "pitched_lanes.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// One oscillator slot driven directly on zeroed work memory: pitch source 1
// plays `note`, at 69 until set.
struct classic_rig : rig::voice_inputs
{
    alignas(SYNTH_DSP_STORAGE_ALIGN) unsigned char storage[SYNTH_DSP_OSC_STORAGE_SIZE];
    std::vector<unsigned char> work = std::vector<unsigned char>(SYNTH_DSP_OSC_WORK_SIZE);
    float out[SYNTH_DSP_BLOCK] = {};
    synth_dsp_osc* osc = nullptr;

    explicit classic_rig(uint8_t kind)
    {
        params[0] = kind;
        params[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
        params[SYNTH_DSP_OSC_SEMITONE] = 64;
        params[SYNTH_DSP_OSC_FINE] = 64;
        params[synth_dsp_osc_square::pulse_width_byte] = 64;
        set_note(69.0f);
        osc = synth_dsp_osc_create(kind, storage, work.data());
    }
    ~classic_rig() { synth_dsp_osc_destroy(osc); }

    void set_note(float note) { pitch_table[1] = note; }

    const float* render()
    {
        const synth_dsp_osc_context_t ctx = osc_context(out, work_blocks_, 1.0f);
        osc->render(&ctx);
        return out;
    }

    std::vector<float> render_blocks(int blocks)
    {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b)
        {
            const float* o = render();
            all.insert(all.end(), o, o + SYNTH_DSP_BLOCK);
        }
        return all;
    }
};

template <class T>
float phase_of(synth_dsp_osc* o)
{
    return static_cast<T*>(o)->phase;
}
template <class T>
float increment_of(synth_dsp_osc* o)
{
    return static_cast<T*>(o)->previous_increment;
}

double naive_sine(double p) { return std::sin(2.0 * M_PI * p); }
double naive_saw(double p) { return 2.0 * p - 1.0; }
double naive_triangle(double p) { return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; }
double naive_square(double p) { return p < 0.5 ? -1.0 : 1.0; }

struct wave_case
{
    const char* name;
    uint8_t kind;
    int lag;
    double (*naive)(double);
    float (*phase)(synth_dsp_osc*);
    float (*increment)(synth_dsp_osc*);
};

const wave_case wave_cases[] = {
    {"sine", 34, 0, naive_sine, phase_of<synth_dsp_osc_sine>, increment_of<synth_dsp_osc_sine>},
    {"triangle", 35, 1, naive_triangle, phase_of<synth_dsp_osc_triangle>, increment_of<synth_dsp_osc_triangle>},
    {"square", 36, 1, naive_square, phase_of<synth_dsp_osc_square>, increment_of<synth_dsp_osc_square>},
    {"sawtooth", 37, 1, naive_saw, phase_of<synth_dsp_osc_sawtooth>, increment_of<synth_dsp_osc_sawtooth>},
};

} // namespace

TEST(ClassicWaveforms, FactoryCreatesTheFourKindsWithoutOwnAmplitude)
{
    for (const wave_case& c : wave_cases)
    {
        classic_rig rig(c.kind);
        ASSERT_NE(rig.osc, nullptr) << c.name;
        EXPECT_FALSE(rig.osc->ownsAmplitude()) << c.name;
        EXPECT_FLOAT_EQ(c.increment(rig.osc), 0.001f) << c.name;
    }
}

// A held note plays the naive waveform at the note's increment, delayed by
// exactly one sample for the band-limited kinds and not at all for the sine.
TEST(ClassicWaveforms, MatchesNaiveWaveformWithExactPeriodAndLag)
{
    for (const wave_case& c : wave_cases)
    {
        SCOPED_TRACE(c.name);
        classic_rig rig(c.kind);
        rig.render_blocks(300); // glide from 48 Hz done, pulse width settled at 0.5

        const float x = c.increment(rig.osc);
        EXPECT_NEAR(x, 440.0 / 48000.0, 1e-7);
        const double phase0 = c.phase(rig.osc);
        const std::vector<float> out = rig.render_blocks(10);
        const int n_samples = int(out.size());

        // naive[n + 2] is the naive waveform at output sample n (phase after n + 1 steps).
        std::vector<double> naive(n_samples + 2);
        std::vector<bool> jump(n_samples + 2);
        for (int n = -2; n < n_samples; ++n)
        {
            const double p = phase0 + double(n + 1) * x;
            const double f = p - std::floor(p);
            naive[n + 2] = c.naive(f);
            const double into_half = std::fmod(f, 0.5);
            jump[n + 2] = into_half < 2.5 * x || into_half > 0.5 - 2.5 * x;
        }

        double error[3] = {};
        for (int lag = 0; lag < 3; ++lag)
            for (int n = 8; n < n_samples; ++n)
                error[lag] += std::pow(out[n] - naive[n + 2 - lag], 2.0);
        EXPECT_EQ(std::min_element(error, error + 3) - error, c.lag);

        // Away from corners and jumps the match is exact to float rounding.
        for (int n = 8; n < n_samples; ++n)
        {
            if (c.lag != 0 && jump[n + 2 - c.lag])
                continue;
            ASSERT_NEAR(out[n], naive[n + 2 - c.lag], 2e-3) << "sample " << n;
        }
    }
}

// A pitch change between blocks ramps the increment linearly and reaches the
// new one at the block's last sample.
TEST(ClassicWaveforms, PitchChangeGlidesOverOneBlock)
{
    classic_rig rig(34);
    rig.render_blocks(2);
    const float before = increment_of<synth_dsp_osc_sine>(rig.osc);
    const double phase0 = phase_of<synth_dsp_osc_sine>(rig.osc);
    rig.set_note(81);
    rig.render();
    const float after = increment_of<synth_dsp_osc_sine>(rig.osc);
    EXPECT_NEAR(after, 880.0 / 48000.0, 1e-7);

    // Sum of prev + (new - prev) * i / 48 for i = 1..48.
    const double advance = 48.0 * before + 24.5 * (double(after) - before);
    double expected = phase0 + advance;
    expected -= std::floor(expected);
    EXPECT_NEAR(phase_of<synth_dsp_osc_sine>(rig.osc), expected, 1e-5);
}

TEST(ClassicWaveforms, PulseWidthIsClampedToTwoIncrements)
{
    struct row
    {
        uint8_t width_byte;
        float note;
        double expected; // as a function of the increment below
        bool upper;      // expected = 1 - 2f instead of the constant / 2f
        bool lower;
    };
    const row rows[] = {
        {64, 69, 0.5, false, false},
        {0, 69, 0, false, true},    // target 0 -> 2f
        {127, 69, 0, true, false},  // target 1 -> 1 - 2f, the pulse never vanishes
        {127, 127, 0, true, false}, // above f = 0.25 the bounds cross: the upper wins
        {0, 127, 0, true, false},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "byte " << int(r.width_byte) << " note " << r.note);
        classic_rig rig(36);
        rig.params[synth_dsp_osc_square::pulse_width_byte] = r.width_byte;
        rig.set_note(r.note);
        rig.render_blocks(300);
        const auto* sq = static_cast<synth_dsp_osc_square*>(rig.osc);
        const double f = sq->previous_increment;
        const double expected = r.upper ? 1.0 - 2.0 * f : r.lower ? 2.0 * f : r.expected;
        EXPECT_NEAR(sq->previous_pulse_width, expected, 1e-6);

        if (r.note == 69)
        {
            // 1200 samples hold 11 whole cycles of 440 Hz: the mean shows the duty cycle.
            const std::vector<float> out = rig.render_blocks(25);
            double mean = 0;
            for (float v : out)
                mean += v;
            mean /= double(out.size());
            EXPECT_NEAR(mean, 1.0 - 2.0 * expected, 0.01);
        }
    }
}

// A pulse width turned from full to 0 lets its smoother settle on exact 0
// rather than stall on a subnormal, which the ARM builds do not flush.
TEST(ClassicWaveforms, PulseWidthSmootherSettlesOnZero)
{
    rig::keep_subnormals keep;
    classic_rig rig(36);
    rig.params[synth_dsp_osc_square::pulse_width_byte] = 127;
    rig.set_note(60);
    rig.render_blocks(100);
    rig.params[synth_dsp_osc_square::pulse_width_byte] = 0;
    const auto* sq = static_cast<synth_dsp_osc_square*>(rig.osc);
    size_t subnormals = 0;
    for (int b = 0; b < 2000; ++b)
    {
        rig.render_blocks(1);
        subnormals += std::fpclassify(sq->smoothed_pulse_width) == FP_SUBNORMAL;
    }
    EXPECT_EQ(subnormals, 0u);
    EXPECT_EQ(sq->smoothed_pulse_width, 0.0f);
}

// Every kind stays finite and near -1..1 over the whole pitch range, with the
// pitch jumping between blocks and the pulse width modulated hard.
TEST(ClassicWaveforms, OutputStaysBounded)
{
    const float notes[] = {1, 20, 45, 69, 100, 127};
    for (const wave_case& c : wave_cases)
    {
        for (float note : notes)
        {
            SCOPED_TRACE(testing::Message() << c.name << " note " << note);
            classic_rig rig(c.kind);
            rig.set_note(note);
            rig.params[4] = 0x80 | 3; // pulse width read from modulation slot 3
            float peak = 0;
            for (int b = 0; b < 400; ++b)
            {
                rig.slots.values[3] = (b / 3) % 2 ? 127.0f : 0.0f;
                if (b % 50 == 49)
                    rig.set_note(b % 100 == 49 ? 127.0f : note);
                const float* o = rig.render();
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                {
                    ASSERT_TRUE(std::isfinite(o[n]));
                    peak = std::max(peak, std::fabs(o[n]));
                }
            }
            EXPECT_LE(peak, 1.3f);
        }
    }
}

// A pulse width that rises faster than a low note's phase overtakes the phase:
// that edge is a falling one and must not blow up the correction.
TEST(ClassicWaveforms, SquareSurvivesPulseWidthOvertakingThePhase)
{
    classic_rig rig(36);
    rig.set_note(1); // about 8 Hz: the phase moves 0.00017 per sample
    rig.params[4] = 0x80 | 0;
    float peak = 0;
    for (int b = 0; b < 2000; ++b)
    {
        rig.slots.values[0] = (b / 4) % 2 ? 127.0f : 0.0f;
        const float* o = rig.render();
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            peak = std::max(peak, std::fabs(o[n]));
    }
    EXPECT_LE(peak, 1.3f);
}

TEST(ClassicWaveforms, TriangleStepCornersAreBandLimited)
{
    // Stepping through a corner that falls mid-sample: the output around the
    // peak stays below +1 and the waveform stays continuous (no step larger
    // than the slope allows).
    for (float start : {0.49f, 0.4975f, 0.99f, 0.9975f})
    {
        float phase = start, held = 0, prev = 0;
        uint8_t rising = start < 0.5f ? 1 : 0;
        const float x = 0.005f;
        held = start < 0.5f ? 2.0f * start : 2.0f - 2.0f * start;
        for (int n = 0; n < 8; ++n)
        {
            const float v = synth_dsp_triangle_step(&phase, &held, &rising, x);
            EXPECT_LE(v, 1.0f + 1e-6f);
            EXPECT_GE(v, -1.0f - 1e-6f);
            if (n > 0)
            {
                EXPECT_LE(std::fabs(v - prev), 4.0f * x + 1e-5f);
            }
            prev = v;
        }
    }
}

namespace
{

// The triangle's and the square's blocks as their steps define them, sample
// by sample from the object's state before the block, with the increment and
// width the block ramped to. Returns the block and leaves the end state in `s`.
struct stepped_state
{
    float phase, increment, held, width;
    uint8_t flag;
};

void stepped_triangle(stepped_state& s, float target, float* out)
{
    const float step = (target - s.increment) * SYNTH_DSP_BLOCK_STEP;
    float x = s.increment;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        out[n] = synth_dsp_triangle_step(&s.phase, &s.held, &s.flag, x);
    }
}

void stepped_square(stepped_state& s, float target, float block_width, float* out)
{
    const float step = (target - s.increment) * SYNTH_DSP_BLOCK_STEP;
    const float width_step = (block_width - s.width) * SYNTH_DSP_BLOCK_STEP;
    float x = s.increment, pw = s.width;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        pw += width_step;
        s.phase += x;
        out[n] = synth_dsp_pulse_step(s.phase, pw, x, width_step, &s.held, &s.flag);
        if (s.phase >= 1.0f)
            s.phase -= 1.0f;
    }
}

} // namespace

// The triangle and the square take the plain step inline between corners and
// the full step only at them: bit for bit their steps, over
// slow and fast notes, notes jumping between blocks (corners in adjacent
// samples, a peak and a wrap in one sample at the top note), the first block's
// corner at its first sample, and a pulse width swept faster than a low note's
// phase (falling edges overtaking it).
TEST(ClassicWaveforms, TriangleAndSquareBlocksMatchTheirSteps)
{
    struct row
    {
        const char* name;
        float notes[3]; // played in turn, each for `hold` blocks
        int hold;
        bool width_swept;
    };
    const row rows[] = {
        {"steady", {69, 69, 69}, 1, false},
        {"low", {1, 1, 1}, 1, true},
        {"top", {127, 127, 127}, 1, true},
        {"jumps", {1, 127, 100}, 1, true},
        {"slow jumps", {40, 118, 64}, 7, true},
    };
    for (const uint8_t kind : {uint8_t(35), uint8_t(36)})
        for (const row& r : rows)
        {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " " << r.name);
            classic_rig rig(kind);
            rig.params[synth_dsp_osc_square::pulse_width_byte] = r.width_swept ? 0x80 | 2 : 64;
            for (int b = 0; b < 300; ++b)
            {
                rig.set_note(r.notes[(b / r.hold) % 3]);
                rig.slots.values[2] = float((b * 37) % 128);
                stepped_state s{};
                float expected[SYNTH_DSP_BLOCK];
                if (kind == 35)
                {
                    const auto* o = static_cast<synth_dsp_osc_triangle*>(rig.osc);
                    s = {o->phase, o->previous_increment, o->held, 0.0f, o->rising};
                    rig.render();
                    stepped_triangle(s, o->previous_increment, expected);
                    ASSERT_EQ(s.flag, o->rising) << "block " << b;
                    ASSERT_EQ(std::bit_cast<uint32_t>(s.phase), std::bit_cast<uint32_t>(o->phase)) << "block " << b;
                    ASSERT_EQ(std::bit_cast<uint32_t>(s.held), std::bit_cast<uint32_t>(o->held)) << "block " << b;
                }
                else
                {
                    const auto* o = static_cast<synth_dsp_osc_square*>(rig.osc);
                    s = {o->phase, o->previous_increment, o->held, o->previous_pulse_width, o->high};
                    rig.render();
                    stepped_square(s, o->previous_increment, o->previous_pulse_width, expected);
                    ASSERT_EQ(s.flag, o->high) << "block " << b;
                    ASSERT_EQ(std::bit_cast<uint32_t>(s.phase), std::bit_cast<uint32_t>(o->phase)) << "block " << b;
                    ASSERT_EQ(std::bit_cast<uint32_t>(s.held), std::bit_cast<uint32_t>(o->held)) << "block " << b;
                }
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(std::bit_cast<uint32_t>(rig.out[n]), std::bit_cast<uint32_t>(expected[n]))
                        << "block " << b << " sample " << n;
            }
        }
}

// The lane forms give each voice its own render's output and state, to the
// bit, across the range (tests/engine/oscillators/pitched_lanes.h): the
// square through widths from the narrowest to the widest and jumps between
// them, which at low notes open faster than the phase; byte 4 plays no part
// in the others.
TEST(ClassicWaveforms, LanesMatchVoiceByVoice)
{
    const uint8_t unused[] = {0};
    {
        SCOPED_TRACE("sine");
        pitched_lanes::expect_lanes_match<synth_dsp_osc_sine>(34, unused);
    }
    {
        SCOPED_TRACE("triangle");
        pitched_lanes::expect_lanes_match<synth_dsp_osc_triangle>(35, unused);
    }
    {
        SCOPED_TRACE("square");
        const uint8_t widths[] = {0, 1, 8, 32, 64, 90, 120, 127};
        pitched_lanes::expect_lanes_match<synth_dsp_osc_square>(36, widths);
    }
    {
        SCOPED_TRACE("sawtooth");
        pitched_lanes::expect_lanes_match<synth_dsp_osc_sawtooth>(37, unused);
    }
}
