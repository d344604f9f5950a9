#include "engine/dsp/resonator_voices.h"

#include "engine/dsp/lanes.h"

#include <cmath>

void synth_dsp_resonator_limit(float* peak, float* block)
{
    // The peak's recursion runs first, alone and without a branch on the
    // signal (in lane 0; the other lanes repeat it); the gains and the soft
    // clip need nothing from the sample before and run four samples at a time
    // after it.
    using f4 = synth_dsp_f4;
    if (synth_dsp_rest_shortcuts && synth_dsp_block_is_positive_zero(block))
    {
        // Silence: the peak only falls (|+0| is never above it, and it is
        // never negative), each gain is positive, and S(gain x +0) is +0: the
        // block stays as it is, and only the peak's recursion runs, as lane 0
        // above would run it.
        float follower = *peak;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            follower = follower + (0.0f - follower) * 0.00002f;
        *peak = synth_dsp_flush(follower);
        return;
    }
    const f4 up = f4::splat(0.05f), down = f4::splat(0.00002f);
    alignas(16) float peaks[SYNTH_DSP_BLOCK + 3];
    f4 follower = f4::splat(*peak);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const f4 magnitude = f4::splat(std::fabs(block[n]));
        follower = follower + (magnitude - follower) * select(magnitude > follower, up, down);
        follower.store(peaks + n);
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const f4 f = f4::load(peaks + n);
        const f4 gain = select(f > f4::splat(1.0f), 0.8f / f, f4::splat(0.8f));
        synth_dsp_soft_clip4(gain * f4::load(block + n)).store(block + n);
    }
    *peak = synth_dsp_flush(peaks[SYNTH_DSP_BLOCK - 1]);
}

void synth_dsp_string_voices_attach(synth_dsp_string_voices_t* r, void* work)
{
    auto* bytes = static_cast<uint8_t*>(work);
    for (int i = 0; i < SYNTH_DSP_RESONATOR_VOICES; ++i)
        synth_dsp_string_voice_attach(&r->voices[i],
                                      bytes != nullptr ? bytes + SYNTH_DSP_STRING_VOICE_WORK_SIZE * i : nullptr);
}

void synth_dsp_string_voices_recount(synth_dsp_string_voices_t* r, uint8_t byte)
{
    const uint64_t count = uint64_t(synth_dsp_string_voice_count(byte));
    if (count == r->voice_count)
        return;
    r->voice_count = count;
    for (synth_dsp_string_voice_t& v : r->voices)
        synth_dsp_string_voice_clear(&v);
}

void synth_dsp_modal_voices_recount(synth_dsp_modal_voices_t* r, uint8_t byte)
{
    const uint64_t count = uint64_t(synth_dsp_modal_voice_count(byte));
    if (count == r->voice_count)
        return;
    r->voice_count = count;
    for (int i = 0; i < SYNTH_DSP_RESONATOR_VOICES; ++i)
    {
        r->frequencies[i] = 0.0f;
        synth_dsp_modal_voice_still(&r->voices[i]);
    }
}

template <class V>
void synth_dsp_string_voices_render_lanes(synth_dsp_string_lane_block_t* blocks, int count)
{
    constexpr int most = SYNTH_DSP_STRING_LANE_BLOCKS * SYNTH_DSP_RESONATOR_VOICES;
    synth_dsp_string_voice_t* strings[most];
    synth_dsp_string_controls_t controls[most];
    const float* inputs[most];
    float* outputs[most];
    const uint32_t** cursors[most];
    alignas(16) float rendered[most][SYNTH_DSP_BLOCK];
    int first[SYNTH_DSP_STRING_LANE_BLOCKS + 1];
    int n = 0;
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_string_lane_block_t& b = blocks[l];
        synth_dsp_string_voices_t& r = *b.r;
        first[l] = n;
        for (int i = 0; i < int(r.voice_count); ++i)
        {
            const float f = i == b.current ? b.a : r.frequencies[i];
            if (f == 0.0f)
                continue;
            strings[n] = &r.voices[i];
            controls[n] = {f, r.structure, r.brightness, 1.0f - r.damping, r.position, i == b.current ? b.s : 0.0f};
            inputs[n] = i == b.current ? b.input : b.rest;
            outputs[n] = rendered[n];
            cursors[n] = &b.drawn;
            ++n;
        }
        r.frequencies[b.current] = b.a;
    }
    first[count] = n;
    // The kernel reads the first n entries, every one of them set above.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    synth_dsp_string_voices_render_group<V>(strings, controls, inputs, outputs, cursors, n);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    for (int l = 0; l < count; ++l)
    {
        float* sum = blocks[l].sum;
        std::memset(sum, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        for (int i = first[l]; i < first[l + 1]; ++i)
            for (int k = 0; k < SYNTH_DSP_BLOCK; ++k)
                sum[k] += rendered[i][k];
    }
}

template void synth_dsp_string_voices_render_lanes<synth_dsp_f4_scalar>(synth_dsp_string_lane_block_t*, int);
#if defined(__SSE2__)
template void synth_dsp_string_voices_render_lanes<synth_dsp_f4_sse>(synth_dsp_string_lane_block_t*, int);
template void synth_dsp_string_voices_render_lanes<synth_dsp_f8>(synth_dsp_string_lane_block_t*, int);
#endif
