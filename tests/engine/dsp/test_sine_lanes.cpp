// The sine table read of four or eight phases at once gives, lane by lane, the
// bits of the scalar read on every lane type: at the table's points, a step to
// either side of them, at 0, at 1.0 and just below it, and across the cycle.
#include "engine/dsp/sine_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace
{

std::vector<float> sine_probe_phases()
{
    std::vector<float> v = {0.0f, 1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(0.0f, 1.0f), 0.25f, 0.5f, 0.75f};
    for (int i = 0; i <= SYNTH_DSP_SINE_POINTS; ++i)
    {
        const float point = float(i) / float(SYNTH_DSP_SINE_POINTS);
        v.push_back(point);
        v.push_back(std::nextafter(point, 0.0f));
        if (i < SYNTH_DSP_SINE_POINTS)
            v.push_back(std::nextafter(point, 1.0f));
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> cycle(0.0f, 1.0f);
    for (int i = 0; i < 4000; ++i)
        v.push_back(cycle(random));
    while (v.size() % 8 != 0)
        v.push_back(1.0f);
    return v;
}

template <class V>
void expect_sine_lanes_read_as_scalar(const char* type)
{
    const std::vector<float> phases = sine_probe_phases();
    for (size_t i = 0; i < phases.size(); i += V::width)
    {
        alignas(32) float got[V::width];
        synth_dsp_sine_read_lanes(V::load(&phases[i])).store(got);
        for (int l = 0; l < V::width; ++l)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[l]), std::bit_cast<uint32_t>(synth_dsp_sine_read(phases[i + size_t(l)])))
                << type << " phase " << phases[i + size_t(l)];
    }
}

} // namespace

TEST(SineLanes, LaneTypesReadAsTheScalarRead)
{
    expect_sine_lanes_read_as_scalar<synth_dsp_f4_scalar>("f4_scalar");
    expect_sine_lanes_read_as_scalar<synth_dsp_f4>("f4");
    expect_sine_lanes_read_as_scalar<synth_dsp_f8_scalar>("f8_scalar");
    expect_sine_lanes_read_as_scalar<synth_dsp_f8>("f8");
}
