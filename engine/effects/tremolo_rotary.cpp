#include "engine/effects/tremolo_rotary.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/smoothing.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr float cross = 0.7f; // share of each line in the other output

// sin(2 pi phase) for a phase of 0..1, from the shared table.
inline float sine(float phase)
{
    const float x = phase * float(SYNTH_DSP_SINE_POINTS);
    const int i = int(x);
    const float a = synth_dsp_sine_table[i];
    return a + (synth_dsp_sine_table[i + 1] - a) * (x - float(i));
}

// Per-sample values of a state smoothed with the gain coefficient: the ramp,
// or the target throughout.
void smoothed(float* values, float& state, float target)
{
    if (!synth_dsp_gain_ramp(values, state, target, SYNTH_DSP_GAIN_SMOOTHING))
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            values[n] = target;
}

// sin(2 pi phase) for each sample of the block, the phase advancing by the
// smoothed rate and wrapping (minus 1) when it passes 1.
void sine_block(float* out, float& phase, float& rate, float target_rate)
{
    alignas(16) float rates[SYNTH_DSP_BLOCK];
    smoothed(rates, rate, target_rate);
    float ph = phase;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        ph += rates[n];
        if (ph > 1.0f)
            ph -= 1.0f;
        out[n] = ph;
    }
    phase = ph;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = sine(out[n]);
}

// Cycles per sample of a speed byte: `low` + `slope` x the byte's value below
// 127, 7 Hz at 127.
float speed(uint8_t byte, const synth_dsp_modulation_slots_t* slots, float slope, float low)
{
    const float s = synth_dsp_param_value(byte, slots);
    return s < 127.0f ? slope * s + low : 0.00014583333f;
}

// Writes x and returns the read at (new write index) - a.
inline float line_step(synth_dsp_delay_ring_t& line, float x, float a)
{
    synth_dsp_ring_write(line, x);
    return synth_dsp_ring_read(line, a);
}

} // namespace

void synth_dsp_rotary_core(synth_dsp_rotary_t* core, float* out_a, float* out_b, float in1, float in2, float a)
{
    const float p = line_step(core->line1, in1, a) * (1.0f - a);
    const float q = line_step(core->line2, in2, a) * (1.0f + a);
    *out_a = p + cross * q;
    *out_b = cross * p + q;
}

// ---- tremolo -----------------------------------------------------------------------------------

void synth_dsp_fx_tremolo::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;

    alignas(16) float s[SYNTH_DSP_BLOCK], depths[SYNTH_DSP_BLOCK];
    sine_block(s, phase, rate, speed(p[2], slots, 1.1230468e-06f, 2.0833334e-06f));
    smoothed(depths, depth, synth_dsp_param_unit(p[3], slots));
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bus[n] = bus[n] - std::fabs(s[n] * depths[n]) * bus[n];
}

// ---- rotary speakers ---------------------------------------------------------------------------

void synth_dsp_fx_rotary_base::init(void* work)
{
    float* cells = static_cast<float*>(work);
    if (cells != nullptr)
        std::memset(cells, 0, SYNTH_DSP_ROTARY_WORK_SIZE);
    core.line1 = {cells, SYNTH_DSP_ROTARY_LINE_FLOATS, 0};
    core.line2 = {cells != nullptr ? cells + SYNTH_DSP_ROTARY_LINE_FLOATS : nullptr, SYNTH_DSP_ROTARY_LINE_FLOATS, 0};
}

void synth_dsp_fx_rotary_base::modulation(const synth_dsp_fx_context_t* ctx, float* a)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    alignas(16) float amounts[SYNTH_DSP_BLOCK];
    sine_block(a, phase, rate, speed(p[2], slots, 1.0579427e-06f, 1.0416667e-05f));
    smoothed(amounts, amount, synth_dsp_param_unit(p[3], slots));
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        a[n] *= amounts[n];
}

void synth_dsp_fx_rotary_speaker::process(const synth_dsp_fx_context_t* ctx)
{
    if (core.line1.cells == nullptr)
        return;
    float* bus = ctx->params[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* scratch = ctx->work[0];
    alignas(16) float a[SYNTH_DSP_BLOCK];
    modulation(ctx, a);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        synth_dsp_rotary_core(&core, &bus[n], &scratch[n], bus[n], bus[n], a[n]);
}

void synth_dsp_fx_rotary_speaker_stereo::process(const synth_dsp_fx_context_t* ctx)
{
    if (core.line1.cells == nullptr)
        return;
    const uint8_t input = ctx->params[1];
    float* main = ctx->main_bus;
    float* aux = ctx->aux_bus;
    alignas(16) float a[SYNTH_DSP_BLOCK];
    modulation(ctx, a);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float m = main[n], x = aux[n];
        const float in1 = input == 2 ? x : m;
        const float in2 = input == 1 ? m : x;
        synth_dsp_rotary_core(&core, &main[n], &aux[n], in1, in2, a[n]);
    }
}
