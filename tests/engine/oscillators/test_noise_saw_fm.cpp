// White noise: the shared random sequence, untouched by pitch, gate and
// level. Saw FM: the plain saw, the modulated saw at four to five times the
// note, the bend of the modulated saw by the saw at the note, and very high
// modulated pitches.
#include "engine/dsp/shared_random.h"
#include "engine/oscillators/noise_saw_fm.h"

#include "support/dsp_analysis.h"
#include "support/lane_check.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr uint64_t seed = 0x5A17ULL;

std::vector<float> noise_run(float level, float note, int gate_on)
{
    rig::osc_rig r(4);
    r.level = level;
    r.pitch_table[0] = r.pitch_table[1] = note;
    rig::script_t s;
    s.gate_on = gate_on;
    synth_dsp_seed_shared_random(seed);
    return r.run(20, s);
}

// A Saw FM slot at a note.
struct meow_rig
{
    rig::osc_rig r{54};

    meow_rig(float note, uint8_t index, uint8_t feedback, uint8_t crossfade)
    {
        r.set_pitch(note);
        r.params[synth_dsp_osc_meow::index_byte] = index;
        r.params[synth_dsp_osc_meow::feedback_byte] = feedback;
        r.params[synth_dsp_osc_meow::crossfade_byte] = crossfade;
    }
    synth_dsp_osc_meow& meow() { return *static_cast<synth_dsp_osc_meow*>(r.module()); }
};

} // namespace

// Each sample is the next shared random value r as r 2^-31 - 1, whatever the
// pitch, the gate and the level (the voice scales it by the slot level).
TEST(WhiteNoise, PlaysTheSharedRandomSequence)
{
    rig::osc_rig r(4);
    ASSERT_NE(r.module(), nullptr);
    EXPECT_FALSE(r.module()->ownsAmplitude());

    const std::vector<float> out = noise_run(1.0f, 60.0f, 0);
    synth_dsp_seed_shared_random(seed);
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR(out[n], double(nextSharedRandom()) * 0x1p-31 - 1.0, 6e-8) << "sample " << n;

    EXPECT_EQ(noise_run(0.2f, 100.0f, 0), out);
    EXPECT_EQ(noise_run(1.0f, 60.0f, 10), out); // gate off for the first ten blocks
}

// The two ends of the crossfade and the bend of saw B, measured on the output
// at 110 Hz: the fundamental and the level at the harmonic where the saw sits.
TEST(SawFm, PlaysThePlainAndTheModulatedSaw)
{
    struct row
    {
        const char* what;
        uint8_t index, feedback, crossfade;
        double multiple;      // of the note: the output's fundamental
        double saw_amplitude; // at that frequency (a half-level saw: 1/pi)
    };
    const row rows[] = {
        {"crossfade 0: the plain saw at half level", 127, 127, 0, 1.0, 1.0 / M_PI},
        {"index 0: saw B four times the note", 0, 0, 127, 4.0, 1.0 / M_PI},
        {"index 127: saw B five times the note", 127, 0, 127, 5.0, 1.0 / M_PI},
        {"feedback bends saw B once per cycle of the note", 0, 127, 127, 1.0, -1.0},
    };
    const double f = rig::note_hz(45);
    for (const row& c : rows)
    {
        SCOPED_TRACE(c.what);
        meow_rig m(45, c.index, c.feedback, c.crossfade);
        ASSERT_FALSE(m.r.module()->ownsAmplitude());
        m.r.run(200); // the controls glide over a few hundred samples
        const std::vector<float> out = m.r.run(100);
        EXPECT_NEAR(rig::frequency_autocorrelation(out, 50.0, 1000.0), c.multiple * f, c.multiple * f * 0.002);
        if (c.saw_amplitude > 0.0)
        {
            EXPECT_NEAR(rig::tone_amplitude(out, c.multiple * f), c.saw_amplitude, 0.01);
            if (c.multiple > 1.0)
            {
                EXPECT_LT(rig::tone_amplitude(out, f), 0.001);
            }
        }
        EXPECT_LE(rig::peak(out), 0.55f);
    }
}

// Saw B at nine times the top note runs over two cycles a sample: its phase
// wraps by whole cycles, so it stays within 0..1 and the output in range.
TEST(SawFm, ModulatedSawFarAboveTheRateStaysInRange)
{
    meow_rig m(127, 127, 127, 127);
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        peak = std::max(peak, rig::peak(m.r.run(1)));
        ASSERT_GE(m.meow().fm_phase, 0.0f);
        ASSERT_LT(m.meow().fm_phase, 1.0f);
    }
    EXPECT_LE(peak, 1.0f);
}

// Up to eight saw FM voices side by side (the lane form on the scalar, the
// target's and the AVX2 lane types, and the 8-lane type taking every group
// whole) give each its own render's output and state, to the bit. The voices
// run from a low note to the top one with saw B wrapping twice a sample, the
// controls at their ends, and change note and controls at set blocks so that
// every glide moves; one voice's level drops to 0 for a while.
TEST(SawFm, LanesMatchVoiceByVoice)
{
    struct voice_row
    {
        float note, later_note;
        uint8_t index, feedback, crossfade;
    };
    const voice_row rows[] = {{45, 45, 0, 0, 127},    {127, 127, 127, 127, 127}, {69, 30, 64, 90, 0},  {100, 120, 127, 0, 64},
                              {1, 60, 20, 127, 100}, {81, 81, 90, 40, 127},     {57, 110, 0, 127, 30}, {120, 12, 127, 127, 127}};
    struct lane_voice : lane_check::row_voice<synth_dsp_osc_meow, voice_row>
    {
        lane_voice(const voice_row& r, int v) : row_voice(r, v, kind_inputs(54, r.note, r.index, r.feedback))
        {
            in.params[synth_dsp_osc_meow::crossfade_byte] = r.crossfade;
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            const bool later = b >= 30 + 4 * index;
            in.pitch_table[1] = later ? row.later_note : row.note;
            in.params[synth_dsp_osc_meow::index_byte] = later ? uint8_t(127 - row.index) : row.index;
            in.params[synth_dsp_osc_meow::crossfade_byte] = later ? uint8_t(127 - row.crossfade) : row.crossfade;
            const float level = index == 2 && b >= 20 && b < 40 ? 0.0f : 1.0f;
            return block_context(in, level, noise);
        }
    };
    lane_check::expect_lanes_match(54, lane_check::eight_lanes_of<synth_dsp_osc_meow>(), {8, 7, 5, 4, 3, 1}, 90,
                                   [&](int v) { return std::make_unique<lane_voice>(rows[v], v); });
}
