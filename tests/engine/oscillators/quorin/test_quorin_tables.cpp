// The Quorin tables and wave bank: the committed sources are what the
// generator computes, every value known beforehand is held, and the authored
// curves and waves keep their shape.
#include "engine/oscillators/quorin/quorin_tables.h"
#include "engine/oscillators/quorin/quorin_wave_bank.h"
#include "tools/quorin_tables/quorin_tables_gen.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

std::string committed(const char* file)
{
    // The file is opened in binary mode so line endings reach the string byte for byte. A missing
    // file gives an empty string, which fails the comparison below.
    std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/engine/oscillators/quorin/data/" + file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(QuorinTables, CommittedSourcesAreTheGeneratorsOutput)
{
    // Wrapping == in EXPECT_TRUE means a mismatch prints only the streamed hint, not both whole
    // sources.
    EXPECT_TRUE(committed("quorin_tables.cpp") == quorin_gen::tables_source())
        << "run orvane_quorin_tables engine/oscillators/quorin/data";
    EXPECT_TRUE(committed("quorin_wave_bank.cpp") == quorin_gen::wave_bank_source())
        << "run orvane_quorin_tables engine/oscillators/quorin/data";
}

TEST(QuorinTables, KnownRows)
{
    struct row
    {
        const char* table;
        int index;
        // The value is int64_t so unsigned increment entries above INT32_MAX, such as 2378293458,
        // fit beside the negative sine and tanh values.
        int64_t value;
    };
    const row rows[] = {
        {"sine", 0, -32512},   {"sine", 1, -32502},   {"sine", 2, -32473},  {"sine", 32, -22953},
        {"sine", 64, 126},     {"sine", 96, 23206},   {"sine", 128, 32766}, {"sine", 160, 23206},
        {"sine", 192, 126},    {"sine", 224, -22953}, {"sine", 255, -32502}, {"sine", 256, -32512},
        {"tanh", 0, -32766},   {"tanh", 128, 0},      {"tanh", 129, 531},   {"tanh", 192, 25886},
        {"tanh", 255, 32728},  {"tanh", 256, 32728},
        {"increment", 0, 1189146729}, {"increment", 96, 2378293458},
        {"delay", 0, 969536791},      {"delay", 96, 484768395},
        {"cutoff", 0, 35},     {"cutoff", 12, 70},    {"cutoff", 60, 1122}, {"cutoff", 100, 11254},
        {"cutoff", 110, 19837}, {"cutoff", 115, 25078}, {"cutoff", 256, 25078},
        {"damping", 0, 65534}, {"damping", 1, 49213}, {"damping", 2, 46125}, {"damping", 4, 42453},
        {"damping", 8, 38086}, {"damping", 16, 32893}, {"damping", 32, 26717}, {"damping", 64, 19373},
        {"damping", 96, 14449}, {"damping", 128, 10639}, {"damping", 160, 7490}, {"damping", 192, 4783},
        {"damping", 224, 2396}, {"damping", 255, 317}, {"damping", 256, 253},
        {"saturation", 0, -32766}, {"saturation", 33, -32766}, {"saturation", 64, -32744},
        {"saturation", 96, -31587}, {"saturation", 112, -24954}, {"saturation", 120, -15142},
        {"saturation", 124, -8025}, {"saturation", 128, 0}, {"saturation", 132, 8025},
        {"saturation", 136, 15142}, {"saturation", 144, 24954}, {"saturation", 160, 31587},
        {"saturation", 192, 32744}, {"saturation", 223, 32766}, {"saturation", 256, 32766},
    };
    for (const row& r : rows)
    {
        const std::string t = r.table;
        // Any name not matched earlier falls through to the saturation table, so a misspelt table
        // name is checked against saturation.
        const int64_t v = t == "sine"        ? int64_t(synth_dsp_quorin_sine_table[r.index])
                          : t == "tanh"      ? int64_t(synth_dsp_quorin_tanh_table[r.index])
                          : t == "increment" ? int64_t(synth_dsp_quorin_increment_table[r.index])
                          : t == "delay"     ? int64_t(synth_dsp_quorin_delay_table[r.index])
                          : t == "cutoff"    ? int64_t(synth_dsp_quorin_cutoff_table[r.index])
                          : t == "damping"   ? int64_t(synth_dsp_quorin_damping_table[r.index])
                                             : int64_t(synth_dsp_quorin_saturation_table[r.index]);
        // The table name and index are streamed so a failure shows which entry broke.
        EXPECT_EQ(v, r.value) << r.table << "[" << r.index << "]";
    }
}

TEST(QuorinTables, CurvesKeepTheirShape)
{
    for (int k = 0; k <= 256; ++k)
    {
        SCOPED_TRACE(k);
        // The sine is a shifted cosine. At k = 0 it gives 127 - 32639 = -32512, and at k = 128 it
        // gives 127 + 32639 = 32766, both matching the known rows.
        EXPECT_NEAR(synth_dsp_quorin_sine_table[k], 127.0 - 32639.0 * std::cos(2.0 * quorin_gen::pi * k / 256.0), 1.01);
        // The index is clamped to 255, so the loop's last pass checks entry 255 twice. The curve
        // is normalised by tanh(2), so index 0 reaches -32766.
        EXPECT_NEAR(synth_dsp_quorin_tanh_table[std::min(k, 255)],
                    32766.0 * std::tanh(2.0 * (std::min(k, 255) - 128) / 128.0) / std::tanh(2.0), 1.0);
        // Only indices below 115 follow the sine formula. The known rows hold 25078 at both 115
        // and 256.
        if (k < 115)
        {
            EXPECT_NEAR(synth_dsp_quorin_cutoff_table[k],
                        65536.0 * std::sin(quorin_gen::pi * quorin_gen::note_hz(k) / 48000.0), 1.0);
        }
        // The authored curves: the damping falls, the saturation rises and is odd.
        if (k > 0)
        {
            // Damping must fall strictly at every step from index 0 to 256, so two equal
            // neighbours fail.
            EXPECT_LT(synth_dsp_quorin_damping_table[k], synth_dsp_quorin_damping_table[k - 1]);
            EXPECT_GE(synth_dsp_quorin_saturation_table[k], synth_dsp_quorin_saturation_table[k - 1]);
        }
        // Oddness about index 128 forces entry 128 to 0. It also ties entry 0 to entry 256,
        // checked here from both ends.
        EXPECT_EQ(synth_dsp_quorin_saturation_table[k], -synth_dsp_quorin_saturation_table[256 - k]);
    }
    // The saturation's slope is steepest at the centre and flattens outwards.
    for (int k = 129; k < 223; ++k)
        EXPECT_LE(synth_dsp_quorin_saturation_table[k + 1] - synth_dsp_quorin_saturation_table[k],
                  synth_dsp_quorin_saturation_table[k] - synth_dsp_quorin_saturation_table[k - 1] + 1)
            << k;
}

TEST(QuorinWaveBank, KnownStartsGuardPointsAndBandLimit)
{
    // These opening bytes of waves 0 and 1 pin the bank's content beyond the comparison with the
    // generator's output.
    const uint8_t wave0[] = {104, 105, 107, 108, 110, 112, 115, 116};
    const uint8_t wave1[] = {123, 122, 124, 120, 118, 117, 117, 118};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(synth_dsp_quorin_wave_bank[0][i], wave0[i]) << i;
        EXPECT_EQ(synth_dsp_quorin_wave_bank[1][i], wave1[i]) << i;
    }
    for (int w = 0; w < SYNTH_DSP_QUORIN_WAVES; ++w)
    {
        SCOPED_TRACE(w);
        const uint8_t* x = synth_dsp_quorin_wave_bank[w];
        // The guard point one past the last point repeats point 0, so interpolating from the last
        // point wraps to the start.
        EXPECT_EQ(x[SYNTH_DSP_QUORIN_WAVE_POINTS], x[0]);
        // Full scale about the centre, no offset to speak of.
        int peak = 0;
        double mean = 0;
        for (int i = 0; i < SYNTH_DSP_QUORIN_WAVE_POINTS; ++i)
        {
            // Samples are unsigned bytes centred on 128. A peak of at least 120 means each wave
            // nearly fills the 8-bit range.
            peak = std::max(peak, std::abs(int(x[i]) - 128));
            mean += (x[i] - 128.0) / SYNTH_DSP_QUORIN_WAVE_POINTS;
        }
        EXPECT_GE(peak, 120);
        EXPECT_LT(std::fabs(mean), 1.0);
        // Nothing above the band limit but the 8-bit rounding: harmonics 49..64
        // hold less than 1/2000 of the energy (-33 dB).
        double total = 0, beyond = 0;
        // A direct DFT is computed per harmonic, leaving out DC because the mean is tested
        // separately. Each harmonic's squared magnitude adds to the total, and only those above
        // the band limit add to beyond.
        for (int h = 1; h <= SYNTH_DSP_QUORIN_WAVE_POINTS / 2; ++h)
        {
            double re = 0, im = 0;
            for (int i = 0; i < SYNTH_DSP_QUORIN_WAVE_POINTS; ++i)
            {
                const double a = 2.0 * quorin_gen::pi * h * i / SYNTH_DSP_QUORIN_WAVE_POINTS;
                re += (x[i] - 128.0) * std::cos(a);
                im += (x[i] - 128.0) * std::sin(a);
            }
            total += re * re + im * im;
            if (h > quorin_gen::wave_harmonics)
                beyond += re * re + im * im;
        }
        EXPECT_LT(beyond, total / 2000.0);
    }
}

TEST(QuorinWaveBank, FamiliesCoverTheBankInOrder)
{
    // The families must tile the bank with no gaps or overlaps. For example, with families 0..3
    // and 4..9, next steps 0, 4, 10, so the bank must hold exactly 10 waves.
    int next = 0;
    for (const quorin_gen::wave_family_t& f : quorin_gen::wave_families())
    {
        EXPECT_EQ(f.first, next);
        next = f.last + 1;
    }
    // This check fails if the last family stops short of the bank's end or runs past it.
    EXPECT_EQ(next, SYNTH_DSP_QUORIN_WAVES);
}

} // namespace
