#include "engine/oscillators/quorin/quorin_renderers.h"

#include <algorithm>

synth_dsp_quorin_three_increments::synth_dsp_quorin_three_increments(float previous, float note, const float* offsets)
{
    // The offset notes are held to 1..127 by the conversion itself.
    synth_dsp_quorin_ramp_t ramp(previous, note);
    flat = ramp.delta == 0.0f;
    const float shifts[3] = {0.0f, offsets[0], offsets[1]};
    alignas(16) float notes[SYNTH_DSP_BLOCK];
    if (!flat)
    {
        for (float& n : notes)
            n = ramp.step();
    }
    for (int k = 0; k < 3; ++k)
    {
        if (k == 2 && offsets[0] == offsets[1])
            std::copy(inc[1], inc[1] + SYNTH_DSP_BLOCK, inc[2]);
        else if (flat)
            std::fill(inc[k], inc[k] + SYNTH_DSP_BLOCK,
                      synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(previous + shifts[k])));
        else
            synth_dsp_quorin_note_increments(inc[k], notes, shifts[k]);
    }
}

void synth_dsp_quorin_triple_sine_render(synth_dsp_quorin_triple_sine_t* state, float* output, float note)
{
    const synth_dsp_quorin_three_increments increments(state->previous_note, note, state->offsets);
    // Oscillators 2 and 3 on the same note from the same phase stay together:
    // the second is computed once and counted twice.
    const bool together = state->offsets[0] == state->offsets[1] && state->phases[1] == state->phases[2];
    alignas(16) int32_t s[3][SYNTH_DSP_BLOCK];
    for (int k = 0; k < (together ? 2 : 3); ++k)
    {
        const uint32_t* inc = increments.inc[k];
        uint32_t& phase = state->phases[k];
        if (increments.flat)
        {
            synth_dsp_quorin_sines(s[k], phase + inc[0], inc[0]);
            phase += inc[0] * uint32_t(SYNTH_DSP_BLOCK);
        }
        else
        {
            alignas(16) uint32_t phases[SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                phases[n] = phase += inc[n];
            synth_dsp_quorin_sines_at(s[k], phases);
        }
    }
    const int32_t* third = s[2];
    if (together)
    {
        third = s[1];
        state->phases[2] = state->phases[1];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t three[3] = {s[0][n], s[1][n], third[n]};
        output[n] = synth_dsp_quorin_sample(synth_dsp_quorin_mix_three(three));
    }
    state->previous_note = note;
}

void synth_dsp_quorin_triple_sine_skip(synth_dsp_quorin_triple_sine_t* state, float note)
{
    const synth_dsp_quorin_three_increments increments(state->previous_note, note, state->offsets);
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t* inc = increments.inc[k];
        if (increments.flat) // 48 equal steps, wrapping as the sum of them does
            state->phases[k] += inc[0] * uint32_t(SYNTH_DSP_BLOCK);
        else
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                state->phases[k] += inc[n];
        }
    }
    state->previous_note = note;
}

void synth_dsp_quorin_triple_saw_render(synth_dsp_quorin_triple_saw_t* state, float* output, float note)
{
    synth_dsp_quorin_render_three(state->previous_note, state->offsets, output, note, [state](int k, uint32_t inc) {
        return synth_dsp_quorin_saw_step(state->phases[k], state->next[k], inc);
    });
}

namespace
{

// The comb's block; with Output false the line and the state move as they
// would, and no output is made.
template <bool Output>
void saw_comb_block(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float* output, float note)
{
    // 1. The comb's pitch, smoothed once per block.
    const int32_t target = synth_dsp_quorin_trunc16((state->tuning + note) * 128.0f);
    state->comb_pitch = (state->comb_pitch * 15 + target) >> 4;
    const int32_t d = int16_t(state->comb_pitch);

    // 2. Its period: whole samples and a 15-bit fraction.
    const uint32_t delay = synth_dsp_quorin_pitch_delay(d);
    const uint32_t whole = delay >> 16;
    const int32_t f15 = int32_t((delay >> 1) & 0x7FFFu);

    // 3. The saw's increment, ramped over the block.
    const float increment = synth_dsp_quorin_increment(note);
    synth_dsp_quorin_increment_ramp_t ramp(state->previous_increment, increment);

    constexpr uint32_t mask = SYNTH_DSP_QUORIN_COMB_LINE - 1;
    const int32_t feedback = state->feedback;
    uint32_t write = state->write & mask;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t s = synth_dsp_quorin_saw_step(state->phase, state->next, ramp.step());
        const uint32_t r = (write | 0x4000u) - whole;
        const int32_t a = line[r & mask], b = line[(r - 1) & mask];
        const int32_t c = a + int32_t((int64_t(b - a) * f15) >> 15);
        line[write] = int16_t(synth_dsp_quorin_clamp((s >> 1) + ((feedback * c) >> 15), -32767, 32767));
        if constexpr (Output)
            output[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp((s + 2 * c) >> 1, -32767, 32767));
        write = (write + 1) & mask;
    }
    state->write = write;
    state->previous_increment = increment;
}

} // namespace

void synth_dsp_quorin_saw_comb_render(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float* output, float note)
{
    saw_comb_block<true>(state, line, output, note);
}

void synth_dsp_quorin_saw_comb_skip(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float note)
{
    saw_comb_block<false>(state, line, nullptr, note);
}

void synth_dsp_quorin_saw_square_render(synth_dsp_quorin_saw_square_t* state, float* output, float target_increment,
                                        float target_blend)
{
    synth_dsp_quorin_increment_ramp_t increment(state->previous_increment, target_increment);
    synth_dsp_quorin_ramp_t blend(state->previous_blend, target_blend);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t inc = increment.step();
        int32_t saw = 0, square = 0;
        if (inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            saw = synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::dephased_saw>(state->saw, inc, state->saw_edge);
            square = synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::pulse>(state->square, inc, state->square_edge);
        }
        const int64_t b = uint16_t(synth_dsp_quorin_trunc(blend.step() * 65535.0f));
        const int64_t mix = ((int64_t((square * 0x9400) >> 16)) * b + int64_t(saw) * (65535 - b)) >> 16;
        output[n] = synth_dsp_quorin_sample(int32_t(mix));
    }
    state->previous_increment = target_increment;
    state->previous_blend = target_blend;
}
