// Bow, wind and strike: the bow's two-valued signal and its noise, the wind's
// level, jump point and diffusion, the strike's three mallet modes, its one-
// shots and its triggers, and the samples they play.
#include "engine/oscillators/physical/exciter_tables.h"
#include "engine/oscillators/physical/exciters.h"
#include "engine/catalogue/catalogue.h"

#include "support/dsp_analysis.h"
#include "support/lane_check.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace
{

// A rig of an exciter kind with the catalogue's default bytes.
struct exciter_rig : rig::osc_rig
{
    explicit exciter_rig(uint8_t kind) : rig::osc_rig(kind)
    {
        const metapatch_module_t& k = metapatch_osc_kinds[kind];
        for (size_t p = 1; p < k.param_count; ++p)
            params[k.params[p].byte_position] = uint8_t(k.params[p].default_value);
    }
};

// The strike one-shot k of the built-in data.
std::span<const int8_t> one_shot(int k)
{
    return {synth_dsp_strike_data + synth_dsp_strike_offsets[k],
            size_t(synth_dsp_strike_offsets[k + 1] - synth_dsp_strike_offsets[k])};
}

// Power-weighted mean frequency (Hz) of the first 4096 samples of a sound.
double centroid(std::span<const float> x)
{
    x = x.first(std::min<size_t>(x.size(), 4096));
    double weighted = 0.0, total = 0.0;
    for (double hz = 50.0; hz < 20000.0; hz += 50.0)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * std::numbers::pi * hz / rig::sample_rate;
        for (size_t i = 0; i < x.size(); ++i)
        {
            re += x[i] * std::cos(w * double(i));
            im -= x[i] * std::sin(w * double(i));
        }
        weighted += hz * (re * re + im * im);
        total += re * re + im * im;
    }
    return weighted / total;
}

} // namespace

TEST(Exciters, AmplitudeAndWorkMemory)
{
    const struct
    {
        uint8_t kind;
        bool owns;
    } rows[] = {{1, false}, {2, true}, {3, true}};
    for (const auto& r : rows)
    {
        exciter_rig o(r.kind);
        ASSERT_NE(o.module(), nullptr);
        EXPECT_EQ(o.module()->ownsAmplitude(), r.owns) << int(r.kind);
        o.run(20);
        EXPECT_TRUE(o.memory().work_untouched(0, SYNTH_DSP_OSC_WORK_SIZE)) << int(r.kind);
    }
}

// Pressure 0: nothing before the first note-on, then a two-valued +-0.5
// signal that flips about every other sample (mean 0, a white spectrum);
// pressure 127: noise only, offset by -0.5 (the low-pass passes the offset).
TEST(Exciters, BowPressure)
{
    exciter_rig quiet(1);
    quiet.params[synth_dsp_osc_bow::timbre_byte] = 127;
    quiet.params[synth_dsp_osc_bow::pressure_byte] = 0;
    rig::script_t later;
    later.gate_on = 10;
    const std::vector<float> out = quiet.run(200, later);
    EXPECT_EQ(rig::peak(rig::blocks(out, 0, 10)), 0.0f);
    const auto played = rig::blocks(out, 20, 180);
    EXPECT_NEAR(rig::dc(played), 0.0f, 0.03f);
    EXPECT_GT(rig::rms(played), 0.3f);
    EXPECT_LT(rig::peak(played), 1.0f);

    exciter_rig hard(1);
    hard.params[synth_dsp_osc_bow::timbre_byte] = 127;
    hard.params[synth_dsp_osc_bow::pressure_byte] = 127;
    const std::vector<float> noise = hard.run(200);
    EXPECT_NEAR(rig::dc(rig::blocks(noise, 20, 180)), -0.5f, 0.03f);
    EXPECT_GT(rig::rms(rig::blocks(noise, 20, 180)), 0.6f);

    // A dark timbre keeps the low end only.
    exciter_rig dark(1);
    dark.params[synth_dsp_osc_bow::timbre_byte] = 0;
    dark.params[synth_dsp_osc_bow::pressure_byte] = 0;
    EXPECT_LT(centroid(rig::blocks(dark.run(200), 20, 180)), 500.0);
}

// The shared low-pass, four samples at a time, against the filter taken
// sample by sample in double: the same response within float rounding, at
// the ends and the middle of its range, across changes of the index, from a
// loud start into silence (where it reaches exact 0). The portable lane type
// gives the same bits.
TEST(Exciters, LowpassFourAtATime)
{
    const int indices[] = {0, 0, 31, 128, 128, 200, 256, 256, 5};
    synth_dsp_exciter_lowpass_t fast = {}, portable = {};
    double s1 = 0.0, s2 = 0.0;
    uint32_t seed = 12345;
    double worst = 0.0;
    for (int b = 0; b < 600; ++b)
    {
        const int index = indices[(b / 3) % 9];
        float in[SYNTH_DSP_BLOCK], x[SYNTH_DSP_BLOCK], y[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            in[n] = b < 150 ? float(int32_t(seed)) * 4.656613e-10f - 0.5f : 0.0f;
            x[n] = y[n] = in[n];
        }
        synth_dsp_exciter_lowpass(fast, index, x);
        synth_dsp_exciter_lowpass_portable(portable, index, y);
        ASSERT_EQ(std::memcmp(x, y, sizeof x), 0) << "block " << b;

        const double g = synth_dsp_exciter_filter_g[index], gh = g * synth_dsp_exciter_filter_h[index];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const double v = gh * (in[n] - (2.0 + g) * s1 - s2);
            const double bp = s1 + v;
            s1 += 2.0 * v;
            const double out = s2 + g * bp;
            s2 = out + g * bp;
            worst = std::max(worst, std::fabs(double(x[n]) - out));
        }
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_EQ(fast.s1, 0.0f);
    EXPECT_EQ(fast.s2, 0.0f);
}

// The wind plays its sample scaled by the (smoothed) slot level, through the
// diffusing all-passes; at level 0 it dies away to exact silence.
// Up to eight bows side by side (the lane form on the scalar, the target's
// and the AVX2 lane types, and the 8-lane type taking every group whole) give
// each its own render's output, state and draws, to the bit. Timbre and
// pressure sit at their ends and between and change at set blocks, so one
// voice's filter coefficients move while the others' hold; one voice stays
// silent at pressure 0 until a late note-on (its sign still 0: signed zeros
// through the filter), others are gated off and on again.
TEST(Exciters, BowLanesMatchVoiceByVoice)
{
    struct voice_row
    {
        uint8_t timbre, pressure, later_timbre, later_pressure;
        int gate_on, gate_off; // blocks; gated again 15 blocks after gate_off
    };
    const voice_row rows[] = {{64, 64, 64, 64, 0, 1000},   {0, 0, 127, 127, 0, 1000},  {127, 0, 127, 0, 30, 1000},
                              {127, 127, 31, 90, 0, 20},   {1, 120, 126, 3, 5, 50},    {90, 30, 90, 100, 0, 1000},
                              {20, 127, 0, 0, 12, 40},     {126, 1, 64, 127, 0, 70}};
    struct lane_voice : lane_check::row_voice<synth_dsp_osc_bow, voice_row>
    {
        uint8_t previous_gate = 0;

        lane_voice(const voice_row& r, int v) : row_voice(r, v, kind_inputs(1, 60.0f, 0, 0)) {}
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            const bool later = b >= 25 + 3 * index;
            in.params[synth_dsp_osc_bow::timbre_byte] = later ? row.later_timbre : row.timbre;
            in.params[synth_dsp_osc_bow::pressure_byte] = later ? row.later_pressure : row.pressure;
            const bool gated = b >= row.gate_on && (b < row.gate_off || b >= row.gate_off + 15);
            synth_dsp_osc_context_t ctx = block_context(in, gated ? 0.8f : 0.0f, noise);
            ctx.note_on = ctx.gate && !previous_gate;
            previous_gate = ctx.gate;
            return ctx;
        }
    };
    lane_check::expect_lanes_match(1, lane_check::eight_lanes_of<synth_dsp_osc_bow>(), {8, 7, 5, 4, 3, 1}, 90,
                                   [&](int v) { return std::make_unique<lane_voice>(rows[v], v); });
}

TEST(Exciters, WindLevel)
{
    exciter_rig w(2);
    rig::script_t s;
    s.gate_off = 400;
    w.level = 0.5f;
    const std::vector<float> out = w.run(3000, s);
    const float loud = rig::rms(rig::blocks(out, 100, 300));
    EXPECT_GT(loud, 0.05f);
    EXPECT_LT(rig::peak(out), 1.0f);
    EXPECT_EQ(rig::peak(rig::blocks(out, 2900, 100)), 0.0f);

    exciter_rig full(2);
    full.level = 1.0f;
    EXPECT_NEAR(rig::rms(rig::blocks(full.run(400), 100, 300)) / loud, 2.0f, 0.15f);
}

// The flow byte is the point the position jumps back to, about one sample
// in a hundred: flow 64 jumps into the middle of the range; flow 127 to its
// last sample, so the position wraps to the start right after each jump.
TEST(Exciters, WindJumpPoint)
{
    struct row
    {
        uint8_t flow;
        uint32_t lowest, highest; // sample index after a block, once jumps have happened
    };
    const row rows[] = {{64, 16383, 16383 + 2000}, {127, 0, 2000}, {0, 0, 2000}};
    for (const row& r : rows)
    {
        exciter_rig w(2);
        w.params[synth_dsp_osc_wind::timbre_byte] = 127; // two samples a step
        w.params[synth_dsp_osc_wind::flow_byte] = r.flow;
        auto& wind = *static_cast<synth_dsp_osc_wind*>(w.module());
        w.run(20);
        for (int b = 0; b < 50; ++b)
        {
            w.run(1);
            const uint32_t i = wind.position >> 17;
            EXPECT_GE(i, r.lowest) << "flow " << int(r.flow);
            EXPECT_LE(i, r.highest) << "flow " << int(r.flow);
        }
    }
}

// Without its sample table (not yet pointed at its data) the wind is silent.
TEST(Exciters, WindWithoutSampleIsSilent)
{
    exciter_rig w(2);
    synth_dsp_wind_noise_sample.store(nullptr);
    const std::vector<float> out = w.run(50);
    synth_dsp_exciter_samples_attach();
    EXPECT_EQ(rig::peak(out), 0.0f);
}

// Mallet bytes 0..42 play the one-shots, 43..84 a click and a delayed
// impulse, 85..127 bouncing particles.
TEST(Exciters, StrikeMalletModes)
{
    const uint8_t sample_mode[] = {0, 20, 42};
    for (uint8_t m : sample_mode)
    {
        exciter_rig s(3);
        s.params[synth_dsp_osc_strike::mallet_byte] = m;
        const std::vector<float> out = s.run(400);
        EXPECT_GT(rig::peak(rig::blocks(out, 0, 10)), 0.5f) << int(m);
        EXPECT_EQ(rig::peak(rig::blocks(out, 350, 50)), 0.0f) << int(m); // one-shot: over
    }

    // Impulse mode: the click on the first sample, the impulse 64 + 4096 (3m - 0.99)^2 samples later.
    const uint8_t impulse_mode[] = {43, 64, 84};
    for (uint8_t byte : impulse_mode)
    {
        exciter_rig s(3);
        s.params[synth_dsp_osc_strike::timbre_byte] = 127; // the low-pass wide open
        s.params[synth_dsp_osc_strike::mallet_byte] = byte;
        const std::vector<float> out = s.run(200);
        const float m = byte / 128.0f;
        const size_t delay = 64 + size_t(4096.0f * (3.0f * m - 0.99f) * (3.0f * m - 0.99f));
        size_t loudest = 0;
        for (size_t i = 8; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[loudest]))
                loudest = i;
        EXPECT_NEAR(double(loudest), double(delay), 3.0) << int(byte);
        EXPECT_NE(out[0], 0.0f) << int(byte);
    }

    // Bounce mode: particles while the level is up; with the level at 0 nothing moves.
    exciter_rig bounce(3);
    bounce.params[synth_dsp_osc_strike::mallet_byte] = 127;
    const std::vector<float> particles = bounce.run(2000);
    EXPECT_GT(rig::peak(rig::blocks(particles, 1000, 1000)), 0.01f);

    exciter_rig waiting(3);
    waiting.params[synth_dsp_osc_strike::mallet_byte] = 127;
    waiting.level = 0.0f;
    EXPECT_EQ(rig::peak(waiting.run(500)), 0.0f);
}

// Mallet byte 0 plays the softest one-shot alone (at timbre 64 at its own
// speed), with the sample mode's gain of 3 x level; timbre 127 plays it about
// 7.6 times faster, so it ends early; it stays silent until retriggered.
TEST(Exciters, StrikeOneShot)
{
    exciter_rig s(3);
    s.level = 0.5f;
    s.params[synth_dsp_osc_strike::mallet_byte] = 0;
    s.params[synth_dsp_osc_strike::timbre_byte] = 64;
    const std::vector<float> out = s.run(200);
    const std::span<const int8_t> softest = one_shot(SYNTH_DSP_STRIKE_SAMPLES - 1);
    for (size_t i = 0; i + 1 < softest.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], float(softest[i]) / 128.0f * 1.5f) << i;
    EXPECT_EQ(rig::peak(std::span<const float>(out).subspan(softest.size())), 0.0f);

    exciter_rig fast(3);
    fast.params[synth_dsp_osc_strike::mallet_byte] = 0;
    fast.params[synth_dsp_osc_strike::timbre_byte] = 127;
    const std::vector<float> quick = fast.run(200);
    size_t last = 0;
    for (size_t i = 0; i < quick.size(); ++i)
        if (quick[i] != 0.0f)
            last = i;
    EXPECT_NEAR(double(softest.size()) / double(last), 7.56, 0.4);

    // Retriggered by the trigger source of byte 3 (1 by default).
    rig::script_t again;
    again.triggers = {{10, 1}};
    const std::vector<float> second = fast.run(40, again);
    EXPECT_EQ(rig::peak(rig::blocks(second, 0, 10)), 0.0f);
    EXPECT_GT(rig::peak(rig::blocks(second, 10, 10)), 0.1f);
}

// A strike waits for its first trigger; a trigger byte above 25 names no
// source, so only the note-on sets it off.
TEST(Exciters, StrikeTriggers)
{
    exciter_rig s(3);
    s.params[synth_dsp_osc_strike::mallet_byte] = 20;
    s.params[synth_dsp_osc_strike::timbre_byte] = 127; // fast: over within 30 blocks
    s.params[synth_dsp_osc_strike::trigger_byte] = 26;
    rig::script_t late;
    late.gate_on = 5;
    late.triggers = {{50, 1}, {50, 25}};
    const std::vector<float> out = s.run(60, late);
    EXPECT_EQ(rig::peak(rig::blocks(out, 0, 5)), 0.0f);
    EXPECT_GT(rig::peak(rig::blocks(out, 5, 5)), 0.1f);
    EXPECT_EQ(rig::peak(rig::blocks(out, 50, 10)), 0.0f); // the one-shot is over and nothing retriggers it

    exciter_rig source(3);
    source.params[synth_dsp_osc_strike::mallet_byte] = 20;
    source.params[synth_dsp_osc_strike::timbre_byte] = 127;
    source.params[synth_dsp_osc_strike::trigger_byte] = 25;
    EXPECT_GT(rig::peak(rig::blocks(source.run(60, late), 50, 10)), 0.1f);
}

// The samples: lengths, one-shots that end in silence, ordered from the
// hardest (brightest) to the softest; a wind noise without offset that
// uses the 8-bit range.
TEST(Exciters, Samples)
{
    EXPECT_EQ(synth_dsp_strike_offsets[SYNTH_DSP_STRIKE_SAMPLES], SYNTH_DSP_STRIKE_DATA_LENGTH);
    const int lengths[SYNTH_DSP_STRIKE_SAMPLES] = {8193, 1537, 5121, 15873, 10241, 5633, 4353, 4609, 7169};
    double previous = 1e9;
    for (int k = 0; k < SYNTH_DSP_STRIKE_SAMPLES; ++k)
    {
        const std::span<const int8_t> s = one_shot(k);
        EXPECT_EQ(int(s.size()), lengths[k]) << k;
        EXPECT_EQ(s.back(), 0) << k;
        std::vector<float> x(s.begin(), s.end());
        const double c = centroid(x);
        EXPECT_LT(c, previous) << "one-shot " << k << " is not darker than the one before";
        previous = c;
    }
    std::vector<float> wind(synth_dsp_wind_noise_data, synth_dsp_wind_noise_data + SYNTH_DSP_WIND_NOISE_LENGTH);
    EXPECT_NEAR(rig::dc(wind), 0.0f, 0.5f);
    EXPECT_GT(rig::rms(wind), 20.0f);
    EXPECT_EQ(rig::peak(wind), 127.0f);
}
