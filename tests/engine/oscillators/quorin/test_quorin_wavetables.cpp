// Quorin wavetable kinds: reading a wave, wtbl's table choice, the corners
// of wmap's map, wlin's blends of one wave, wtx4's detune.
#include "engine/oscillators/quorin/quorin_wave_bank.h"
#include "engine/oscillators/quorin/quorin_wavetable.h"
#include "engine/oscillators/quorin/quorin_wavetable_tables.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace
{

using quorin_test::fixture;

constexpr uint8_t WTBL = 56, WMAP = 57, WLIN = 58, WTX4 = 59;

TEST(QuorinWaves, ReadingAWave)
{
    // Points are (s - 128) x 256; between points the 24-bit fraction interpolates.
    const uint8_t* w = synth_dsp_quorin_wave_bank[0];
    EXPECT_EQ(synth_dsp_quorin_wave_read(0, 0), (w[0] - 128) * 256);
    EXPECT_EQ(synth_dsp_quorin_wave_read(0, 3u << 25), (w[3] - 128) * 256);
    EXPECT_EQ(synth_dsp_quorin_wave_read(0, (3u << 25) + (1u << 24)), (w[3] - 128) * 256 + (w[4] - w[3]) * 128);
    // The last point interpolates towards the guard point, the first again.
    EXPECT_EQ(synth_dsp_quorin_wave_read(0, 0xFFFFFFFFu), (w[127] - 128) * 256 + (((w[128] - w[127]) * 0xFFFFFF) >> 16));
}

TEST(QuorinWaves, BlocksOfPointsAndBlendsAreThePointByPointReference)
{
    // Every wave, from phases and steps that cross every point and the wrap,
    // with fractions whose low and high parts take their extremes.
    const struct
    {
        uint32_t first, step;
    } runs[] = {
        {0, 0x00FFFFFFu},          {0x7FFFFFFFu, 0x02000001u}, {0xFFFFFF00u, 0xFFFFFFFFu}, {0x12345678u, 0x9E3779B9u},
        {0x01FFFFFEu, 0x00000000u}, {0xFE000001u, 0x05555555u}, {0x80000000u, 0x0001FFFFu},
    };
    // Blends pair each wave with others far along the bank, at weights on
    // each side of the 16-bit sign and at the ends.
    const uint32_t weights[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0xABCD, 0xFFE0, 0xFFFE, 0xFFFF};
    for (int wave = 0; wave < SYNTH_DSP_QUORIN_WAVES; ++wave)
        for (const auto& r : runs)
        {
            int32_t points[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_wave_reads(points, wave, r.first, r.step);
            synth_dsp_quorin_wave_reads_reference(expected, wave, r.first, r.step);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(points[n], expected[n]) << "wave " << wave << " first " << r.first << " step " << r.step << " point " << n;
            for (const int other : {(wave * 37 + 11) % SYNTH_DSP_QUORIN_WAVES, SYNTH_DSP_QUORIN_WAVES - 1 - wave})
                for (const uint32_t w : weights)
                {
                    synth_dsp_quorin_wave_blends(points, wave, other, w, r.first, r.step);
                    synth_dsp_quorin_wave_blends_reference(expected, wave, other, w, r.first, r.step);
                    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                        ASSERT_EQ(points[n], expected[n]) << "waves " << wave << ", " << other << " weight " << w
                                                          << " first " << r.first << " step " << r.step << " point " << n;
                }
        }
    int32_t points[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_wave_reads_reference(points, 7, 0x40000000u, 0x01000000u);
    EXPECT_EQ(points[0], synth_dsp_quorin_wave_read(7, 0x40000000u));
    EXPECT_EQ(points[47], synth_dsp_quorin_wave_read(7, 0x40000000u + 47u * 0x01000000u));
}

TEST(QuorinWtbl, OversampledBlocksAreThePointByPointReference)
{
    // One wave alone and blends with waves far along the bank, from the same
    // phases and half steps, at weights about the 16-bit sign and the ends.
    const struct
    {
        uint32_t first, h;
    } runs[] = {
        {0, 0x007FFFFFu}, {0x7FFFFFFFu, 0x01000001u}, {0xFFFFFF00u, 0x7FFFFFFFu}, {0x12345678u, 0x4F1BBCDCu},
        {0x01FFFFFEu, 0}, {0xFE000001u, 0x02AAAAAAu},
    };
    const uint32_t weights[] = {0, 1, 0x7FFF, 0x8000, 0xABCD, 0xFFFE};
    for (int wave = 0; wave < SYNTH_DSP_QUORIN_WAVES; ++wave)
        for (const int other : {wave, (wave * 37 + 11) % SYNTH_DSP_QUORIN_WAVES, SYNTH_DSP_QUORIN_WAVES - 1 - wave})
            for (const auto& r : runs)
                for (const uint32_t w : weights)
                {
                    float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
                    synth_dsp_quorin_wave_oversampled(out, wave, other, w, r.first, r.h);
                    synth_dsp_quorin_wave_oversampled_reference(expected, wave, other, w, r.first, r.h);
                    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                        ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n]))
                            << "waves " << wave << ", " << other << " weight " << w << " first " << r.first << " h "
                            << r.h << " sample " << n;
                }
    // The reference: the two points' halves added.
    float out[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_wave_oversampled_reference(out, 7, 7, 0, 0x40000000u, 0x00800000u);
    EXPECT_EQ(out[1], synth_dsp_quorin_sample((synth_dsp_quorin_wave_read(7, 0x41800000u) >> 1) +
                                              (synth_dsp_quorin_wave_read(7, 0x42000000u) >> 1)));
}

TEST(QuorinWmap, ColumnBlendsAreTheReference)
{
    // Points at the 16-bit extremes, both signs and mixed, at every kind of weight.
    int32_t a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
    const int32_t extremes[] = {-32768, -32767, -1, 0, 1, 31, -33, 32767};
    uint32_t r = 12345;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        r = r * 1664525u + 1013904223u;
        a[n] = n < 8 ? extremes[n] : int32_t(int16_t(r >> 16));
        b[n] = n < 8 ? extremes[7 - n] : n < 16 ? extremes[n - 8] : int32_t(int16_t(r));
    }
    for (const int32_t fx : {0, 32, 0x7FE0, 0x8000, 0xABC0, 0xFFC0, 0xFFE0})
    {
        float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_wave_columns(out, a, b, fx);
        synth_dsp_quorin_wave_columns_reference(expected, a, b, fx);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(out[n], expected[n]) << "weight " << fx << " sample " << n;
    }
}

TEST(QuorinWmap, BlocksAreThePointByPointReference)
{
    // Four waves alone, in pairs and all different, from phases and steps
    // that cross every point and the wrap, at column and row weights about
    // the 16-bit sign and the ends (and an odd row weight, which no control
    // gives but the reader takes).
    const struct
    {
        uint32_t first, step;
    } runs[] = {{0, 0x00FFFFFEu}, {0xFFFFFF00u, 0xFFFFFFFEu}, {0x12345678u, 0x9E3779B8u}, {0x01FFFFFEu, 0}};
    const uint32_t rows[] = {0, 32, 0x7FE0, 0x8000, 0xFFE0, 0x8001};
    const int32_t columns[] = {0, 32, 0x8000, 0xFFE0};
    for (int j = 0; j < SYNTH_DSP_QUORIN_WAVES; ++j)
    {
        const int k = (j * 37 + 11) % SYNTH_DSP_QUORIN_WAVES, l = SYNTH_DSP_QUORIN_WAVES - 1 - j, m = (j + 128) % 256;
        const int sets[][4] = {{j, j, l, l}, {j, k, l, m}, {j, j, l, m}, {j, k, l, l}};
        for (const auto& waves : sets)
            for (const auto& r : runs)
                for (const uint32_t fy : rows)
                    for (const int32_t fx : columns)
                    {
                        float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
                        synth_dsp_quorin_wmap_points(out, waves, fy, fx, r.first, r.step);
                        synth_dsp_quorin_wmap_points_reference(expected, waves, fy, fx, r.first, r.step);
                        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                            ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n]))
                                << "waves " << waves[0] << ", " << waves[1] << ", " << waves[2] << ", " << waves[3]
                                << " fy " << fy << " fx " << fx << " first " << r.first << " sample " << n;
                    }
    }
}

TEST(QuorinWtx4, BlocksAreThePointByPointReference)
{
    // One wave alone and blends with a wave far along the bank, the four runs
    // at their own phases and increments (one still, one wrapping each
    // sample), at weights about the 16-bit sign and the ends.
    const uint32_t phase_sets[][4] = {{0, 0x40000000u, 0x80000000u, 0xFFFFFF00u}, {0x12345678u, 0x9ABCDEF0u, 1, 0x01FFFFFFu}};
    const uint32_t inc_sets[][4] = {{0x00FFFFFFu, 0x01000000u, 0x01000123u, 0x00FEDCBAu}, {0, 0xFFFFFFFFu, 0x9E3779B9u, 0x00010000u}};
    const uint32_t weights[] = {0, 64, 0x7FC0, 0x8000, 0xFFC0, 0xABCD};
    for (int g = 0; g < SYNTH_DSP_QUORIN_WAVES; ++g)
        for (const int h : {g, (g * 37 + 11) % SYNTH_DSP_QUORIN_WAVES})
            for (const auto& phases : phase_sets)
                for (const auto& inc : inc_sets)
                    for (const uint32_t w : weights)
                    {
                        float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
                        synth_dsp_quorin_wtx4_points(out, g, h, w, phases, inc);
                        synth_dsp_quorin_wtx4_points_reference(expected, g, h, w, phases, inc);
                        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                            ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n]))
                                << "waves " << g << ", " << h << " weight " << w << " sample " << n;
                    }
}

TEST(QuorinWtbl, TableChoiceIgnoresSmallChanges)
{
    // The table control steps 256 units a byte; a change of 64 or less is ignored.
    fixture f(WTBL, 57, {{5, 100}});
    auto& wtbl = f.object<synth_dsp_osc_quorin_wtbl>();
    f.run(1);
    EXPECT_EQ(wtbl.table, uint32_t((20 * int32_t(100 * 255.99219f)) >> 15));
    const uint32_t chosen = wtbl.table;
    // Modulated to a quarter byte step away: ignored; to a full step: taken.
    f.r.modulate(5, 0, 100.25f);
    f.run(1);
    EXPECT_EQ(wtbl.accepted, int16_t(100 * 255.99219f));
    f.r.modulate(5, 0, 127.0f);
    f.run(1);
    EXPECT_EQ(wtbl.table, 19u);
    EXPECT_NE(wtbl.table, chosen);
}

TEST(QuorinWtbl, SweepStartsOnTheTablesFirstWave)
{
    // Sweep 0 plays the first wave of the table alone, at twice the sample
    // rate: each sample is the mean of two points half an increment apart.
    fixture f(WTBL, 57, {{4, 0}, {5, 0}});
    const auto x = f.settled(300, 1);
    const auto& wtbl = f.object<synth_dsp_osc_quorin_wtbl>();
    const uint32_t h = (synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(57)) >> 1) & 0x7FFFFFFF;
    const uint32_t p = wtbl.phase - 2 * h; // before the last sample
    const int32_t expected = (synth_dsp_quorin_wave_read(0, p + h) >> 1) + (synth_dsp_quorin_wave_read(0, p + 2 * h) >> 1);
    EXPECT_EQ(x.back(), synth_dsp_quorin_sample(expected));
}

TEST(QuorinWmap, Corners)
{
    // Both controls at 0: wave 176 (a sine) alone at half amplitude. At 1.0
    // the cells are 14 and the fractions 65504/65536: wave 69 dominates.
    fixture low(WMAP, 57, {{4, 0}, {5, 0}});
    const auto x = low.settled();
    EXPECT_NEAR(rig::peak(x), 0.5f, 0.01f);
    EXPECT_NEAR(rig::tone_amplitude(x, 220.0), 0.5, 0.01);

    fixture high(WMAP, 57, {{4, 127}, {5, 127}});
    high.run(300);
    const auto y = high.run(1);
    const auto& m = synth_dsp_quorin_wave_map;
    EXPECT_EQ(m[15][15], 69);
    // The last sample against the four waves around cell (14, 14).
    const uint32_t p = high.object<synth_dsp_osc_quorin_wmap>().phase;
    auto blend = [](int32_t a, int32_t b, int64_t w) { return a + int32_t(((int64_t(b) - a) * w) >> 16); };
    const int64_t a = blend(synth_dsp_quorin_wave_read(m[14][14], p), synth_dsp_quorin_wave_read(m[14][15], p), 65504);
    const int64_t b = blend(synth_dsp_quorin_wave_read(m[15][14], p), synth_dsp_quorin_wave_read(m[15][15], p), 65504);
    EXPECT_EQ(y.back(), synth_dsp_quorin_sample(int32_t((b * 65504 + a * (65535 - 65504)) >> 17)));
}

TEST(QuorinWlin, BlocksAreThePointByPointReference)
{
    // Every wave alone and blended with one far along the bank, in every
    // range, from phases and increments that cross every point and the wrap,
    // with the fraction and the second way's weight about the 16-bit sign and
    // at the ends (0: the first way alone).
    const struct
    {
        uint32_t phase, inc;
    } runs[] = {
        {0, 0x00FFFFFEu}, {0x7FFFFFFFu, 0x02000002u}, {0xFFFFFF00u, 0xFFFFFFFEu}, {0x12345678u, 0x9E3779B8u}, {0x01FFFFFEu, 0},
    };
    const uint32_t fractions[] = {0, 64, 0x7FC0, 0x8000, 0xFFC0};
    const uint32_t weights[] = {0, 8, 0x7FF8, 0x8000, 0xFFF8};
    for (int c = 0; c < SYNTH_DSP_QUORIN_WAVES; ++c)
        for (const int d : {c, (c * 37 + 11) % SYNTH_DSP_QUORIN_WAVES})
            for (int range = 0; range < 4; ++range)
                for (const auto& r : runs)
                    for (const uint32_t e : fractions)
                        for (const uint32_t weight : weights)
                        {
                            const synth_dsp_quorin_wlin_block_t b{c, d, e, range, weight, r.phase, r.inc};
                            float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
                            synth_dsp_quorin_wlin_points(out, b);
                            synth_dsp_quorin_wlin_points_reference(expected, b);
                            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                                ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n]))
                                    << "waves " << c << ", " << d << " range " << range << " e " << e << " weight "
                                    << weight << " phase " << r.phase << " inc " << r.inc << " sample " << n;
                        }
}

TEST(QuorinWlin, OneWaveIsUnchangedByTheBlendsThatInterpolate)
{
    // Settled on one wave, C and D are the same: every range whose two
    // methods both interpolate plays the wave itself.
    fixture f(WLIN, 57, {{4, 84}, {5, 32}}); // lerp 0.25: both methods interpolate
    const auto x = f.settled(400, 1);
    const auto& wlin = f.object<synth_dsp_osc_quorin_wlin>();
    const int wave = synth_dsp_quorin_wave_line[(wlin.position >> 10) & 63];
    const uint32_t inc = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(57)) & ~1u;
    const uint32_t p = wlin.phase - inc;
    const int32_t expected = (synth_dsp_quorin_wave_read(wave, p + inc / 2) >> 1) + (synth_dsp_quorin_wave_read(wave, p + inc) >> 1);
    EXPECT_NEAR(x.back(), synth_dsp_quorin_sample(expected), 2.0f / 32767.0f);
}

TEST(QuorinWtx4, ChordZeroDetunesTheVoicesUpwards)
{
    // Byte 5 at 0: voices 2-4 play 2/128, 4/128 and 6/128 of a semitone up.
    fixture f(WTX4, 57, {{5, 0}});
    f.run(1);
    const auto& wtx4 = f.object<synth_dsp_osc_quorin_wtx4>();
    const int32_t p = 57 * 128;
    const int32_t offsets[4] = {0, 2, 4, 6};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(wtx4.phases[v], uint32_t(48u * synth_dsp_quorin_pitch_increment(p + offsets[v]))) << v;
}

} // namespace
