#include "engine/effects/chorus_phaser.h"

#include "engine/dsp/delay_core.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/smoothing.h"

#include <bit>
#include <cmath>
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

float* phaser_bus(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[1] == 0 ? ctx->main_bus : ctx->aux_bus;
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

namespace
{

// The block's per-sample allpass coefficients and feedback gains, the send into
// the wet block (work block 0); returns whether any feedback acts in the block.
bool phaser_begin(synth_dsp_fx_phaser& f, const synth_dsp_fx_context_t* ctx, float* a, float* gains)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float lambda = lfo_value(&f.lfo, p[4], slots);
    const float target_sweep = 0.0425f + 0.02416667f * lambda; // 0.0183..0.0667
    const float level = 0.995f * synth_dsp_param_unit(p[5], slots);

    synth_dsp_smooth_copy(ctx->work[0], phaser_bus(ctx), f.send, synth_dsp_param_unit(p[2], slots),
                          SYNTH_DSP_GAIN_SMOOTHING);

    synth_dsp_delay_ramp(a, f.sweep, target_sweep, sweep_powers.p);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        a[n] = (1.0f - a[n]) / (1.0f + a[n]);
    gain_block(gains, f.feedback, level * level);
    return gains[0] != 0.0f || f.feedback != 0.0f;
}

// The six allpasses over one sample, for one voice (float) or a voice in each lane.
template <class T>
inline T phaser_stages(T in, T a, T* s)
{
    T y = in;
    for (int k = 0; k < SYNTH_DSP_PHASER_STAGES; ++k)
    {
        y = s[k] - a * in;
        s[k] = in + a * y;
        in = y;
    }
    return y;
}

// Whether the stages pass the block as it is: at rest, every stage and the
// last output +0, a wet block of +0, each sample's coefficient positive and
// finite and its feedback gain at least 0 and finite. Then each sample's
// input is +0 (+0 plus a gain times +0), each stage's a times +0 is +0, and
// every output and state comes out +0 again: the block and the states stay
// as they are.
bool phaser_at_rest(const synth_dsp_fx_phaser& f, const float* wet, const float* a, const float* gains)
{
    uint32_t bits = std::bit_cast<uint32_t>(f.last);
    for (float x : f.stages)
        bits |= std::bit_cast<uint32_t>(x);
    if (bits != 0 || !synth_dsp_block_is_positive_zero(wet))
        return false;
    bool inside = true;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        inside &= (a[n] > 0.0f) & (a[n] < INFINITY) & (gains[n] >= 0.0f) & (gains[n] < INFINITY);
    return inside;
}

// The states kept, and the wet block mixed into the bus.
void phaser_end(synth_dsp_fx_phaser& f, const synth_dsp_fx_context_t* ctx, const float* s, float y)
{
    for (int k = 0; k < SYNTH_DSP_PHASER_STAGES; ++k)
        f.stages[k] = synth_dsp_flush(s[k]);
    f.last = synth_dsp_flush(y);
    synth_dsp_smooth_mix(phaser_bus(ctx), ctx->work[0], f.mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

void synth_dsp_fx_phaser::process(const synth_dsp_fx_context_t* ctx)
{
    // The allpass coefficient of each sample, from the smoothed sweep.
    alignas(16) float a[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
    const bool fed_back = phaser_begin(*this, ctx, a, gains);

    float* wet = ctx->work[0];
    float s[SYNTH_DSP_PHASER_STAGES];
    std::memcpy(s, stages, sizeof s);
    float y = last;
    if (synth_dsp_rest_shortcuts && phaser_at_rest(*this, wet, a, gains))
    {
        phaser_end(*this, ctx, s, y);
        return;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // Without feedback (no gain in the whole block) the input does not
        // wait for the previous sample's output, and the stages of successive
        // samples overlap.
        const float in = fed_back ? wet[n] + gains[n] * y : wet[n];
        y = phaser_stages(in, a[n], s);
        wet[n] = y;
    }
    phaser_end(*this, ctx, s, y);
}

template <class V>
void synth_dsp_fx_phaser::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    constexpr int K = SYNTH_DSP_PHASER_STAGES;
    // Each voice's coefficients as process() computes them; unused lanes run
    // silence with zero coefficients into a block of their own. Sample n's
    // lanes are gathered from the voices' blocks and scattered back inside the
    // loop, whose chain of six allpasses leaves the vector unit idle most of
    // each sample.
    alignas(16) float a[W][N], gains[W][N], unused_wet[N];
    const float* as[W];
    const float* gs[W];
    float* wet[W];
    alignas(16) float s[K][W] = {}, y[W] = {};
    alignas(16) float fed[W] = {}; // 1 where the voice's block has feedback
    for (int l = 0; l < W; ++l)
    {
        if (l >= count)
        {
            as[l] = gs[l] = synth_dsp_zero_block;
            wet[l] = unused_wet;
            for (int n = 0; n < N; ++n)
                unused_wet[n] = 0.0f;
            continue;
        }
        synth_dsp_fx_phaser* f = static_cast<synth_dsp_fx_phaser*>(fx[l]);
        fed[l] = phaser_begin(*f, ctx[l], a[l], gains[l]) ? 1.0f : 0.0f;
        as[l] = a[l];
        gs[l] = gains[l];
        wet[l] = ctx[l]->work[0];
        for (int k = 0; k < K; ++k)
            s[k][l] = f->stages[k];
        y[l] = f->last;
    }

    V S[K];
    for (int k = 0; k < K; ++k)
        S[k] = V::load(s[k]);
    V Y = V::load(y);
    const typename V::ints fed_back = V::zero() < V::load(fed);
    for (int n = 0; n < N; ++n)
    {
        const V x = synth_dsp_gather<V>(wet, n);
        const V feedback = synth_dsp_gather<V>(gs, n);
        Y = phaser_stages(select(fed_back, x + feedback * Y, x), synth_dsp_gather<V>(as, n), S);
        alignas(16) float out[W];
        Y.store(out);
        for (int l = 0; l < W; ++l)
            wet[l][n] = out[l];
    }
    for (int k = 0; k < K; ++k)
        S[k].store(s[k]);
    Y.store(y);

    for (int l = 0; l < count; ++l)
    {
        float stage[K];
        for (int k = 0; k < K; ++k)
            stage[k] = s[k][l];
        phaser_end(*static_cast<synth_dsp_fx_phaser*>(fx[l]), ctx[l], stage, y[l]);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_fx_phaser, synth_dsp_fx, synth_dsp_fx_context_t)
