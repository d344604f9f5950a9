// Quorin FM: the index and ratio of its three topologies.
#include "engine/oscillators/quorin/quorin_fm.h"

#include "quorin_rig.h"
#include "support/lane_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using quorin_test::fixture;
using quorin_test::harmonic;

constexpr uint8_t FM = 53;

TEST(QuorinFm, WhenTheSineStaysPure)
{
    // A pure sine at the carrier: index 0 in every topology, and the feedback
    // topology at high ratios (ratio offset + note above 8191), where its
    // feedback gain is 0 whatever the index.
    struct
    {
        const char* what;
        int index, ratio, topology;
        bool pure;
    } cases[] = {
        {"classic, index 0", 0, 64, 0, true},
        {"feedback, index 0", 0, 64, 1, true},
        {"chaotic, index 0", 0, 64, 2, true},
        {"feedback, full index at ratio 127", 127, 127, 1, true},
        {"classic, index 64", 64, 64, 0, false},
        {"feedback, full index at ratio 64", 127, 64, 1, false},
        {"chaotic, index 64", 64, 64, 2, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fixture f(FM, 45, {{4, c.index}, {5, c.ratio}, {6, c.topology}});
        const auto x = f.settled();
        const double fundamental = harmonic(x, 110, 1), overtones = harmonic(x, 110, 2) + harmonic(x, 110, 3);
        if (c.pure)
        {
            EXPECT_NEAR(fundamental, 0.996, 0.01);
            EXPECT_LT(overtones, 0.005);
        }
        else
            EXPECT_GT(overtones, 0.05);
    }
}

TEST(QuorinFm, MiddleRatioRunsTheModulatorAtTheCarrier)
{
    // Ratio 64 and fine 64: an offset of +12 semitones (less 1/128) and the
    // halving put the classic modulator at the carrier's frequency.
    fixture f(FM, 57, {{4, 64}, {5, 64}, {7, 64}, {6, 0}});
    f.run(200);
    const auto& op = f.object<synth_dsp_osc_quorin_fm>().topologies[0];
    const uint32_t modulator = op.modulator_phase, carrier = op.carrier_phase;
    f.run(1);
    EXPECT_NEAR(double(op.modulator_phase - modulator) / double(op.carrier_phase - carrier), 1.0, 0.001);
}

// Up to eight voices side by side (the lane form on the scalar, the target's
// and the AVX2 lane types, and the target's 8-lane type taking every group
// whole) give each its own render's output and state, to the bit. The voices
// mix the three topologies, low and high notes, index and ratio extremes
// (the feedback gain at both of its limits), and change topology, index and
// fine ratio at set blocks, so groups hold one to eight voices of a topology
// and the index ramps.
TEST(QuorinFm, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 60;
    struct voice_row
    {
        float note;
        uint8_t index, ratio, fine, topology, later_topology, later_index; // the later bytes from block 30 on
    };
    const voice_row settings[] = {
        {45, 127, 64, 64, 1, 1, 0},  {100, 127, 0, 0, 1, 2, 127},  {20, 64, 127, 127, 2, 2, 30}, {69, 0, 64, 64, 1, 0, 127},
        {127, 127, 127, 127, 2, 1, 127}, {1, 127, 0, 64, 1, 1, 90}, {57, 90, 40, 100, 0, 1, 127}, {80, 127, 90, 10, 2, 2, 0},
    };
    struct lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_fm>
    {
        voice_row row;
        rig::voice_inputs inputs;

        explicit lane_voice(const voice_row& s) : row(s)
        {
            inputs.params[0] = FM;
            inputs.params[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
            inputs.params[SYNTH_DSP_OSC_SEMITONE] = 64;
            inputs.params[SYNTH_DSP_OSC_FINE] = 64;
            inputs.params[4] = s.index;
            inputs.params[5] = s.ratio;
            inputs.params[6] = s.topology;
            inputs.params[7] = s.fine;
            inputs.pitch_table[1] = s.note;
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            if (b == 30)
            {
                inputs.params[4] = row.later_index;
                inputs.params[6] = row.later_topology;
                inputs.params[7] = uint8_t(127 - row.fine);
            }
            return block_context(inputs, 1.0f, noise);
        }
        std::vector<uint8_t> state() const
        {
            const auto* base = reinterpret_cast<const uint8_t*>(osc);
            return std::vector<uint8_t>(base + sizeof(synth_dsp_osc), base + sizeof *osc);
        }
    };
    for (const int count : {8, 7, 5, 4, 3, 2, 1})
        for (const lane_check::form& form : lane_check::forms(FM, lane_check::eight_lanes_of<synth_dsp_osc_quorin_fm>()))
        {
            const auto run = lane_check::run(form, count, blocks_run,
                                             [&](int v) { return std::make_unique<lane_voice>(settings[v]); });
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(run.alone[size_t(v)]->state(), run.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << form.name;
        }
}

} // namespace
