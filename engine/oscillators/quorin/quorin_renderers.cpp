#include "engine/oscillators/quorin/quorin_renderers.h"

namespace
{

// The three notes of a triple renderer for one sample: the note and the two
// offsets from it, clamped to 1..127.
struct three_notes
{
    float n[3];
};

three_notes notes_of(float note, const float* offsets)
{
    return {{note, synth_dsp_clamp(note + offsets[0], 1.0f, 127.0f), synth_dsp_clamp(note + offsets[1], 1.0f, 127.0f)}};
}

// Each oscillator enters at 21/64; only the low 16 bits of the sum count.
int32_t mix_three(const int32_t* s)
{
    return int16_t(((s[0] * 21) >> 6) + ((s[1] * 21) >> 6) + ((s[2] * 21) >> 6));
}

// The three phase increments of a triple renderer, sample by sample; a flat
// note ramp converts once.
struct three_increments
{
    synth_dsp_quorin_ramp_t ramp;
    const float* offsets;
    uint32_t inc[3];

    three_increments(float previous, float note, const float* offsets_) : ramp(previous, note), offsets(offsets_)
    {
        if (ramp.delta == 0.0f)
            convert(previous);
    }

    void convert(float note)
    {
        const three_notes notes = notes_of(note, offsets);
        for (int k = 0; k < 3; ++k)
            inc[k] = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(notes.n[k]));
    }

    const uint32_t* step()
    {
        if (ramp.delta != 0.0f)
            convert(ramp.step());
        return inc;
    }
};

// One block of three oscillators on the ramped note and its two offsets:
// `voice(k, increment)` gives oscillator k's 16-bit sample.
template <class Voice>
void render_three(float& previous_note, const float* offsets, float* output, float note, Voice voice)
{
    three_increments increments(previous_note, note, offsets);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const uint32_t* inc = increments.step();
        const int32_t s[3] = {voice(0, inc[0]), voice(1, inc[1]), voice(2, inc[2])};
        output[n] = synth_dsp_quorin_sample(mix_three(s));
    }
    previous_note = note;
}

} // namespace

void synth_dsp_quorin_triple_sine_render(synth_dsp_quorin_triple_sine_t* state, float* output, float note)
{
    render_three(state->previous_note, state->offsets, output, note, [state](int k, uint32_t inc) {
        state->phases[k] += inc;
        return synth_dsp_quorin_sine(state->phases[k]);
    });
}

void synth_dsp_quorin_triple_saw_render(synth_dsp_quorin_triple_saw_t* state, float* output, float note)
{
    render_three(state->previous_note, state->offsets, output, note, [state](int k, uint32_t inc) {
        return synth_dsp_quorin_saw_step(state->phases[k], state->next[k], inc);
    });
}

void synth_dsp_quorin_saw_comb_render(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float* output, float note)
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
        output[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp((s + 2 * c) >> 1, -32767, 32767));
        write = (write + 1) & mask;
    }
    state->write = write;
    state->previous_increment = increment;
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
