/*
 * Runs both delay kinds through one block routine. The send glides the bus into work block A, the
 * delay core renders the echo in place there, and the mix glides it back into the bus. The sync
 * form opens a clock measure before that block and closes it afterwards.
 */
#include "engine/effects/delay.h"

#include "engine/dsp/smoothing.h"

namespace
{

// Send, core and mix of one block on the bus byte 1 selects.
void delay_block(synth_dsp_fx_delay* fx, const synth_dsp_fx_context_t* ctx, float time)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    // Byte 1 at 0 picks the main bus; any other value picks the aux bus.
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];
    // The bus itself stays untouched until the final mix.
    synth_dsp_smooth_copy(wet, bus, fx->send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    synth_dsp_delay_core_render(&fx->core, wet, wet, time, synth_dsp_param_unit(p[5], slots),
                                synth_dsp_param_unit(p[6], slots));
    synth_dsp_smooth_mix(bus, wet, fx->mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

void synth_dsp_fx_delay::init(void* work)
{
    // The core's delay line lives in the work memory handed over here, so init must run before the
    // first process.
    synth_dsp_delay_core_init(&core, static_cast<float*>(work));
}

void synth_dsp_fx_delay::process(const synth_dsp_fx_context_t* ctx)
{
    delay_block(this, ctx, synth_dsp_param_unit(ctx->params[4], ctx->mod_slots));
}

void synth_dsp_fx_delay_sync::process(const synth_dsp_fx_context_t* ctx)
{
    // A true return marks a newly measured time. The reset flag makes the core jump to it instead
    // of gliding.
    if (synth_dsp_clock_measure_begin(&measure, ctx->params[4], ctx->clock_ticks, ctx->clock_tick_ms))
        core.reset = 1;
    // The time given here is measure.seconds, not a parameter.
    delay_block(this, ctx, measure.seconds);
    synth_dsp_clock_measure_end(&measure);
}
