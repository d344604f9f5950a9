#include "engine/effects/tremolo_rotary.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/sine_lanes.h"
#include "engine/dsp/smoothing.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{


// Per-sample values of a state smoothed with the gain coefficient: the ramp,
// or the target throughout.
void smoothed(float* values, float& state, float target)
{
    if (!synth_dsp_gain_ramp(values, state, target, SYNTH_DSP_GAIN_SMOOTHING))
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            values[n] = target;
}

// Running sums of the gain coefficient's powers: entry n is c^1 + .. + c^(n + 1).
constexpr synth_dsp_powers_t gain_power_sums = [] {
    synth_dsp_powers_t r{};
    double x = 1.0, sum = 0.0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x *= double(SYNTH_DSP_GAIN_SMOOTHING);
        sum += x;
        r.p[n] = float(sum);
    }
    return r;
}();

// n + 1 for each sample n of a block.
constexpr std::array<float, SYNTH_DSP_BLOCK> sample_counts = [] {
    std::array<float, SYNTH_DSP_BLOCK> r{};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        r[size_t(n)] = float(n + 1);
    return r;
}();

// sin(2 pi phase) for each sample of the block. The rate moves toward its
// target as the gain smoothing does (target + (rate - target) c^(n + 1) at
// sample n), the phase advances by it and wraps (minus 1) when it passes 1.
// Both in closed form: the phase of sample n is the block's start plus the
// sum of the rates so far, (n + 1) target + (rate - target)(c + .. + c^(n + 1)),
// so no sample waits on the one before. V::width samples at a time.
template <synth_dsp_lanes V = synth_dsp_f4>
void sine_block(float* out, float& phase, float& rate, float target_rate)
{
    const float d = rate - target_rate;
    const V start = V::splat(phase);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const V p = start + V::load(sample_counts.data() + n) * target_rate + d * V::load(gain_power_sums.p + n);
        select(p > V::splat(1.0f), p - 1.0f, p).store(out + n);
    }
    phase = out[SYNTH_DSP_BLOCK - 1];
    rate = target_rate + d * SYNTH_DSP_GAIN_POWERS.p[SYNTH_DSP_BLOCK - 1];
    synth_dsp_settle(rate, target_rate);
    // The table reads, as synth_dsp_sine_read would make them.
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
        synth_dsp_sine_read_lanes(V::load(out + n)).store(out + n);
}

// Cycles per sample of a speed byte: `low` + `slope` x the byte's value below
// 127, 7 Hz at 127.
float speed(uint8_t byte, const synth_dsp_modulation_slots_t* slots, float slope, float low)
{
    const float s = synth_dsp_param_value(byte, slots);
    return s < 127.0f ? slope * s + low : 0.00014583333f;
}

} // namespace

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

template <class V>
void synth_dsp_fx_rotary_base::modulation(const synth_dsp_fx_context_t* ctx, float* a)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    alignas(32) float amounts[SYNTH_DSP_BLOCK];
    sine_block<V>(a, phase, rate, speed(p[2], slots, 1.0579427e-06f, 1.0416667e-05f));
    smoothed(amounts, amount, synth_dsp_param_unit(p[3], slots));
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        a[n] *= amounts[n];
}

template <class V>
void synth_dsp_fx_rotary_speaker::render(const synth_dsp_fx_context_t* ctx)
{
    if (core.line1.cells == nullptr)
        return;
    float* bus = ctx->params[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    alignas(32) float a[SYNTH_DSP_BLOCK], d[SYNTH_DSP_BLOCK];
    modulation<V>(ctx, a);
    synth_dsp_rotary_taps_t taps;
    synth_dsp_rotary_taps<V>(core.line1.write_index, core.line1.length, a, taps);
    synth_dsp_rotary_line<V>(core.line1, bus, taps, d);
    core.line2.write_index = core.line1.write_index;
    // Output A, with line 1's read standing for line 2's.
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const V x = V::load(d + n), m = V::load(a + n);
        (x * (1.0f - m) + SYNTH_DSP_ROTARY_CROSS * (x * (1.0f + m))).store(bus + n);
    }
}

void synth_dsp_fx_rotary_speaker::process(const synth_dsp_fx_context_t* ctx)
{
    render<synth_dsp_f4>(ctx);
}

template <class V>
void synth_dsp_fx_rotary_speaker::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    for (int l = 0; l < count; ++l)
        static_cast<synth_dsp_fx_rotary_speaker*>(fx[l])->render<V>(ctx[l]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_rotary_speaker, synth_dsp_fx, synth_dsp_fx_context_t)

template <class V>
void synth_dsp_fx_rotary_speaker_stereo::render(const synth_dsp_fx_context_t* ctx)
{
    if (core.line1.cells == nullptr)
        return;
    const uint8_t input = ctx->params[1];
    float* main = ctx->main_bus;
    float* aux = ctx->aux_bus;
    alignas(32) float a[SYNTH_DSP_BLOCK], d1[SYNTH_DSP_BLOCK], d2[SYNTH_DSP_BLOCK];
    modulation<V>(ctx, a);
    synth_dsp_rotary_taps_t taps;
    synth_dsp_rotary_taps<V>(core.line1.write_index, core.line1.length, a, taps);
    synth_dsp_rotary_line<V>(core.line1, input == 2 ? aux : main, taps, d1);
    synth_dsp_rotary_line<V>(core.line2, input == 1 ? main : aux, taps, d2);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const V m = V::load(a + n);
        const V p = V::load(d1 + n) * (1.0f - m);
        const V q = V::load(d2 + n) * (1.0f + m);
        (p + SYNTH_DSP_ROTARY_CROSS * q).store(main + n);
        (SYNTH_DSP_ROTARY_CROSS * p + q).store(aux + n);
    }
}

void synth_dsp_fx_rotary_speaker_stereo::process(const synth_dsp_fx_context_t* ctx)
{
    render<synth_dsp_f4>(ctx);
}

template <class V>
void synth_dsp_fx_rotary_speaker_stereo::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                               int count)
{
    for (int l = 0; l < count; ++l)
        static_cast<synth_dsp_fx_rotary_speaker_stereo*>(fx[l])->render<V>(ctx[l]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_rotary_speaker_stereo, synth_dsp_fx, synth_dsp_fx_context_t)
