// The tables of single Quorin kinds: the committed source is what the
// generator computes, every value known beforehand is held, and the
// authored curves keep their shape.
#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "tools/quorin_tables/quorin_kind_tables_gen.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// Pins the tables used by single Quorin kinds in three ways. The committed generated source must
// equal what the generator produces now, listed entries must hold their known values, and the
// curves must keep the shapes checked here: monotonic runs, symmetries, harmonic content and sign
// changes. The source comparison goes through EXPECT_TRUE on ==, so a mismatch prints only the
// command to regenerate rather than both sources. Tables are read straight from the arrays, so the
// indices used show their extents: several tables are read up to entry 256, others only to 255 or
// 128.
TEST(QuorinKindTables, CommittedSourceIsTheGeneratorsOutput)
{
    std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/engine/oscillators/quorin/data/quorin_kind_tables.cpp",
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(s.str() == quorin_gen::kind_tables_source()) << "run orvane_quorin_tables engine/oscillators/quorin/data";
}

// Loss doubles about every 12 entries (30, 60, 121 … 1948) and is flat at 2867 from entry 79 to
// 127. Rate doubles every 64 entries, from 2048 to 32768. The window rises from 0 to 32767 at
// entry 128.
TEST(QuorinKindTables, KnownRows)
{
    struct row
    {
        const char* table;
        int index;
        int64_t value;
    };
    const row rows[] = {
        {"loss", 0, 30}, {"loss", 12, 60}, {"loss", 24, 121}, {"loss", 36, 243}, {"loss", 48, 487},
        {"loss", 60, 974}, {"loss", 72, 1948}, {"loss", 79, 2867}, {"loss", 127, 2867},
        {"jet", 0, 0}, {"jet", 1, -255}, {"jet", 32, -7679}, {"jet", 64, -12287}, {"jet", 96, -10751},
        {"jet", 112, -6719}, {"jet", 120, -3719}, {"jet", 128, 0}, {"jet", 136, 4487}, {"jet", 144, 9791},
        {"jet", 160, 23039}, {"jet", 192, 32767}, {"jet", 255, 32767},
        {"bow", 0, 32768}, {"bow", 16, 32768}, {"bow", 32, 13421}, {"bow", 64, 3493}, {"bow", 128, 572},
        {"bow", 192, 165}, {"bow", 255, 65},
        {"noise gain", 0, 32767}, {"noise gain", 1, 28395}, {"noise gain", 2, 27490}, {"noise gain", 4, 26373},
        {"noise gain", 8, 24979}, {"noise gain", 16, 23214}, {"noise gain", 32, 20922}, {"noise gain", 64, 17815},
        {"noise gain", 96, 15386}, {"noise gain", 128, 13202}, {"noise gain", 160, 11077},
        {"noise gain", 192, 8852}, {"noise gain", 224, 6266}, {"noise gain", 255, 2280}, {"noise gain", 256, 2038},
        {"cosine", 0, 65535}, {"cosine", 64, 65475}, {"cosine", 96, 63091}, {"cosine", 120, 29966},
        {"cosine", 127, 0}, {"cosine", 128, 0},
        {"resonator gain", 0, 1}, {"resonator gain", 1, 1}, {"resonator gain", 32, 5}, {"resonator gain", 64, 83},
        {"resonator gain", 96, 256}, {"resonator gain", 128, 256},
        // The window's fourth value, 78, is the curve's at entry 4 (entry 3 is 44).
        {"window", 0, 0}, {"window", 1, 4}, {"window", 2, 19}, {"window", 4, 78}, {"window", 64, 16383},
        {"window", 128, 32767},
        {"rate", 0, 2048}, {"rate", 64, 4096}, {"rate", 128, 8192}, {"rate", 192, 16384}, {"rate", 256, 32768},
    };
    for (const row& r : rows)
    {
        const std::string t = r.table;
        // Names are matched in order, and any other name falls through to the grain rate table.
        const int64_t v = t == "loss"             ? int64_t(synth_dsp_quorin_loss_table[r.index])
                          : t == "jet"            ? int64_t(synth_dsp_quorin_jet_table[r.index])
                          : t == "bow"            ? int64_t(synth_dsp_quorin_bow_table[r.index])
                          : t == "noise gain"     ? int64_t(synth_dsp_quorin_noise_gain_table[r.index])
                          : t == "cosine"         ? int64_t(synth_dsp_quorin_resonator_cosine_table[r.index])
                          : t == "resonator gain" ? int64_t(synth_dsp_quorin_resonator_gain_table[r.index])
                          : t == "window"         ? int64_t(synth_dsp_quorin_grain_window[r.index])
                                                  : int64_t(synth_dsp_quorin_grain_rate_table[r.index]);
        EXPECT_EQ(v, r.value) << r.table << "[" << r.index << "]";
    }
}

// Table 14 is the sine, starting 0, 804, 1608. Every table peaks at entry 64 and repeats entry 0
// at entry 256.
TEST(QuorinKindTables, PulseTrains)
{
    // The sine's first entries and every table's peak at entry 64; table 0's
    // first entries come within 4 of -142, -146, -143, -139.
    const int16_t* sine = synth_dsp_quorin_pulse_train_tables[14];
    EXPECT_EQ(sine[0], 0);
    EXPECT_EQ(sine[1], 804);
    EXPECT_EQ(sine[2], 1608);
    const int first[4] = {-142, -146, -143, -139};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(synth_dsp_quorin_pulse_train_tables[0][i], first[i], 4) << i;
    EXPECT_EQ(synth_dsp_quorin_pulse_train_tables[0][64], 32765);
    // Equal harmonics, as many as the table holds: the spectrum of each of
    // tables 7..14 is flat up to its count and empty above.
    const int counts[15] = {0, 0, 0, 0, 0, 0, 0, 81, 51, 32, 20, 12, 8, 5, 1};
    for (int j = 0; j < 15; ++j)
    {
        SCOPED_TRACE(j);
        const int16_t* t = synth_dsp_quorin_pulse_train_tables[j];
        EXPECT_EQ(t[64], j == 0 ? 32765 : 32766);
        EXPECT_EQ(t[256], t[0]);
        if (counts[j] == 0)
            continue;
        for (int h = 1; h <= 127; ++h)
        {
            double re = 0;
            // The cosines are centred on entry 64, the peak, so the real sum alone measures each
            // harmonic. 2 × re / 256 turns that sum into an amplitude, expected to be 32766 /
            // count up to the count and 0 above it, within 2. For example, table 13 has 5
            // harmonics of about 6553 each.
            for (int k = 0; k < 256; ++k)
                re += t[k] * std::cos(2.0 * quorin_gen::pi * h * (k - 64) / 256.0);
            const double amplitude = 2.0 * re / 256.0, expected = h <= counts[j] ? 32766.0 / counts[j] : 0.0;
            EXPECT_NEAR(amplitude, expected, 2.0) << h;
        }
    }
}

// The symmetry loop pairs entry 128 + k with 128 - k for k from 1 to 127, leaving out entries 0
// and 256 (-32766 and 32682).
TEST(QuorinKindTables, FoldCurves)
{
    // Every known entry of the two fold curves.
    const struct
    {
        const int16_t* table;
        int index;
        int value;
    } rows[] = {
        {synth_dsp_quorin_sine_fold_table, 0, -32766},     {synth_dsp_quorin_sine_fold_table, 124, -18501},
        {synth_dsp_quorin_sine_fold_table, 125, -14568},   {synth_dsp_quorin_sine_fold_table, 126, -10051},
        {synth_dsp_quorin_sine_fold_table, 127, -5129},    {synth_dsp_quorin_sine_fold_table, 128, 0},
        {synth_dsp_quorin_sine_fold_table, 129, 5129},     {synth_dsp_quorin_sine_fold_table, 130, 10051},
        {synth_dsp_quorin_sine_fold_table, 131, 14568},    {synth_dsp_quorin_sine_fold_table, 132, 18501},
        {synth_dsp_quorin_sine_fold_table, 133, 21695},    {synth_dsp_quorin_sine_fold_table, 134, 24026},
        {synth_dsp_quorin_sine_fold_table, 135, 25410},    {synth_dsp_quorin_sine_fold_table, 136, 25802},
        {synth_dsp_quorin_sine_fold_table, 148, 844},      {synth_dsp_quorin_sine_fold_table, 256, 32682},
        {synth_dsp_quorin_triangle_fold_table, 0, -78},    {synth_dsp_quorin_triangle_fold_table, 1, -20070},
        {synth_dsp_quorin_triangle_fold_table, 2, -31636}, {synth_dsp_quorin_triangle_fold_table, 3, -30481},
        {synth_dsp_quorin_triangle_fold_table, 4, -17545}, {synth_dsp_quorin_triangle_fold_table, 5, 1825},
        {synth_dsp_quorin_triangle_fold_table, 6, 20257},  {synth_dsp_quorin_triangle_fold_table, 7, 31198},
        {synth_dsp_quorin_triangle_fold_table, 120, -18405}, {synth_dsp_quorin_triangle_fold_table, 128, -78},
        {synth_dsp_quorin_triangle_fold_table, 136, 18249}, {synth_dsp_quorin_triangle_fold_table, 255, 19915},
        {synth_dsp_quorin_triangle_fold_table, 256, 19915},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.table[r.index], r.value) << (r.table == synth_dsp_quorin_sine_fold_table ? "sine " : "triangle ")
                                             << r.index;
    // The sine's curve is odd about 128 (the ends aside) and folds back below
    // 0 beyond 148; the triangle's rises through the centre and turns faster
    // toward the ends (more sign changes in its outer quarters).
    for (int k = 1; k < 128; ++k)
        EXPECT_EQ(synth_dsp_quorin_sine_fold_table[128 + k], -synth_dsp_quorin_sine_fold_table[128 - k]) << k;
    // Entry 150 lies beyond entry 148, where the sine fold has dropped back below 0.
    EXPECT_LT(synth_dsp_quorin_sine_fold_table[150], 0);
    // Sign changes between neighbouring triangle-fold entries are counted separately for the
    // centre half (k from 65 to 192) and for the two outer quarters. The outer count must exceed
    // twice the centre count.
    int centre = 0, outer = 0;
    for (int k = 1; k <= 256; ++k)
    {
        const bool change = (synth_dsp_quorin_triangle_fold_table[k] < 0) != (synth_dsp_quorin_triangle_fold_table[k - 1] < 0);
        (k > 64 && k <= 192 ? centre : outer) += change ? 1 : 0;
        // Between entries 120 and 136 the triangle fold must rise strictly.
        if (k > 120 && k <= 136)
        {
            EXPECT_GT(synth_dsp_quorin_triangle_fold_table[k], synth_dsp_quorin_triangle_fold_table[k - 1]) << k;
        }
    }
    EXPECT_GT(outer, 2 * centre);
}

TEST(QuorinKindTables, CurvesKeepTheirShape)
{
    // k runs to 256 only for the noise gain and the window, which are checked to entry 256. The
    // noise gain must fall strictly at every step, and the window must mirror about entry 128.
    for (int k = 1; k <= 256; ++k)
    {
        // The noise gain falls, the resonator gain rises, the window is symmetric.
        EXPECT_LT(synth_dsp_quorin_noise_gain_table[k], synth_dsp_quorin_noise_gain_table[k - 1]);
        if (k <= 128)
        {
            EXPECT_GE(synth_dsp_quorin_resonator_gain_table[k], synth_dsp_quorin_resonator_gain_table[k - 1]);
        }
        EXPECT_EQ(synth_dsp_quorin_grain_window[k], synth_dsp_quorin_grain_window[256 - k]);
        // The checks below read k only up to 255, the last entry KnownRows reads for bow and jet.
        if (k == 256)
            break;
        SCOPED_TRACE(k);
        // Loss must rise only up to entry 78, because from entry 79 it is held at 2867.
        if (k < 79)
        {
            EXPECT_GT(synth_dsp_quorin_loss_table[k], synth_dsp_quorin_loss_table[k - 1]);
        }
        // The bow's grip falls with the slip; the jet dips to its low at 64
        // and rises from there to full scale.
        EXPECT_LE(synth_dsp_quorin_bow_table[k], synth_dsp_quorin_bow_table[k - 1]);
        // The jet must not rise up to entry 64, its low point, and must not fall after it.
        if (k <= 64)
        {
            EXPECT_LE(synth_dsp_quorin_jet_table[k], synth_dsp_quorin_jet_table[k - 1]);
        }
        else
        {
            EXPECT_GE(synth_dsp_quorin_jet_table[k], synth_dsp_quorin_jet_table[k - 1]);
        }
    }
}

} // namespace
