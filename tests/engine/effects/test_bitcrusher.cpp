// Bitcrusher: the unsigned word of a sample (held at its top for +1), the
// levels of each bit depth, the depth and reduction bytes, and clipping.
#include "engine/effects/bitcrusher.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace
{

// The crusher on Main, full wet, at a depth and reduction byte, settled.
struct crusher_fixture
{
    rig::fx_rig r;

    crusher_fixture(uint8_t depth, uint8_t reduction) : r(20)
    {
        r.params[2] = 127;
        r.params[3] = depth;
        r.params[4] = reduction;
        r.run(300);
    }
    std::vector<float> run(int blocks, rig::signal input, float amplitude = 0.9f, float hz = 110.0f)
    {
        rig::script_t s;
        s.input = input;
        s.amplitude = amplitude;
        s.frequency = hz;
        return r.run(blocks, s).main;
    }
};

} // namespace

// The word trunc(z 2^31 + 2^31): -1 is 0, +1 (2^32) is held at 2^32 - 1,
// as is everything within 2^-25 of it that single precision rounds up to 2^32.
TEST(Bitcrusher, SampleWord)
{
    const struct
    {
        float z;
        uint32_t word;
    } cases[] = {
        {-1.0f, 0u},
        {0.0f, 0x80000000u},
        {0.5f, 0xC0000000u},
        {-0.5f, 0x40000000u},
        {1.0f, 0xFFFFFFFFu},
        {std::nextafter(1.0f, 0.0f), 0xFFFFFFFFu}, // 2^32 - 128 rounds to 2^32
        {0.99999f, uint32_t(0.99999f * 2147483648.0f + 2147483648.0f)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_bitcrusher_word(c.z), c.word) << c.z;
}

// A word cut to its top t bits: 2^t levels from -1 to 1 - 2^(1 - t), each
// value truncated toward -1. One bit gives two levels, -1 and 0.
TEST(Bitcrusher, LevelsOfEachDepth)
{
    const struct
    {
        float z;
        int bits;
        float level;
    } cases[] = {
        {-0.3f, 1, -1.0f}, {0.0f, 1, 0.0f},    {0.3f, 1, 0.0f},      {1.0f, 1, 0.0f},
        {0.3f, 2, 0.0f},   {0.6f, 2, 0.5f},    {-0.6f, 2, -1.0f},    {1.0f, 2, 0.5f},
        {0.3f, 3, 0.25f},  {-0.3f, 3, -0.5f},  {1.0f, 8, 0.9921875f}, {1.0f, 16, 1.0f - 1.0f / 32768.0f},
        {0.1f, 16, std::floor(0.1f * 32768.0f) / 32768.0f},
        {-0.1f, 16, std::floor(-0.1f * 32768.0f) / 32768.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_bitcrusher_level(synth_dsp_bitcrusher_word(c.z), c.bits), c.level)
            << c.z << " at " << c.bits << " bits";
}

// The depth byte: 16 - 15 d bits. At 0 (16 bits) a tone comes out truncated
// to 16 bits toward -1; at 127 (one bit) it is a square between -1 and 0; at
// 64 (8.5 bits) each sample is the mean of its 8- and 9-bit levels.
TEST(Bitcrusher, DepthByte)
{
    {
        crusher_fixture f(0, 0);
        const std::vector<float> out = f.run(100, rig::signal::sine);
        // The rig's sine, 300 blocks after the rig was built.
        for (size_t i = 0; i < out.size(); ++i)
        {
            const float x = 0.9f * float(std::sin(2.0 * M_PI * 110.0 * double(14400 + i) / 48000.0));
            ASSERT_LE(out[i], x + 6e-8f) << i; // the word's sum is rounded in single precision
            ASSERT_GT(out[i], x - 1.0f / 32768.0f) << i;
            ASSERT_EQ(out[i] * 32768.0f, std::floor(out[i] * 32768.0f)) << i;
        }
    }
    {
        crusher_fixture f(127, 0);
        const std::vector<float> out = f.run(100, rig::signal::sine);
        const std::set<float> levels(out.begin(), out.end());
        EXPECT_EQ(levels, (std::set<float>{-1.0f, 0.0f}));
    }
    {
        crusher_fixture f(64, 0);
        const std::vector<float> out = f.run(100, rig::signal::noise);
        for (float v : out)
        {
            // Means of 8- and 9-bit levels sit on the grid of 2^-9.
            ASSERT_EQ(v * 512.0f, std::floor(v * 512.0f)) << v;
        }
        EXPECT_GT(std::set<float>(out.begin(), out.end()).size(), 200u);
    }
}

// The reduction byte: stream 1 holds L = trunc(47 r + 1) samples, stream 2
// min(L, 46) + 1, crossfaded by the fraction. At 0 every sample passes; at 127
// the output holds 48 samples at a time.
TEST(Bitcrusher, ReductionByte)
{
    const struct
    {
        uint8_t reduction;
        size_t run; // samples each value is held
    } cases[] = {{0, 1}, {127, 48}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.reduction));
        crusher_fixture f(0, c.reduction);
        const std::vector<float> out = f.run(100, rig::signal::noise);
        // Runs of equal samples, away from the start (equal to within the
        // rounding of the full-wet mix, which adds and takes off the dry sample).
        std::vector<size_t> runs;
        size_t length = 1;
        for (size_t i = 1; i < out.size(); ++i)
        {
            if (std::fabs(out[i] - out[i - 1]) < 1e-6f)
                ++length;
            else
            {
                runs.push_back(length);
                length = 1;
            }
        }
        ASSERT_GT(runs.size(), 20u);
        for (size_t k = 1; k + 1 < runs.size(); ++k)
            EXPECT_EQ(runs[k], c.run) << k;
    }
}

// Inputs beyond +-1 are clipped: a DC of 1.5 (and of exactly 1) comes out at
// the top level, 1 - 2^-15 at 16 bits, never wrapped round to -1.
TEST(Bitcrusher, ClipsAtTheTopLevel)
{
    for (float dc : {1.0f, 1.5f, 50.0f})
    {
        crusher_fixture f(0, 0);
        const std::vector<float> out = f.run(400, rig::signal::dc, dc);
        EXPECT_NEAR(out.back(), 1.0f - 1.0f / 32768.0f, 4e-6f) << dc; // the full-wet mix of a huge dry input rounds
        EXPECT_GT(out.back(), 0.99996f) << dc;
    }
    crusher_fixture f(0, 0);
    const std::vector<float> out = f.run(400, rig::signal::dc, -3.0f);
    EXPECT_EQ(out.back(), -1.0f);
}

// The hold streams run a run of held samples at a time: the output, with the
// reduction moving every block (counters carried into a block whose hold
// length differs, longer and shorter), at no reduction, at the longest hold
// and with hostile input, is pinned bit for bit (FNV-1a of the samples'
// bits, recorded from the form that counted down sample by sample).
TEST(Bitcrusher, OutputIsPinnedAcrossReductions)
{
    const struct
    {
        const char* name;
        uint8_t depth;
        int reduction_step; // the reduction moves this much a block (0: held at `reduction`)
        uint8_t reduction;
        rig::signal input;
        uint64_t hash;
    } cases[] = {
        {"moving reduction", 60, 29, 0, rig::signal::noise, 0xd54a1d720bf88b22ull},
        {"moving reduction, slow", 110, 3, 0, rig::signal::sine, 0x33b1736e5dc6fd09ull},
        {"every sample", 20, 0, 0, rig::signal::noise, 0x760b92337ee55153ull},
        {"longest hold", 90, 0, 127, rig::signal::noise, 0xa3555b76ee1a8ce9ull},
        {"hostile input", 40, 11, 50, rig::signal::hostile, 0xaa6f2f2746906cdeull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig::fx_rig r(20);
        r.params[2] = 100;
        r.params[3] = c.depth;
        r.modulate(4, 2, float(c.reduction));
        rig::script_t s;
        s.input = c.input;
        s.amplitude = 1.2f;
        uint64_t h = 0xCBF29CE484222325ull;
        for (int b = 0; b < 300; ++b)
        {
            if (c.reduction_step != 0)
                r.slots.values[2] = float((b * c.reduction_step) % 128);
            for (float v : r.run(1, s).main)
            {
                const uint32_t bits = std::bit_cast<uint32_t>(v);
                for (int i = 0; i < 4; ++i)
                    h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
            }
        }
        EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
    }
}
