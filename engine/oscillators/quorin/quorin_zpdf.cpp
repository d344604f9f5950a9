#include "engine/oscillators/quorin/quorin_formant.h"

namespace
{

constexpr int cutoff_byte = 4;
constexpr int waveform_byte = 5;
constexpr int mode_byte = 6;

// Where the resonance restarts at each period, by filter mode.
constexpr uint32_t reset_phases[4] = {0, 0x80000000u, 0x40000000u, 0x80000000u};

} // namespace

void synth_dsp_osc_quorin_zpdf::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float l = synth_dsp_quorin_smooth_unit(smoothed_cutoff, ctx, cutoff_byte);
    const int32_t h = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_waveform, ctx, waveform_byte));
    const uint8_t byte = ctx->params[mode_byte];
    const int mode = byte <= 3 ? byte : 0;

    const uint32_t b = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_pitch(note));
    const int32_t target_pitch = synth_dsp_quorin_clamp(synth_dsp_quorin_pitch(note - 8.0f + 64.0f * l), 128, 16383);
    const int64_t target = synth_dsp_quorin_pitch_increment(target_pitch);
    const int64_t g0 = resonance_increment;
    const int64_t step = g0 < target ? (target - g0) / 48 : -((g0 - target) / 48) - 1;

    // Carrier weight: a saw at 0, the resonance alone at the centre, a triangle at 1.
    const int64_t j = h <= 16383 ? 4 * h : 4 * (16383 - (h & 0x3FFF));
    const bool triangle = h >= 16384;
    const uint32_t second_reset = (mode == 1 || mode == 3) ? 0x80000000u : 0x40000000u;

    uint32_t g = resonance_increment;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // 1. Phases: the resonance restarts every period, the second one every half period.
        const uint32_t before = phase;
        phase += b;
        g = uint32_t(int64_t(g) + step);
        resonance_phase = phase < before ? reset_phases[mode] : resonance_phase + g;
        if ((phase << 1) < (before << 1))
        {
            polarity ^= 1;
            second_phase = second_reset;
        }
        else
            second_phase += g;

        // 2. The windowed resonance and its integral.
        const int64_t window = 65535 - ((phase >> 15) & 0xFFFF);
        int32_t u = int32_t((synth_dsp_quorin_sine(second_phase) * window) >> 16);
        if (polarity)
            u = -u;
        integrator = synth_dsp_quorin_clamp(integrator + int32_t((int64_t(u) * ((g >> 14) & 0xFFFF)) >> 16), -32767, 32767);

        // 3, 4. The carrier and the response.
        const int64_t w = synth_dsp_quorin_sine(resonance_phase);
        const int64_t v = triangle ? (((phase >> 15) ^ (0u - (phase >> 31))) & 0xFFFF) : 65535 - (phase >> 16);
        int32_t y, x;
        if (mode >= 2)
        {
            y = int32_t((w * v) >> 16);
            x = u;
        }
        else
        {
            y = int16_t(uint32_t(((w + 0x8000) * v) >> 16) ^ 0x8000u);
            x = mode == 0 ? integrator : (u + integrator) >> 1;
        }
        // 5.
        out[n] = synth_dsp_quorin_sample(int32_t(((65535 - j) * y + j * x) >> 16));
    }
    resonance_increment = g;
}
