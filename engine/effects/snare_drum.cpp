#include "engine/effects/snare_drum.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float highpass_pole = 0.99942434f;
constexpr float slow_pole = 0.9857073f;   // low-frequency input and head jitter
constexpr float drift_pole = 0.9305503f;
constexpr float head_pole = 0.8659238f;
constexpr float follow_pole = 0.99712497f; // strike length, cutoffs, output gain
constexpr float mixer_a = 0.6373666f;      // orthogonal mixer of line C
constexpr float mixer_b = 0.7704457f;
constexpr uint32_t diffusion_delay = 120;
constexpr float per_hz = 2.0833333e-5f;    // 1/48000
constexpr float min_cutoff = 2.0833333e-5f, max_cutoff = 0.14791666f;
constexpr float two_pi = 6.2831855f;
constexpr float unit32 = 2.3283064e-10f;   // 2^-32

inline float cutoff(float hz)
{
    return synth_dsp_clamp(hz, 1.0f, 10000.0f) * per_hz;
}

} // namespace

void synth_dsp_fx_snare_drum::init(void* work)
{
    float* cells = static_cast<float*>(work);
    if (cells == nullptr)
        return;
    std::memset(cells, 0, SYNTH_DSP_SNARE_WORK_SIZE);
    // In memory order: head, an unused line, C, D, strike.
    const auto ring = [cells](int index) {
        return synth_dsp_delay_ring_t{cells + size_t(index) * SYNTH_DSP_SNARE_LINE_FLOATS, SYNTH_DSP_SNARE_LINE_FLOATS,
                                      0};
    };
    head = ring(0);
    c_line = ring(2);
    d_line = ring(3);
    strike = ring(4);
}

void synth_dsp_fx_snare_drum::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* work = ctx->work[0];

    synth_dsp_smooth_copy(work, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
    if (head.cells == nullptr)
    {
        synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
        return;
    }

    const float a = synth_dsp_param_unit(p[6], slots);           // damping
    const float pitch = 1.0f - synth_dsp_param_unit(p[4], slots); // 1 - tuning
    const float q = synth_dsp_param_unit(p[7], slots);           // strike position
    const float u = 1.0f - synth_dsp_param_unit(p[5], slots);     // 1 - buzz
    const float f1 = cutoff(2000.0f + 7000.0f * std::sqrt(2.0f * std::min(std::max(a, 0.0f), 0.5f)));
    const float b = 2.0f * std::min(std::max(a, 0.5f), 1.0f) - 1.0f;
    const float f2 = cutoff(200.0f * b * b);
    const float decay = 0.999928f + 1.4516e-5f * (3.0f * pitch + 5.0f + 2.0f * q - 5.0f * u);
    const float a3 = a * a * a;
    const float drift_centre = 0.995f + 0.0025f * a3;
    const float drift_spread = 0.005f - 0.0025f * a3;
    const float u2 = u * u;
    const float gain_target = 0.975f - 0.275f * u2 * u2;
    const float head_base = 10.0f * pitch - 0.5f;

    // Three random values per sample: head length, jitter, drift.
    uint32_t random[3 * SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(random, 3 * SYNTH_DSP_BLOCK);

    // Everything but the network depends only on the input and the random
    // values: computed first, sample by sample, into per-sample tables (the
    // recursions side by side), so that the network's own loop is short.
    alignas(16) float hp[SYNTH_DSP_BLOCK], head_len[SYNTH_DSP_BLOCK], strike_len[SYNTH_DSP_BLOCK];
    alignas(16) float k1s[SYNTH_DSP_BLOCK], k2s[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK];
    alignas(16) float jitters[SYNTH_DSP_BLOCK], drifts[SYNTH_DSP_BLOCK];
    alignas(16) float so[SYNTH_DSP_BLOCK], co[SYNTH_DSP_BLOCK], st[SYNTH_DSP_BLOCK], ct[SYNTH_DSP_BLOCK];
    {
        float s0 = highpass[0], s1 = highpass[1], s2 = highpass[2], s3 = highpass[3];
        float e = low, act = activity, head_state = head_length, strike_state = strike_length;
        float o = jitter, t = drift, c1 = cutoff1, c2 = cutoff2, y = gain;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const float g = work[n];
            float x = -g, v;
            v = highpass_pole * (s0 + x), s0 = v - x, x = v;
            v = highpass_pole * (s1 + x), s1 = v - x, x = v;
            v = highpass_pole * (s2 + x), s2 = v - x, x = v;
            v = highpass_pole * (s3 + x), s3 = v - x, x = v;
            const float h = x;
            hp[n] = h;

            const float lf = -h - g;
            e = lf + (e - lf) * slow_pole;
            act = std::fabs(h) > 0.0001f ? 1.0f : std::min(act * decay, SYNTH_DSP_SNARE_MAX_ACTIVITY);

            const float head_target = synth_dsp_clamp((head_base + float(random[3 * n]) * unit32) * 48.0f, 1.0f,
                                                      float(SYNTH_DSP_SNARE_LINE_FLOATS));
            head_state = head_target + (head_state - head_target) * head_pole;
            head_len[n] = head_state;
            const float strike_target =
                synth_dsp_clamp((2.0f + q + 5.0f * e) * 48.0f, 1.0f, float(SYNTH_DSP_SNARE_LINE_FLOATS));
            strike_state = strike_target + (strike_state - strike_target) * follow_pole;
            strike_len[n] = strike_state;
            const float jitter_target = float(random[3 * n + 1]) * (3.0f * 0.5f * unit32);
            o = jitter_target + (o - jitter_target) * slow_pole;
            jitters[n] = o;
            const float drift_target =
                (float(random[3 * n + 2]) * (2.0f * unit32) - 1.0f) * drift_spread + drift_centre;
            t = drift_target + (t - drift_target) * drift_pole;
            drifts[n] = t;

            const float target1 = act * f1;
            c1 = target1 + (c1 - target1) * follow_pole;
            c2 = f2 + (c2 - f2) * follow_pole;
            k1s[n] = synth_dsp_clamp(c1, min_cutoff, max_cutoff) * two_pi;
            k2s[n] = synth_dsp_clamp(c2, min_cutoff, max_cutoff) * two_pi;
            y = gain_target + (y - gain_target) * follow_pole;
            gains[n] = y;
        }
        highpass[0] = synth_dsp_flush(s0);
        highpass[1] = synth_dsp_flush(s1);
        highpass[2] = synth_dsp_flush(s2);
        highpass[3] = synth_dsp_flush(s3);
        low = synth_dsp_flush(e);
        activity = synth_dsp_flush(act);
        head_length = head_state;
        strike_length = strike_state;
        jitter = o;
        drift = t;
        cutoff1 = synth_dsp_flush(c1);
        cutoff2 = c2;
        gain = y;
    }
    synth_dsp_snare_sines<synth_dsp_f4>(jitters, false, so);
    synth_dsp_snare_sines<synth_dsp_f4>(jitters, true, co);
    synth_dsp_snare_sines<synth_dsp_f4>(drifts, false, st);
    synth_dsp_snare_sines<synth_dsp_f4>(drifts, true, ct);
    synth_dsp_ring_taps_t strike_taps, head_taps;
    synth_dsp_ring_taps<synth_dsp_f4>(strike, strike_len, strike_taps);
    synth_dsp_ring_taps<synth_dsp_f4>(head, head_len, head_taps);

    // The network: strike and head lines rotated by the jitter, line C's
    // orthogonal mixer, line D rotated by the drift, the two lowpasses. The
    // four lines are attached together and each written once a sample, so
    // they share one write index.
    float* const head_cells = head.cells;
    float* const c_cells = c_line.cells;
    float* const d_cells = d_line.cells;
    float* const strike_cells = strike.cells;
    constexpr uint32_t length = SYNTH_DSP_SNARE_LINE_FLOATS;
    uint32_t w = head.write_index;
    float l1 = lowpass1, l2 = lowpass2;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // The diffusion lines at their whole delay: the cell itself (the
        // interpolation's weight is 0 there).
        const uint32_t fixed = w >= diffusion_delay ? w - diffusion_delay : w + length - diffusion_delay;
        const float s = synth_dsp_ring_read_at(strike, strike_taps, n);
        const float m = synth_dsp_ring_read_at(head, head_taps, n);
        head_cells[w] = synth_dsp_flush(m * co[n] + s * so[n]);
        const float i1 = m * so[n] - s * co[n];
        const float c = c_cells[fixed];
        c_cells[w] = synth_dsp_flush(mixer_a * c + mixer_b * i1);
        const float i2 = mixer_a * i1 - mixer_b * c;
        const float d = d_cells[fixed];
        d_cells[w] = synth_dsp_flush(d * ct[n] + i2 * st[n]);

        l1 = l1 + (i2 * ct[n] - d * st[n] - l1) * k1s[n];
        l2 = l2 + (l1 - l2) * k2s[n];
        const float out = gains[n] * (l2 - l1);
        strike_cells[w] = synth_dsp_flush(out - hp[n]);
        work[n] = out;
        if (++w == length)
            w = 0;
    }
    head.write_index = c_line.write_index = d_line.write_index = strike.write_index = w;
    lowpass1 = synth_dsp_flush(l1);
    lowpass2 = synth_dsp_flush(l2);

    synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
