#include "engine/effects/pitch_shifter.h"

#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/smoothing.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

constexpr uint32_t line_mask = SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS - 1;
constexpr float pole = 0.995842f;          // fade-in weight and window
constexpr float fade_step = 0.00415802f;   // the weight settles at 1
constexpr float crossfade_rate = 0.0010416667f; // 1/960: the handover from far to near tap

// The tap at `delay` samples behind write position k (the cell just written
// is delay 0): cells k - c and k - c - 1 with c = trunc(delay). Until the line
// is filled, a cell before the first one written reads 0.
template <bool Filled>
inline float tap(const float* line, uint32_t k, double delay)
{
    const uint32_t c = uint32_t(delay);
    const float f = float(delay - double(c));
    const float a = Filled || c <= k ? line[(k - c) & line_mask] : 0.0f;
    const float b = Filled || c + 1 <= k ? line[(k - c - 1) & line_mask] : 0.0f;
    return (1.0f - f) * a + f * b;
}

// B + d + A (all >= 0 here, and below 3A) modulo A: the exact remainder, as
// fmod gives it (each subtraction is exact for a value between A and 3A).
inline double wrap_phase(double x, double a)
{
    while (x >= a)
        x -= a;
    return x;
}

// A block of +0 into a line that reads +0 everywhere (each cell written
// since the start holds +0, an unwritten one reads 0): both taps read +0, so
// the shifted signal is +0, its product with the weight (never negative) is
// +0 and the dry part a signed zero, and each sample leaves the block's +0
// as it is. The line keeps reading +0 (until it is filled the caller still
// writes the block's cells, which may hold anything before), so only the
// weight, the window and the tap's delay move, sample by sample as the whole
// loop moves them; a step that leaves all three as they were leaves them so
// for the whole block.
void rest_block(float& w, float& a, double& b, float drift, float window_input)
{
    const float w1 = pole * w + fade_step, a1 = pole * a + window_input;
    const double b1 = wrap_phase(b + double(drift) + double(a1), double(a1));
    if (std::bit_cast<uint32_t>(w1) == std::bit_cast<uint32_t>(w) &&
        std::bit_cast<uint32_t>(a1) == std::bit_cast<uint32_t>(a) &&
        std::bit_cast<uint64_t>(b1) == std::bit_cast<uint64_t>(b))
        return;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        w = pole * w + fade_step;
        a = pole * a + window_input;
        b = wrap_phase(b + double(drift) + double(a), double(a));
    }
}

} // namespace

void synth_dsp_fx_pitch_shifter::init(void* work)
{
    line = static_cast<float*>(work);
    weight = 0.0f;
    window = 0.0f;
    phase = 0.0f;
    counter = 0;
    filled = 0;
    quiet = 0;
}

namespace
{

// One voice's block between its controls and its mix: the line, the taps'
// state and the block's settings, stepped a sample at a time.
struct shifter_run_t
{
    synth_dsp_fx_pitch_shifter* fx;
    float* wet;
    float* line;
    float drift, window_input;
    float w, a;
    double b;
    uint32_t counter;
    bool full;

    [[gnu::always_inline]] inline void step(int n)
    {
        const float x = wet[n];
        const uint32_t k = counter + uint32_t(n);
        line[k & line_mask] = x;
        const float previous_weight = w;
        w = pole * w + fade_step;
        a = pole * a + window_input;
        b = wrap_phase(b + double(drift) + double(a), double(a));
        const float near = full ? tap<true>(line, k, b) : tap<false>(line, k, b);
        // The far tap (one window further back) is heard only while the
        // crossfade hands over from it, for the first 960 samples of the near
        // tap's delay; it is read only then, so it never reaches further back
        // than the window plus 960 samples, well inside the line.
        float shifted = near;
        const float xf = float(b) * crossfade_rate;
        if (xf < 1.0f)
        {
            const float far = full ? tap<true>(line, k, double(a) + b) : tap<false>(line, k, double(a) + b);
            shifted = far + (near - far) * xf;
        }
        wet[n] = shifted * w + x * pole * (1.0f - previous_weight);
    }

    void finish() const
    {
        fx->weight = w;
        fx->window = a;
        fx->phase = b;
        fx->counter = counter + SYNTH_DSP_BLOCK;
        if (fx->counter >= SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS)
            fx->filled = 1;
    }
};

float* shifter_bus(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[1] == 0 ? ctx->main_bus : ctx->aux_bus;
}

// The send and the block's settings; false (the wet block mixed already)
// without a line, or at rest (the block then done).
[[gnu::always_inline]] inline bool shifter_begin(synth_dsp_fx_pitch_shifter& f, const synth_dsp_fx_context_t* ctx,
                                                 shifter_run_t& run)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = shifter_bus(ctx);
    float* wet = ctx->work[0];

    synth_dsp_smooth_copy(wet, bus, f.send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);

    // Shift in tenths of a semitone, and the drift of the taps per sample.
    const float pitch = synth_dsp_param_value(p[4], slots);
    const float shift = pitch < 127.0f ? std::floor(1.875f * pitch - 120.0f) : 120.0f;
    const float drift = 1.0f - synth_dsp_fast_exp2(shift * 0.00833333f);
    const float size = synth_dsp_param_value(p[5], slots);
    const float window_input = size < 127.0f ? 1.528072f * size + 3.9916995f : 199.58498f;

    if (f.line == nullptr)
    {
        synth_dsp_smooth_mix(bus, wet, f.mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
        return false;
    }
    run = {&f, wet, f.line, drift, window_input, f.weight, f.window, f.phase, f.counter, f.filled != 0};
    const bool silent = synth_dsp_block_is_positive_zero(wet);
    const bool line_zero = f.quiet >= (run.full ? SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS : run.counter);
    f.quiet = silent ? std::min(f.quiet + SYNTH_DSP_BLOCK, SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS) : 0u;
    if (!(synth_dsp_rest_shortcuts && silent && line_zero))
        return true;
    // At rest: the block's +0 stays as it is (see rest_block).
    if (!run.full)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            f.line[(run.counter + uint32_t(n)) & line_mask] = 0.0f;
    rest_block(run.w, run.a, run.b, drift, window_input);
    run.finish();
    synth_dsp_smooth_mix(bus, wet, f.mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
    return false;
}

void shifter_end(synth_dsp_fx_pitch_shifter& f, const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_smooth_mix(shifter_bus(ctx), ctx->work[0], f.mix, synth_dsp_param_unit(ctx->params[3], ctx->mod_slots),
                         SYNTH_DSP_GAIN_SMOOTHING);
}

// `Count` voices' blocks sample by sample in turn: each voice's taps wait on
// its phase of the sample before; side by side the voices' waits overlap.
template <int Count>
void shifter_runs(shifter_run_t* run)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        for (int k = 0; k < Count; ++k)
            run[k].step(n);
    }
    for (int k = 0; k < Count; ++k)
        run[k].finish();
}

} // namespace

void synth_dsp_fx_pitch_shifter::process(const synth_dsp_fx_context_t* ctx)
{
    shifter_run_t run;
    if (!shifter_begin(*this, ctx, run))
        return;
    shifter_runs<1>(&run);
    shifter_end(*this, ctx);
}

template <class V>
void synth_dsp_fx_pitch_shifter::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count)
{
    shifter_run_t run[SYNTH_DSP_FX_LANES];
    const synth_dsp_fx_context_t* runs_ctx[SYNTH_DSP_FX_LANES];
    int runs = 0;
    for (int k = 0; k < count; ++k)
    {
        auto& f = *static_cast<synth_dsp_fx_pitch_shifter*>(fx[k]);
        if (shifter_begin(f, ctx[k], run[runs]))
            runs_ctx[runs++] = ctx[k];
    }
    // Two at a time: a pair already hides most of a voice's wait.
    int k = 0;
    for (; k + 2 <= runs; k += 2)
        shifter_runs<2>(run + k);
    if (k < runs)
        shifter_runs<1>(run + k);
    for (int k = 0; k < runs; ++k)
        shifter_end(*run[k].fx, runs_ctx[k]);
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_fx_pitch_shifter, synth_dsp_fx, synth_dsp_fx_context_t)
