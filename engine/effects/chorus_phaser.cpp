#include "engine/effects/chorus_phaser.h"

#include "engine/dsp/delay_core.h"
#include "engine/dsp/smoothing.h"

#include <cstring>

namespace
{

constexpr synth_dsp_powers_t sweep_powers = synth_dsp_powers_of(0.99985605);

// The LFO's rate (its position in the rate table) from a rate byte: 0.7 x
// the byte's level, so 0.7 at 127.
float lfo_rate(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return 0.7f * synth_dsp_param_unit(byte, slots);
}

// This block's value of the modulation sine, -1..1.
float lfo_value(synth_dsp_lfo_t* lfo, uint8_t rate_byte, const synth_dsp_modulation_slots_t* slots)
{
    lfo->rate = lfo_rate(rate_byte, slots);
    return synth_dsp_lfo_core_step(lfo, false, nullptr, nullptr);
}

// Per-sample gains of a smoothed state into gains[]: the ramp, or the target throughout.
void gain_block(float* gains, float& state, float target)
{
    if (!synth_dsp_gain_ramp(gains, state, target, SYNTH_DSP_GAIN_SMOOTHING))
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            gains[n] = target;
}

} // namespace

// ---- chorus ------------------------------------------------------------------------------------

synth_dsp_fx_chorus::synth_dsp_fx_chorus()
{
    synth_dsp_lfo_init(&lfo);
}

void synth_dsp_fx_chorus::init(void* work)
{
    line = static_cast<float*>(work);
    if (line != nullptr)
        std::memset(line, 0, SYNTH_DSP_CHORUS_LINE_SIZE);
    write_index = 0;
}

void synth_dsp_fx_chorus::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    const float lambda = lfo_value(&lfo, p[6], slots);
    const float depth = 0.0065f * synth_dsp_param_unit(p[7], slots);
    const float base = 0.0265f * synth_dsp_param_unit(p[4], slots);
    const float target_delay = synth_dsp_clamp((depth * lambda + base) * 48000.0f, SYNTH_DSP_DELAY_MIN_SAMPLES,
                                               float(SYNTH_DSP_CHORUS_LINE_FLOATS));
    const float level = 0.96f * synth_dsp_param_unit(p[5], slots);

    synth_dsp_smooth_copy(wet, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    if (line != nullptr)
    {
        alignas(16) float delays[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
        synth_dsp_delay_ramp(delays, delay, target_delay, synth_dsp_powers(SYNTH_DSP_GAIN_SMOOTHING));
        gain_block(gains, feedback, level * level);
        synth_dsp_delay_line_block(line, SYNTH_DSP_CHORUS_LINE_FLOATS, &write_index, delays, gains, wet, wet);
    }
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// ---- phaser ------------------------------------------------------------------------------------

synth_dsp_fx_phaser::synth_dsp_fx_phaser()
{
    synth_dsp_lfo_init(&lfo);
}

void synth_dsp_fx_phaser::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    const float lambda = lfo_value(&lfo, p[4], slots);
    const float target_sweep = 0.0425f + 0.02416667f * lambda; // 0.0183..0.0667
    const float level = 0.995f * synth_dsp_param_unit(p[5], slots);

    synth_dsp_smooth_copy(wet, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);

    // The allpass coefficient of each sample, from the smoothed sweep.
    alignas(16) float a[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
    synth_dsp_delay_ramp(a, sweep, target_sweep, sweep_powers.p);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        a[n] = (1.0f - a[n]) / (1.0f + a[n]);
    gain_block(gains, feedback, level * level);
    const bool fed_back = gains[0] != 0.0f || feedback != 0.0f;

    float s[SYNTH_DSP_PHASER_STAGES];
    std::memcpy(s, stages, sizeof s);
    float y = last;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // Without feedback (no gain in the whole block) the input does not
        // wait for the previous sample's output, and the stages of successive
        // samples overlap.
        float in = fed_back ? wet[n] + gains[n] * y : wet[n];
        for (int k = 0; k < SYNTH_DSP_PHASER_STAGES; ++k)
        {
            y = s[k] - a[n] * in;
            s[k] = in + a[n] * y;
            in = y;
        }
        wet[n] = y;
    }
    for (int k = 0; k < SYNTH_DSP_PHASER_STAGES; ++k)
        stages[k] = synth_dsp_flush(s[k]);
    last = synth_dsp_flush(y);

    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
