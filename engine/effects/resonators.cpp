#include "engine/effects/resonators.h"

#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/string_voice.h"

#include <cstring>

namespace
{

constexpr int controls_byte = 4; // structure, brightness, damping, position
constexpr int mono_trigger = 1;
constexpr float position_smoothing = 0.9727385f; // per block

// What both kinds do before their voices run: the frequency from the pitch
// bytes, the trigger count, the smoothed controls, and the sent bus in
// work[1]. Returns the processed bus.
// The block's frequency from the pitch bytes.
float block_frequency(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    return synth_dsp_pitch_increment(
        synth_dsp_tuned_pitch(p[9], p[10], p[11], ctx->pitch_table, ctx->mod_slots, ctx->tuning_table));
}

bool triggered(const synth_dsp_fx_context_t* ctx)
{
    return ctx->triggers != nullptr && ctx->triggers[mono_trigger] != 0;
}

template <class Voices>
float* begin_block(Voices& r, float& send, const synth_dsp_fx_context_t* ctx, float& a)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    a = block_frequency(ctx);
    if (triggered(ctx))
        ++r.triggers;
    r.smooth_controls(p + controls_byte, slots, position_smoothing);
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    synth_dsp_smooth_copy(ctx->work[1], bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    return bus;
}

// The voices' limited sum in work[0] mixed into the bus by the dry/wet byte.
void mix_into(float* bus, float& mix, const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_smooth_mix(bus, ctx->work[0], mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

// The lane form of both kinds: each voice's resonators in turn as process()
// renders them, then the limiter on every voice's sum at once, then each
// voice's dry/wet mix.
template <class V, class Fx>
void resonator_lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    float* peaks[SYNTH_DSP_FX_LANES] = {};
    float* sums[SYNTH_DSP_FX_LANES] = {};
    float* buses[SYNTH_DSP_FX_LANES];
    for (int l = 0; l < count; ++l)
    {
        auto* f = static_cast<Fx*>(fx[l]);
        buses[l] = f->render_voices(ctx[l]);
        peaks[l] = &f->resonator.peak;
        sums[l] = ctx[l]->work[0];
    }
    synth_dsp_resonator_limit_lanes<V>(peaks, sums, count);
    for (int l = 0; l < count; ++l)
        mix_into(buses[l], static_cast<Fx*>(fx[l])->mix, ctx[l]);
}

} // namespace

// ---- string ------------------------------------------------------------------------------------

void synth_dsp_fx_string_resonator::init(void* work)
{
    synth_dsp_string_voices_attach(&resonator, work);
}

float* synth_dsp_fx_string_resonator::render_voices(const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_string_voices_t& r = resonator;
    float a = 0.0f;
    float* bus = begin_block(r, send, ctx, a);
    synth_dsp_string_voices_recount(&r, ctx->params[8]);
    const int current = r.current();
    const uint32_t* drawn = ctx->random_block;
    r.render_voices(a, ctx->work[0], ctx->work[3], [&](int i, float f, float* out) {
        synth_dsp_string_voice_render_drawn(&r.voices[i], i == current ? ctx->work[1] : ctx->zero_block, ctx->work[2],
                                            out, f, r.structure, r.brightness, 1.0f - r.damping, r.position, 0.0f,
                                            &drawn);
    });
    return bus;
}

void synth_dsp_fx_string_resonator::process(const synth_dsp_fx_context_t* ctx)
{
    float* bus = render_voices(ctx);
    synth_dsp_resonator_limit(&resonator.peak, ctx->work[0]);
    mix_into(bus, mix, ctx);
}

template <class V>
void synth_dsp_fx_string_resonator::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                          int count)
{
    // Every voice's sounding strings, in the order process() renders them,
    // go through the kernel at once (their string steps side by side), then
    // each voice sums its own in that order.
    static_assert(SYNTH_DSP_FX_LANES <= SYNTH_DSP_STRING_LANE_BLOCKS);
    synth_dsp_string_lane_block_t blocks[SYNTH_DSP_FX_LANES];
    float* buses[SYNTH_DSP_FX_LANES];
    float* peaks[SYNTH_DSP_FX_LANES] = {};
    float* sums[SYNTH_DSP_FX_LANES] = {};
    for (int l = 0; l < count; ++l)
    {
        auto* f = static_cast<synth_dsp_fx_string_resonator*>(fx[l]);
        synth_dsp_string_voices_t& r = f->resonator;
        float a = 0.0f;
        buses[l] = begin_block(r, f->send, ctx[l], a);
        synth_dsp_string_voices_recount(&r, ctx[l]->params[8]);
        blocks[l] = {&r, r.current(), a, 0.0f, ctx[l]->work[1], ctx[l]->zero_block, ctx[l]->random_block,
                     ctx[l]->work[0]};
        peaks[l] = &r.peak;
        sums[l] = ctx[l]->work[0];
    }
    synth_dsp_string_voices_render_lanes<V>(blocks, count);
    synth_dsp_resonator_limit_lanes<V>(peaks, sums, count);
    for (int l = 0; l < count; ++l)
        mix_into(buses[l], static_cast<synth_dsp_fx_string_resonator*>(fx[l])->mix, ctx[l]);
}

uint32_t synth_dsp_fx_string_resonator::draws(const synth_dsp_fx_context_t* ctx) const
{
    // As process() will find them: the trigger count, the smoothed structure
    // and the voice count. A new count clears the strings' bursts, which an
    // effect never strikes.
    const synth_dsp_string_voices_t& r = resonator;
    const float a = block_frequency(ctx);
    const uint64_t triggers = r.triggers + uint64_t(triggered(ctx));
    const float structure = synth_dsp_smooth_step(
        r.structure, synth_dsp_param_unit(ctx->params[controls_byte], ctx->mod_slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    const int count = synth_dsp_string_voice_count(ctx->params[8]);
    const int current = int(triggers % uint64_t(count));
    uint32_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const float f = i == current ? a : r.frequencies[i];
        if (f != 0.0f)
            total += synth_dsp_string_voice_draws(&r.voices[i], f, structure, 0.0f);
    }
    return total;
}

bool synth_dsp_fx_string_resonator::may_draw(const uint8_t* params) const
{
    constexpr float below = 0.8f;
    const uint8_t structure = params[controls_byte];
    return !(resonator.structure < below && structure < 128 && synth_dsp_unit(float(structure)) < below);
}

// ---- modal -------------------------------------------------------------------------------------

float* synth_dsp_fx_modal_resonator::render_voices(const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_modal_voices_t& r = resonator;
    float a = 0.0f;
    float* bus = begin_block(r, send, ctx, a);
    synth_dsp_modal_voices_recount(&r, ctx->params[8]);
    const int quality = synth_dsp_modal_quality_index(ctx->params[12]);
    const int current = r.current();
    r.render_voices(a, ctx->work[0], ctx->work[3], [&](int i, float f, float* out) {
        synth_dsp_modal_voice_render(&r.voices[i], i == current ? ctx->work[1] : ctx->zero_block, ctx->work[2], out,
                                     quality, f, r.structure, r.brightness, r.damping, r.position, 0.0f);
    });
    return bus;
}

void synth_dsp_fx_modal_resonator::process(const synth_dsp_fx_context_t* ctx)
{
    float* bus = render_voices(ctx);
    synth_dsp_resonator_limit(&resonator.peak, ctx->work[0]);
    mix_into(bus, mix, ctx);
}

template <class V>
void synth_dsp_fx_modal_resonator::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                         int count)
{
    resonator_lanes<V, synth_dsp_fx_modal_resonator>(fx, ctx, count);
}

#define RESONATOR_LANES(Kind, V) \
    template void Kind::lanes<V>(synth_dsp_fx* const*, const synth_dsp_fx_context_t* const*, int);
RESONATOR_LANES(synth_dsp_fx_string_resonator, synth_dsp_f4_scalar)
RESONATOR_LANES(synth_dsp_fx_modal_resonator, synth_dsp_f4_scalar)
#if defined(__SSE2__)
RESONATOR_LANES(synth_dsp_fx_string_resonator, synth_dsp_f4_sse)
RESONATOR_LANES(synth_dsp_fx_string_resonator, synth_dsp_f8)
RESONATOR_LANES(synth_dsp_fx_modal_resonator, synth_dsp_f4_sse)
RESONATOR_LANES(synth_dsp_fx_modal_resonator, synth_dsp_f8)
#endif
#undef RESONATOR_LANES
