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

    // 4-6. The shapes, their mix and the filter sample by sample, then the
    // saturation and the drive's blend eight samples at a time. The filter's
    // y + ((mix - y) c) >> 15 is (y (32768 - c) + mix c) >> 15 (y x 32768 is
    // a whole multiple), which leaves one product on the chain from sample to
    // sample. With c at most 32768 (the cutoff table's entries are) that is
    // a blend of y and the mix, rounded down: it never passes 32767, so of
    // the clamp to +-32767 only the lower bound can act.
    const int32_t from = previous_pitch;
    const uint32_t steady = synth_dsp_quorin_pitch_increment(std::min(p, 16383));
    const int32_t b = balance, d = drive;
    const int64_t c = cutoff;
    alignas(16) int32_t mixes[SYNTH_DSP_BLOCK], filtered[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_edge_osc_t a_osc = shape_a, b_osc = shape_b;
    const uint32_t edge = pulse_edge;
    int64_t y = filter;
    // Sample n at `inc`, the edge and wrap times divided by `by` (a divisor of its top 16 bits).
    const auto sample = [&](int n, uint32_t inc, const auto& by) {
        int32_t a_shape = 0, b_shape = 0;
        if (triangle)
        {
            const uint32_t even = inc & ~1u;
            const uint32_t before = a_osc.phase;
            a_osc.phase = before + even;
            a_shape = int16_t(synth_dsp_quorin_tri(before + (even >> 1)) + synth_dsp_quorin_tri(a_osc.phase));
        }
        if (inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            if (!triangle)
                a_shape = synth_dsp_quorin_edge_step_by<wave::pulse>(a_osc, inc, by, edge);
            b_shape = synth_dsp_quorin_saw_step_by(b_osc.phase, b_osc.next, inc, by);
        }
        // Weights adding up to 65535 of shapes within 16 bits: within 32 bits.
        const int32_t mix = (b_shape * b + a_shape * (65535 - b)) >> 16;
        y = std::max<int64_t>((y * (32768 - c) + mix * c) >> 15, -32767);
        mixes[n] = mix;
        filtered[n] = int32_t(y);
    };
    if (from == p && steady >= 0x20000u)
    {
        // A steady pitch: the times divide by the increment's exact reciprocal.
        const synth_dsp_quorin_divisor_t by(steady >> 16);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            sample(n, steady, by);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t inc = from == p ? steady
                                           : synth_dsp_quorin_pitch_increment(
                                                 std::min(synth_dsp_quorin_ramp_at(from, p, n + 1), 16383));
            sample(n, inc, synth_dsp_quorin_plain_divisor_t{inc >> 16});
        }
    }
    shape_a = a_osc;
    shape_b = b_osc;
    filter = int16_t(y);
    previous_pitch = p;
    if (ctx->unheard)
        return; // the saturation and the blend keep no state

    // The filter holds y within 16 bits, and the saturation table's
    // neighbours differ by far less than 32768.
    synth_dsp_quorin_shape_values(filtered, synth_dsp_quorin_saturation_table, filtered, SYNTH_DSP_BLOCK);
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample((mixes[n] * (65535 - d) + filtered[n] * d) >> 16);
}
