#include "engine/dsp/modal_voice.h"

#include "engine/dsp/resonator_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/svf.h"
#include "engine/dsp/synth_dsp.h"

#include <cstring>

namespace
{

constexpr int mode_counts[SYNTH_DSP_MODAL_QUALITIES] = {24, 16, 12, 8, 4};
constexpr int max_modes = 4 * SYNTH_DSP_MODAL_GROUPS;
constexpr float input_scale = 0.125f; // each mode is fed an eighth of the excitation

// Samples of one period of the fundamental a (a noise burst's length).
uint64_t period_samples(float a)
{
    const float period = 1.0f / a;
    return period > 0.0f && period < 1.0e6f ? uint64_t(period) : 0;
}

// White noise from the shared table, one value a sample, times `level`: the
// next values of *drawn (which moves past them) where the caller drew them
// ahead, else drawn here.
void add_burst(float* work, int count, float level, const uint32_t** drawn)
{
    uint32_t block[SYNTH_DSP_BLOCK];
    const uint32_t* random = block;
    if (drawn == nullptr || *drawn == nullptr)
        nextSharedRandomBlock(block, uint32_t(count));
    else
    {
        random = *drawn;
        *drawn += count;
    }
    for (int n = 0; n < count; ++n)
        work[n] += (float(random[n]) * 4.656612873e-10f - 1.0f) * level;
}

bool all_zero(const float* x)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        if (x[n] != 0.0f)
            return false;
    return true;
}

bool states_zero(const synth_dsp_modal_voice_t* voice, int groups)
{
    for (int k = 0; k < groups; ++k)
        for (int i = 0; i < 4; ++i)
            if (voice->groups[k].s1[i] != 0.0f || voice->groups[k].s2[i] != 0.0f)
                return false;
    return true;
}

// Frequency, damping and gain of every mode for this block.
void mode_parameters(int modes, float a, float b, float c, float d, float e, float* g, float* r, float* gain)
{
    // Amplitudes from the position: 0.5 + 0.5 cos(j theta) by the recurrence
    // C(j + 1) = k C(j) - C(j - 1), k a parabolic approximation of 2 cos 2 pi e.
    float w, A;
    if (e < 0.25f)
    {
        w = 0.25f - e;
        A = 16.0f;
    }
    else if (e <= 0.75f)
    {
        w = e - 0.25f;
        A = -16.0f;
    }
    else
    {
        w = e - 0.75f;
        A = 16.0f;
    }
    const float k = (1.0f - 2.0f * w) * A * w;
    float previous = 0.25f * k, current = 0.5f;

    const float x = (1.0f - 0.3f * (1.0f - d)) * (1.0f - 0.3f * b) * c;
    const float falloff = 0.85f * x * (2.0f - x) + 0.15f;
    float E = 500.0f * synth_dsp_decay(1.0f - d);
    float G = synth_dsp_stretch(b);
    float F = 1.0f;
    for (int j = 0; j < modes; ++j)
    {
        const float amplitude = current + 0.5f;
        const float next = k * current - previous;
        previous = current;
        current = next;

        float f = F * float(j + 1) * a;
        if (!(f < 0.49f))
            f = 0.49f;
        const float q = f * E + 1.0f;
        g[j] = synth_dsp_tan5(f);
        r[j] = 1.0f / q;
        gain[j] = (1.0f - 2.0f * f) * amplitude;

        F += G;
        G *= G >= 0.0f ? 0.98f : 0.93f;
        E *= falloff;
    }
}

// The mode groups of the voice from `first`, `Groups` at a time, driven by a
// source or ringing on (see synth_dsp_svf4_run).
template <class V, int Groups, class Source>
void run_groups(synth_dsp_modal_voice_t* voice, int first, const synth_dsp_svf4_t<V>* c, const Source& source,
                float* out)
{
    float* s1[Groups];
    float* s2[Groups];
    for (int k = 0; k < Groups; ++k)
    {
        s1[k] = voice->groups[first + k].s1;
        s2[k] = voice->groups[first + k].s2;
    }
    synth_dsp_svf4_run<V, Groups>(s1, s2, c + first, source, out);
}

// All groups: two or three at a time, interleaved. The first call gets
// `first_source`, the others `source`.
template <class V, class First, class Rest>
void run_all_groups(synth_dsp_modal_voice_t* voice, int groups, const synth_dsp_svf4_t<V>* c,
                    const First& first_source, const Rest& source, float* out)
{
    switch (groups)
    {
    case 6:
        run_groups<V, 3>(voice, 0, c, first_source, out);
        run_groups<V, 3>(voice, 3, c, source, out);
        break;
    case 4:
        run_groups<V, 2>(voice, 0, c, first_source, out);
        run_groups<V, 2>(voice, 2, c, source, out);
        break;
    case 3:
        run_groups<V, 3>(voice, 0, c, first_source, out);
        break;
    case 2:
        run_groups<V, 2>(voice, 0, c, first_source, out);
        break;
    default:
        run_groups<V, 1>(voice, 0, c, first_source, out);
        break;
    }
}

template <class V>
void modal_render(synth_dsp_modal_voice_t* voice, const float* input, float* work, float* output, int quality_index,
                  float a, float b, float c, float d, float e, float s, const uint32_t** drawn)
{
    std::memcpy(work, input, sizeof(float) * SYNTH_DSP_BLOCK);
    std::memset(output, 0, sizeof(float) * SYNTH_DSP_BLOCK);
    if (quality_index < 0)
        quality_index = 0;
    else if (quality_index >= SYNTH_DSP_MODAL_QUALITIES)
        quality_index = SYNTH_DSP_MODAL_QUALITIES - 1;
    const int modes = mode_counts[quality_index];
    const int groups = modes / 4;

    // Excitation cutoff: struck, from 1/16 to 16 times the fundamental (the
    // burst restarts, one period long); else about 37 Hz to 19 kHz.
    const float y = (2.0f - c) * c;
    float m;
    if (s != 0.0f)
    {
        m = synth_dsp_ratio(80.0f + 96.0f * y) * a;
        voice->burst_remaining = period_samples(a);
        voice->burst_level = s;
    }
    else
    {
        m = 0.4f * synth_dsp_ratio(20.0f + 108.0f * y);
    }
    if (!(m < 0.499f))
        m = 0.499f;

    bool excited = voice->burst_remaining > 0;
    if (excited)
    {
        const int count = voice->burst_remaining < uint64_t(SYNTH_DSP_BLOCK) ? int(voice->burst_remaining)
                                                                              : SYNTH_DSP_BLOCK;
        add_burst(work, count, voice->burst_level, drawn);
        voice->burst_remaining -= uint64_t(count);
    }
    excited = excited || voice->excitation_s1 != 0.0f || voice->excitation_s2 != 0.0f || !all_zero(work);
    if (!excited && states_zero(voice, groups))
        return; // nothing rings and nothing comes in

    alignas(16) float g[max_modes], r[max_modes], gain[max_modes];
    mode_parameters(modes, a, b, c, d, e, g, r, gain);
    synth_dsp_svf4_t<V> coefficients[SYNTH_DSP_MODAL_GROUPS];
    for (int k = 0; k < groups; ++k)
        coefficients[k] = synth_dsp_svf4_coefficients<V>(g + 4 * k, r + 4 * k, gain + 4 * k);

    if (!excited)
    {
        run_all_groups<V>(voice, groups, coefficients, synth_dsp_svf4_no_input{}, synth_dsp_svf4_no_input{}, output);
        return;
    }
    // The excitation lowpass replaces each work sample by its low-pass output;
    // it runs inside the first groups' loop, so its chain overlaps theirs.
    const synth_dsp_svf1_t lowpass = synth_dsp_svf1_lowpass(synth_dsp_tan3(m), s != 0.0f ? 0.6666667f : 1.25f);
    float e1 = voice->excitation_s1, e2 = voice->excitation_s2;
    alignas(16) float x[SYNTH_DSP_BLOCK];
    const auto excite = [&](int n) {
        const float v = synth_dsp_svf1_step(lowpass, e1, e2, work[n]);
        work[n] = v;
        return x[n] = input_scale * v;
    };
    const auto excited_input = [&x](int n) { return x[n]; };
    run_all_groups<V>(voice, groups, coefficients, excite, excited_input, output);
    voice->excitation_s1 = synth_dsp_flush(e1);
    voice->excitation_s2 = synth_dsp_flush(e2);
}

} // namespace

void synth_dsp_modal_voice_still(synth_dsp_modal_voice_t* voice)
{
    std::memset(voice->groups, 0, sizeof voice->groups);
    voice->excitation_s1 = voice->excitation_s2 = 0.0f;
}

int synth_dsp_modal_mode_count(int quality_index)
{
    if (quality_index < 0)
        quality_index = 0;
    else if (quality_index >= SYNTH_DSP_MODAL_QUALITIES)
        quality_index = SYNTH_DSP_MODAL_QUALITIES - 1;
    return mode_counts[quality_index];
}

void synth_dsp_modal_voice_render(synth_dsp_modal_voice_t* voice, const float* input, float* work, float* output,
                                  int quality_index, float a, float b, float c, float d, float e, float s)
{
    modal_render<synth_dsp_f4>(voice, input, work, output, quality_index, a, b, c, d, e, s, nullptr);
}

void synth_dsp_modal_voice_render_drawn(synth_dsp_modal_voice_t* voice, const float* input, float* work,
                                        float* output, int quality_index, float a, float b, float c, float d, float e,
                                        float s, const uint32_t** drawn)
{
    modal_render<synth_dsp_f4>(voice, input, work, output, quality_index, a, b, c, d, e, s, drawn);
}

uint32_t synth_dsp_modal_voice_draws(const synth_dsp_modal_voice_t* voice, float a, float s)
{
    const uint64_t burst = s != 0.0f ? period_samples(a) : voice->burst_remaining;
    return burst < uint64_t(SYNTH_DSP_BLOCK) ? uint32_t(burst) : uint32_t(SYNTH_DSP_BLOCK);
}

void synth_dsp_modal_voice_render_portable(synth_dsp_modal_voice_t* voice, const float* input, float* work,
                                           float* output, int quality_index, float a, float b, float c, float d,
                                           float e, float s)
{
    modal_render<synth_dsp_f4_scalar>(voice, input, work, output, quality_index, a, b, c, d, e, s, nullptr);
}
