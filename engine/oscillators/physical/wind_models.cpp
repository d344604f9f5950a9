/*
 * Wraps the waveguide kernel for each wind kind. Each block, a kind fills its control slots, and
 * its pitch, level, bend and glide become the kernel input. The kernel renders into ctx->output,
 * and a kind with a DC blocker then filters that block. prepare must run first, and lanes falls
 * back to the single-voice render for any unprepared object. The lane form renders objects of one
 * kind in one kernel call on the first object's preset, then runs their blockers side by side.
 */
#include "engine/oscillators/physical/wind_models.h"

#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/oscillators/physical/wind_models_tables.h"

namespace
{

// Each block keeps 0.9332 of the reflection's distance to its byte, so after 10 blocks about half
// of a step remains (0.9332^10 ≈ 0.50).
constexpr float reflection_smoothing = 0.93323338f; // per block

} // namespace

void synth_dsp_wind_model::prepare(void* work)
{
    synth_dsp_wind_voice_reset(&voice, work);
    // Set only after the reset has pointed the lines into work memory, so a non-null state marks a
    // prepared voice.
    state = &voice;
}

float synth_dsp_wind_model::control_byte(const synth_dsp_osc_context_t* ctx, int byte)
{
    return synth_dsp_param_unit(ctx->params[byte], ctx->mod_slots);
}

namespace
{

synth_dsp_wind_input_t wind_input(const synth_dsp_osc_context_t* ctx)
{
    synth_dsp_wind_input_t in;
    in.pitch = synth_dsp_osc_note(ctx); // 1..127
    // The level is the breath: at 0 the kernel's gate closes.
    in.level = synth_dsp_clamp(ctx->level, 0.0f, 1.0f);
    in.bend = synth_dsp_clamp(ctx->bend, -1.0f, 1.0f);
    // The truncated pitch is what the kernel compares with its last note to start a crossfade, and
    // with the preset's low and high notes.
    in.note = static_cast<uint8_t>(in.pitch);
    in.glide = ctx->glide_active;
    return in;
}

// synth_dsp_dc_block on `count` blocks side by side, block l in lane l (lanes
// past `count` repeat the first block; nothing of theirs is kept).
template <class V>
void dc_block_lanes(synth_dsp_dc_blocker_t* const* blockers, float* const* blocks, int count)
{
    constexpr int width = V::width;
    const float* in[width];
    float inputs[width], outputs[width];
    for (int l = 0; l < width; ++l)
    {
        // Padding lanes compute on block 0 and blocker 0, so every lane holds real data; their
        // results are dropped.
        const int k = l < count ? l : 0;
        in[l] = blocks[k];
        inputs[l] = blockers[k]->input;
        outputs[l] = blockers[k]->output;
    }
    V x1 = V::load(inputs), y = V::load(outputs);
    alignas(32) float out[SYNTH_DSP_BLOCK][width];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V x = synth_dsp_gather<V>(in, n);
        // y[n] = x[n] - x[n-1] + pole * y[n-1]; x1 carries the previous input across blocks.
        y = x - x1 + SYNTH_DSP_DC_POLE_3HZ * y;
        x1 = x;
        y.store(out[n]);
    }
    x1.flushed(SYNTH_DSP_FLUSH_LEVEL).store(inputs);
    y.flushed(SYNTH_DSP_FLUSH_LEVEL).store(outputs);
    // Only the first count lanes are written back.
    for (int l = 0; l < count; ++l)
    {
        blockers[l]->input = inputs[l];
        blockers[l]->output = outputs[l];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            blocks[l][n] = out[n][l];
    }
}

} // namespace

void synth_dsp_wind_model::finish(const synth_dsp_osc_context_t* ctx)
{
    // Only the two brass kinds return a blocker; the others keep the kernel's output as it is.
    if (synth_dsp_dc_blocker_t* dc = output_blocker())
        synth_dsp_dc_block(*dc, ctx->output);
}

void synth_dsp_wind_model::render(const synth_dsp_osc_context_t* ctx)
{
    // Zeroed because kinds fill only their own slots: the flute sets slot 0 alone.
    float controls[SYNTH_DSP_WIND_CONTROLS] = {};
    block_controls(ctx, controls);
    const synth_dsp_wind_input_t in = wind_input(ctx);
    synth_dsp_wind_voice_render(state, &preset(), &in, controls, ctx->output, ctx->random_block);
    finish(ctx);
}

template <class V>
void synth_dsp_wind_model::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    synth_dsp_wind_model* models[SYNTH_DSP_WIND_LANES] = {};
    // One unprepared object sends the whole group through render, which hands the kernel its null
    // state.
    bool prepared = count > 0;
    for (int k = 0; k < count; ++k)
    {
        models[k] = static_cast<synth_dsp_wind_model*>(osc[k]);
        prepared = prepared && models[k]->state != nullptr;
    }
    if (!prepared)
    {
        for (int k = 0; k < count; ++k)
            models[k]->render(ctx[k]);
        return;
    }
    synth_dsp_wind_voice_t* states[SYNTH_DSP_WIND_LANES];
    synth_dsp_wind_input_t inputs[SYNTH_DSP_WIND_LANES];
    const synth_dsp_wind_input_t* input_of[SYNTH_DSP_WIND_LANES];
    float controls[SYNTH_DSP_WIND_LANES][SYNTH_DSP_WIND_CONTROLS] = {};
    const float* controls_of[SYNTH_DSP_WIND_LANES];
    float* outputs[SYNTH_DSP_WIND_LANES];
    const uint32_t* noise[SYNTH_DSP_WIND_LANES];
    for (int k = 0; k < count; ++k)
    {
        models[k]->block_controls(ctx[k], controls[k]);
        inputs[k] = wind_input(ctx[k]);
        states[k] = models[k]->state;
        input_of[k] = &inputs[k];
        controls_of[k] = controls[k];
        outputs[k] = ctx[k]->output;
        noise[k] = ctx[k]->random_block;
    }
#if SYNTH_DSP_LANES_AVX2
    // The AVX2 kernel is chosen at compile time for the AVX lane type only.
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
        synth_dsp_wind_voice_render_lanes_avx2(states, &models[0]->preset(), input_of, controls_of, outputs, noise,
                                               count);
    else
#endif
        synth_dsp_wind_voice_render_lanes<V>(states, &models[0]->preset(), input_of, controls_of, outputs, noise,
                                             count);
    // The kinds' DC blockers side by side too.
    if (models[0]->output_blocker() != nullptr)
    {
        // The objects share one kind, so models[0] decides for all whether blockers exist.
        synth_dsp_dc_blocker_t* blockers[SYNTH_DSP_WIND_LANES];
        for (int k = 0; k < count; ++k)
            blockers[k] = models[k]->output_blocker();
        dc_block_lanes<V>(blockers, outputs, count);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_wind_model, synth_dsp_osc, synth_dsp_osc_context_t)

void synth_dsp_wind_brass_model::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    const float target = control_byte(ctx, reflection_byte);
    // From 0 towards a byte value of 1, one block gives 0.0668. The flush keeps the last gap from
    // decaying into denormals.
    reflection = synth_dsp_flush((reflection - target) * reflection_smoothing + target);
    // The slot order is what brass_routes reads: 0 Timbre, 1 Drive, 2 Growl, 3 Reflection.
    controls[0] = control_byte(ctx, timbre_byte);
    controls[1] = control_byte(ctx, drive_byte);
    controls[2] = control_byte(ctx, growl_byte);
    controls[3] = reflection;
}

const synth_dsp_wind_preset_t& synth_dsp_osc_brass::preset() const
{
    return synth_dsp_brass_preset;
}

const synth_dsp_wind_preset_t& synth_dsp_osc_bass_brass::preset() const
{
    return synth_dsp_bass_brass_preset;
}

const synth_dsp_wind_preset_t& synth_dsp_osc_flute::preset() const
{
    return synth_dsp_flute_preset;
}

void synth_dsp_osc_flute::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    controls[0] = control_byte(ctx, growl_byte);
}

const synth_dsp_wind_preset_t& synth_dsp_osc_pocketsax::preset() const
{
    return synth_dsp_pocketsax_preset;
}

void synth_dsp_osc_pocketsax::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    // The slots follow pocketsax_routes: 0 Noise, 1 Growl, 2 Timbre, 3 Color.
    controls[0] = control_byte(ctx, SYNTH_DSP_SAX_NOISE_BYTE);
    controls[1] = control_byte(ctx, SYNTH_DSP_SAX_GROWL_BYTE);
    controls[2] = control_byte(ctx, SYNTH_DSP_SAX_TIMBRE_BYTE);
    controls[3] = control_byte(ctx, SYNTH_DSP_SAX_COLOR_BYTE);
}

const synth_dsp_wind_preset_t& synth_dsp_osc_cylysax::preset() const
{
    return synth_dsp_cylysax_preset;
}

void synth_dsp_osc_cylysax::block_controls(const synth_dsp_osc_context_t* ctx, float* controls)
{
    // The order differs from the pocket sax and follows cylysax_routes: 0 Timbre, 1 Noise, 2
    // Growl, 3 Color.
    controls[0] = control_byte(ctx, SYNTH_DSP_SAX_TIMBRE_BYTE);
    controls[1] = control_byte(ctx, SYNTH_DSP_SAX_NOISE_BYTE);
    controls[2] = control_byte(ctx, SYNTH_DSP_SAX_GROWL_BYTE);
    controls[3] = control_byte(ctx, SYNTH_DSP_SAX_COLOR_BYTE);
}
