// Tremolo and rotary speakers: the speed bytes in Hz, the tremolo's depth and
// where its gain dips, the rotary core's delay and cross-mix, and the stereo
// kind's input choices.
#include "engine/effects/tremolo_rotary.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

// A kind on the rig with bytes 1..3, run on DC (1.0 on both buses unless a
// case feeds otherwise) after the smoothers settle.
struct periodic_fixture
{
    rig::fx_rig r;

    periodic_fixture(uint8_t kind, uint8_t bus, uint8_t speed, uint8_t amount) : r(kind)
    {
        r.params[1] = bus;
        r.params[2] = speed;
        r.params[3] = amount;
        r.feed_aux = true;
    }
    rig::fx_rig::buses_t dc(int blocks, float level = 1.0f)
    {
        rig::script_t s;
        s.input = rig::signal::dc;
        s.amplitude = level;
        return r.run(blocks, s);
    }
};

} // namespace

// The tremolo's gain 1 - depth |sin| dips twice per cycle: R = 1.1230468e-6 s
// + 2.0833334e-6 cycles per sample below 127 (0.1 Hz at 0), 7 Hz at 127.
// The rotary kinds' rate: 1.0579427e-6 s + 1.0416667e-5 (0.5 Hz at 0), 7 Hz
// at 127; their DC gain 1.7 - 0.3 a dips once per cycle.
TEST(TremoloRotary, SpeedBytesInHertz)
{
    const struct
    {
        uint8_t kind, speed;
        double hz;
        int dips_per_cycle;
    } cases[] = {
        {11, 0, 0.1, 2},        {11, 64, 3.55, 2},  {11, 126, 6.892, 2}, {11, 127, 7.0, 2},
        {28, 0, 0.5, 1},        {28, 64, 3.75, 1},  {28, 127, 7.0, 1},   {17, 100, 5.578, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", speed " << int(c.speed));
        periodic_fixture f(c.kind, 0, c.speed, 127);
        f.dc(1000);
        const int seconds = c.hz < 1.0 ? 21 : 3;
        const std::vector<float> out = f.dc(seconds * 1000).main;
        const double dip_rate = c.hz * c.dips_per_cycle;
        EXPECT_NEAR(rig::frequency_zero_crossings(out), dip_rate, 0.004 * dip_rate);
    }
}

// Tremolo at amount 127: silent where the sine peaks (phase 0.25, 0.75),
// whole where it crosses 0; at amount 0 the bus passes untouched; in between
// the deepest dip is 1 - depth.
TEST(TremoloRotary, TremoloDepth)
{
    for (uint8_t amount : {0, 32, 64, 127})
    {
        SCOPED_TRACE(int(amount));
        periodic_fixture f(11, 0, 127, amount);
        f.dc(500);
        const std::vector<float> out = f.dc(1000).main;
        const float depth = amount == 127 ? 1.0f : amount / 128.0f;
        EXPECT_NEAR(*std::min_element(out.begin(), out.end()), 1.0f - depth, 1e-4f);
        EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 1.0f, 1e-4f);
        if (amount == 0)
        {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 1.0f; }));
        }
    }
}

// Amount 0: the rotary core reads the oldest cell, 239 samples back; the mono
// kind gives 1.7 times it, the stereo kind crosses the buses with 0.7.
TEST(TremoloRotary, RotaryDelayAndCrossMix)
{
    const struct
    {
        uint8_t kind, input;
        float main_in, aux_in;
        float main_out, aux_out;
    } cases[] = {
        {28, 0, 1.0f, 0.25f, 1.7f, 0.25f},            // mono on Main; Aux untouched
        {28, 1, 1.0f, 0.25f, 1.0f, 0.425f},           // mono on Aux
        {17, 0, 1.0f, 0.25f, 1.175f, 0.95f},          // Main + 0.7 Aux, 0.7 Main + Aux
        {17, 1, 1.0f, 0.25f, 1.7f, 1.7f},             // Main into both
        {17, 2, 1.0f, 0.25f, 0.425f, 0.425f},         // Aux into both
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", input " << int(c.input));
        rig::fx_rig r(c.kind);
        r.params[1] = c.input;
        r.params[2] = 64;
        r.params[3] = 0;
        std::vector<float> main_out, aux_out;
        // Impulses of different sizes on Main and Aux, fed by hand.
        for (int b = 0; b < 20; ++b)
        {
            alignas(16) float m[SYNTH_DSP_BLOCK] = {}, x[SYNTH_DSP_BLOCK] = {};
            if (b == 0)
            {
                m[0] = c.main_in;
                x[0] = c.aux_in;
            }
            synth_dsp_fx_context_t ctx = {};
            alignas(16) float work[4][SYNTH_DSP_BLOCK];
            ctx.main_bus = m;
            ctx.aux_bus = x;
            for (int w = 0; w < 4; ++w)
                ctx.work[w] = work[w];
            ctx.params = r.params;
            ctx.mod_slots = &r.slots;
            synth_dsp_fx_process(r.module(), &ctx);
            main_out.insert(main_out.end(), m, m + SYNTH_DSP_BLOCK);
            aux_out.insert(aux_out.end(), x, x + SYNTH_DSP_BLOCK);
        }
        const bool main_processed = !(c.kind == 28 && c.input != 0);
        const bool aux_processed = !(c.kind == 28 && c.input == 0);
        EXPECT_NEAR(main_out[main_processed ? 239 : 0], c.main_out, 1e-6f);
        EXPECT_NEAR(aux_out[aux_processed ? 239 : 0], c.aux_out, 1e-6f);
        float rest = 0.0f;
        for (size_t i = 0; i < main_out.size(); ++i)
            if (i != (main_processed ? 239u : 0u))
                rest = std::max(rest, std::fabs(main_out[i]));
        EXPECT_EQ(rest, 0.0f);
    }
}

// Both lines of the mono kind carry the bus, so on DC its output is the input
// times 1.7 - 0.3 a: between 1.4 and 2.0 at full amount.
TEST(TremoloRotary, MonoRotaryModulation)
{
    for (uint8_t amount : {32, 127})
    {
        periodic_fixture f(28, 0, 127, amount);
        f.dc(1000, 0.5f);
        const std::vector<float> out = f.dc(1000, 0.5f).main;
        const float m = amount == 127 ? 1.0f : amount / 128.0f;
        EXPECT_NEAR(*std::min_element(out.begin(), out.end()), 0.5f * (1.7f - 0.3f * m), 1e-3f);
        EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 0.5f * (1.7f + 0.3f * m), 1e-3f);
    }
}

// The rotary core runs a block at a time: its taps and reads for both lane
// types against its definition sample by sample (write, then read a behind
// the new write index), from write indices where the block's writes or reads
// wrap around the line, at modulations of +-1, 0 and a rounding away from
// them (a read of 2 cells past the write happens only at -1), with inputs
// that the write flushes.
TEST(TremoloRotary, BlockCoreAgreesWithTheCoreSampleBySample)
{
    constexpr uint32_t length = SYNTH_DSP_ROTARY_LINE_FLOATS;
    const uint32_t starts[] = {0, 1, 100, 191, 192, 193, 237, 238, 239};
    const float fixed[] = {-1.0f, 1.0f, 0.0f, -0.99999994f, 0.99999994f, -1.0f + 4e-6f, 1e-7f, -1e-7f, -0.5f, 0.25f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    for (const bool far : {false, true})
        for (const uint32_t start : starts)
        {
            SCOPED_TRACE(testing::Message() << "write index " << start << (far ? ", a at -1" : ""));
            alignas(16) float a[SYNTH_DSP_BLOCK], in[SYNTH_DSP_BLOCK];
            std::vector<float> cells(length);
            for (float& c : cells)
                c = any(rng);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                a[n] = n < 10 ? fixed[n] : any(rng);
                if (!far && a[n] < -0.99f)
                    a[n] = -0.99f;
                in[n] = n % 7 == 3 ? 1e-20f * any(rng) : any(rng);
            }
            // The definition.
            std::vector<float> expected_cells = cells;
            synth_dsp_delay_ring_t ring{expected_cells.data(), length, start};
            float expected[SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                synth_dsp_ring_write(ring, in[n]);
                expected[n] = synth_dsp_delay_read(ring.cells, synth_dsp_delay_tap(ring.write_index, a[n], length));
            }
            auto check = [&]<class V>() {
                std::vector<float> line_cells = cells;
                synth_dsp_delay_ring_t line{line_cells.data(), length, start};
                synth_dsp_rotary_taps_t taps;
                alignas(16) float reads[SYNTH_DSP_BLOCK];
                synth_dsp_rotary_taps<V>(start, length, a, taps);
                EXPECT_EQ(taps.far, far);
                synth_dsp_rotary_line<V>(line, in, taps, reads);
                EXPECT_EQ(line.write_index, ring.write_index);
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    EXPECT_EQ(std::bit_cast<uint32_t>(reads[n]), std::bit_cast<uint32_t>(expected[n]))
                        << "sample " << n << ", a " << a[n];
                EXPECT_EQ(line_cells, expected_cells);
            };
            check.template operator()<synth_dsp_f4>();
            check.template operator()<synth_dsp_f4_scalar>();
            check.template operator()<synth_dsp_f8>();
        }
}
