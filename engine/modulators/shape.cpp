/*
 * Shapes a value source in six modulators: a range and curve transform followed by a slewing ramp,
 * a curve alone, quantising, polarity conversion, linear and exponential smoothing, and a
 * high-passed accumulator with four overflow behaviours. Shared helpers run a linear ramp whose
 * length and per-block rate come from the time and rate tables, restarting it when its target or
 * time key changes. Curve choices, poles and gains are decoded only when a key of the parameter
 * bytes changes, so most blocks read cached values and call no table.
 */
#include "engine/modulators/shape.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/shape_tables.h"

#include <cmath>

float synth_dsp_apply_curve(float b, uint8_t type, float amount)
{
    // Curve type 1 blends the two sigmoid curves; any other type blends the logarithmic and
    // exponential curves, weighted by the amount.
    return type == 1 ? synth_dsp_curve_blend(synth_dsp_curve_sigmoid_left, synth_dsp_curve_sigmoid_right, b, amount)
                     : synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, b, amount);
}

namespace
{

// One block of the ramp toward `target` at time position `position`; `key`
// is what is compared to tell a new time. Returns the current value. Inline
// in the two kinds' blocks.
// The ramp's length in blocks and its rate at a time position.
struct ramp_time_t
{
    uint64_t steps;
    float rate;
};

inline ramp_time_t ramp_time(float position)
{
    // The time table's value is truncated to whole blocks.
    return {uint64_t(synth_dsp_amount_table_at(synth_dsp_time_table, position)),
            synth_dsp_amount_table_at(synth_dsp_rate_table, position)};
}

// ramp_step with the time's table reads given (`time`, as ramp_time(position) gives them).
inline float ramp_step_timed(synth_dsp_mod_ramp_t* r, float target, float key, const ramp_time_t& time)
{
    // A changed time key restarts and is stored; with the same key, only a changed target
    // restarts.
    bool restart = true;
    if (key != r->time)
        r->time = key;
    else if (target == r->target)
        restart = false;
    if (restart)
    {
        r->target = target;
        r->steps_left = time.steps;
        // The increment covers the rate's share of the distance from where the ramp stands; zero
        // steps leave it 0 and the else branch below jumps to the target.
        r->increment = r->steps_left == 0 ? 0.0f : time.rate * (target - r->current);
    }
    if (r->steps_left > 0)
    {
        r->current += r->increment;
        --r->steps_left;
    }
    else
    {
        // Once the steps run out, the value is set to the target exactly, dropping any rounding
        // left by the summed increments.
        r->current = r->target;
    }
    return r->current;
}

inline float ramp_step(synth_dsp_mod_ramp_t* r, float target, float key, float position)
{
    // This is the same restart test as in ramp_step_timed, so the placeholder time of zeros is
    // passed only when the callee will not read it.
    bool restart = key != r->time || target != r->target;
    // The table reads only where the ramp restarts.
    return ramp_step_timed(r, target, key, restart ? ramp_time(position) : ramp_time_t{0, 0.0f});
}

// The tables and weight synth_dsp_apply_curve reads for curve type `type` at `amount`.
synth_dsp_curve_choice_t shape_curve_choice(uint8_t type, float amount)
{
    return type == 1 ? synth_dsp_curve_choice(synth_dsp_curve_sigmoid_left, synth_dsp_curve_sigmoid_right, amount)
                     : synth_dsp_curve_choice(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, amount);
}

// std::round (halves away from zero, a zero's sign kept) without the library
// call: from 2^23 on a float is whole (NaN and the infinities pass through).
inline float round_half_away(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return x;
    // Below 2^23 in magnitude the truncated value fits in int32.
    const float t = float(int32_t(x)); // toward zero
    const float d = x - t;             // exact
    // For -2.5, t is -2 and d is -0.5, giving -3; for 2.5, it gives 3.
    const float r = t + (d >= 0.5f ? 1.0f : 0.0f) - (d <= -0.5f ? 1.0f : 0.0f);
    // copysign keeps the input's sign on a zero result, so -0.3 rounds to -0.
    return std::copysign(r, x);
}

constexpr uint64_t xform_key_mask = synth_dsp_mod_key_mask(2, {2, 3, 4, 5, 6, 7});
constexpr uint64_t curve_key_mask = synth_dsp_mod_key_mask(2, {2, 3});
constexpr uint64_t smooth_key_mask = synth_dsp_mod_key_mask(2, {2, 3, 5});
constexpr uint64_t accumulate_key_mask = synth_dsp_mod_key_mask(2, {2, 3});

} // namespace

void synth_dsp_mod_xform::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_decode_due(p, 2, xform_key_mask, &decoded_key))
    {
        const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
        // Low and high are value / 127, not unit values.
        low = synth_dsp_param_value(p[2], slots) / 127.0f;
        high = synth_dsp_param_value(p[3], slots) / 127.0f;
        curve = shape_curve_choice(p[5], synth_dsp_param_unit(p[4], slots));
        rise = synth_dsp_param_value(p[6], slots);
        fall = synth_dsp_param_value(p[7], slots);
    }
    const float in = synth_dsp_mod_source(ctx, p[1]);
    const float lo = low;
    const float hi = high;
    // When high is below low the input is mirrored: with low 0.8, high 0.2 and input 0.3, v is
    // 0.7, then clamped to 0.2..0.8.
    float v = hi < lo ? lo + hi - in : in;
    v = hi < lo ? synth_dsp_clamp(v, hi, lo) : synth_dsp_clamp(v, lo, hi);
    v = synth_dsp_curve_read(curve, v);
    // Rising toward v uses the rise time, falling the fall time; the key time / 127 restarts the
    // ramp when the time used changes.
    const float time = ramp.current <= v ? rise : fall;
    ctx->output = ramp_step(&ramp, v, time / 127.0f, time);
}

void synth_dsp_mod_curve::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_decode_due(p, 2, curve_key_mask, &decoded_key))
        curve = shape_curve_choice(p[2], synth_dsp_param_unit(p[3], ctx->mod_slots));
    ctx->output = synth_dsp_curve_read(curve, synth_dsp_mod_source(ctx, p[1]));
}

void synth_dsp_mod_quantize::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    int n = int(synth_dsp_param_value(p[2], ctx->mod_slots));
    if (n < 3)
        n = 2;
    const float steps = float(n - 1);
    // With n 5 the steps are 4, so 0.6 becomes round(2.4) / 4 = 0.5; the input is not clamped, so
    // values outside 0..1 quantise outside it too.
    ctx->output = round_half_away(synth_dsp_mod_source(ctx, p[1]) * steps) / steps;
}

void synth_dsp_mod_polarize::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const float in = synth_dsp_mod_source(ctx, p[1]);
    // Byte 2 of 0 maps 0..1 to -1..1; any other byte maps -1..1 to 0..1.
    ctx->output = p[2] == 0 ? 2.0f * in - 1.0f : 0.5f * in + 0.5f;
}

void synth_dsp_mod_smooth::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float in = synth_dsp_mod_source(ctx, p[1]);
    if (synth_dsp_mod_decode_due(p, 2, smooth_key_mask, &decoded_key))
    {
        rise = synth_dsp_param_unit(p[2], slots);
        // A nonzero byte 5 makes the fall follow the rise.
        fall = p[5] != 0 ? rise : synth_dsp_param_unit(p[3], slots);
        rise_pole = synth_dsp_amount_table_at(synth_dsp_pole_table, rise * 127.0f);
        fall_pole = synth_dsp_amount_table_at(synth_dsp_pole_table, fall * 127.0f);
        const ramp_time_t r = ramp_time(rise * 127.0f), f = ramp_time(fall * 127.0f);
        rise_steps = r.steps;
        fall_steps = f.steps;
        rise_rate = r.rate;
        fall_rate = f.rate;
    }
    // A trigger jumps both smoothers to the input, ending any ramp in progress.
    if (synth_dsp_mod_trigger_on(ctx, p[6]))
    {
        ramp.current = in;
        ramp.steps_left = 0;
        exponential = in;
    }

    const bool rising = in >= ramp.current;
    const float linear_time = rising ? rise : fall;
    // The rise or fall time serves as the key, so switching direction restarts the ramp with that
    // direction's table values.
    const float linear = ramp_step_timed(&ramp, in, linear_time,
                                         rising ? ramp_time_t{rise_steps, rise_rate} : ramp_time_t{fall_steps, fall_rate});

    const float e = in >= exponential ? rise_pole : fall_pole;
    exponential = in + synth_dsp_flush((exponential - in) * e);

    // Both smoothers run every block, so switching byte 4 changes output without restarting
    // either.
    ctx->output = p[4] != 0 ? linear : exponential;
}

void synth_dsp_mod_accumulate::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    if (synth_dsp_mod_decode_due(p, 2, accumulate_key_mask, &decoded_key))
    {
        gain = synth_dsp_param_value(p[2], slots);
        // High-pass: the input less a one-pole low-pass of it, whose time falls
        // as the amount rises (none at 127, so nothing passes).
        pole = synth_dsp_amount_table_at(synth_dsp_pole_table, 127.0f - 127.0f * synth_dsp_param_unit(p[3], slots));
    }
    // With a gain value of 127, an input of 1 gives x = 127 / 512, about 0.248.
    const float x = synth_dsp_mod_source(ctx, p[1]) * gain * (1.0f / 512.0f);
    level = x + synth_dsp_flush((level - x) * pole);
    // The distance from the low-pass is the high-passed magnitude that is accumulated.
    const float d = std::fabs(level - x);

    if (synth_dsp_mod_trigger_on(ctx, p[5]))
        accumulator = 0.0f;

    const uint8_t behaviour = p[4];
    float q;
    // While folding down, the amount is subtracted; falling below 0 reflects the value and turns
    // the fold back upward.
    if (behaviour == 3 && descending)
    {
        q = accumulator - d;
        if (q < 0.0f)
        {
            q = -q;
            descending = 0;
        }
    }
    else
    {
        if (behaviour != 3)
            descending = 0;
        q = accumulator + d;
    }

    if (q >= 1.0f)
    {
        switch (behaviour)
        {
        case 0: // saturate
            // Saturation fires only on reaching 1, not on blocks already held there.
            if (accumulator != 1.0f)
                synth_dsp_mod_fire_trigger(ctx, p[6]);
            q = 1.0f;
            break;
        case 1: // reset
            q = 0.0f;
            synth_dsp_mod_fire_trigger(ctx, p[6]);
            break;
        case 2: // wrap: whole steps off, a value of exactly 1 stays
            // A value of 2.3 loses ceil(1.3) = 2 and becomes 0.3.
            if (q > 1.0f)
                q -= std::ceil(q - 1.0f);
            synth_dsp_mod_fire_trigger(ctx, p[6]);
            break;
        case 3: // fold
            // A value of 1.2 folds to 0.8, which the next block decreases further.
            q = 2.0f - q;
            descending = 1;
            synth_dsp_mod_fire_trigger(ctx, p[6]);
            break;
        default:
            // Other behaviour bytes leave the value free to rise past 1.
            break;
        }
    }
    accumulator = q;
    ctx->output = q;
}
