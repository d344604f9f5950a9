#include "engine/oscillators/classic.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/sine_lanes.h"
#include "engine/oscillators/classic_lanes.h"

namespace
{

constexpr float pulse_width_smoothing = 0.8709245f; // one step per block

// A group of the triangle or the sawtooth in lanes: each voice's increment
// ramp, phase and held sample moved into lanes, `step(phase, x, held)` run
// sample by sample (the sample out; phase and held moved on), the output
// moved back out to each voice's block. A lane the group leaves unused plays
// the first voice once more, into scratch.
template <class V, class Osc, class Step>
void classic_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count, Step step)
{
    // The sine holds no sample: its lanes carry zeros there, never stored.
    constexpr bool holds = requires(Osc& s) { s.held; };
    constexpr int W = V::width;
    alignas(32) float x0[W], steps[W], p0[W], h0[W];
    alignas(32) float scratch[SYNTH_DSP_BLOCK];
    float* out_of[W];
    for (int l = 0; l < W; ++l)
    {
        auto& s = *static_cast<Osc*>(osc[l < count ? l : 0]);
        if (l < count)
        {
            const float target = synth_dsp_osc_target_increment(ctx[l]);
            x0[l] = s.previous_increment;
            steps[l] = (target - s.previous_increment) * SYNTH_DSP_BLOCK_STEP;
            s.previous_increment = target;
        }
        else
        {
            x0[l] = x0[0];
            steps[l] = steps[0];
        }
        p0[l] = s.phase;
        if constexpr (holds)
            h0[l] = s.held;
        else
            h0[l] = 0.0f;
        out_of[l] = l < count ? ctx[l]->output : scratch;
    }
    alignas(32) float rows[SYNTH_DSP_BLOCK][W];
    const V increment_step = V::load(steps);
    V x = V::load(x0), p = V::load(p0), held = V::load(h0);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += increment_step;
        step(p, x, held).store(rows[n]);
    }
    synth_dsp_lanes_to_blocks<V>(rows, out_of);
    p.store(p0);
    held.store(h0);
    for (int l = 0; l < count; ++l)
    {
        auto& s = *static_cast<Osc*>(osc[l]);
        s.phase = p0[l];
        if constexpr (holds)
            s.held = h0[l];
    }
}

// A square's width for this block, with its ramp from the last block's.
struct square_block_t
{
    float block_width;
    float width_step;
};

// Moves the smoothed width on by one block and bounds it for the increment
// `target`, as the block's render starts.
square_block_t square_block_start(synth_dsp_osc_square& s, const synth_dsp_osc_context_t* ctx, float target)
{
    const float w = synth_dsp_param_unit(ctx->params[synth_dsp_osc_square::pulse_width_byte], ctx->mod_slots);
    s.smoothed_pulse_width = synth_dsp_flush(w + (s.smoothed_pulse_width - w) * pulse_width_smoothing);
    // Keep both edges at least two samples' worth of phase apart; above an
    // increment of 0.25 the bounds cross and the upper one wins.
    float block_width = s.smoothed_pulse_width;
    if (block_width < 2.0f * target)
        block_width = 2.0f * target;
    if (block_width > 1.0f - 2.0f * target)
        block_width = 1.0f - 2.0f * target;
    return {block_width, (block_width - s.previous_pulse_width) * SYNTH_DSP_BLOCK_STEP};
}

// A flag of each voice (1 or 0) as a lane mask (all ones where set), and
// back; a lane the group leaves unused takes the first voice's.
template <class V, class Osc>
typename V::ints flag_lanes(synth_dsp_osc* const* osc, int count, uint8_t Osc::*flag)
{
    alignas(32) float f[V::width];
    for (int l = 0; l < V::width; ++l)
        f[l] = static_cast<Osc*>(osc[l < count ? l : 0])->*flag;
    return V::zero() < V::load(f);
}

template <class V, class Osc>
void store_flag_lanes(typename V::ints mask, synth_dsp_osc* const* osc, int count, uint8_t Osc::*flag)
{
    alignas(32) float f[V::width];
    select(mask, V::splat(1.0f), V::zero()).store(f);
    for (int l = 0; l < count; ++l)
        static_cast<Osc*>(osc[l])->*flag = f[l] != 0.0f ? 1 : 0;
}

} // namespace

void synth_dsp_osc_sine::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float x = previous_increment;
    float p = phase;
    // The phases sample by sample, then their table reads four at a time.
    alignas(16) float phases[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        p += x;
        if (p > 1.0f)
            p -= 1.0f;
        phases[n] = p;
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        synth_dsp_sine_read_lanes(synth_dsp_f4::load(phases + n)).store(out + n);
    phase = p;
    previous_increment = target;
}

void synth_dsp_osc_triangle::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float x = previous_increment;
    // The state in locals: the stores into the output could otherwise alias
    // it and have it read back from memory every sample.
    float p = phase, hold = held;
    uint8_t up = rising;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        const float before = p;
        p += x;
        const float c = p - 0.5f;
        const uint8_t r = c < 0.0f ? 1 : 0;
        if ((r != up) | (p >= 1.0f)) [[unlikely]]
        {
            // A corner fell inside this sample: the full step.
            p = before;
            out[n] = synth_dsp_triangle_step(&p, &hold, &up, x);
        }
        else
        {
            // The step between corners: no correction, and the held sample
            // is the unipolar value (the zero correction added to it leaves
            // it as it is; it is never -0). Both sides are worked out so that
            // the pick needs no branch.
            const float rise = 2.0f * p, fall = 1.0f - 2.0f * c;
            out[n] = 2.0f * hold - 1.0f;
            hold = r ? rise : fall;
        }
    }
    phase = p;
    held = hold;
    rising = up;
    previous_increment = target;
}

void synth_dsp_osc_square::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;

    const square_block_t b = square_block_start(*this, ctx, target);
    const float block_width = b.block_width, width_step = b.width_step;

    float x = previous_increment;
    float pw = previous_pulse_width;
    float p = phase;
    float hold = held;
    uint8_t hi = high;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        pw += width_step;
        p += x;
        const uint8_t h = (p - pw >= 0.0f) ? 1 : 0;
        if ((h != hi) | (p >= 1.0f)) [[unlikely]]
        {
            // An edge fell inside this sample: the full step.
            out[n] = synth_dsp_pulse_step(p, pw, x, width_step, &hold, &hi);
            if (p >= 1.0f)
                p -= 1.0f;
        }
        else
        {
            // The step between edges: no correction, and the held sample is
            // 0 or 1 (the zero correction added to it leaves it as it is).
            const float low = 0.0f, high_level = 1.0f;
            out[n] = 2.0f * hold - 1.0f;
            hold = p < pw ? low : high_level;
        }
    }
    phase = p;
    held = hold;
    high = hi;
    previous_increment = target;
    previous_pulse_width = block_width;
}

void synth_dsp_osc_sawtooth::render(const synth_dsp_osc_context_t* ctx)
{
    const float target = synth_dsp_osc_target_increment(ctx);
    const float step = (target - previous_increment) * SYNTH_DSP_BLOCK_STEP;
    float x = previous_increment;
    float p = phase;
    float hold = held;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        x += step;
        out[n] = synth_dsp_saw_step(&p, &hold, x);
    }
    phase = p;
    held = hold;
    previous_increment = target;
}

template <class V>
void synth_dsp_osc_sawtooth::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    const auto all = V::ints::splat(-1);
    classic_lanes<V, synth_dsp_osc_sawtooth>(osc, ctx, count, [&](V& p, V x, V& held) {
        return synth_dsp_saw_step_lanes(p + x, x, held, all, p);
    });
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_sawtooth, synth_dsp_osc, synth_dsp_osc_context_t)

// The rising flag rides in the lanes beside the phase: set (all ones) while
// rising, and stored back as 1 or 0.
template <class V>
void synth_dsp_osc_triangle::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    using I = typename V::ints;
    I up = flag_lanes<V>(osc, count, &synth_dsp_osc_triangle::rising);
    classic_lanes<V, synth_dsp_osc_triangle>(osc, ctx, count, [&](V& p, V x, V& held) {
        const V next = p + x;
        // render() takes the whole step where a corner falls inside the sample.
        const I full = ((next - 0.5f < V::zero()) ^ up) | synth_dsp_lanes_at_least(next, V::splat(1.0f));
        return synth_dsp_triangle_step_lanes(next, x, held, up, full, p);
    });
    store_flag_lanes<V>(up, osc, count, &synth_dsp_osc_triangle::rising);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_triangle, synth_dsp_osc, synth_dsp_osc_context_t)

// Each lane's width ramps as in render(); the high flag rides in the lanes
// beside the phase (all ones while high), stored back as 1 or 0.
template <class V>
void synth_dsp_osc_square::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    using I = typename V::ints;
    constexpr int W = V::width;
    alignas(32) float w0[W], dw[W];
    for (int l = 0; l < W; ++l)
    {
        auto& s = *static_cast<synth_dsp_osc_square*>(osc[l < count ? l : 0]);
        if (l < count)
        {
            w0[l] = s.previous_pulse_width;
            const square_block_t b = square_block_start(s, ctx[l], synth_dsp_osc_target_increment(ctx[l]));
            dw[l] = b.width_step;
            s.previous_pulse_width = b.block_width;
        }
        else
        {
            w0[l] = w0[0];
            dw[l] = dw[0];
        }
    }
    const V width_step = V::load(dw);
    V w = V::load(w0);
    I high = flag_lanes<V>(osc, count, &synth_dsp_osc_square::high);
    const I all = I::splat(-1);
    classic_lanes<V, synth_dsp_osc_square>(osc, ctx, count, [&](V& p, V x, V& held) {
        w += width_step;
        const V next = p + x;
        const I wrap = synth_dsp_lanes_at_least(next, V::splat(1.0f));
        // render() takes the whole step where an edge falls inside the sample.
        const I full = (synth_dsp_lanes_at_least(next - w, V::zero()) ^ high) | wrap;
        if (synth_dsp_all_lanes(full ^ all))
        {
            // No lane meets an edge or the wrap: render()'s short step.
            const V out = 2.0f * held - 1.0f;
            held = select(next < w, V::zero(), V::splat(1.0f));
            p = next;
            return out;
        }
        const V out = synth_dsp_pulse_step_lanes(next, w, x, width_step, held, high, full);
        p = select(wrap, next - 1.0f, next);
        return out;
    });
    store_flag_lanes<V>(high, osc, count, &synth_dsp_osc_square::high);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_square, synth_dsp_osc, synth_dsp_osc_context_t)

// The phases of up to V::width voices side by side, each lane's table read
// as soon as its phase is known.
template <class V>
void synth_dsp_osc_sine::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    classic_lanes<V, synth_dsp_osc_sine>(osc, ctx, count, [](V& p, V x, V&) {
        const V next = p + x;
        p = select(V::splat(1.0f) < next, next - 1.0f, next);
        return synth_dsp_sine_read_lanes(p);
    });
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_sine, synth_dsp_osc, synth_dsp_osc_context_t)
