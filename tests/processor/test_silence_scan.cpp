// The audio path's silence scans: the vector form where the build has one
// gives the plain form's answers, with the block's denormal mode set as the
// processor sets it, for sound at every position of a block.
#include "processor/OrvaneSilenceScan.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(SilenceScan, VectorAndPlainFormsAgree)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int N = 48;
    const struct
    {
        float value;
        const char* name;
    } samples[] = {
        {0.0f, "zero"},
        {-0.0f, "negative zero"},
        {1e-40f, "subnormal"},
        {-1e-40f, "negative subnormal"},
        {1e-30f, "tiny"},
        {-0.25f, "negative"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "infinity"},
    };
    for (const auto& s : samples)
    {
        // Silence is what compares equal to 0: zeros, and subnormals where
        // the mode flushes them (as it does on x86-64).
        const volatile float value = s.value; // compared at run time, under the mode
        const bool silent = value == 0.0f;
        for (int at = 0; at < N; ++at)
            for (int channel = 0; channel < 2; ++channel)
            {
                std::vector<float> left(N, channel == 0 ? 0.0f : -0.0f), right(N, 0.0f);
                (channel == 0 ? left : right)[size_t(at)] = s.value;
                const std::vector<float>& x = channel == 0 ? left : right;
                SCOPED_TRACE(testing::Message() << s.name << " at " << at << " on channel " << channel);
                EXPECT_EQ(orvaneAllZero(x.data(), N), silent);
                EXPECT_EQ(orvaneAllZero(x.data(), N, true), silent);
                for (const int from : {0, 3, 8, at})
                {
                    const int end = silent || at < from ? N : at;
                    EXPECT_EQ(orvaneSilentRunEnd(left.data(), right.data(), from, N), end) << from;
                    EXPECT_EQ(orvaneSilentRunEnd(left.data(), right.data(), from, N, true), end) << from;
                }
            }
    }
}
