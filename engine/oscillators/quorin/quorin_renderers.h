// The four block renderers of the Quorin family, shared with in-house kinds
// (the overdrive guitar uses the triple-sine and saw-comb renderers, the
// bagpipe the triple-saw and saw-square renderers). Each renders one block of
// 48 samples into the given output block, keeping its state in a record the
// caller embeds and resets; the caller sets the offsets, tuning, feedback and
// edges before each call. The renderers write only their record and the
// output block.
#pragma once

#include "engine/oscillators/quorin/quorin_frame.h"

#include <cstdint>

// Three sines at the note and two offsets from it (semitones), mixed at 21/64 each.
struct synth_dsp_quorin_triple_sine_t
{
    float previous_note;
    uint32_t phases[3];
    float offsets[2];
};

// Ramps the note from the previous block's to `note`; oscillators 2 and 3 play
// note + offset, each clamped to 1..127.
void synth_dsp_quorin_triple_sine_render(synth_dsp_quorin_triple_sine_t* state, float* output, float note);

// Advances the record as the render does, writing no samples (for a chord
// whose output is muted but whose phases a later note hears).
void synth_dsp_quorin_triple_sine_skip(synth_dsp_quorin_triple_sine_t* state, float note);

// Three band-limited saws at the note and two offsets from it, mixed at 21/64 each.
struct synth_dsp_quorin_triple_saw_t
{
    float previous_note;
    uint32_t phases[3];
    int32_t next[3];
    float offsets[2];
};

void synth_dsp_quorin_triple_saw_render(synth_dsp_quorin_triple_saw_t* state, float* output, float note);

// A band-limited saw through a comb tuned `tuning` semitones from the note,
// with `feedback` (Q15) around the delay line.
struct synth_dsp_quorin_saw_comb_t
{
    float previous_increment;
    int32_t next;
    uint32_t phase;
    uint32_t write;      // 13 bits used
    float tuning;        // semitones from the note
    int32_t comb_pitch;  // smoothed, 1/128 semitone
    int16_t feedback;
};

constexpr int SYNTH_DSP_QUORIN_COMB_LINE = 8192; // samples of the caller's delay line

// The comb over one block of the saw's 16-bit samples: sample n reads the
// line whole + f15 / 32768 samples back from write + n (interpolating the
// two entries there), writes (saw >> 1) + feedback x that (Q15) at write + n
// and, unless out is null, gives out[n] = (saw + 2 x that) / 2, both held to
// +-32767. On x86-64 eight samples at a time (four at delays of four to
// seven samples) where no read of a group meets its writes and neither
// crosses the line's end; the reference sample by sample.
void synth_dsp_quorin_comb_block(int16_t* line, uint32_t write, uint32_t whole, int32_t f15, int32_t feedback,
                                 const int32_t* saw, float* out);
void synth_dsp_quorin_comb_block_reference(int16_t* line, uint32_t write, uint32_t whole, int32_t f15,
                                           int32_t feedback, const int32_t* saw, float* out);

// Whether synth_dsp_quorin_comb_block takes groups of samples at this write
// position and delay (else it runs the reference).
bool synth_dsp_quorin_comb_in_groups(uint32_t write, uint32_t whole);

void synth_dsp_quorin_saw_comb_render(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float* output, float note);

// The render of `count` (1..SYNTH_DSP_QUORIN_COMB_GROUP) records at once, each
// with its line, output and note: the same blocks to the bit, the combs that
// run sample by sample side by side.
constexpr int SYNTH_DSP_QUORIN_COMB_GROUP = 8;
void synth_dsp_quorin_saw_comb_renders(synth_dsp_quorin_saw_comb_t* const* states, int16_t* const* lines,
                                       float* const* outputs, const float* notes, int count);
// The same block without its output: the saw, the line and the pitch move as
// the render moves them.
void synth_dsp_quorin_saw_comb_skip(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float note);

// A dephased saw blended into a pulse: the saw of two half-height ramps with
// the second displaced by the saw edge, the pulse high from the square edge to
// the end of the cycle and entering at 0.578125 of its height.
struct synth_dsp_quorin_saw_square_t
{
    float previous_increment;
    float previous_blend;
    synth_dsp_quorin_edge_osc_t saw;    // a dephased saw
    synth_dsp_quorin_edge_osc_t square; // a pulse
    uint32_t square_edge;
    uint32_t saw_edge;
};

// The saw-square renderer's two oscillators at a steady increment of at least
// 2^26 (under 64 samples a cycle): saws[n] = edge_step<dephased_saw>(saw, inc,
// saw_edge) and squares[n] = edge_step<pulse>(square, inc, square_edge),
// n = 0..47: on x86-64 synth_dsp_quorin_fast_wave of each, elsewhere their
// state held in locals and the edge times divided by the increment's exact
// reciprocal.
void synth_dsp_quorin_steady_saw_square(synth_dsp_quorin_edge_osc_t& saw, synth_dsp_quorin_edge_osc_t& square,
                                        int32_t* saws, int32_t* squares, uint32_t inc, uint32_t saw_edge,
                                        uint32_t square_edge);

// target_increment in cycles per sample; target_blend 0 (saw) .. 1 (square).
// Both are ramped over the block from the previous call's.
void synth_dsp_quorin_saw_square_render(synth_dsp_quorin_saw_square_t* state, float* output, float target_increment,
                                        float target_blend);

// The saw-square renderer's mix of a block: out[n] = sample((((squares[n] x
// 0x9400) >> 16) x w + saws[n] x (65535 - w)) >> 16) for 16-bit saws and
// squares and weights w = weight[n] of 0..65535. On x86-64 eight samples at a
// time in 16-bit lanes; the reference sample by sample.
void synth_dsp_quorin_saw_square_mix(float* out, const int32_t* saws, const int32_t* squares, const int32_t* weight);
void synth_dsp_quorin_saw_square_mix_reference(float* out, const int32_t* saws, const int32_t* squares,
                                               const int32_t* weight);

// --- the frame of the triple renderers, for kinds with three oscillators of their own ---


// Each oscillator enters at 21/64; only the low 16 bits of the sum count.
inline int32_t synth_dsp_quorin_mix_three(const int32_t* s)
{
    return int16_t(((s[0] * 21) >> 6) + ((s[1] * 21) >> 6) + ((s[2] * 21) >> 6));
}

// The phase increments of a triple renderer's oscillators over the block,
// inc[k][n] for oscillator k at sample n, on the note ramped from the previous
// block's and its two offsets. A flat ramp converts once and holds it over
// the block; oscillator 3 on oscillator 2's offset takes its increments.
struct synth_dsp_quorin_three_increments
{
    alignas(16) uint32_t inc[3][SYNTH_DSP_BLOCK];
    bool flat;

    synth_dsp_quorin_three_increments(float previous, float note, const float* offsets);
};

// One block of three oscillators on the ramped note and its two offsets:
// `voice(k, increment)` gives oscillator k's 16-bit sample.
template <class Voice>
void synth_dsp_quorin_render_three(float& previous_note, const float* offsets, float* output, float note, Voice voice)
{
    const synth_dsp_quorin_three_increments increments(previous_note, note, offsets);
    const auto& inc = increments.inc;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t s[3] = {voice(0, inc[0][n]), voice(1, inc[1][n]), voice(2, inc[2][n])};
        output[n] = synth_dsp_quorin_sample(synth_dsp_quorin_mix_three(s));
    }
    previous_note = note;
}

