#include "engine/effects/reverb.h"

#include <cstring>

namespace
{

constexpr int32_t ring_mask = int32_t(SYNTH_DSP_REVERB_RING_FLOATS) - 1;
static_assert((SYNTH_DSP_REVERB_RING_FLOATS & (SYNTH_DSP_REVERB_RING_FLOATS - 1)) == 0, "the ring is addressed with a mask");

constexpr float parameter_smoothing = 0.9727385f; // per block
constexpr float gain_smoothing = 0.99856144f;      // per sample

// Allpass sections: head (write) and tail (read) offsets from the write index.
constexpr int32_t ap1_head = 0, ap1_tail = 149;
constexpr int32_t ap2_head = 151, ap2_tail = 364;
constexpr int32_t ap3_head = 366, ap3_tail = 684;
constexpr int32_t ap4_head = 686, ap4_tail = 1212;
constexpr int32_t loop_a_head = 1214, loop_a_tail = 3395;
constexpr int32_t loop_b_head = 3397, loop_b_tail = 6086;
constexpr int32_t long_head = 6088;

constexpr int32_t ap1_tap_write = 100; // the modulated tap rewrites this cell of the first allpass
constexpr float ap1_tap_centre = 50.0f, ap1_tap_depth = 80.0f;
constexpr float loop_tap_centre = 6261.0f, loop_tap_depth = 100.0f;

static_assert(long_head + 6312 + 1 <= ring_mask, "the deepest loop tap stays inside the ring");

inline void lfo_step(synth_dsp_reverb_lfo_t& lfo)
{
    const float v = lfo.coefficient * lfo.next - lfo.value;
    lfo.value = lfo.next;
    lfo.next = v;
}

inline float& cell(float* ring, int32_t index, int32_t offset)
{
    return ring[(index + offset) & ring_mask];
}

// Linear read between the cells at offset j and j + 1.
inline float tap(float* ring, int32_t index, int32_t j, float f)
{
    const float a = cell(ring, index, j);
    return a + (cell(ring, index, j + 1) - a) * f;
}

// The value stored in the ring is flushed, so a dying tail ends in exact zeros.
inline float allpass(float* ring, int32_t index, int32_t head, int32_t tail, float g, float in)
{
    const float t = cell(ring, index, tail);
    const float w = synth_dsp_flush(in + g * t);
    cell(ring, index, head) = w;
    return t - g * w;
}

} // namespace

void synth_dsp_reverb_core_reset(synth_dsp_reverb_core_t* s, float* ring)
{
    s->ring = ring;
    if (ring != nullptr)
        std::memset(ring, 0, SYNTH_DSP_REVERB_RING_SIZE);
    s->write_index = 0;
    s->lfo1 = SYNTH_DSP_REVERB_LFO1_START;
    s->lfo2 = SYNTH_DSP_REVERB_LFO2_START;
    s->diffusion = 0.0f;
    s->damping = 0.0f;
    s->decay = 0.0f;
    s->lowpass = 0.0f;
}

void synth_dsp_reverb_core_render(synth_dsp_reverb_core_t* s, const float* input, float* output, float time,
                                  float diffusion, float damping)
{
    float* ring = s->ring;
    if (ring == nullptr)
    {
        // No ring attached: nothing can ring, the reverb is silent.
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            output[n] = 0.0f;
        return;
    }

    const float g_target = 0.625f * diffusion;
    const float k_target = 1.0f - damping;
    const float d_target = 0.95f * time;
    s->diffusion = synth_dsp_flush(g_target + (s->diffusion - g_target) * parameter_smoothing);
    s->damping = synth_dsp_flush(k_target + (s->damping - k_target) * parameter_smoothing);
    s->decay = synth_dsp_flush(d_target + (s->decay - d_target) * parameter_smoothing);
    const float g = s->diffusion, k = s->damping, d = s->decay;

    int32_t index = s->write_index;
    float lp = s->lowpass;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float x = input[n];

        if (index <= 0)
            index += int32_t(SYNTH_DSP_REVERB_RING_FLOATS);
        index -= 1;
        if ((index & 31) == 0)
        {
            lfo_step(s->lfo1);
            lfo_step(s->lfo2);
        }

        // Modulated tap inside the first allpass.
        const float r = ap1_tap_centre + ap1_tap_depth * s->lfo1.value;
        const int32_t rj = int32_t(r);
        cell(ring, index, ap1_tap_write) = tap(ring, index, rj, r - float(rj));

        float v = allpass(ring, index, ap1_head, ap1_tail, g, x);
        v = allpass(ring, index, ap2_head, ap2_tail, g, v);
        v = allpass(ring, index, ap3_head, ap3_tail, g, v);
        v = allpass(ring, index, ap4_head, ap4_tail, g, v);

        // The loop output of about 6,261 samples ago, through a modulated tap.
        const float q = loop_tap_centre + loop_tap_depth * s->lfo2.value;
        const int32_t qj = int32_t(q);
        const float z = tap(ring, index, long_head + qj, q - float(qj));

        lp = synth_dsp_flush(lp + k * (v + d * z - lp));

        const float a = allpass(ring, index, loop_a_head, loop_a_tail, -g, lp);
        const float b = synth_dsp_flush(allpass(ring, index, loop_b_head, loop_b_tail, g, a));
        cell(ring, index, long_head) = b;

        output[n] = 2.0f * b;
    }
    s->write_index = index;
    s->lowpass = lp;
}

void synth_dsp_fx_reverb::init(void* work)
{
    synth_dsp_reverb_core_reset(&core, static_cast<float*>(work));
}

void synth_dsp_fx_reverb::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    const float send_target = synth_dsp_param_unit(p[2], slots);
    const float mix_target = synth_dsp_param_unit(p[3], slots);
    const float time = synth_dsp_param_unit(p[4], slots);
    const float diffusion = synth_dsp_param_unit(p[5], slots);
    const float damping = synth_dsp_param_unit(p[6], slots);

    float s = send;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        s = send_target + (s - send_target) * gain_smoothing;
        wet[n] = bus[n] * s;
    }
    send = synth_dsp_flush(s);

    synth_dsp_reverb_core_render(&core, wet, wet, time, diffusion, damping);

    float m = mix;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        m = mix_target + (m - mix_target) * gain_smoothing;
        bus[n] = bus[n] + (wet[n] - bus[n]) * m;
    }
    mix = synth_dsp_flush(m);
}
