#include "engine/oscillators/resonators.h"

#include <cstring>

namespace
{

constexpr int controls_byte = 4; // structure, brightness, damping, position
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

} // namespace

// ---- string ------------------------------------------------------------------------------------

namespace
{

// What a string block fixes before its strings run: the frequency, the
// strike level, the current voice.
struct string_block_t
{
    float a, s;
    int current;
};

// The block's start as render() takes it: the strike (counted), the smoothed
// controls and the voice count.
string_block_t begin_string_block(synth_dsp_string_voices_t& r, const synth_dsp_osc_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    const float s = strike(ctx, p[9], r.triggers);
    r.smooth_controls(p + controls_byte, ctx->mod_slots, string_position_smoothing);
    synth_dsp_string_voices_recount(&r, p[8]);
    return {a, s, r.current()};
}

} // namespace

void synth_dsp_osc_string_resonator::prepare(void* work)
{
    synth_dsp_string_voices_attach(&resonator, work);
}

void synth_dsp_osc_string_resonator::render(const synth_dsp_osc_context_t* ctx)
{
    synth_dsp_string_voices_t& r = resonator;
    const string_block_t block = begin_string_block(r, ctx);
    const uint32_t* drawn = ctx->random_block;
    r.render(block.a, ctx->output, ctx->work[1], [&](int i, float f, float* out) {
        synth_dsp_string_voice_render_drawn(&r.voices[i], ctx->zero_block, ctx->work[0], out, f, r.structure,
                                            r.brightness, 1.0f - r.damping, r.position,
                                            i == block.current ? block.s : 0.0f, &drawn);
    });
}

template <class V>
void synth_dsp_osc_string_resonator::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx,
                                           int count)
{
    static_assert(SYNTH_DSP_OSC_LANES <= SYNTH_DSP_STRING_LANE_BLOCKS);
    synth_dsp_string_lane_block_t blocks[SYNTH_DSP_OSC_LANES];
    float* peaks[SYNTH_DSP_OSC_LANES] = {};
    float* sums[SYNTH_DSP_OSC_LANES] = {};
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_string_voices_t& r = static_cast<synth_dsp_osc_string_resonator*>(osc[l])->resonator;
        const string_block_t block = begin_string_block(r, ctx[l]);
        blocks[l] = {&r, block.current, block.a, block.s, ctx[l]->zero_block, ctx[l]->zero_block, ctx[l]->random_block,
                     ctx[l]->output};
        peaks[l] = &r.peak;
        sums[l] = ctx[l]->output;
    }
    synth_dsp_string_voices_render_lanes<V>(blocks, count);
    synth_dsp_resonator_limit_lanes<V>(peaks, sums, count);
}

int synth_dsp_osc_string_resonator::draws(const synth_dsp_osc_context_t* ctx) const
{
    // As render() will find them: the strike, the trigger count, the
    // smoothed structure and the voice count; a new count clears the
    // strings' bursts.
    const synth_dsp_string_voices_t& r = resonator;
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    uint64_t triggers = r.triggers;
    const float s = strike(ctx, p[9], triggers);
    const float structure = synth_dsp_smooth_step(
        r.structure, synth_dsp_param_unit(p[controls_byte], ctx->mod_slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    const int count = synth_dsp_string_voice_count(p[8]);
    const bool cleared = uint64_t(count) != r.voice_count;
    const int current = int(triggers % uint64_t(count));
    uint32_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const float f = i == current ? a : r.frequencies[i];
        if (f == 0.0f)
            continue;
        synth_dsp_string_voice_t v = r.voices[i];
        if (cleared)
            v.burst_remaining = 0;
        total += synth_dsp_string_voice_draws(&v, f, structure, i == current ? s : 0.0f);
    }
    return int(total);
}

// ---- modal ------------------------------------------------------------------------------------

namespace
{

// Block `ctx` of one modal object up to the limiter: its voices' sum in
// ctx->output, their bursts' shared random values taken from
// ctx->random_block where the voice drew them ahead.
void render_modal_voices(synth_dsp_modal_voices_t& r, const synth_dsp_osc_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    const float s = strike(ctx, p[10], r.triggers);
    r.smooth_controls(p + controls_byte, ctx->mod_slots, modal_position_smoothing);
    synth_dsp_modal_voices_recount(&r, p[8]);
    const int quality = synth_dsp_modal_quality_index(p[9]);
    const int current = r.current();
    const uint32_t* drawn = ctx->random_block;
    r.render_voices(a, ctx->output, ctx->work[1], [&](int i, float f, float* out) {
        synth_dsp_modal_voice_render_drawn(&r.voices[i], ctx->zero_block, ctx->work[0], out, quality, f, r.structure,
                                           r.brightness, r.damping, r.position, i == current ? s : 0.0f, &drawn);
    });
}

} // namespace

void synth_dsp_osc_modal_resonator::render(const synth_dsp_osc_context_t* ctx)
{
    render_modal_voices(resonator, ctx);
    synth_dsp_resonator_limit(&resonator.peak, ctx->output);
}

template <class V>
void synth_dsp_osc_modal_resonator::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx,
                                          int count)
{
    float* peaks[SYNTH_DSP_OSC_LANES] = {};
    float* sums[SYNTH_DSP_OSC_LANES] = {};
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_modal_voices_t& r = static_cast<synth_dsp_osc_modal_resonator*>(osc[l])->resonator;
        render_modal_voices(r, ctx[l]);
        peaks[l] = &r.peak;
        sums[l] = ctx[l]->output;
    }
    synth_dsp_resonator_limit_lanes<V>(peaks, sums, count);
}

int synth_dsp_osc_modal_resonator::draws(const synth_dsp_osc_context_t* ctx) const
{
    // As render() will find them: the strike, the trigger count and the
    // voice count; a new count forgets every voice's frequency.
    const synth_dsp_modal_voices_t& r = resonator;
    const uint8_t* p = ctx->params;
    const float a = synth_dsp_osc_target_increment(ctx);
    uint64_t triggers = r.triggers;
    const float s = strike(ctx, p[10], triggers);
    const int count = synth_dsp_modal_voice_count(p[8]);
    const bool forgotten = uint64_t(count) != r.voice_count;
    const int current = int(triggers % uint64_t(count));
    uint32_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const float f = i == current ? a : forgotten ? 0.0f : r.frequencies[i];
        if (f != 0.0f)
            total += synth_dsp_modal_voice_draws(&r.voices[i], f, i == current ? s : 0.0f);
    }
    return int(total);
}

#define RESONATOR_LANES(Kind, V) \
    template void Kind::lanes<V>(synth_dsp_osc* const*, const synth_dsp_osc_context_t* const*, int);
RESONATOR_LANES(synth_dsp_osc_string_resonator, synth_dsp_f4_scalar)
RESONATOR_LANES(synth_dsp_osc_modal_resonator, synth_dsp_f4_scalar)
#if defined(__SSE2__)
RESONATOR_LANES(synth_dsp_osc_string_resonator, synth_dsp_f4_sse)
RESONATOR_LANES(synth_dsp_osc_string_resonator, synth_dsp_f8)
RESONATOR_LANES(synth_dsp_osc_modal_resonator, synth_dsp_f4_sse)
RESONATOR_LANES(synth_dsp_osc_modal_resonator, synth_dsp_f8)
#endif
#undef RESONATOR_LANES
