#include "engine/dsp/stereo_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct Resampler
{
    StereoResampler r;
    Resampler() { createStereoResampler(r); }
    ~Resampler() { destroyStereoResampler(r); }
};

struct Channels
{
    std::vector<float> left, right;
    void append(const StereoResampler& r, int64_t frames)
    {
        left.insert(left.end(), r.leftOutput, r.leftOutput + frames);
        right.insert(right.end(), r.rightOutput, r.rightOutput + frames);
    }
};

// Feeds `left`/`right` through `r` in blocks of `block` frames; collects the output.
Channels convert(StereoResampler& r, const std::vector<float>& left, const std::vector<float>& right,
                 size_t block, int64_t* largestCall = nullptr)
{
    Channels out;
    for (size_t pos = 0; pos < left.size(); pos += block)
    {
        const auto n = static_cast<int64_t>(std::min(block, left.size() - pos));
        const int64_t got = r.process(left.data() + pos, right.data() + pos, n);
        if (largestCall != nullptr && got > *largestCall)
            *largestCall = got;
        out.append(r, got);
    }
    return out;
}

std::vector<float> sine(double frequency, double rate, double amplitude, size_t frames)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
    return out;
}

// Frequency from the rising zero crossings (interpolated) and amplitude from the RMS, over
// [start, end) of a steady signal.
void measure(const std::vector<float>& x, size_t start, size_t end, double rate, double* frequency,
             double* amplitude)
{
    double first = -1.0, last = -1.0, sumSquares = 0.0;
    int crossings = 0;
    for (size_t i = start + 1; i < end; ++i)
    {
        sumSquares += double(x[i]) * x[i];
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    *frequency = crossings > 0 ? crossings * rate / (last - first) : 0.0;
    *amplitude = std::sqrt(2.0 * sumSquares / double(end - start - 1));
}
} // namespace

TEST(StereoResampler, UnityRatioCopiesBitForBit)
{
    Resampler h;
    EXPECT_EQ(h.r.setRates(64, 48000.0f, 48000.0f), 1.0f);
    EXPECT_FALSE(h.r.resampling);
    std::vector<float> left(64), right(64);
    for (int i = 0; i < 64; ++i)
    {
        left[i] = std::sin(0.1f * i) * 0.3f + 1e-30f * i;
        right[i] = -0.7f + 0.01f * i;
    }
    ASSERT_EQ(h.r.process(left.data(), right.data(), 64), 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(h.r.leftOutput[i], left[i]);
        EXPECT_EQ(h.r.rightOutput[i], right[i]);
    }
    EXPECT_EQ(h.r.process(left.data(), right.data(), 0), 0);
    // More frames than the block holds are cut to the block size; a negative count is nothing.
    std::vector<float> longLeft(200, 0.5f), longRight(200, 0.5f);
    EXPECT_EQ(h.r.process(longLeft.data(), longRight.data(), 200), 64);
    EXPECT_EQ(h.r.process(longLeft.data(), longRight.data(), -5), 0);
}

TEST(StereoResampler, CapacityAndOutputLengthFollowTheRatio)
{
    const struct { uint64_t block; float from, to; uint64_t capacity; } cases[] = {
        {512, 44100.0f, 48000.0f, 558}, // ceil(512 x 1.0884354)
        {48, 48000.0f, 96000.0f, 96},
        {48, 48000.0f, 44100.0f, 45},
        {48, 48000.0f, 22050.0f, 23},
        {256, 96000.0f, 48000.0f, 128},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Resampler h;
        const float ratio = h.r.setRates(c.block, c.from, c.to);
        EXPECT_EQ(ratio, c.to / c.from);
        EXPECT_EQ(h.r.outputCapacity, c.capacity);
        EXPECT_TRUE(h.r.resampling);

        // Four seconds of a tone in full blocks: no call exceeds the capacity, and the total
        // follows the ratio; only the converter's delay keeps a few frames back, no block is lost.
        const size_t frames = static_cast<size_t>(4 * c.from) / c.block * c.block;
        const auto tone = sine(440.0, c.from, 0.5, frames);
        int64_t largest = 0;
        const Channels out = convert(h.r, tone, tone, c.block, &largest);
        EXPECT_LE(largest, static_cast<int64_t>(c.capacity));
        const double expected = frames * double(ratio);
        EXPECT_LE(double(out.left.size()), expected + 2.0);
        EXPECT_GE(double(out.left.size()), expected - 32.0); // no more than the filter's delay
        EXPECT_EQ(out.left.size(), out.right.size());
    }
}

TEST(StereoResampler, ToneSurvivesARoundTripAndChannelsStayApart)
{
    // 44.1 kHz -> 48 kHz in host blocks of 512, then back in blocks of up to 558.
    Resampler up, down;
    up.r.setRates(512, 44100.0f, 48000.0f);
    down.r.setRates(up.r.outputCapacity, 48000.0f, 44100.0f);

    const size_t frames = 512 * 172; // about two seconds
    const auto left = sine(1000.0, 44100.0, 0.5, frames);
    const auto right = sine(440.0, 44100.0, 0.25, frames);
    Channels back;
    for (size_t pos = 0; pos < frames; pos += 512)
    {
        const int64_t got = up.r.process(left.data() + pos, right.data() + pos, 512);
        const std::vector<float> midLeft(up.r.leftOutput, up.r.leftOutput + got);
        const std::vector<float> midRight(up.r.rightOutput, up.r.rightOutput + got);
        back.append(down.r, down.r.process(midLeft.data(), midRight.data(), got));
    }
    ASSERT_GT(back.left.size(), frames - 1000);

    double f = 0.0, a = 0.0;
    measure(back.left, 4000, back.left.size() - 100, 44100.0, &f, &a);
    EXPECT_NEAR(f, 1000.0, 0.5);
    EXPECT_NEAR(a, 0.5, 0.01);
    measure(back.right, 4000, back.right.size() - 100, 44100.0, &f, &a);
    EXPECT_NEAR(f, 440.0, 0.25);
    EXPECT_NEAR(a, 0.25, 0.005);
}

TEST(StereoResampler, SetUpAgainItConvertsAsANewOne)
{
    // Rates set again after use (a host preparing again) and a converter that
    // was never used give the same output, sample for sample, and the output
    // does not depend on how the input is cut into calls.
    for (const float rate : { 44100.0f, 22050.0f, 96000.0f })
    {
        SCOPED_TRACE(rate);
        const auto tone = sine(997.0, rate, 0.5, 9000);
        Resampler used, fresh;
        used.r.setRates(512, rate, 48000.0f);
        convert(used.r, sine(300.0, rate, 0.7, 3000), tone, 300);
        used.r.setRates(512, rate, 48000.0f);
        fresh.r.setRates(512, rate, 48000.0f);
        const Channels a = convert(used.r, tone, tone, 512);
        const Channels b = convert(fresh.r, tone, tone, 7);
        ASSERT_GT(double(a.left.size()), 0.9 * 9000.0 * 48000.0 / rate);
        const size_t common = std::min(a.left.size(), b.left.size());
        EXPECT_LE(std::max(a.left.size(), b.left.size()) - common, 2u);
        EXPECT_TRUE(std::equal(a.left.begin(), a.left.begin() + long(common), b.left.begin()));
    }
}

TEST(StereoResampler, SilenceGivesSilence)
{
    // The converter is primed with silence, so silence in gives exact silence out from the
    // first call on.
    Resampler h;
    {
        // Leave garbage where the allocator is likely to place the new input block.
        auto* junk = new float[2 * 512];
        std::fill(junk, junk + 2 * 512, std::numeric_limits<float>::quiet_NaN());
        delete[] junk;
    }
    h.r.setRates(512, 44100.0f, 48000.0f);
    const std::vector<float> zeros(512, 0.0f);
    int64_t total = 0;
    for (int block = 0; block < 20; ++block)
    {
        const int64_t got = h.r.process(zeros.data(), zeros.data(), 512);
        total += got;
        for (int64_t i = 0; i < got; ++i)
        {
            ASSERT_EQ(h.r.leftOutput[i], 0.0f) << block << ":" << i;
            ASSERT_EQ(h.r.rightOutput[i], 0.0f) << block << ":" << i;
        }
    }
    EXPECT_GT(total, 20 * 512);
}

TEST(StereoResampler, RefusedRatiosGiveNoFramesAndBoundedSizes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { float from, to; } cases[] = {
        {48000.0f, 0.0f},   // ratio 0
        {0.0f, 48000.0f},   // ratio +inf
        {0.0f, 0.0f},       // NaN
        {-44100.0f, 48000.0f},
        {nan, 48000.0f},
        {48000.0f, inf},
        {100.0f, 48000.0f}, // 480, above 256
        {48000.0f, 100.0f}, // below 1/256
        {1e-30f, 1e30f},
    };
    const std::vector<float> tone = sine(440.0, 48000.0, 0.5, 512);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Resampler h;
        const float ratio = h.r.setRates(512, c.from, c.to);
        EXPECT_TRUE(ratio >= 1.0f / 256.0f && ratio <= 256.0f) << ratio;
        EXPECT_LE(h.r.outputCapacity, 512u * 256u);
        EXPECT_TRUE(h.r.ratioRefused());
        for (int block = 0; block < 3; ++block)
            EXPECT_EQ(h.r.process(tone.data(), tone.data(), 512), 0);

        // Good rates afterwards work again.
        h.r.setRates(512, 44100.0f, 48000.0f);
        EXPECT_GT(h.r.process(tone.data(), tone.data(), 512), 500);
    }
}

TEST(StereoResampler, RatioBoundsAreAccepted)
{
    const struct { uint64_t block; float from, to; } cases[] = {
        {4, 187.5f, 48000.0f},  // exactly 256
        {1024, 48000.0f, 187.5f}, // exactly 1/256
    };
    for (const auto& c : cases)
    {
        Resampler h;
        h.r.setRates(c.block, c.from, c.to);
        EXPECT_FALSE(h.r.ratioRefused());
        std::vector<float> x(c.block, 0.25f);
        int64_t total = 0;
        for (int block = 0; block < 64; ++block)
            total += h.r.process(x.data(), x.data(), static_cast<int64_t>(c.block));
        EXPECT_GT(total, 0);
    }
}

TEST(StereoResampler, WithoutAConverterOnlyTheCopyPathWorks)
{
    // A resampler whose converter could not be created.
    StereoResampler r;
    std::vector<float> x(48, 0.5f);
    r.setRates(48, 48000.0f, 48000.0f);
    EXPECT_EQ(r.process(x.data(), x.data(), 48), 48);
    EXPECT_EQ(r.leftOutput[47], 0.5f);
    r.setRates(48, 48000.0f, 96000.0f);
    EXPECT_EQ(r.process(x.data(), x.data(), 48), 0);
    destroyStereoResampler(r);
    destroyStereoResampler(r); // a second destroy is harmless
    EXPECT_EQ(r.leftOutput, nullptr);
}
