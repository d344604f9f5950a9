// Quorin FM: the index and ratio of its three topologies.
#include "engine/oscillators/quorin/quorin_fm.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

// Up to eight voices side by side (the lane form on the scalar and the
// target's lane types, the target's 8-lane type taking every group whole,
// and the AVX2 form where the processor has it) give each its own render's
// output and state, to the bit. The voices mix the three topologies, low and
// high notes, index and ratio extremes (the feedback gain at both of its
// limits), and change topology, index and fine ratio at set blocks, so groups
// hold one to eight voices of a topology and the index ramps. The second
// table keeps every voice classic (the AVX2 form's own block), from the
// lowest note to the highest, the index held and ramping up and down across
// its range, the ratio and fine ratio at both ends.
TEST(QuorinFm, LanesMatchVoiceByVoice)
{
    // Bytes 4..7: index, ratio, topology, fine; the later ones from block 30.
    const quorin_test::lane_row rows[] = {
        {45, {127, 64, 1, 64}, {-1, -1, -1, 0}},     {100, {127, 0, 1, 0}, {127, -1, 2, 127}},
        {20, {64, 127, 2, 127}, {30, -1, -1, 0}},    {69, {0, 64, 1, 64}, {127, -1, 0, 64}},
        {127, {127, 127, 2, 127}, {-1, -1, 1, 0}},   {1, {127, 0, 1, 64}, {90, -1, -1, 63}},
        {57, {90, 40, 0, 100}, {127, -1, 1, 27}},    {80, {127, 90, 2, 10}, {0, -1, -1, 117}},
    };
    quorin_test::expect_lanes_match<synth_dsp_osc_quorin_fm>(FM, rows, 60, 30);

    const quorin_test::lane_row classic[] = {
        {0, {0, 0, 0, 0}, {127, -1, -1, 127}},     {127, {127, 127, 0, 127}, {0, 0, -1, 0}},
        {64, {127, 64, 0, 64}, {-1, -1, -1, -1}},  {33, {1, 127, 0, 0}, {126, 1, -1, 64}},
        {100, {64, 0, 0, 127}, {65, -1, -1, -1}},  {12, {127, 90, 0, 10}, {0, 30, -1, 117}},
        {88, {50, 20, 0, 100}, {51, 127, -1, 0}},  {120, {0, 127, 0, 64}, {127, 0, -1, 127}},
    };
    quorin_test::expect_lanes_match<synth_dsp_osc_quorin_fm>(FM, classic, 60, 30);
}

// The feedback topologies side by side over the whole note range (the
// feedback gain and the modulator's clamps follow the note): eight notes a
// group, each group's voices at the costliest settings (index, ratio and
// fine at the middle, feedback), some of them with the index ramping up or
// down, the gain at its limits, the chaotic topology, and topology changes
// into and out of the feedback ones at block 20, so that groups hold one to
// three voices of a topology. The second table keeps all eight voices on
// the feedback topology at those settings, moving the index of some, the
// third all eight on the chaotic one, so that up to eight run side by side.
TEST(QuorinFm, FeedbackLanesMatchOverTheNoteRange)
{
    const quorin_test::lane_row mixed[] = {
        {0, {64, 64, 1, 64}, {-1, -1, -1, -1}},  {0, {64, 64, 1, 64}, {127, -1, -1, -1}},
        {0, {127, 0, 1, 0}, {0, -1, -1, 127}},   {0, {64, 64, 2, 64}, {-1, -1, 1, -1}},
        {0, {127, 127, 2, 127}, {30, -1, -1, -1}}, {0, {64, 64, 1, 64}, {-1, -1, 2, -1}},
        {0, {90, 40, 1, 100}, {-1, 127, 0, -1}}, {0, {64, 64, 0, 64}, {-1, -1, 1, -1}},
    };
    const quorin_test::lane_row costliest[] = {
        {0, {64, 64, 1, 64}, {-1, -1, -1, -1}}, {0, {64, 64, 1, 64}, {0, -1, -1, -1}},
        {0, {64, 64, 1, 64}, {-1, -1, -1, -1}}, {0, {64, 64, 1, 64}, {127, -1, -1, -1}},
        {0, {64, 64, 1, 64}, {-1, -1, -1, 0}},  {0, {64, 64, 1, 64}, {-1, -1, -1, -1}},
        {0, {64, 64, 1, 64}, {65, 0, -1, -1}},  {0, {64, 64, 1, 64}, {-1, 127, -1, 127}},
    };
    const quorin_test::lane_row chaotic[] = {
        {0, {64, 64, 2, 64}, {-1, -1, -1, -1}}, {0, {127, 0, 2, 0}, {0, -1, -1, 127}},
        {0, {64, 127, 2, 64}, {-1, -1, -1, -1}}, {0, {0, 64, 2, 64}, {127, -1, -1, -1}},
        {0, {64, 64, 2, 127}, {-1, -1, 1, -1}},  {0, {127, 127, 2, 127}, {-1, -1, -1, -1}},
        {0, {30, 64, 2, 64}, {90, 0, -1, -1}},   {0, {64, 10, 2, 64}, {-1, -1, 0, -1}},
    };
    const struct
    {
        const char* name;
        const quorin_test::lane_row* voices;
    } tables[] = {{"mixed", mixed}, {"costliest", costliest}, {"chaotic", chaotic}};
    for (int first = 1; first <= 127; first += 8)
        for (const auto& table : tables)
        {
            SCOPED_TRACE(testing::Message() << "notes from " << first << ", " << table.name);
            quorin_test::lane_row rows[8];
            for (int v = 0; v < 8; ++v)
            {
                rows[v] = table.voices[v];
                rows[v].note = float(std::min(first + v, 127));
            }
            quorin_test::expect_lanes_match<synth_dsp_osc_quorin_fm>(FM, rows, 40, 20);
        }
}

} // namespace

namespace
{

// The classic block eight samples at a time gives the reference's samples and
// phases to the bit: a held index, ramps up and down across the whole range,
// and increments from standing still to the highest, with phases about to
// wrap.
TEST(QuorinFm, ClassicBlockMatchesTheReference)
{
    struct
    {
        int32_t from, index;
        uint32_t bc, bm, carrier, modulator;
    } cases[] = {
        {16384, 16384, 0x01000000u, 0x00800000u, 0u, 0u},
        {0, 32767, 0x00123456u, 0x00FEDCBAu, 0xFFFFFF00u, 0x80000000u},
        {32767, 0, 0x7FFFFFFFu, 0x00000001u, 0x12345678u, 0xFFFFFFF0u},
        {1000, 999, 0x00000000u, 0xFFFFFF00u, 0x7FFFFFFFu, 0x0u},
        {32767, 32767, 0xFFFFFF00u, 0x3FFFFFFFu, 0xDEADBEEFu, 0x01234567u},
        {5, 20000, 0x00004000u, 0x00002000u, 0x40000000u, 0xC0000000u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.index << ", bc " << c.bc << ", bm " << c.bm);
        synth_dsp_osc_quorin_fm::operators_t a{}, b{};
        a.carrier_phase = b.carrier_phase = c.carrier;
        a.modulator_phase = b.modulator_phase = c.modulator;
        alignas(16) float x[SYNTH_DSP_BLOCK], y[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_fm_classic(x, a, c.from, c.index, c.bc, c.bm);
        synth_dsp_quorin_fm_classic_reference(y, b, c.from, c.index, c.bc, c.bm);
        EXPECT_EQ(0, std::memcmp(x, y, sizeof x));
        EXPECT_EQ(a.carrier_phase, b.carrier_phase);
        EXPECT_EQ(a.modulator_phase, b.modulator_phase);
    }
}

} // namespace
