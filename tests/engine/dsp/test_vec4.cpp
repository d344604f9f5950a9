// The four-lane helpers give, lane by lane, the very bits of the scalar code
// they stand in for, on every target (vectors on x86-64, scalar code on the
// 32-bit ARM baseline).
#include "engine/dsp/synth_dsp.h"
#include "engine/dsp/vec4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

std::vector<float> probe_values()
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f,  -0.0f, 1e-40f, -1e-40f, 3.0f,    -3.0f,  std::nextafter(3.0f, 4.0f),
                            1.0f,  -1.0f, 0.05f,  2.9999f, -2.9999f, 1e30f, -1e30f,
                            nan,   inf,   -inf,   0.5f,    32767.0f, 1e4f,  -1e4f};
    // The fixed seed gives the same random probes on every run, so a failing value comes back each
    // time.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> wide(-8.0f, 8.0f);
    for (int i = 0; i < 4000; ++i)
        v.push_back(wide(random));
    // There are 21 fixed values and 4000 random ones, which makes 4021, so three 0.25 pads bring
    // the count to 4024 and every load fills four lanes.
    while (v.size() % 4 != 0)
        v.push_back(0.25f);
    return v;
}

// Floats are compared by bit pattern, so -0.0 is told apart from 0.0 and identical NaNs compare
// equal, which a plain float comparison would not do.
uint32_t bits(float x)
{
    return std::bit_cast<uint32_t>(x);
}

TEST(Vec4, LanesMatchTheScalarHelpersBitForBit)
{
    const std::vector<float> v = probe_values();
    for (size_t i = 0; i < v.size(); i += 4)
    {
        const synth_dsp_v4 x = synth_dsp_v4_load(&v[i]);
        float clip[4], clamp[4], magnitude[4];
        synth_dsp_v4_store(clip, synth_dsp_v4_soft_clip(x));
        synth_dsp_v4_store(clamp, synth_dsp_v4_clamp(x, -0.5f, 2.0f));
        synth_dsp_v4_store(magnitude, synth_dsp_v4_abs(x));
        for (int l = 0; l < 4; ++l)
        {
            const float s = v[i + size_t(l)];
            // The streamed value s is the scalar input of the failing lane.
            ASSERT_EQ(bits(clip[l]), bits(synth_dsp_soft_clip(s))) << s;
            ASSERT_EQ(bits(clamp[l]), bits(synth_dsp_clamp(s, -0.5f, 2.0f))) << s;
            ASSERT_EQ(bits(magnitude[l]), bits(std::fabs(s))) << s;
        }
        // Truncation of values held in range, and back.
        const synth_dsp_v4 held = synth_dsp_v4_clamp(x, -32767.0f, 32767.0f);
        float whole[4], held_scalar[4];
        // The clamp to ±32767 keeps lanes within int32_t range before truncation. The round trip
        // through the vector truncation must then equal C++'s int32_t cast of the same clamped
        // lane.
        synth_dsp_v4_store(whole, synth_dsp_v4_float(synth_dsp_v4_trunc(held)));
        synth_dsp_v4_store(held_scalar, held);
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(whole[l], float(int32_t(held_scalar[l]))) << held_scalar[l];
    }
}

} // namespace
