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
constexpr float diffusion_delay = 120.0f;
constexpr float per_hz = 2.0833333e-5f;    // 1/48000
constexpr float min_cutoff = 2.0833333e-5f, max_cutoff = 0.14791666f;
constexpr float two_pi = 6.2831855f;
constexpr float unit32 = 2.3283064e-10f;   // 2^-32

// sin(2 pi x) from a sine of 128 points per cycle (every 8th point of the
// shared table), linearly interpolated, on the fractional part of x >= 0.
inline float sin2pi(float x)
{
    const float position = (x - std::trunc(x)) * 128.0f;
    const int i = int(position);
    const float a = synth_dsp_sine_table[8 * i];
    return a + (synth_dsp_sine_table[8 * i + 8] - a) * (position - float(i));
}

inline float cos2pi(float x)
{
    return sin2pi(x + 0.25f);
}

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

    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float g = work[n];
        float x = -g;
        for (float& s : highpass)
        {
            const float y = highpass_pole * (s + x);
            s = y - x;
            x = y;
        }
        const float h = x;

        const float lf = -h - g;
        low = lf + (low - lf) * slow_pole;
        activity = std::fabs(h) > 0.0001f ? 1.0f : std::min(activity * decay, SYNTH_DSP_SNARE_MAX_ACTIVITY);

        const float head_target =
            synth_dsp_clamp((head_base + float(random[3 * n]) * unit32) * 48.0f, 1.0f, float(SYNTH_DSP_SNARE_LINE_FLOATS));
        head_length = head_target + (head_length - head_target) * head_pole;
        const float strike_target =
            synth_dsp_clamp((2.0f + q + 5.0f * low) * 48.0f, 1.0f, float(SYNTH_DSP_SNARE_LINE_FLOATS));
        strike_length = strike_target + (strike_length - strike_target) * follow_pole;
        const float jitter_target = float(random[3 * n + 1]) * (3.0f * 0.5f * unit32);
        jitter = jitter_target + (jitter - jitter_target) * slow_pole;
        const float drift_target = (float(random[3 * n + 2]) * (2.0f * unit32) - 1.0f) * drift_spread + drift_centre;
        drift = drift_target + (drift - drift_target) * drift_pole;

        const float target1 = activity * f1;
        cutoff1 = target1 + (cutoff1 - target1) * follow_pole;
        cutoff2 = f2 + (cutoff2 - f2) * follow_pole;
        const float k1 = synth_dsp_clamp(cutoff1, min_cutoff, max_cutoff) * two_pi;
        const float k2 = synth_dsp_clamp(cutoff2, min_cutoff, max_cutoff) * two_pi;

        // The network: strike and head lines rotated by the jitter, line C's
        // orthogonal mixer, line D rotated by the drift.
        const float s = synth_dsp_ring_read(strike, strike_length);
        const float m = synth_dsp_ring_read(head, head_length);
        const float so = sin2pi(jitter), co = cos2pi(jitter);
        synth_dsp_ring_write(head, m * co + s * so);
        const float i1 = m * so - s * co;
        const float c = synth_dsp_ring_read(c_line, diffusion_delay);
        synth_dsp_ring_write(c_line, mixer_a * c + mixer_b * i1);
        const float i2 = mixer_a * i1 - mixer_b * c;
        const float d = synth_dsp_ring_read(d_line, diffusion_delay);
        const float st = sin2pi(drift), ct = cos2pi(drift);
        synth_dsp_ring_write(d_line, d * ct + i2 * st);

        lowpass1 = lowpass1 + (i2 * ct - d * st - lowpass1) * k1;
        lowpass2 = lowpass2 + (lowpass1 - lowpass2) * k2;
        gain = gain_target + (gain - gain_target) * follow_pole;
        const float out = gain * (lowpass2 - lowpass1);
        synth_dsp_ring_write(strike, out - h);
        work[n] = out;
    }
    for (float& s : highpass)
        s = synth_dsp_flush(s);
    low = synth_dsp_flush(low);
    lowpass1 = synth_dsp_flush(lowpass1);
    lowpass2 = synth_dsp_flush(lowpass2);
    activity = synth_dsp_flush(activity);
    cutoff1 = synth_dsp_flush(cutoff1);

    synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
