// Quorin multi-oscillator and processed waveforms in integer arithmetic on
// the family frame (quorin_frame.h). None owns its amplitude; phases are
// never reset by notes or triggers.
#pragma once

#include "engine/dsp/shared_random.h"
#include "engine/oscillators/quorin/quorin_renderers.h"

#include <cstdint>

// Kind 45 "Quorin X3": three oscillators of one waveform (byte 6: square,
// saw, triangle, sine or a ring-modulated sine), the second and third at
// pitch offsets (bytes 4 and 5) spread apart by the detune (byte 7). Each
// waveform keeps its own oscillators, so switching continues where it stopped.
class synth_dsp_osc_quorin_x3 : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    struct square_t
    {
        float previous_note = 1.0f;
        synth_dsp_quorin_edge_osc_t oscillators[3];
        float offsets[2];
    };
    struct triangle_t
    {
        float previous_note = 1.0f;
        uint32_t phases[3];
    };
    struct ring_t
    {
        uint32_t phases[3];
        float offsets[2];
    };
    square_t square;
    synth_dsp_quorin_triple_saw_t saw = {1.0f, {}, {}, {}};
    triangle_t triangle;
    synth_dsp_quorin_triple_sine_t sine = {1.0f, {}, {}};
    ring_t ring;
    float smoothed_pitch2 = 0.0f;
    float smoothed_pitch3 = 0.0f;
    float smoothed_detune = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_x3);

// Kind 46 "Quorin SAWSWARM": seven saws spread about the note (byte 4 the
// spread) through a high-pass whose cutoff follows the note (byte 5 moves it).
class synth_dsp_osc_quorin_sawswarm : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t): each voice's saws as render()
    // runs them, the group's high-passes interleaved. The lane type V only
    // names the form.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    uint32_t phases[7] = {nextSharedRandom(), nextSharedRandom(), nextSharedRandom(), nextSharedRandom(),
                          nextSharedRandom(), nextSharedRandom(), nextSharedRandom()};
    int32_t next[7];
    int32_t lp;
    int32_t bp;
    float smoothed_detune = 0.0f;
    float smoothed_filter = 0.0f;
    float detune;

private:
    // The block's controls: the saws' increments, and the high-pass's cutoff (returned).
    int32_t controls(const synth_dsp_osc_context_t* ctx, uint32_t* incs);
    // How the block's sums are formed where SSE2 is there: with every saw moving,
    // for the block four samples at a time where they wrap often (high notes) or
    // the seven side by side a sample at a time; else by the reference step.
    enum class saw_path
    {
        block,
        side_by_side,
        reference
    };
    saw_path path(const uint32_t* incs) const;
    // The saws' sums over the block, for the lane form: a block at a time
    // where SSE2 is there and every saw moves, else by the reference step.
    void sums(const uint32_t* incs, int32_t* x);
    // The block's high-pass over the saws' sums, saws(n) giving sample n's.
    template <typename Saws>
    void filter_block(float* out, int32_t c, Saws saws);
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_sawswarm);

// Kind 47 "Quorin SAWCOMB": a saw through a comb tuned from the note (byte 4,
// semitones) with feedback from negative to positive (byte 5).
class synth_dsp_osc_quorin_sawcomb : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t): each voice's controls and saw as
    // render() takes them, the combs of delays under four samples (high
    // notes), which run sample by sample, side by side. The lane type V only
    // names the form.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    int16_t line[SYNTH_DSP_QUORIN_COMB_LINE];
    synth_dsp_quorin_saw_comb_t renderer = {0.001f, 0, 0, 0, 1.0f, 0, 0};
    float smoothed_tuning = 0.0f;
    float smoothed_feedback = 0.0f;

private:
    // The block's tuning and feedback into the renderer; returns the note.
    float controls(const synth_dsp_osc_context_t* ctx);
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_sawcomb);

// fold's output of a block from its four folded points per sample: sine =
// (sine_h + sine_2h) >> 1, triangle = (triangle_h + triangle_2h) >> 1 (each
// within 16 bits), out[n] = sample((sine (65535 - w2) + triangle w2) >> 16)
// for an even waveform weight w2 (0..65534). On x86-64 four at a time in 32
// bits; the reference forms the sums in 64 bits.
void synth_dsp_quorin_fold_mix(float* out, const int32_t* sine_h, const int32_t* sine_2h, const int32_t* triangle_h,
                               const int32_t* triangle_2h, int32_t w2);
void synth_dsp_quorin_fold_mix_reference(float* out, const int32_t* sine_h, const int32_t* sine_2h,
                                         const int32_t* triangle_h, const int32_t* triangle_2h, int32_t w2);
// A block of FOLD at a steady half step h (phases: the sine's, the
// triangle's, both moved on by the block), the drives a sample (sine,
// triangle): each point read, driven, folded and mixed by w2 as above. On
// x86-64 eight samples at a time in registers; the reference reads the
// points into blocks, folds and mixes them, and is what the other form
// gives elsewhere.
void synth_dsp_quorin_fold_steady_block(float* out, uint32_t (&phases)[2], uint32_t h,
                                        const int32_t (&drives)[2][SYNTH_DSP_BLOCK], int32_t w2);
void synth_dsp_quorin_fold_steady_block_reference(float* out, uint32_t (&phases)[2], uint32_t h,
                                                  const int32_t (&drives)[2][SYNTH_DSP_BLOCK], int32_t w2);

// Kind 43 "Quorin FOLD": a sine and a triangle, each folded through its own
// transfer curve as hard as byte 4 says (less at high notes, where the folds
// would alias), mixed by byte 5 (0 the sine, 1 the triangle). Each output
// sample is the mean of two folded points half a sample apart.
class synth_dsp_osc_quorin_fold : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    float previous_increment = 0.001f;
    int32_t gains[2];  // the fold gains of the previous block: sine, triangle
    uint32_t phases[2];
    float smoothed_fold = 0.0f;
    float smoothed_waveform = 0.0f;
    int16_t waveform;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_fold);

// Kind 48 "Quorin BUZZ": two band-limited pulse trains, the second detuned
// up to a semitone (byte 5); fewer harmonics at higher notes and lower
// waveform values (byte 4), down to a sine.
class synth_dsp_osc_quorin_buzz : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    uint32_t phases[2];
    float smoothed_waveform = 0.0f;
    float smoothed_detune = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_buzz);
