// The FM operator's core in a group call: every call's output and state to the
// bit as the call alone gives them.
#include "engine/dsp/fm_core.h"
#include "engine/dsp/pitch_follow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <vector>

namespace
{

// One call's settings; `input` 0: noise within +-0.5, 1: a full-scale
// sawtooth, 2: zeros of either sign (a silenced operator's bus before it).
struct core_setting
{
    const char* what;
    float pitch, depth, selfmod, damping;
    bool through_zero;
    int input;
};

const core_setting core_settings[] = {
    {"the scan's costliest: high, through zero, after a silenced operator", 127.0f, 3.63f, 0.244f, 0.0f, true, 2},
    {"the scan's costliest, first in the chain", 127.0f, 3.63f, 0.244f, 0.0f, true, 1},
    {"deep through-zero noise", 57.0f, 20.0f, 0.7f, 0.3f, true, 0},
    {"forward only, full self-modulation", 90.0f, 6.0f, 1.0f, 1.0f, false, 0},
    {"low note, light", 30.0f, 0.5f, 0.1f, 0.6f, false, 1},
    {"self-modulation fading in", 69.0f, 2.0f, 0.05f, 0.0f, true, 2},
    {"top note forward, deep", 127.0f, 40.0f, 0.5f, 0.9f, false, 1},
    {"middle, self-modulation only", 64.0f, 0.0f, 0.9f, 0.0f, true, 2},
};
constexpr int core_setting_count = int(std::size(core_settings));

// How a block's calls are made: one by one, in one group call, in one call of
// the group's AVX2 build.
enum class way
{
    alone,
    group,
    group_avx2
};

// `count` calls of one waveform from setting `first` on over 40 blocks of
// `length` samples: every output sample and each state's fields.
std::vector<uint32_t> run_core(int count, int first, float waveform, int length, way w)
{
    synth_dsp_fm_core_t states[SYNTH_DSP_FM_CORE_GROUP] = {};
    alignas(16) float blocks[SYNTH_DSP_FM_CORE_GROUP][192];
    std::vector<uint32_t> out;
    uint32_t seed = 0x9E3779B9u;
    for (int b = 0; b < 40; ++b)
    {
        synth_dsp_fm_core_call_t calls[SYNTH_DSP_FM_CORE_GROUP];
        for (int l = 0; l < count; ++l)
        {
            const core_setting& r = core_settings[(first + l) % core_setting_count];
            for (int n = 0; n < length; ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = float(int32_t(seed)) * 0x1p-31f;
                blocks[l][n] = r.input == 0   ? 0.5f * noise
                               : r.input == 1 ? 2.0f * float((b * length + n) % 37) / 37.0f - 1.0f
                                              : (seed & 0x100u) ? -0.0f : 0.0f;
            }
            // The self-modulation off for a while in one lane: it fades out and in again.
            const float selfmod = r.input == 2 && b % 16 >= 12 ? 0.0f : r.selfmod;
            calls[l] = {&states[l], blocks[l], blocks[l], length, r.through_zero, r.pitch, waveform,
                        r.depth,    selfmod,   r.damping};
        }
        if (w == way::group)
            synth_dsp_fm_core_group(calls, count);
#if SYNTH_DSP_LANES_AVX2
        else if (w == way::group_avx2)
            synth_dsp_fm_core_group_lanes_avx2(calls, count);
#endif
        else
            for (int l = 0; l < count; ++l)
                synth_dsp_fm_core_group(&calls[l], 1);
        for (int l = 0; l < count; ++l)
            for (int n = 0; n < length; ++n)
                out.push_back(std::bit_cast<uint32_t>(blocks[l][n]));
    }
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_fm_core_t& c = states[l];
        for (const float x : {c.phase, c.triangle, c.saw, c.pulse, c.waveform, c.depth, c.damping, c.selfmod,
                              c.increment, c.index_gain, c.last_output})
            out.push_back(std::bit_cast<uint32_t>(x));
        out.push_back(uint32_t(c.half) << 8 | c.pulse_high);
    }
    return out;
}

TEST(FmCore, GroupCallGivesWhatEachCallGivesAlone)
{
    // Self-modulated calls of one length run side by side, those of one shape
    // for the whole block in vector lanes: each shape (and a waveform between
    // two), groups of every size the voice groups give, at the three lengths;
    // the group's AVX2 build too where the processor has AVX2.
    std::vector<way> ways = {way::group};
    if (synth_dsp_avx2_lanes_available())
        ways.push_back(way::group_avx2);
    for (const way w : ways)
        for (const float waveform : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.6f})
            for (const int length : {48, 96, 192})
                for (const int count : {8, 7, 5, 4, 3, 2})
                    for (const int first : {0, 3, 6})
                        EXPECT_TRUE(run_core(count, first, waveform, length, w) ==
                                    run_core(count, first, waveform, length, way::alone))
                            << (w == way::group ? "group" : "AVX2 group") << ", waveform " << waveform << ", "
                            << count << " calls of " << length << " from " << core_settings[first].what;
}

TEST(FmCore, GroupCallAtAZeroOfTheSine)
{
    // A sine voice whose phase steps exactly onto half a cycle, where the
    // sine reads 0 and the blend's sign comes from the triangle: without
    // index, at the top note, the step is the pitch's increment (0.26, so
    // 0.5 - step + step is exactly 0.5). Beside seven voices of one shape.
    const float step = synth_dsp_pitch_increment(127.0f);
    ASSERT_EQ(0.5f - step + step, 0.5f);
    const auto run = [step](way w) {
        synth_dsp_fm_core_t states[8] = {};
        alignas(16) float blocks[8][48];
        synth_dsp_fm_core_call_t calls[8];
        for (int l = 0; l < 8; ++l)
        {
            for (int n = 0; n < 48; ++n)
                blocks[l][n] = 0.25f * float((n * 7 + l * 13) % 17) / 17.0f - 0.1f;
            calls[l] = {&states[l], blocks[l], blocks[l], 48, true, 40.0f + 10.0f * float(l), 0.0f, 3.0f, 0.4f, 0.0f};
        }
        states[3].phase = 0.5f - step;
        states[3].increment = step;
        calls[3].pitch = 127.0f;
        calls[3].depth = 0.0f;
        if (w == way::group)
            synth_dsp_fm_core_group(calls, 8);
#if SYNTH_DSP_LANES_AVX2
        else if (w == way::group_avx2)
            synth_dsp_fm_core_group_lanes_avx2(calls, 8);
#endif
        else
            for (int l = 0; l < 8; ++l)
                synth_dsp_fm_core_group(&calls[l], 1);
        EXPECT_EQ(std::bit_cast<uint32_t>(blocks[3][0]), 0u) << "+0 at the sine's zero";
        std::vector<uint32_t> out;
        for (int l = 0; l < 8; ++l)
        {
            for (const float x : blocks[l])
                out.push_back(std::bit_cast<uint32_t>(x));
            const synth_dsp_fm_core_t& c = states[l];
            for (const float x : {c.phase, c.triangle, c.saw, c.pulse, c.last_output})
                out.push_back(std::bit_cast<uint32_t>(x));
            out.push_back(uint32_t(c.half) << 8 | c.pulse_high);
        }
        return out;
    };
    const std::vector<uint32_t> alone = run(way::alone);
    EXPECT_TRUE(run(way::group) == alone);
    if (synth_dsp_avx2_lanes_available())
    {
        EXPECT_TRUE(run(way::group_avx2) == alone);
    }
}

} // namespace
