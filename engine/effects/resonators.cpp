#include "engine/effects/resonators.h"

#include "engine/dsp/smoothing.h"
#include "engine/dsp/tuned_pitch.h"

namespace
{

constexpr int mono_trigger = 1;
constexpr float position_smoothing = 0.9727385f; // per block

// What both kinds do before their voices run: the frequency from the pitch
// bytes, the trigger count, the smoothed controls, and the sent bus in
// work[1]. Returns the processed bus.
template <class Fx>
float* begin_block(Fx& fx, const synth_dsp_fx_context_t* ctx, float& a)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    a = synth_dsp_pitch_increment(
        synth_dsp_tuned_pitch(p[9], p[10], p[11], ctx->pitch_table, slots, ctx->tuning_table));
    if (ctx->triggers != nullptr && ctx->triggers[mono_trigger] != 0)
        ++fx.triggers;
    fx.structure = synth_dsp_block_smooth(fx.structure, synth_dsp_param_unit(p[4], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    fx.brightness =
        synth_dsp_block_smooth(fx.brightness, synth_dsp_param_unit(p[5], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    fx.damping = synth_dsp_block_smooth(fx.damping, synth_dsp_param_unit(p[6], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    fx.position = synth_dsp_block_smooth(fx.position, synth_dsp_param_unit(p[7], slots), position_smoothing);

    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    synth_dsp_smooth_copy(ctx->work[1], bus, fx.send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    return bus;
}

// The limiter on the voices' sum in work[0], then the dry/wet mix into the bus.
template <class Fx>
void end_block(Fx& fx, const synth_dsp_fx_context_t* ctx, float* bus)
{
    synth_dsp_resonator_limit(&fx.peak, ctx->work[0]);
    synth_dsp_smooth_mix(bus, ctx->work[0], fx.mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

// ---- string ------------------------------------------------------------------------------------

void synth_dsp_fx_string_resonator::init(void* work)
{
    auto* bytes = static_cast<uint8_t*>(work);
    for (int i = 0; i < SYNTH_DSP_RESONATOR_VOICES; ++i)
        synth_dsp_string_voice_attach(&voices[i], bytes != nullptr ? bytes + SYNTH_DSP_STRING_VOICE_WORK_SIZE * i : nullptr);
}

void synth_dsp_fx_string_resonator::process(const synth_dsp_fx_context_t* ctx)
{
    float a = 0.0f;
    float* bus = begin_block(*this, ctx, a);
    const int count = synth_dsp_string_voice_count(ctx->params[8]);
    if (uint64_t(count) != voice_count)
    {
        voice_count = uint64_t(count);
        for (synth_dsp_string_voice_t& v : voices)
            synth_dsp_string_voice_clear(&v);
    }
    const int current = int(triggers % voice_count);
    synth_dsp_resonator_voices_render(frequencies, count, current, a, ctx->work[0], ctx->work[3],
                                      [&](int i, float f, float* out) {
                                          synth_dsp_string_voice_render(
                                              &voices[i], i == current ? ctx->work[1] : ctx->zero_block,
                                              ctx->work[2], out, f, structure, brightness, 1.0f - damping, position,
                                              0.0f);
                                      });
    end_block(*this, ctx, bus);
}

// ---- modal -------------------------------------------------------------------------------------

void synth_dsp_fx_modal_resonator::process(const synth_dsp_fx_context_t* ctx)
{
    float a = 0.0f;
    float* bus = begin_block(*this, ctx, a);
    const int count = synth_dsp_modal_voice_count(ctx->params[8]);
    if (uint64_t(count) != voice_count)
    {
        voice_count = uint64_t(count);
        for (int i = 0; i < SYNTH_DSP_RESONATOR_VOICES; ++i)
        {
            frequencies[i] = 0.0f;
            synth_dsp_modal_voice_still(&voices[i]);
        }
    }
    const int quality = synth_dsp_modal_quality_index(ctx->params[12]);
    const int current = int(triggers % voice_count);
    synth_dsp_resonator_voices_render(frequencies, count, current, a, ctx->work[0], ctx->work[3],
                                      [&](int i, float f, float* out) {
                                          synth_dsp_modal_voice_render(
                                              &voices[i], i == current ? ctx->work[1] : ctx->zero_block,
                                              ctx->work[2], out, quality, f, structure, brightness, damping,
                                              position, 0.0f);
                                      });
    end_block(*this, ctx, bus);
}
