// The string kernel's group render (synth_dsp_string_voices_render_group)
// against each voice rendered alone in turn: the same output bits and the
// same shared random draws, on every lane type, for groups of every width and
// more voices than lanes, with voices that step every sample (dispersed or
// not) beside voices below the every-sample range, at the top of the range,
// with jitter, strikes and moving controls; and with the voices' draws
// counted (synth_dsp_string_voice_draws) and drawn ahead in voice order, as
// a voice group does.
#include "engine/dsp/lanes.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/string_voice.h"
#include "engine/dsp/synth_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{

constexpr int N = SYNTH_DSP_BLOCK;
constexpr int BLOCKS = 40;

// A voice's notes, before and after its controls move at block 20 (a
// structure of 0 reads by Hermite interpolation, from about 0.27 through the
// dispersion allpass, above about 0.82 with jitter draws).
struct voice_case_t
{
    float hz_before, hz_after;
    float structure_before, structure_after;
    bool struck_again; // a second strike at block 20
    bool fed;          // a signal at the input
};

constexpr voice_case_t cases[] = {
    {220.0f, 220.0f, 0.0f, 0.0f, false, true},       // every sample steps, Hermite reads
    {330.0f, 660.0f, 0.5f, 0.5f, true, false},       // dispersed, struck again
    {20.0f, 20.0f, 0.5f, 0.5f, false, true},         // below the every-sample range: slow steps
    {48.0f, 46.0f, 0.0f, 0.6f, false, true},         // across the every-sample boundary
    {15000.0f, 15000.0f, 0.5f, 0.0f, false, false},  // the shortest period, dispersed then not
    {110.0f, 110.0f, 1.0f, 1.0f, true, true},        // jitter draws
    {880.0f, 440.0f, 0.0f, 0.9f, false, false},      // Hermite, then dispersed with jitter
    {2000.0f, 2000.0f, 0.3f, 0.3f, false, true},     // just above the dispersion threshold
    {65.0f, 70.0f, 0.0f, 0.0f, true, true},          // low, every sample
    {440.0f, 450.0f, 0.5f, 0.5f, false, true},
    {523.0f, 523.0f, 0.0f, 0.0f, false, false},
};
constexpr int case_count = int(std::size(cases));

struct voices_t
{
    std::vector<float> lines;
    std::vector<synth_dsp_string_voice_t> voices;

    explicit voices_t(int count)
        : lines(size_t(count) * SYNTH_DSP_STRING_VOICE_WORK_SIZE / sizeof(float)), voices(size_t(count))
    {
        for (int i = 0; i < count; ++i)
            synth_dsp_string_voice_attach(&voices[size_t(i)],
                                          lines.data() + size_t(i) * SYNTH_DSP_STRING_VOICE_WORK_SIZE / sizeof(float));
    }
};

synth_dsp_string_controls_t controls_of(int i, int b)
{
    const voice_case_t& c = cases[i % case_count];
    const bool after = b >= 20;
    // Voices past the table's length take its notes a fifth up.
    const float up = i >= case_count ? 1.5f : 1.0f;
    const float hz = (after ? c.hz_after : c.hz_before) * up;
    float strike = 0.0f;
    if (b == 0 || (b == 20 && c.struck_again))
        strike = 0.4f + 0.05f * float(i % 7);
    return {float(hz / 48000.0), after ? c.structure_after : c.structure_before, 0.2f + 0.07f * float(i % 9),
            0.6f + 0.04f * float(i % 8), 0.1f + 0.09f * float(i % 10), strike};
}

void input_of(int i, int b, float* in)
{
    const bool fed = cases[i % case_count].fed;
    for (int n = 0; n < N; ++n)
        in[n] = fed ? 0.3f * std::sin(0.013f * float((i + 1) * (n + N * b))) : 0.0f;
}

enum class way
{
    alone, // each voice rendered alone in turn, drawing its own values
    group, // the group render, drawing them
    ahead, // the group render, the voices' values drawn ahead in voice order
           // (but the last voice's in every other block, which it draws)
};

// `count` voices over the blocks, one `way`, on V; the output bits, then the
// shared stream's next value.
template <class V>
std::vector<uint32_t> run(int count, way how)
{
    voices_t v(count);
    std::vector<uint32_t> out;
    synth_dsp_seed_shared_random(77);
    std::vector<float> in(size_t(count) * N), output(size_t(count) * N);
    alignas(16) float work[N];
    std::vector<synth_dsp_string_controls_t> controls(static_cast<size_t>(count));
    std::vector<synth_dsp_string_voice_t*> voices(static_cast<size_t>(count));
    std::vector<const float*> inputs(static_cast<size_t>(count));
    std::vector<float*> outputs(static_cast<size_t>(count));
    std::vector<uint32_t> drawn(size_t(count) * N * 2);
    std::vector<const uint32_t*> cursor(static_cast<size_t>(count));
    std::vector<const uint32_t**> cursors(static_cast<size_t>(count));
    for (int b = 0; b < BLOCKS; ++b)
    {
        for (int i = 0; i < count; ++i)
        {
            input_of(i, b, &in[size_t(i) * N]);
            controls[size_t(i)] = controls_of(i, b);
            voices[size_t(i)] = &v.voices[size_t(i)];
            inputs[size_t(i)] = &in[size_t(i) * N];
            outputs[size_t(i)] = &output[size_t(i) * N];
        }
        if (how == way::ahead)
            for (int i = 0; i < count; ++i)
            {
                const synth_dsp_string_controls_t& c = controls[size_t(i)];
                // A burst's block and a jitter value a step at most.
                const uint32_t draws = synth_dsp_string_voice_draws(voices[size_t(i)], c.a, c.b, c.s);
                EXPECT_LE(draws, uint32_t(2 * N));
                cursor[size_t(i)] = nullptr;
                if (i < count - 1 || b % 2 == 1)
                {
                    nextSharedRandomBlock(&drawn[size_t(i) * 2 * N], std::min(draws, uint32_t(2 * N)));
                    cursor[size_t(i)] = &drawn[size_t(i) * 2 * N];
                }
                cursors[size_t(i)] = &cursor[size_t(i)];
            }
        if (how != way::alone)
            synth_dsp_string_voices_render_group<V>(voices.data(), controls.data(), inputs.data(), outputs.data(),
                                                    how == way::ahead ? cursors.data() : nullptr, count);
        else
            for (int i = 0; i < count; ++i)
            {
                const synth_dsp_string_controls_t& c = controls[size_t(i)];
                synth_dsp_string_voice_render(voices[size_t(i)], inputs[size_t(i)], work, outputs[size_t(i)], c.a,
                                              c.b, c.c, c.d, c.e, c.s);
            }
        for (float x : output)
            out.push_back(std::bit_cast<uint32_t>(x));
    }
    out.push_back(nextSharedRandom());
    return out;
}

template <class V>
void expect_group_matches(const char* name)
{
    for (int count : {1, 3, 4, 5, 7, 8, 11, 24})
    {
        const std::vector<uint32_t> alone = run<V>(count, way::alone);
        EXPECT_TRUE(run<V>(count, way::group) == alone) << name << ", " << count << " voices";
        EXPECT_TRUE(run<V>(count, way::ahead) == alone) << name << ", " << count << " voices, drawn ahead";
    }
}

} // namespace

TEST(StringVoiceGroup, GivesWhatEachVoiceGivesAlone)
{
    expect_group_matches<synth_dsp_f4_scalar>("scalar lanes");
    if constexpr (!std::is_same_v<synth_dsp_f4, synth_dsp_f4_scalar>)
    {
        expect_group_matches<synth_dsp_f4>("4 lanes");
        expect_group_matches<synth_dsp_f8>("8 lanes");
    }
}

// A voice without lines renders silence in a group too, and the voices
// beside it are not disturbed.
TEST(StringVoiceGroup, VoiceWithoutLinesIsSilent)
{
    voices_t v(5);
    synth_dsp_string_voice_t bare{};
    synth_dsp_string_voice_t* voices[] = {&v.voices[0], &v.voices[1], &bare, &v.voices[2], &v.voices[3]};
    synth_dsp_string_controls_t controls[5];
    const float* inputs[5];
    float* outputs[5];
    alignas(16) float in[N] = {1.0f}, out[5][N];
    for (int i = 0; i < 5; ++i)
    {
        controls[i] = controls_of(0, 1); // not struck: excited by the input's impulse alone
        inputs[i] = in;
        outputs[i] = out[i];
        std::fill(out[i], out[i] + N, 1.0f);
    }
    synth_dsp_string_voices_render_group<synth_dsp_f4>(voices, controls, inputs, outputs, nullptr, 5);
    for (int n = 0; n < N; ++n)
        EXPECT_EQ(out[2][n], 0.0f);
    EXPECT_EQ(std::memcmp(out[0], out[1], sizeof(out[0])), 0); // the same input and controls
    bool sounding = false;
    for (int n = 0; n < N; ++n)
        sounding = sounding || out[0][n] != 0.0f;
    EXPECT_TRUE(sounding);
}
