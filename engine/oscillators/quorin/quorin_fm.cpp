#include "engine/oscillators/quorin/quorin_fm.h"

#include <algorithm>

namespace
{

constexpr int index_byte = 4;
constexpr int ratio_byte = 5;
constexpr int topology_byte = 6;
constexpr int fine_byte = 7;

// A phase offset of `amount` (any sign), modulo 2^32.
uint32_t offset(int64_t amount)
{
    return uint32_t(amount);
}

} // namespace

void synth_dsp_osc_quorin_fm::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);

    // 1. Index, ratio offset (1/128 semitone, -52 to +76 semitones) and pitch.
    const int32_t index = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_index, ctx, index_byte));
    const float coarse = synth_dsp_quorin_smooth_unit(smoothed_ratio, ctx, ratio_byte);
    const float fine =
        synth_dsp_quorin_smooth(smoothed_fine, synth_dsp_bipolar(synth_dsp_quorin_value(ctx, fine_byte)));
    const float ratio = synth_dsp_clamp(coarse + 0.01f * fine, 0.0f, 1.0f) * 32767.0f;
    const int32_t o = (synth_dsp_quorin_trunc16(ratio) >> 1) - 6656;
    const int32_t p = synth_dsp_quorin_pitch(note);

    // 2. Carrier increment.
    const uint32_t bc = synth_dsp_quorin_pitch_increment(p);

    const uint8_t byte = ctx->params[topology_byte];
    const topology_t topology = byte == feedback ? feedback : byte == chaotic ? chaotic : classic;
    operators_t& op = topologies[topology];
    const int32_t from = op.previous_index;
    op.previous_index = index;

    uint32_t carrier = op.carrier_phase, modulator = op.modulator_phase;
    float* out = ctx->output;
    switch (topology)
    {
    case classic:
    {
        // Nothing feeds back: the modulator's sines a block at a time, then
        // the carrier's phases, then its sines.
        const uint32_t bm = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p + o, 128, 16383)) >> 1;
        alignas(16) int32_t m[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_sines(m, modulator + bm, bm);
        modulator += uint32_t(SYNTH_DSP_BLOCK) * bm;
        alignas(16) uint32_t at[SYNTH_DSP_BLOCK];
        // 3. The index ramps over the block (a flat one is held). The offset
        // 4 i m modulo 2^32 is the low 32 bits of the product, formed as such.
        if (from == index)
        {
            const uint32_t i4 = 4u * uint32_t(index);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                at[n] = carrier + uint32_t(n + 1) * bc + i4 * uint32_t(m[n]);
            carrier += uint32_t(SYNTH_DSP_BLOCK) * bc;
        }
        else
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const int32_t i = synth_dsp_quorin_ramp_at(from, index, n + 1);
                carrier += bc;
                at[n] = carrier + 4u * uint32_t(i) * uint32_t(m[n]);
            }
        alignas(16) int32_t s[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_sines_at(s, at);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = synth_dsp_quorin_sample(s[n]);
        break;
    }
    case feedback:
    {
        const uint32_t bm = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p + o, 128, 16383)) >> 1;
        // The feedback fades out as the modulator rises (the offset taken as semitones here).
        const int64_t gain = synth_dsp_quorin_clamp(32767 - 4 * synth_dsp_quorin_trunc(float(o) + note), 0, 32767);
        int32_t previous = op.previous_sample;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int64_t i = synth_dsp_quorin_ramp_at(from, index, n + 1);
            modulator += bm;
            const int64_t m = synth_dsp_quorin_sine(modulator + offset(int64_t(previous) * 0x4000));
            carrier += bc;
            previous = synth_dsp_quorin_sine(carrier + offset(2 * ((gain * i) >> 15) * m));
            out[n] = synth_dsp_quorin_sample(previous);
        }
        op.previous_sample = previous;
        break;
    }
    case chaotic:
    {
        const uint32_t bm = synth_dsp_quorin_pitch_increment(std::min(p + o, 16383)) >> 9;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int64_t i = synth_dsp_quorin_ramp_at(from, index, n + 1);
            const int64_t m = synth_dsp_quorin_sine(modulator);
            carrier += bc;
            const int32_t sample = synth_dsp_quorin_sine(carrier + offset(2 * i * m));
            // The modulator's speed follows its own output.
            modulator += bm * uint32_t((sample >> 9) + 129);
            out[n] = synth_dsp_quorin_sample(sample);
        }
        break;
    }
    }
    op.carrier_phase = carrier;
    op.modulator_phase = modulator;
}
