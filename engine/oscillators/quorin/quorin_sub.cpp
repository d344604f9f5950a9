#include "engine/oscillators/quorin/quorin_analog.h"

namespace
{

constexpr int width_byte = 4;
constexpr int sub_byte = 5;
constexpr int waveform_byte = 6;

using wave = synth_dsp_quorin_wave;

template <wave W>
void render_set(synth_dsp_osc_quorin_sub::set_t& set, float* out, float increment)
{
    synth_dsp_quorin_increment_ramp_t ramp(set.previous_increment, increment);
    const int64_t balance = set.balance;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t inc = ramp.step();
        int32_t main = 0, sub = 0;
        if (inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
            main = synth_dsp_quorin_edge_step<W>(set.main, inc, set.edge);
        const uint32_t sub_inc = inc >> set.sub_shift;
        if (sub_inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
            sub = synth_dsp_quorin_edge_step<wave::pulse>(set.sub, sub_inc, 0x80000000u);
        out[n] = synth_dsp_quorin_sample(int32_t((main * (65535 - balance) + sub * balance) >> 16));
    }
    set.previous_increment = increment;
}

} // namespace

void synth_dsp_osc_quorin_sub::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const int32_t w = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_width, ctx, width_byte));
    const int32_t v = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_sub, ctx, sub_byte));
    const bool saw = ctx->params[waveform_byte] == 1;
    set_t& set = sets[saw ? 1 : 0];
    // Left half: two octaves down, fading out towards the centre; right half:
    // one octave down, fading in.
    set.sub_shift = v < 16384 ? 2 : 1;
    set.balance = v < 16384 ? 32766 - 2 * v : 2 * v - 32768;
    const float increment = synth_dsp_quorin_increment(note);
    if (saw)
    {
        set.edge = synth_dsp_quorin_saw_edge(w);
        render_set<wave::dephased_saw>(set, ctx->output, increment);
    }
    else
    {
        set.edge = synth_dsp_quorin_pulse_edge(w);
        render_set<wave::pulse>(set, ctx->output, increment);
    }
}
