#include "engine/oscillators/quorin/quorin_analog.h"

namespace
{

constexpr int waveform_byte = 4;
constexpr int tone_byte = 5;

using wave = synth_dsp_quorin_wave;

} // namespace

void synth_dsp_osc_quorin_morph::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t w = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_waveform, ctx, waveform_byte));
    const int32_t tone = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_tone, ctx, tone_byte));
    const int32_t p = synth_dsp_quorin_pitch(note);

    // 1. Shapes and their balance: triangle -> saw, saw -> square, then the
    // square narrows into a pulse.
    const bool triangle = w <= triangle_to_saw;
    if (triangle)
        balance = uint16_t(6 * w);
    else if (w <= saw_to_square)
    {
        balance = uint16_t(1 - 6 * w);
        pulse_edge = square_edge;
    }
    else
    {
        balance = 0;
        pulse_edge = 0x80000000u - (uint32_t(std::min((3 * w - 2) & 0xFFFF, 32000)) << 16);
    }

    // 2. Filter coefficient: the cutoff table read at the pitch less half the tone.
    const int32_t m = synth_dsp_quorin_clamp(0x4000 - (tone >> 1) + p, 0, 32767);
    cutoff = uint16_t(synth_dsp_quorin_cutoff(m));

    // 3. Drive, backed off at high pitches.
    drive = uint16_t(p <= 10240 ? 2 * tone : std::max(0, 2 * tone - 16 * p + 0x28000));

    // 4-6. Per sample.
    const int32_t from = previous_pitch;
    const uint32_t steady = synth_dsp_quorin_pitch_increment(std::min(p, 16383));
    const int64_t b = balance, d = drive, c = cutoff;
    int32_t y = filter;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t inc =
            from == p ? steady : synth_dsp_quorin_pitch_increment(std::min(synth_dsp_quorin_ramp_at(from, p, n + 1), 16383));
        int32_t a_shape = 0, b_shape = 0;
        if (triangle)
        {
            const uint32_t even = inc & ~1u;
            const uint32_t before = shape_a.phase;
            shape_a.phase = before + even;
            a_shape = int16_t(synth_dsp_quorin_tri(before + (even >> 1)) + synth_dsp_quorin_tri(shape_a.phase));
        }
        if (inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            if (!triangle)
                a_shape = synth_dsp_quorin_edge_step<wave::pulse>(shape_a, inc, pulse_edge);
            b_shape = synth_dsp_quorin_saw_step(shape_b.phase, shape_b.next, inc);
        }
        const int32_t mix = int32_t((b_shape * b + a_shape * (65535 - b)) >> 16);
        y = synth_dsp_quorin_clamp(y + int32_t(((mix - y) * c) >> 15), -32767, 32767);
        const int64_t s = synth_dsp_quorin_shape16(synth_dsp_quorin_saturation_table, y);
        out[n] = synth_dsp_quorin_sample(int32_t((mix * (65535 - d) + s * d) >> 16));
    }
    filter = int16_t(y);
    previous_pitch = p;
}
