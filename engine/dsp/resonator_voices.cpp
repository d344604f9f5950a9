#include "engine/dsp/resonator_voices.h"

#include <cmath>

void synth_dsp_resonator_limit(float* peak, float* block)
{
    float follower = *peak;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = block[n];
        const float magnitude = std::fabs(x);
        follower += (magnitude - follower) * (magnitude > follower ? 0.05f : 0.00002f);
        const float gain = follower > 1.0f ? 0.8f / follower : 0.8f;
        block[n] = synth_dsp_soft_clip(gain * x);
    }
    *peak = synth_dsp_flush(follower);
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
