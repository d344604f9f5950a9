// Renders one voice of an arbitrary patch: no crash, no read or write outside
// the engine's memory, no non-finite output.
#include "engine/dsp/dsp_tables.h"
#include "engine/oscillators/physical/exciter_tables.h"
#include "engine/voice/voice.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

synth_dsp_engine_t* engine()
{
    synth_dsp_exciter_samples_attach(); // as the processor does when it is built
    static synth_dsp_engine_t* e = synth_dsp_engine_create();
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    synth_dsp_engine_t* e = engine();
    if (e == nullptr || size < 1)
        return 0;
    // First byte: blocks to render and whether to reset first; then the patch image.
    const int blocks = 1 + (data[0] & 15);
    const bool reset = (data[0] & 16) != 0;
    metapatch_t& patch = e->working_patch;
    std::memset(&patch, 0, sizeof patch);
    std::memcpy(patch.bytes, data + 1, size - 1 < sizeof patch.bytes ? size - 1 : sizeof patch.bytes);
    const metapatch_t before = patch;

    synth_dsp_voice_t* voice = &e->voices[0];
    if (reset)
        synth_dsp_voice_reset(voice, &patch);
    synth_dsp_voice_note_t note = e->notes[0];
    note.note = 60;
    note.velocity = 1.0f;

    float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    for (int b = 0; b < blocks; ++b)
    {
        synth_dsp_voice_render(voice, &note, synth_dsp_zero_block, synth_dsp_zero_block, left, right, 1.0f, &patch,
                               0, 0, uint32_t(b), &synth_dsp_equal_tuning, e->follower_states, SYNTH_DSP_MONITOR_OFF);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            if (!std::isfinite(left[n]) || !std::isfinite(right[n]))
                __builtin_trap();
    }
    // The render gives the working patch back as it found it.
    if (std::memcmp(&before, &patch, sizeof patch) != 0)
        __builtin_trap();
    return 0;
}
