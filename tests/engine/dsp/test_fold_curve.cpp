// The fold curve: the committed table is what tools/foldgen writes, it holds
// every given row, has the described shape, and its read never leaves it.
#include "engine/dsp/fold_curve.h"
#include "tools/foldgen/fold_curve_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

int entry(int index)
{
    return synth_dsp_fold_curve[SYNTH_DSP_FOLD_CURVE_CENTRE + index];
}

TEST(FoldCurve, CommittedTableIsTheGeneratorsOutput)
{
    const auto curve = foldgen::generate();
    for (int i = 0; i < SYNTH_DSP_FOLD_CURVE_SIZE; ++i)
        ASSERT_EQ(synth_dsp_fold_curve[i], curve[size_t(i)])
            << "entry " << i << ": run orvane_foldgen engine/dsp/data/fold_curve_table.cpp";
}

TEST(FoldCurve, HoldsEveryGivenRow)
{
    // The centre is 0, so that silence folds to silence.
    const struct
    {
        int index, value;
    } rows[] = {
        {-2048, -28435}, {-1024, -27525}, {-512, -24729}, {-303, -474},  {-257, 16535}, {-157, -20578}, {-99, 18368},
        {-53, -20151},   {-16, 19490},    {0, 0},         {16, -19492},  {55, 20125},   {108, -18351},  {176, 20592},
        {312, -16579},   {375, -327},     {512, 21400},   {1024, 26842}, {2048, 28431},
    };
    for (const auto& r : rows)
        EXPECT_EQ(entry(r.index), r.value) << "index " << r.index;
}

TEST(FoldCurve, MonotonicFlanksTenTurningPointsElevenSignChanges)
{
    // Between consecutive turning points (and the ends) the curve only rises
    // or only falls, so each turning point is the extreme of its neighbourhood.
    const int turns[] = {-2048, -257, -157, -99, -53, -16, 16, 55, 108, 176, 312, 2048};
    for (size_t t = 0; t + 1 < std::size(turns); ++t)
    {
        const bool rising = t % 2 == 0;
        for (int i = turns[t]; i < turns[t + 1]; ++i)
        {
            const int step = entry(i + 1) - entry(i);
            ASSERT_TRUE(rising ? step >= 0 : step <= 0) << "between " << turns[t] << " and " << turns[t + 1]
                                                        << ", index " << i;
        }
        EXPECT_NE(entry(turns[t]), entry(turns[t + 1]));
    }
    // Smooth: the slope changes gradually everywhere, also through the rows
    // and the turning points (straight lines between the rows would turn by
    // more than 2,000 a step at the sharpest of them).
    for (int i = -2047; i < 2048; ++i)
        ASSERT_LE(std::abs(entry(i + 1) - 2 * entry(i) + entry(i - 1)), 300) << i;

    const int near[] = {-303, -216, -123, -78, -33, 0, 33, 82, 134, 253, 375};
    int changes = 0;
    int previous = entry(-2048);
    for (int i = -2047; i <= 2048; ++i)
    {
        const int v = entry(i);
        if (v == 0)
            continue;
        if ((v > 0) != (previous > 0))
        {
            ASSERT_LT(changes, 11) << "an extra sign change at " << i;
            EXPECT_NEAR(i, near[changes], 4) << "sign change " << changes;
            ++changes;
        }
        previous = v;
    }
    EXPECT_EQ(changes, 11);
}

TEST(FoldCurve, ReadInterpolatesAndHoldsPositionsBeyondTheEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float scale = 1.0f / 32767.0f;
    const struct
    {
        float position, value;
    } rows[] = {
        {0.0f, 0.0f},
        {2048.0f, 28431.0f * scale},
        {-2048.0f, -28435.0f * scale},
        {1.0e6f, 28431.0f * scale},   // beyond the table: its end, the saturation level
        {-1.0e6f, -28435.0f * scale},
        {std::numeric_limits<float>::infinity(), 28431.0f * scale},
        {nan, -28435.0f * scale},
        {2047.5f, (float(entry(2047)) + 0.5f * float(entry(2048) - entry(2047))) * scale},
        // A negative position interpolates from the entry toward zero with a negative fraction.
        {-0.5f, -0.5f * float(entry(1)) * scale},
        {-16.0f, 19490.0f * scale},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(synth_dsp_fold_read(r.position), r.value) << r.position;

    // Four at a time: the very bits of the read one by one.
    std::vector<float> positions;
    for (const auto& r : rows)
        positions.push_back(r.position);
    for (float p = -2100.0f; p <= 2100.0f; p += 0.37f)
        positions.push_back(p);
    while (positions.size() % 4 != 0)
        positions.push_back(0.0f);
    std::vector<float> block = positions;
    synth_dsp_fold_read_block(block.data(), int(block.size()));
    for (size_t i = 0; i < positions.size(); ++i)
    {
        const float one = synth_dsp_fold_read(positions[i]);
        ASSERT_EQ(std::memcmp(&block[i], &one, sizeof one), 0) << positions[i];
    }
}

} // namespace
