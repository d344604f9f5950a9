// Quorin wavetable kinds: single-cycle waves of the shared wave bank
// (quorin_wave_bank.h) played on the family frame (quorin_frame.h). None owns
// its amplitude.
#pragma once

#include "engine/oscillators/quorin/quorin_frame.h"
#include "engine/oscillators/quorin/quorin_wave_bank.h"

#include <cstdint>

// One wave of the bank at a 32-bit phase: point phase >> 25 interpolated with
// the 24-bit fraction, as a 16-bit sample (a point s reads s x 256 - 32768).
inline int32_t synth_dsp_quorin_wave_read(int wave, uint32_t phase)
{
    const uint8_t* w = synth_dsp_quorin_wave_bank[wave];
    const uint32_t i = phase >> 25;
    const int64_t f = (phase >> 1) & 0xFFFFFF;
    const int32_t v = int32_t(w[i]) * 256 + int32_t(((int64_t(w[i + 1]) - w[i]) * f) >> 16);
    return int16_t(uint32_t(v) ^ 0x8000u);
}

// Blocks of wave_read(wave, first + n x step) for the block's samples n =
// 0..47. On x86-64 eight points at a time; the reference runs point by point
// and is what the other form gives elsewhere.
void synth_dsp_quorin_wave_reads(int32_t* out, int wave, uint32_t first, uint32_t step);
void synth_dsp_quorin_wave_reads_reference(int32_t* out, int wave, uint32_t first, uint32_t step);

// x + ((y - x) w) >> 16 for a 16-bit weight w, formed in 64 bits.
inline int32_t synth_dsp_quorin_crossfade(int32_t x, int32_t y, int64_t w)
{
    return x + int32_t(((int64_t(y) - x) * w) >> 16);
}

// Blocks of two waves read at the same phases and crossfaded by a 16-bit
// weight w: out[n] = crossfade(wave_read(a, p), wave_read(b, p), w) for p =
// first + n x step, n = 0..47. On x86-64 eight points at a time; the
// reference runs point by point and is what the other form gives elsewhere.
void synth_dsp_quorin_wave_blends(int32_t* out, int a, int b, uint32_t w, uint32_t first, uint32_t step);
void synth_dsp_quorin_wave_blends_reference(int32_t* out, int a, int b, uint32_t w, uint32_t first, uint32_t step);

// wtbl's output of a block, twice oversampled: the blends of two waves (as
// wave_blends makes them; one wave alone where a == b) at the points h and 2h
// past each sample's phase p = first + n x 2h, halved and added:
// out[n] = sample((blend(p + h) >> 1) + (blend(p + 2h) >> 1)), n = 0..47. On
// x86-64 eight samples at a time in 16-bit lanes (every blend and the sum lie
// within 16 bits); the reference runs point by point.
void synth_dsp_quorin_wave_oversampled(float* out, int a, int b, uint32_t w, uint32_t first, uint32_t h);
void synth_dsp_quorin_wave_oversampled_reference(float* out, int a, int b, uint32_t w, uint32_t first, uint32_t h);

// wmap's output of a block from its two crossfaded columns a and b (points
// within 16 bits) at a weight fx (a multiple of 32 up to 0xFFE0):
// out[n] = sample((b[n] fx + a[n] (65535 - fx)) >> 17). On x86-64 eight at a
// time in 32 bits; the reference forms the sums in 64 bits.
void synth_dsp_quorin_wave_columns(float* out, const int32_t* a, const int32_t* b, int32_t fx);
void synth_dsp_quorin_wave_columns_reference(float* out, const int32_t* a, const int32_t* b, int32_t fx);

// wmap's output of a block: its columns (waves j to k and l to m, each
// blended by fy as wave_blends blends them) at the phases first + n x step,
// blended by fx as wave_columns blends them. fy and fx are multiples of 32
// up to 0xFFE0. On x86-64 eight samples at a time, the four waves read at
// the same points; the reference is wave_blends_reference and
// wave_columns_reference.
void synth_dsp_quorin_wmap_points(float* out, const int (&waves)[4], uint32_t fy, int32_t fx, uint32_t first,
                                  uint32_t step);
void synth_dsp_quorin_wmap_points_reference(float* out, const int (&waves)[4], uint32_t fy, int32_t fx,
                                            uint32_t first, uint32_t step);

// wtx4's output of a block: four runs of blends of waves g and h at the
// weight w (one wave alone where g == h), run v from phases[v] + inc[v] in
// steps of inc[v], added and quartered. On x86-64 eight samples at a time,
// the sums in 32-bit lanes; the reference runs point by point.
void synth_dsp_quorin_wtx4_points(float* out, int g, int h, uint32_t w, const uint32_t (&phases)[4],
                                  const uint32_t (&inc)[4]);
void synth_dsp_quorin_wtx4_points_reference(float* out, int g, int h, uint32_t w, const uint32_t (&phases)[4],
                                            const uint32_t (&inc)[4]);

// wlin's output of a block: its waves c and d read in the two ways of a
// range (0..3) at the two points of each sample (half an increment and a
// whole one past its phase), each way blending c to d (over the block, or by
// the position's fraction e), the two ways crossfaded by `weight` (0: the
// first alone), the points' halves added. On x86-64 eight samples at a time
// in 16-bit lanes (every point, blend and sum lies within 16 bits); the
// reference runs point by point.
struct synth_dsp_quorin_wlin_block_t
{
    int c, d;       // the waves at the block's start and end
    uint32_t e;     // C to D by the position's fraction (16 bits)
    int range;      // the pair of ways, 0..3
    uint32_t weight; // the second way's share (16 bits)
    uint32_t phase, inc; // the phase before the block and the (even) increment
};
void synth_dsp_quorin_wlin_points(float* out, const synth_dsp_quorin_wlin_block_t& b);
void synth_dsp_quorin_wlin_points_reference(float* out, const synth_dsp_quorin_wlin_block_t& b);

// Kind 56 "Quorin WTBL": sweeps (byte 4) through one of twenty wavetables
// (byte 5, which ignores changes of a quarter of its step or less), at twice
// the sample rate.
class synth_dsp_osc_quorin_wtbl : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    static constexpr int32_t table_hysteresis = 64; // units of the control (256 per byte step)

    uint32_t phase = 0;
    int32_t position = 0;
    uint32_t table = 0;
    int16_t accepted = 0; // the last control value that changed the table
    float smoothed_sweep = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_wtbl);

// Kind 57 "Quorin WMAP": a point on a 16 x 16 map of waves (bytes 4 and 5),
// blending the four waves around it.
class synth_dsp_osc_quorin_wmap : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    uint32_t phase = 0;
    float smoothed_x = 0.0f;
    float smoothed_y = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_wmap);

// Kind 58 "Quorin WLIN": a position on a line of 64 waves (byte 4), with four
// ways of blending neighbouring waves, from smooth to stepped (byte 5).
class synth_dsp_osc_quorin_wlin : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    uint32_t phase = 0;
    int32_t position = 0;
    int32_t previous_position = 0;
    int32_t lerp = 0;
    float smoothed_position = 0.0f;
    float smoothed_lerp = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_wlin);

// Kind 59 "Quorin WTx4": four voices morphing through a list of waves (byte
// 4), detuned and then spread into chords (byte 5).
class synth_dsp_osc_quorin_wtx4 : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    uint32_t phases[4] = {};
    float smoothed_morph = 0.0f;
    float smoothed_chord = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_wtx4);
