// Quorin FM: the index and ratio of its three topologies.
#include "engine/oscillators/quorin/quorin_fm.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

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

} // namespace
