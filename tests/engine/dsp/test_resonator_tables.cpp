// Lookup tables of the resonator kernels, the comb filter and the granular
// processor: the committed sources are what the generator writes, every
// formula holds, every known row is pinned, and the interpolated reads never
// step past a table's end.
#include "engine/dsp/resonator_tables.h"
#include "engine/effects/comb_filter_tables.h"
#include "engine/effects/granular.h"
#include "engine/effects/granular_tables.h"
#include "tools/tablegen/resonator_tables_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

template <class T, size_t N>
void expect_same_table(const T* committed, const std::array<T, N>& generated, const char* name)
{
    size_t differing = 0;
    for (size_t i = 0; i < N; ++i)
        differing += !(committed[i] == generated[i]);
    EXPECT_EQ(differing, 0u) << name << " differs from the generator: run orvane_tablegen and commit its output";
}

// Within one float step of the exact value.
void expect_float_of(float actual, double exact, const char* name, int index)
{
    const float rounded = float(exact);
    EXPECT_TRUE(actual >= std::nextafter(rounded, -INFINITY) && actual <= std::nextafter(rounded, INFINITY))
        << name << "[" << index << "] = " << actual << ", formula " << exact;
}

} // namespace

TEST(ResonatorTables, CommittedSourcesAreTheGeneratorsOutput)
{
    using namespace orvane_tablegen;
    expect_same_table(synth_dsp_semitone_ratio_table, semitone_ratio_table(), "semitone ratio");
    expect_same_table(synth_dsp_fine_ratio_table, fine_ratio_table(), "fine ratio");
    expect_same_table(synth_dsp_decay_table, decay_table(), "decay");
    expect_same_table(synth_dsp_stretch_table, stretch_table(), "stretch");
    expect_same_table(synth_dsp_loop_delay_table, loop_delay_table(), "loop delay");
    expect_same_table(synth_dsp_comb_feedback_position_table, comb_feedback_position_table(), "comb position");
    expect_same_table(synth_dsp_comb_feedback_curve_table, comb_feedback_curve_table(), "comb curve");
    expect_same_table(synth_dsp_comb_period_table, comb_period_table(), "comb period");
    expect_same_table(synth_dsp_grain_size_table, grain_size_table(), "grain size");
}

TEST(ResonatorTables, FormulaTablesFollowTheirRules)
{
    for (int i = 0; i < SYNTH_DSP_SEMITONE_RATIO_TABLE_SIZE; ++i)
        expect_float_of(synth_dsp_semitone_ratio_table[i], std::pow(2.0, (i - 128) / 12.0), "semitone", i);
    for (int k = 0; k < SYNTH_DSP_FINE_RATIO_TABLE_SIZE; ++k)
        expect_float_of(synth_dsp_fine_ratio_table[k], std::pow(2.0, k / 3072.0), "fine", k);
    for (int i = 0; i <= 256; ++i)
        expect_float_of(synth_dsp_decay_table[i], std::pow(10.0, i / 64.0), "decay", i);
    for (int i = 0; i < SYNTH_DSP_LOOP_DELAY_TABLE_SIZE; ++i)
    {
        const double w = std::pow(2.0, -i / 12.0);
        expect_float_of(synth_dsp_loop_delay_table[i], std::atan2(2.0 * w, 1.0 - w * w) / (2.0 * M_PI), "loop delay",
                        i);
    }
    for (int j = 1; j <= 62; ++j)
        EXPECT_NEAR(synth_dsp_comb_feedback_position_table[j],
                    1.0 / (1.0 + std::exp(-(8.0 * M_PI / 3.0) * (j - 31.5) / 31.5)), 3e-7)
            << j;
    for (int j = 0; j < 256; ++j)
        EXPECT_NEAR(synth_dsp_comb_feedback_curve_table[j], 32767.0 * std::tanh(2.0 * (j - 128) / 128.0) / std::tanh(2.0),
                    2.0)
            << j;
    for (int j = 0; j <= 96; ++j)
        EXPECT_NEAR(double(synth_dsp_comb_period_table[j]),
                    134217728.0 * 48000.0 / (440.0 * std::pow(2.0, (116.0 + j / 8.0 - 69.0) / 12.0)), 1.0)
            << j;
    for (int i = 0; i < SYNTH_DSP_GRAIN_SIZE_TABLE_SIZE; ++i)
        EXPECT_EQ(synth_dsp_grain_size_table[i], uint16_t(512.0 * std::pow(2.0, 3.0 * i / 64.0))) << i;
}

// Every value the tables are known by, pinned.
TEST(ResonatorTables, KnownRows)
{
    const struct
    {
        const char* table;
        const float* values;
        int index;
        float value;
    } floats[] = {
        {"semitone", synth_dsp_semitone_ratio_table, 128, 1.0f},
        {"semitone", synth_dsp_semitone_ratio_table, 140, 2.0f},
        {"semitone", synth_dsp_semitone_ratio_table, 116, 0.5f},
        {"fine", synth_dsp_fine_ratio_table, 0, 1.0f},
        {"fine", synth_dsp_fine_ratio_table, 255, 1.0592241f},
        {"decay", synth_dsp_decay_table, 0, 1.0f},
        {"decay", synth_dsp_decay_table, 128, 100.0f},
        {"decay", synth_dsp_decay_table, 256, 10000.0f},
        {"decay", synth_dsp_decay_table, 257, 10000.0f},
        {"stretch", synth_dsp_stretch_table, 0, -0.0625f},
        {"stretch", synth_dsp_stretch_table, 32, -0.03125f},
        {"stretch", synth_dsp_stretch_table, 64, 0.0f},
        {"stretch", synth_dsp_stretch_table, 70, 0.0f},
        {"stretch", synth_dsp_stretch_table, 76, 0.0f},
        {"stretch", synth_dsp_stretch_table, 96, 0.0078084f},
        {"stretch", synth_dsp_stretch_table, 128, 0.0365944f},
        {"stretch", synth_dsp_stretch_table, 160, 0.1119107f},
        {"stretch", synth_dsp_stretch_table, 192, 0.3089701f},
        {"stretch", synth_dsp_stretch_table, 224, 0.8245615f},
        {"stretch", synth_dsp_stretch_table, 231, 1.0000007f},
        {"stretch", synth_dsp_stretch_table, 240, 1.0480053f},
        {"stretch", synth_dsp_stretch_table, 248, 1.4571013f},
        {"stretch", synth_dsp_stretch_table, 252, 1.8088237f},
        {"stretch", synth_dsp_stretch_table, 255, 2.0f},
        {"stretch", synth_dsp_stretch_table, 256, 2.0f},
        {"stretch", synth_dsp_stretch_table, 257, 2.0f},
        {"loop delay", synth_dsp_loop_delay_table, 0, 0.25f},
        {"comb position", synth_dsp_comb_feedback_position_table, 0, 0.0f},
        {"comb position", synth_dsp_comb_feedback_position_table, 1, 0.00029994099f},
        {"comb position", synth_dsp_comb_feedback_position_table, 31, 0.46680453f},
        {"comb position", synth_dsp_comb_feedback_position_table, 32, 0.53319544f},
        {"comb position", synth_dsp_comb_feedback_position_table, 62, 0.99970007f},
        {"comb position", synth_dsp_comb_feedback_position_table, 63, 1.0f},
        {"comb position", synth_dsp_comb_feedback_position_table, 64, 1.0f},
    };
    for (const auto& row : floats)
        EXPECT_EQ(row.values[row.index], row.value) << row.table << "[" << row.index << "]";

    const int curve_rows[][2] = {{0, -32766}, {32, -30765}, {64, -25886}, {96, -15707}, {112, -8324},
                                 {127, -531}, {128, 0},     {129, 531},   {144, 8325},  {160, 15707},
                                 {192, 25886}, {224, 30765}, {255, 32728}, {256, 32728}};
    for (const auto& [j, c] : curve_rows)
        EXPECT_EQ(synth_dsp_comb_feedback_curve_table[j], c) << "curve[" << j << "]";
    EXPECT_EQ(synth_dsp_comb_period_table[0], 969536791u);
    EXPECT_EQ(synth_dsp_comb_period_table[96], 484768395u);
    EXPECT_EQ(synth_dsp_grain_size_table[0], 512);
    EXPECT_EQ(synth_dsp_grain_size_table[64], 4096);
    EXPECT_EQ(synth_dsp_grain_size_table[128], 32768);
}

// The stretch table between its known rows: 1/1024 a step up to 64, flat to
// 76, then never falling, exponential (a nearly constant ratio of growth of
// value + offset) up to 224, and an S-shaped step from 1 to 2 that is slow at
// 231, steepest between 240 and 255 and flat again at 255.
TEST(ResonatorTables, StretchTableIsASmoothRiseThroughItsRows)
{
    const float* t = synth_dsp_stretch_table;
    for (int i = 1; i <= 64; ++i)
        EXPECT_EQ(t[i] - t[i - 1], 1.0f / 1024.0f) << i;
    EXPECT_GT(t[77], 0.0f);
    for (int i = 77; i < SYNTH_DSP_STRETCH_TABLE_SIZE; ++i)
        EXPECT_GE(t[i], t[i - 1]) << i;
    for (int i = 78; i <= 224; ++i)
    {
        const double growth = std::log((t[i] + 0.009) / (t[i - 1] + 0.009));
        EXPECT_NEAR(growth, 0.0305, 0.006) << i;
    }
    double slope_low = 0, slope_high = 0;
    for (int i = 232; i <= 240; ++i)
        slope_low = std::max(slope_low, double(t[i] - t[i - 1]));
    for (int i = 241; i <= 255; ++i)
        slope_high = std::max(slope_high, double(t[i] - t[i - 1]));
    EXPECT_LT(slope_low, 0.01);
    EXPECT_GT(slope_high, 0.07);
    // No step is far out of line with its neighbour: the sharpest bend is
    // where the step flattens onto 2 in its last three entries.
    for (int i = 78; i < 255; ++i)
    {
        const double before = t[i] - t[i - 1], after = t[i + 1] - t[i];
        EXPECT_LT(std::fabs(after - before), i < 252 ? 0.02 : 0.05) << i;
    }
}

// ratio(x): semitone entry times fine entry, x quantised down to 1/256.
TEST(ResonatorTables, RatioReadsBothTables)
{
    const struct
    {
        float x;
        float expected;
    } cases[] = {
        {128.0f, 1.0f},
        {140.0f, 2.0f},
        {116.0f, 0.5f},
        {128.5f, synth_dsp_fine_ratio_table[128]},
        {128.5f + 0.5f / 256.0f, synth_dsp_fine_ratio_table[128]}, // below the next 1/256
        {130.25f, synth_dsp_semitone_ratio_table[130] * synth_dsp_fine_ratio_table[64]},
        {0.0f, synth_dsp_semitone_ratio_table[0]},
        {-5.0f, synth_dsp_semitone_ratio_table[0]},                               // held at the bottom
        {300.0f, synth_dsp_semitone_ratio_table[255] * synth_dsp_fine_ratio_table[255]}, // and at the top
        {std::numeric_limits<float>::quiet_NaN(), synth_dsp_semitone_ratio_table[0]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_ratio(c.x), c.expected) << c.x;
}

// Interpolated reads at a table's exact top position read its last entry and
// nothing past it; in between they interpolate; NaN reads the first entry.
TEST(ResonatorTables, InterpolatedReadsStayInsideTheirTables)
{
    // A table followed by a NaN, which a read past the end would return.
    std::vector<float> t = {1.0f, 2.0f, 4.0f, std::numeric_limits<float>::quiet_NaN()};
    const struct
    {
        float position;
        float expected;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 1.5f}, {1.25f, 2.5f}, {2.0f, 4.0f}, {7.0f, 4.0f}, {-1.0f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_table_read(t.data(), 3, c.position), c.expected) << c.position;

    EXPECT_EQ(synth_dsp_decay(1.0f), 10000.0f);
    EXPECT_EQ(synth_dsp_stretch(1.0f), 2.0f);
    EXPECT_EQ(synth_dsp_loop_delay(129.0f), synth_dsp_loop_delay_table[129]);
    EXPECT_FLOAT_EQ(synth_dsp_decay(0.5f), 100.0f);
    EXPECT_NEAR(synth_dsp_decay(0.25f / 256.0f), 1.0f + 0.25f * (synth_dsp_decay_table[1] - 1.0f), 1e-6);

    // Grain sizes: size index 128 is the table's top entry, read alone.
    const struct
    {
        float index;
        float size;
    } sizes[] = {{0.0f, 512.0f}, {64.0f, 4096.0f}, {128.0f, 32768.0f}, {200.0f, 32768.0f}, {0.5f, 520.0f}};
    for (const auto& c : sizes)
        EXPECT_EQ(synth_dsp_grain_size(c.index), c.size) << c.index;
}
