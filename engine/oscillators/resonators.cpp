#include "engine/oscillators/resonators.h"

#include "engine/dsp/smoothing.h"

namespace
{

constexpr float string_position_smoothing = SYNTH_DSP_BLOCK_SMOOTHING_48;
constexpr float modal_position_smoothing = 0.9727385f;

// The strike level of this block: the slot level when the note-on or the
// selected trigger source (a byte above 25 selects none) fired, else 0.
// Counts the trigger.
float strike(const synth_dsp_osc_context_t* ctx, uint8_t source, uint64_t& triggers)
{
    const bool fired = ctx->note_on != 0 ||
                       (source < SYNTH_DSP_TRIGGER_SOURCES && ctx->triggers != nullptr && ctx->triggers[source] != 0);
    if (!fired)
        return 0.0f;
    ++triggers;
    return ctx->level;
}

// Structure, brightness and damping once per block by 0.8709245, the position by its own coefficient.
template <class Osc>
void smooth_controls(Osc& o, const synth_dsp_osc_context_t* ctx, float position_smoothing)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    o.structure = synth_dsp_block_smooth(o.structure, synth_dsp_param_unit(p[4], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    o.brightness = synth_dsp_block_smooth(o.brightness, synth_dsp_param_unit(p[5], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    o.damping = synth_dsp_block_smooth(o.damping, synth_dsp_param_unit(p[6], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    o.position = synth_dsp_block_smooth(o.position, synth_dsp_param_unit(p[7], slots), position_smoothing);
}

} // namespace

// ---- string ------------------------------------------------------------------------------------

void synth_dsp_osc_string_resonator::prepare(void* work)
{
    auto* bytes = static_cast<uint8_t*>(work);
    for (int i = 0; i < SYNTH_DSP_RESONATOR_VOICES; ++i)
        synth_dsp_string_voice_attach(&voices[i], bytes != nullptr ? bytes + SYNTH_DSP_STRING_VOICE_WORK_SIZE * i : nullptr);
}

void synth_dsp_osc_string_resonator::render(const synth_dsp_osc_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    const float s = strike(ctx, p[9], triggers);
    smooth_controls(*this, ctx, string_position_smoothing);

    const int count = synth_dsp_string_voice_count(p[8]);
    if (uint64_t(count) != voice_count)
    {
        voice_count = uint64_t(count);
        for (synth_dsp_string_voice_t& v : voices)
            synth_dsp_string_voice_clear(&v);
    }
    const int current = int(triggers % voice_count);
    synth_dsp_resonator_voices_render(frequencies, count, current, a, ctx->output, ctx->work[1],
                                      [&](int i, float f, float* out) {
                                          synth_dsp_string_voice_render(&voices[i], ctx->zero_block, ctx->work[0],
                                                                        out, f, structure, brightness, 1.0f - damping,
                                                                        position, i == current ? s : 0.0f);
                                      });
    synth_dsp_resonator_limit(&peak, ctx->output);
}

// ---- modal -------------------------------------------------------------------------------------

void synth_dsp_osc_modal_resonator::render(const synth_dsp_osc_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    const float s = strike(ctx, p[10], triggers);
    smooth_controls(*this, ctx, modal_position_smoothing);

    const int count = synth_dsp_modal_voice_count(p[8]);
    if (uint64_t(count) != voice_count)
    {
        voice_count = uint64_t(count);
        for (int i = 0; i < SYNTH_DSP_RESONATOR_VOICES; ++i)
        {
            frequencies[i] = 0.0f;
            synth_dsp_modal_voice_still(&voices[i]);
        }
    }
    const int quality = synth_dsp_modal_quality_index(p[9]);
    const int current = int(triggers % voice_count);
    synth_dsp_resonator_voices_render(frequencies, count, current, a, ctx->output, ctx->work[1],
                                      [&](int i, float f, float* out) {
                                          synth_dsp_modal_voice_render(&voices[i], ctx->zero_block, ctx->work[0], out,
                                                                       quality, f, structure, brightness, damping,
                                                                       position, i == current ? s : 0.0f);
                                      });
    synth_dsp_resonator_limit(&peak, ctx->output);
}
