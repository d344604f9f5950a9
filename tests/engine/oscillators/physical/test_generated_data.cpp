// The authored data of the wind, reed and exciter kinds: every generated file
// is what tools/datagen makes today, and holds every value the instruments'
// design fixes.
#include "datagen.h"

#include "engine/oscillators/physical/exciter_tables.h"
#include "engine/oscillators/physical/ventaro_tables.h"
#include "engine/oscillators/physical/wind_models_tables.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

namespace
{

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Runs every generator (the calibrations render through the kernels) and
// compares with the committed file. Under ARM emulation and under the
// sanitizers the two tuning calibrations, which render every note of every
// model (about 25 s here, most of an hour emulated), are left to the native
// x86-64 run, which is the one that writes the files; those runs still rebuild
// the exciter data and check the tuning tables' fixed rows below.
TEST(GeneratedData, CommittedFilesAreCurrent)
{
    for (const datagen::output_t& o : datagen::outputs())
    {
        SCOPED_TRACE(o.path);
#if defined(__arm__) || defined(ORVANE_SANITIZED)
        if (o.make == datagen::wind_corrections || o.make == datagen::ventaro_tables)
            continue;
#endif
        const std::string committed = read_file(std::string(ORVANE_SOURCE_DIR) + "/" + o.path);
        ASSERT_FALSE(committed.empty());
        EXPECT_TRUE(o.make() == committed) << "run orvane_datagen <source tree> " << o.path;
    }
}

// The correction rows the design fixes where the calibration does not move
// them: notes that do not sound, or that it cannot bring in tune (cents at the
// three level breakpoints). Every other design row is calibrated.
TEST(GeneratedData, WindCorrectionsKeepTheDesignRows)
{
    struct pin
    {
        const synth_dsp_wind_correction_t* table;
        int first, last;
        int cents[3];
    };
    const pin pins[] = {
        {&synth_dsp_cylysax_correction, 0, 4, {-68, -68, -68}},
        {&synth_dsp_cylysax_correction, 54, 54, {779, 779, 779}},
        {&synth_dsp_cylysax_correction, 55, 83, {0, 0, 0}},
        {&synth_dsp_pocketsax_correction, 0, 0, {-233, -233, -233}},
        {&synth_dsp_pocketsax_correction, 80, 80, {628, 759, 775}},
        {&synth_dsp_pocketsax_correction, 81, 81, {1431, 715, 715}},
        {&synth_dsp_pocketsax_correction, 82, 82, {756, 756, 756}},
        {&synth_dsp_pocketsax_correction, 83, 83, {776, 776, 776}},
        {&synth_dsp_flute_correction, 60, 60, {-90, -143, -233}},
        {&synth_dsp_flute_correction, 61, 61, {364, 144, -25}},
        {&synth_dsp_flute_correction, 62, 62, {496, 496, 496}},
        {&synth_dsp_flute_correction, 63, 65, {373, 373, 373}},
        {&synth_dsp_flute_correction, 66, 83, {0, 0, 0}},
    };
    for (const pin& p : pins)
        for (int r = p.first; r <= p.last; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ((*p.table)[r][c], p.cents[c]) << "row " << r << ", column " << c;

    // Between the fixed rows the cylysax passes through 0 near row 34, the
    // pocket sax stays between its row 0 and its low at row 9, the flute rises
    // slowly to row 40.
    EXPECT_LT(std::abs(synth_dsp_cylysax_correction[34][1]), 40);
    for (int r = 1; r < 9; ++r)
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_LT(synth_dsp_pocketsax_correction[r][c], -233) << r;
            EXPECT_GT(synth_dsp_pocketsax_correction[r][c], -453) << r;
        }
    for (int r = 1; r <= 40; ++r)
        EXPECT_NEAR(synth_dsp_flute_correction[r][1], -825 + (-609 + 825) * r / 40.0, 40.0) << r;
}

// The note tables' values the design fixes, and which notes S5 mutes.
TEST(GeneratedData, VentaroTablesKeepTheDesign)
{
    enum
    {
        reed_one,
        flute,
        duduk,
        clarelle
    };
    struct pin
    {
        int preset, table, first, last;
        float value;
    };
    const pin pins[] = {
        {reed_one, 0, 32, 32, -3.0f}, {reed_one, 0, 64, 64, -0.968f}, {reed_one, 0, 80, 80, 0.57f},
        {reed_one, 0, 104, 104, 8.0f}, {flute, 0, 32, 32, -2.9f}, {flute, 0, 64, 64, -1.731f},
        {flute, 0, 96, 96, 1.792f}, {duduk, 0, 40, 40, -3.4f}, {duduk, 0, 64, 64, -0.369f},
        {duduk, 0, 88, 88, 2.941f}, {clarelle, 0, 32, 32, -5.106f}, {clarelle, 0, 64, 64, -0.451f},
        {clarelle, 0, 96, 104, 8.0f},
        {reed_one, 1, 32, 40, 0.144f}, {reed_one, 1, 104, 104, -0.523f}, {flute, 1, 32, 104, 0.0f},
        {duduk, 1, 32, 64, 0.0f}, {duduk, 1, 80, 80, 0.869f}, {duduk, 1, 88, 104, 1.0f},
        {clarelle, 1, 32, 32, -0.944f}, {clarelle, 1, 88, 104, 1.0f},
        {reed_one, 2, 32, 32, -0.59f}, {reed_one, 2, 56, 64, 0.0f}, {reed_one, 2, 96, 104, -1.0f},
        {flute, 2, 32, 80, 0.0f}, {flute, 2, 96, 96, -0.653f}, {duduk, 2, 32, 104, 0.0f},
        {clarelle, 2, 32, 104, 0.0f},
        {reed_one, 3, 32, 38, 0.0f}, {reed_one, 3, 39, 39, 0.121f}, {reed_one, 3, 40, 103, 0.0f},
        {reed_one, 3, 104, 104, 0.121f}, {flute, 3, 32, 32, -0.547f}, {flute, 3, 63, 104, 0.0f},
        {duduk, 3, 32, 82, 0.0f}, {duduk, 3, 88, 88, -1.0f}, {duduk, 3, 94, 104, 0.0f},
        {clarelle, 3, 80, 80, -0.65f}, {clarelle, 3, 88, 104, 1.0f},
        {reed_one, 4, 32, 32, -0.486f}, {reed_one, 4, 56, 56, -0.182f}, {reed_one, 4, 104, 104, -1.0f},
        {flute, 4, 32, 48, -1.0f}, {duduk, 4, 32, 90, 0.0f}, {duduk, 4, 91, 92, 0.6036f},
        {duduk, 4, 93, 104, 0.0f}, {clarelle, 4, 32, 32, -1.0f}, {clarelle, 4, 88, 104, 1.0f},
        {clarelle, 5, 32, 32, -0.912f},
    };
    for (const pin& p : pins)
        for (int n = p.first; n <= p.last; ++n)
            EXPECT_EQ(synth_dsp_ventaro_presets[p.preset].tables[p.table][n], p.value)
                << "preset " << p.preset << ", S" << p.table << ", note " << n;

    // Flute's losses about 0 from 64; Duduk's S3 is 0 outside 83..93.
    for (int n = 64; n <= 104; ++n)
        EXPECT_NEAR(synth_dsp_ventaro_presets[flute].tables[4][n], 0.0f, 0.05f) << n;

    // S5: -1 exactly on the muted notes of 32..104, above -1 elsewhere.
    auto muted = [](int preset, int n) {
        switch (preset)
        {
        case reed_one: return n < 48 || n >= 88;
        case flute: return n < 64 || n == 104;
        case duduk: return n == 32 || n >= 96;
        default: return n >= 96;
        }
    };
    for (int p = 0; p < SYNTH_DSP_VENTARO_PRESETS; ++p)
        for (int n = 32; n <= 104; ++n)
        {
            const float s5 = synth_dsp_ventaro_presets[p].tables[5][n];
            if (muted(p, n))
            {
                EXPECT_EQ(s5, -1.0f) << "preset " << p << ", note " << n;
            }
            else
            {
                EXPECT_GT(s5, -1.0f) << "preset " << p << ", note " << n;
            }
        }
}

// The filter, rate and impulse tables follow their formulas; the impulse
// heights hold the design's values and fall all the way.
TEST(GeneratedData, ExciterTables)
{
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < SYNTH_DSP_EXCITER_FILTER_SIZE; ++i)
    {
        const double fc = 32.0 * std::pow(501.1875, i / 256.0);
        const double g = std::tan(pi * fc / 48000.0);
        EXPECT_FLOAT_EQ(synth_dsp_exciter_filter_g[i], float(g)) << i;
        EXPECT_NEAR(synth_dsp_exciter_filter_h[i], 1.0 / (1.0 + g * (g + 2.0)), 1e-6) << i;
        if (i <= 128 && i % 32 != 0)
        {
            EXPECT_FLOAT_EQ(synth_dsp_strike_impulse_height[i], float(1.3195 / (pi * fc / 48000.0))) << i;
        }
        if (i > 0)
        {
            EXPECT_LT(synth_dsp_strike_impulse_height[i], synth_dsp_strike_impulse_height[i - 1]) << i;
        }
    }
    const std::pair<int, float> heights[] = {{0, 630.0f},   {32, 289.63f}, {64, 133.15f},
                                             {128, 28.15f}, {192, 5.989f}, {256, 1.4674f}};
    for (const auto& [i, h] : heights)
        EXPECT_EQ(synth_dsp_strike_impulse_height[i], h) << i;
    for (int n = 0; n < 256; ++n)
    {
        EXPECT_FLOAT_EQ(synth_dsp_exciter_rate_octaves[n], float(std::pow(2.0, (n - 128) / 12.0))) << n;
        EXPECT_FLOAT_EQ(synth_dsp_exciter_rate_fractions[n], float(std::pow(2.0, n / 3072.0))) << n;
    }
    EXPECT_EQ(synth_dsp_exciter_rate(128.0f), 1.0f);
    EXPECT_NEAR(synth_dsp_exciter_rate(68.0f), 1.0f / 32.0f, 1e-7f);
    EXPECT_NEAR(synth_dsp_exciter_rate(140.0f), 2.0f, 1e-6f);
}
