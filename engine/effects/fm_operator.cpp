/*
 * Renders the FM operator one block at a time. begin_block reads the slot bytes and modulation
 * into a block_t that holds the bus, the oversampling factor, the level target and a ready core
 * call. process then runs the core on the bus directly or through render_oversampled, and smooths
 * the bus toward the level. The lane form builds the same block_t for each voice, runs every core
 * in one group call, then decimates and scales voice by voice.
 */
#include "engine/effects/fm_operator.h"

#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/smoothing.h"

synth_dsp_fx_fm_operator::block_t synth_dsp_fx_fm_operator::begin_block(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;

    block_t b;
    const float pitch = synth_dsp_tuned_pitch(p[5], p[6], p[7], ctx->pitch_table, slots, ctx->tuning_table);

    // Level: the first slot serving this module's extra destination 0, else the expression.
    b.level = synth_dsp_modulation_extra_value(slots, ctx->module_number, 0);
    // The negated comparison also sends a NaN extra value to the expression, since any comparison
    // with NaN is false.
    if (!(b.level > SYNTH_DSP_EXTRA_ABSENT))
        b.level = ctx->expression_levels[1];

    const float index = synth_dsp_param_unit(p[2], slots);
    const float scale_value = synth_dsp_param_value(p[3], slots);
    // Byte value 0 gives a scale of 1, 64 gives 50.5, 126 gives about 98.45, and 127 or above
    // jumps to 100.
    const float scale = scale_value < 127.0f ? 0.7734375f * scale_value + 1.0f : 100.0f;
    const float waveform = synth_dsp_param_unit(p[4], slots);
    const float selfmod = synth_dsp_param_unit(p[8], slots);
    const float damping = synth_dsp_param_unit(p[9], slots);
    const bool through_zero = p[10] != 0;

    b.bus = synth_dsp_fx_bus(ctx);
    b.factor = synth_dsp_oversampling_factor(p[11]);
    // At 2x or 4x, 12 semitones lower per doubling of the rate.
    const float rendered_pitch =
        b.factor == 1 ? pitch : synth_dsp_clamp(pitch - (b.factor == 2 ? 12.0f : 24.0f), 1.0f, 127.0f);
    // The core reads and writes the bus in place over SYNTH_DSP_BLOCK times factor samples; the
    // oversampled paths later point in and out at an upsampled buffer.
    b.core = {&core,    b.bus,          b.bus,         SYNTH_DSP_BLOCK * b.factor, through_zero, rendered_pitch,
              waveform, index * scale, selfmod,       damping};
    return b;
}

void synth_dsp_fx_fm_operator::render_oversampled(block_t& b)
{
    alignas(16) float x[SYNTH_DSP_OVERSAMPLED_MAX];
    synth_dsp_upsample(&up, b.factor, b.bus, x);
    // The core works in place on the upsampled buffer, so the bus changes only when the decimation
    // writes it.
    b.core.in = b.core.out = x;
    synth_dsp_fm_core_group(&b.core, 1);
    synth_dsp_decimate(&down, b.factor, x, b.bus);
}

void synth_dsp_fx_fm_operator::process(const synth_dsp_fx_context_t* ctx)
{
    block_t b = begin_block(ctx);
    if (b.factor == 1)
        synth_dsp_fm_core_group(&b.core, 1);
    else
        render_oversampled(b);
    // The level is applied at the base rate after any decimation; the member level carries the
    // smoothed gain from block to block.
    synth_dsp_smooth_scale(b.bus, level, b.level, SYNTH_DSP_LEVEL_SMOOTHING);
}

// The voices' oscillators run side by side (their sample chains interleave
// where the output feeds back), each oversampled one on its own upsampled
// block, which it decimates back to its bus afterwards.
template <class V>
void synth_dsp_fx_fm_operator::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    block_t blocks[SYNTH_DSP_FX_LANES];
    synth_dsp_fm_core_call_t calls[SYNTH_DSP_FX_LANES] = {};
    alignas(16) float upsampled[SYNTH_DSP_FX_LANES][SYNTH_DSP_OVERSAMPLED_MAX];
    for (int j = 0; j < count; ++j)
    {
        auto& op = *static_cast<synth_dsp_fx_fm_operator*>(fx[j]);
        blocks[j] = op.begin_block(ctx[j]);
        if (blocks[j].factor != 1)
        {
            synth_dsp_upsample(&op.up, blocks[j].factor, blocks[j].bus, upsampled[j]);
            blocks[j].core.in = blocks[j].core.out = upsampled[j];
        }
        // The call is copied after its pointers are redirected, so the group call works on the
        // upsampled buffers.
        calls[j] = blocks[j].core;
    }
#if SYNTH_DSP_LANES_AVX2
    // Only the 8-lane AVX2 type takes the AVX2 core build; every other lane type uses the generic
    // group call.
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
        synth_dsp_fm_core_group_lanes_avx2(calls, count);
    else
#endif
        synth_dsp_fm_core_group(calls, count);
    for (int j = 0; j < count; ++j)
    {
        auto& op = *static_cast<synth_dsp_fx_fm_operator*>(fx[j]);
        if (blocks[j].factor != 1)
            synth_dsp_decimate(&op.down, blocks[j].factor, upsampled[j], blocks[j].bus);
        synth_dsp_smooth_scale(blocks[j].bus, op.level, blocks[j].level, SYNTH_DSP_LEVEL_SMOOTHING);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_fm_operator, synth_dsp_fx, synth_dsp_fx_context_t)
