#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_multi.h"

namespace
{

constexpr int waveform_byte = 4;
constexpr int detune_byte = 5;
constexpr int32_t sine_table = 14;

} // namespace

void synth_dsp_osc_quorin_buzz::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float t = synth_dsp_quorin_smooth_unit(smoothed_waveform, ctx, waveform_byte);
    const float e = synth_dsp_quorin_smooth_unit(smoothed_detune, ctx, detune_byte);
    const int32_t p2 = synth_dsp_quorin_clamp(p + synth_dsp_quorin_trunc(e * 128.0f), 128, 32767);

    // The table pair: one table per 8 semitones of the note, moved down by the
    // waveform control, crossfaded within.
    const int32_t position = p + ((32767 - synth_dsp_quorin_trunc(t * 32767.0f)) >> 1);
    const int32_t j = synth_dsp_quorin_clamp(position >> 10, 0, sine_table);
    const int32_t k = j >= sine_table - 1 ? sine_table : j + 1;
    const int64_t fade = (int64_t(position) * 64) & 0xFFFF;
    const int16_t* a = synth_dsp_quorin_pulse_train_tables[j];
    const int16_t* b = synth_dsp_quorin_pulse_train_tables[k];
    const uint32_t incs[2] = {synth_dsp_quorin_pitch_increment(p), synth_dsp_quorin_pitch_increment(p2)};

    // Both oscillators read both tables at their phases (a table's
    // interpolation stays within 16 bits), crossfaded, halved and summed.
    const uint32_t firsts[2] = {phases[0] + incs[0], phases[1] + incs[1]};
    synth_dsp_quorin_blend_pair_samples(ctx->output, a, b, uint32_t(fade), firsts, incs);
    for (int o = 0; o < 2; ++o)
        phases[o] += uint32_t(SYNTH_DSP_BLOCK) * incs[o];
}
