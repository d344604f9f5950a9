#include "engine/oscillators/noise_saw_fm.h"

#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/classic.h"

namespace
{

constexpr float increment_smoothing = 0.9305503f; // about 14 samples
constexpr float control_smoothing = 0.99712497f;  // ratio, depth and crossfade: about 350 samples
constexpr synth_dsp_powers_t increment_powers = synth_dsp_powers_of(double(increment_smoothing));
constexpr synth_dsp_powers_t control_powers = synth_dsp_powers_of(double(control_smoothing));

// synth_dsp_saw_step in each lane, to the bit, without its branches: the
// wrapped phase, its edge time and corrections are worked out in every lane
// and taken where the phase reached 1. Past 1 a phase wraps once more by its
// whole part, taken by truncation: a phase stays below 2^31 (an increment is
// at most a few cycles a sample), and there truncation is the floor.
template <synth_dsp_lanes V>
inline V saw_step_lanes(V& phase, V& held, V increment)
{
    constexpr float below_one = 0x1.fffffep-1f; // p >= 1 as p > this, false for NaN as the float form's test
    const V p = phase + increment;
    const V once = p - 1.0f;
    // (Held below 2^30 before the truncation, which lanes that do not wrap
    // twice, or hold NaN, take too.)
    const V whole = V::from_ints(min(once, V::splat(0x1p30f)).truncated());
    const V wrapped = select(once > below_one, once - whole, once);
    const V t = wrapped / increment;
    const typename V::ints wraps = p > below_one;
    const V out = select(wraps, held - t * t * 0.5f, held);
    const V next = select(wraps, (1.0f - t) * (1.0f - t) * 0.5f, V::zero());
    phase = select(wraps, wrapped, p);
    held = phase + next;
    return 2.0f * out - 1.0f;
}

} // namespace

void synth_dsp_osc_noise::render(const synth_dsp_osc_context_t* ctx)
{
    uint32_t r[SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(r, SYNTH_DSP_BLOCK);
    float* out = ctx->output;
    // r 2^-31 - 1, taken as the signed (r - 2^31) 2^-31: one rounding, and a
    // conversion that runs four at a time.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = float(int32_t(r[n] ^ 0x80000000u)) * 0x1p-31f;
}

void synth_dsp_osc_meow::render(const synth_dsp_osc_context_t* ctx)
{
    const float i = synth_dsp_osc_target_increment(ctx);
    const float r = synth_dsp_param_unit(ctx->params[index_byte], ctx->mod_slots) + 3.0f;
    const float k = synth_dsp_param_unit(ctx->params[feedback_byte], ctx->mod_slots);
    const float x = synth_dsp_param_unit(ctx->params[crossfade_byte], ctx->mod_slots);

    // The four controls glide per sample, in closed form: worked out for the
    // whole block first, then the two saws sample by sample (saw B's advance
    // waits on saw A's output), then the crossfade.
    const float d0 = increment - i, r0 = ratio - r, k0 = depth - k, x0 = crossfade - x;
    alignas(16) float advance[SYNTH_DSP_BLOCK], ratios[SYNTH_DSP_BLOCK], depths[SYNTH_DSP_BLOCK];
    alignas(16) float fades[SYNTH_DSP_BLOCK], saw_a[SYNTH_DSP_BLOCK], saw_b[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float c = control_powers.p[n];
        advance[n] = i + d0 * increment_powers.p[n];
        ratios[n] = r + r0 * c;
        depths[n] = k + k0 * c;
        fades[n] = x + x0 * c;
    }
    float a_phase = modulator_phase, a_held = modulator_held;
    float b_phase = fm_phase, b_held = fm_held;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float d = advance[n];
        // Saw C would take the same steps as saw A from the same start:
        // its output is saw A's.
        const float a = synth_dsp_saw_step(&a_phase, &a_held, d);
        saw_a[n] = a;
        saw_b[n] = synth_dsp_saw_step(&b_phase, &b_held, d * (1.0f + ratios[n] * (1.0f + depths[n] * a)));
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = 0.5f * (saw_a[n] + (saw_b[n] - saw_a[n]) * fades[n]);
    const int last = SYNTH_DSP_BLOCK - 1;
    increment = i + d0 * increment_powers.p[last];
    ratio = r + r0 * control_powers.p[last];
    depth = synth_dsp_flush(k + k0 * control_powers.p[last]);
    crossfade = synth_dsp_flush(x + x0 * control_powers.p[last]);
    modulator_phase = plain_phase = a_phase;
    modulator_held = plain_held = a_held;
    fm_phase = b_phase;
    fm_held = b_held;
}

template <class V>
void synth_dsp_osc_meow::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    // Each voice's controls as render() takes them, then the saws of every
    // voice side by side, one voice in each lane (unused lanes run a slow saw
    // of their own), then each voice's glides and phases as render() leaves
    // them.
    alignas(32) float targets[4][W] = {}, starts[4][W] = {}, state[4][W] = {}, out[N][W];
    for (int j = 0; j < W; ++j)
        targets[0][j] = 0.001f;
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_osc_meow* m = static_cast<const synth_dsp_osc_meow*>(osc[l]);
        const synth_dsp_modulation_slots_t* slots = ctx[l]->mod_slots;
        targets[0][l] = synth_dsp_osc_target_increment(ctx[l]);
        targets[1][l] = synth_dsp_param_unit(ctx[l]->params[index_byte], slots) + 3.0f;
        targets[2][l] = synth_dsp_param_unit(ctx[l]->params[feedback_byte], slots);
        targets[3][l] = synth_dsp_param_unit(ctx[l]->params[crossfade_byte], slots);
        const float held[4] = {m->increment, m->ratio, m->depth, m->crossfade};
        for (int c = 0; c < 4; ++c)
            starts[c][l] = held[c] - targets[c][l];
        state[0][l] = m->modulator_phase;
        state[1][l] = m->modulator_held;
        state[2][l] = m->fm_phase;
        state[3][l] = m->fm_held;
    }
    const V i = V::load(targets[0]), r = V::load(targets[1]), k = V::load(targets[2]), x = V::load(targets[3]);
    const V d0 = V::load(starts[0]), r0 = V::load(starts[1]), k0 = V::load(starts[2]), x0 = V::load(starts[3]);
    V a_phase = V::load(state[0]), a_held = V::load(state[1]), b_phase = V::load(state[2]), b_held = V::load(state[3]);
    for (int n = 0; n < N; ++n)
    {
        const float c = control_powers.p[n];
        const V d = i + d0 * increment_powers.p[n];
        const V a = saw_step_lanes(a_phase, a_held, d);
        const V b = saw_step_lanes(b_phase, b_held, d * (1.0f + (r + r0 * c) * (1.0f + (k + k0 * c) * a)));
        (0.5f * (a + (b - a) * (x + x0 * c))).store(out[n]);
    }
    a_phase.store(state[0]);
    a_held.store(state[1]);
    b_phase.store(state[2]);
    b_held.store(state[3]);

    const int last = N - 1;
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_osc_meow* m = static_cast<synth_dsp_osc_meow*>(osc[l]);
        float* o = ctx[l]->output;
        for (int n = 0; n < N; ++n)
            o[n] = out[n][l];
        m->increment = targets[0][l] + starts[0][l] * increment_powers.p[last];
        m->ratio = targets[1][l] + starts[1][l] * control_powers.p[last];
        m->depth = synth_dsp_flush(targets[2][l] + starts[2][l] * control_powers.p[last]);
        m->crossfade = synth_dsp_flush(targets[3][l] + starts[3][l] * control_powers.p[last]);
        m->modulator_phase = m->plain_phase = state[0][l];
        m->modulator_held = m->plain_held = state[1][l];
        m->fm_phase = state[2][l];
        m->fm_held = state[3][l];
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_meow, synth_dsp_osc, synth_dsp_osc_context_t)
