/*
 * Runs both ping-pong delay kinds through one shared block routine. pingpong_block splits the send
 * between Main (left) and Aux (right) by the balance, runs the core in place on two work blocks,
 * and mixes each result back into its own bus. The sync kind brackets that routine with clock
 * measurement and passes the measured seconds as the time.
 */
#include "engine/effects/pingpong_delay.h"

#include "engine/dsp/smoothing.h"

namespace
{

// init places the second line directly after the first in the same work memory.
static_assert(2 * SYNTH_DSP_DELAY_LINE_SIZE <= SYNTH_DSP_FX_WORK_SIZE, "both lines fit the slot's work memory");

constexpr synth_dsp_powers_t send_powers = synth_dsp_powers_of(0.99712497);

void pingpong_block(synth_dsp_fx_pingpong_delay* fx, const synth_dsp_fx_context_t* ctx, float time)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float send = synth_dsp_param_unit(p[1], slots);
    const float balance = synth_dsp_param_bipolar(p[3], slots);
    float* left = ctx->work[2];
    float* right = ctx->work[3];
    // Balance -0.5 gives left send x1 and right send x0.5; at 0 both get the full send.
    synth_dsp_smooth_copy(left, ctx->main_bus, fx->send_main, send * (1.0f - synth_dsp_clamp(balance, 0.0f, 1.0f)),
                          send_powers.p);
    synth_dsp_smooth_copy(right, ctx->aux_bus, fx->send_aux, send * synth_dsp_clamp(balance + 1.0f, 0.0f, 1.0f),
                          send_powers.p);
    synth_dsp_pingpong_core(&fx->core, left, right, left, right, time, synth_dsp_param_unit(p[5], slots),
                            synth_dsp_param_unit(p[6], slots));
    const float mix = synth_dsp_param_unit(p[2], slots);
    synth_dsp_smooth_mix(ctx->main_bus, left, fx->mix_main, mix, SYNTH_DSP_GAIN_SMOOTHING);
    synth_dsp_smooth_mix(ctx->aux_bus, right, fx->mix_aux, mix, SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

void synth_dsp_fx_pingpong_delay::init(void* work)
{
    float* lines = static_cast<float*>(work);
    // Without work memory both line pointers are null.
    synth_dsp_pingpong_core_init(&core, lines, lines != nullptr ? lines + SYNTH_DSP_DELAY_LINE_FLOATS : nullptr);
}

void synth_dsp_fx_pingpong_delay::process(const synth_dsp_fx_context_t* ctx)
{
    pingpong_block(this, ctx, synth_dsp_param_unit(ctx->params[4], ctx->mod_slots));
}

void synth_dsp_fx_pingpong_delay_sync::process(const synth_dsp_fx_context_t* ctx)
{
    // Begin must run before the block so that measure.seconds holds this block's time.
    synth_dsp_clock_measure_begin(&measure, ctx->params[4], ctx->clock_ticks, ctx->clock_tick_ms);
    pingpong_block(this, ctx, measure.seconds);
    synth_dsp_clock_measure_end(&measure);
}
