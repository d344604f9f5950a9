// Tremolo and rotary speakers: periodic modulation by a sine oscillator of
// their own, read from the shared sine table.
//
// - The tremolo scales the bus by 1 - depth |sine|: the gain dips twice per cycle.
// - The rotary speakers run two short delay lines read at a position the sine
//   sways by up to a sample, with opposite amplitude modulation, and cross-mix
//   them: the mono kind on one bus, the stereo kind from one or both buses
//   into both.
#pragma once

#include "engine/dsp/delay_core.h"
#include "engine/dsp/lanes.h"
#include "engine/effects/fx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Effect kind 11 "Tremolo". Bytes: 1 bus, 2 speed (0.1..7 Hz), 3 amount.
class synth_dsp_fx_tremolo : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    float depth = 0.0f; // smoothed amount
    float rate = 0.0f;  // smoothed cycles per sample
    float phase = 0.0f; // 0..1
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_tremolo);

constexpr uint32_t SYNTH_DSP_ROTARY_LINE_FLOATS = 240;
static_assert(SYNTH_DSP_ROTARY_LINE_FLOATS > SYNTH_DSP_BLOCK + 2); // a block's reads reach 2 cells past its writes

// The two lines of a rotary speaker, SYNTH_DSP_ROTARY_LINE_FLOATS cells each.
struct synth_dsp_rotary_t
{
    synth_dsp_delay_ring_t line1;
    synth_dsp_delay_ring_t line2;
};

// The rotary core, sample by sample: writes in1 and in2 into the lines, reads
// each at (new write index) - a (a = -1..1: a delay of 239 + a samples, or for
// a > 0 a blend of the newest and the oldest cell), and with P = d1 (1 - a)
// and Q = d2 (1 + a) gives P + 0.7 Q as output A and 0.7 P + Q as output B.
// Both lines move together: one write index, one read position.
//
// It runs a block at a time, to the bit as sample by sample. A read lands 0,
// 1 or 2 cells past its own sample's write (cell j of the tap, counted from
// the newest cell: k), so each sample reads its own input or cells written
// before the block: those are copied out first, the reads picked and
// interpolated four samples at a time, and the block's inputs written last.
constexpr float SYNTH_DSP_ROTARY_CROSS = 0.7f; // share of each line in the other output

// The read position of each sample of a block, shared by both lines: the
// weight f of cell j + 1 and k as above.
struct synth_dsp_rotary_taps_t
{
    alignas(16) float f[SYNTH_DSP_BLOCK];
    alignas(16) float k[SYNTH_DSP_BLOCK];
    bool far; // some k is 2 (a at -1 or within a rounding of it)
};

// Sample n's offset n from the block's first write, for the taps below.
inline constexpr float synth_dsp_rotary_offsets[SYNTH_DSP_BLOCK] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};

// For lines of `length` cells whose write index is `write_index` before the
// block: the taps of modulations a[0..47], exactly as synth_dsp_delay_tap
// finds them from each sample's new write index. V::width samples at a time.
template <synth_dsp_lanes V>
inline void synth_dsp_rotary_taps(uint32_t write_index, uint32_t length, const float* a, synth_dsp_rotary_taps_t& t)
{
    static_assert(SYNTH_DSP_BLOCK % V::width == 0);
    const V size = V::splat(float(length)), zero = V::zero();
    // Whole numbers below 2^24 throughout, all steps exact but r's.
    const V w = V::splat(float(write_index + 1));
    V most = zero;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        V index = w + V::load(synth_dsp_rotary_offsets + n);
        index = select(index < size, index, index - size);
        V r = index - V::load(a + n);
        r = select(r < zero, r + size, r);
        const V j = V::from_ints(r.truncated()); // length (cell 0) when r rounds up to it
        (r - j).store(t.f + n);
        V k = j - (index - 1.0f);
        k = select(k < size, k, k - size);
        k.store(t.k + n);
        most = max(most, k);
    }
    alignas(32) float m[V::width];
    most.store(m);
    float farthest = m[0];
    for (int i = 1; i < V::width; ++i)
        farthest = std::max(farthest, m[i]);
    t.far = farthest > 1.5f;
}

// The reads of a block at taps `t`, from the cells as they were before it
// (`earlier`, from just past its first write on) and its flushed inputs
// (`fresh`). Far: some tap lies 2 cells past its write.
template <synth_dsp_lanes V, bool Far>
inline void synth_dsp_rotary_reads(const float* earlier, const float* fresh, const synth_dsp_rotary_taps_t& t,
                                   float* reads)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
    {
        const V k = V::load(t.k + n), x = V::load(fresh + n);
        const V e0 = V::load(earlier + n), e1 = V::load(earlier + n + 1);
        const auto own = k < V::splat(0.5f);
        V a = select(own, x, e0), b = select(own, e0, e1);
        if constexpr (Far)
        {
            const auto far = k > 1.5f;
            a = select(far, e1, a);
            b = select(far, V::load(earlier + n + 2), b);
        }
        (a + (b - a) * V::load(t.f + n)).store(reads + n);
    }
}

// One line over a block: writes in[n] (flushed) and gives each sample's read
// at taps `t` in reads[n]. `reads` may not be `in`.
template <synth_dsp_lanes V>
inline void synth_dsp_rotary_line(synth_dsp_delay_ring_t& line, const float* in, const synth_dsp_rotary_taps_t& t,
                                  float* reads)
{
    static_assert(SYNTH_DSP_BLOCK % V::width == 0);
    const uint32_t length = line.length, w = line.write_index;
    // Cells w + 1 .. w + 50 as they were before the block: sample n reads
    // earlier[n + k - 1] for k of 1 or 2. Read in place where they lie in a
    // row (the block's writes come after its reads), else copied out.
    alignas(32) float copied[SYNTH_DSP_BLOCK + 4];
    const uint32_t first = w + 1 < length ? w + 1 : 0;
    const uint32_t before_end = std::min<uint32_t>(SYNTH_DSP_BLOCK + 2, length - first);
    const float* earlier = line.cells + first;
    if (before_end < SYNTH_DSP_BLOCK + 2)
    {
        std::memcpy(copied, line.cells + first, before_end * sizeof(float));
        std::memcpy(copied + before_end, line.cells, (SYNTH_DSP_BLOCK + 2 - before_end) * sizeof(float));
        earlier = copied;
    }
    alignas(32) float fresh[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += V::width)
        V::load(in + n).flushed(SYNTH_DSP_FLUSH_LEVEL).store(fresh + n);
    if (t.far)
        synth_dsp_rotary_reads<V, true>(earlier, fresh, t, reads);
    else
        synth_dsp_rotary_reads<V, false>(earlier, fresh, t, reads);
    const uint32_t to_end = std::min<uint32_t>(SYNTH_DSP_BLOCK, length - w);
    std::memcpy(line.cells + w, fresh, to_end * sizeof(float));
    std::memcpy(line.cells, fresh + to_end, (SYNTH_DSP_BLOCK - to_end) * sizeof(float));
    line.write_index = w + SYNTH_DSP_BLOCK < length ? w + SYNTH_DSP_BLOCK : w + SYNTH_DSP_BLOCK - length;
}

// Work memory of both lines, cleared by init: 1,920 bytes.
constexpr size_t SYNTH_DSP_ROTARY_WORK_SIZE = 2 * SYNTH_DSP_ROTARY_LINE_FLOATS * sizeof(float);

// What the two rotary kinds share: the lines, the smoothed amount, the
// smoothed rate (0.5..7 Hz) and the phase.
class synth_dsp_fx_rotary_base : public synth_dsp_fx
{
public:
    void init(void* work) override;

    synth_dsp_rotary_t core{};
    float amount = 0.0f;
    float rate = 0.0f;
    float phase = 0.0f;

protected:
    // The modulation a = amount x sine for each sample of the block, V::width
    // samples at a time.
    template <class V>
    void modulation(const synth_dsp_fx_context_t* ctx, float* a);
};

// Effect kind 28 "Rotary speaker". Bytes: 1 bus, 2 speed, 3 amount. Output A
// of the core replaces the bus. Both lines take the bus, so they would hold
// the same cells: this kind keeps line 1 alone and reads it for both.
class synth_dsp_fx_rotary_speaker : public synth_dsp_fx_rotary_base
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t): each voice in turn, V::width
    // samples at a time (the group's lane type V, engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

private:
    // One block, V::width samples at a time.
    template <class V>
    void render(const synth_dsp_fx_context_t* ctx);
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_rotary_speaker);

// Effect kind 17 "Rotary speaker (stereo)". Bytes: 1 input (0 both buses,
// line 1 Main and line 2 Aux; 1 Main into both; 2 Aux into both), 2 speed,
// 3 amount. Output A goes to Main, output B to Aux.
class synth_dsp_fx_rotary_speaker_stereo : public synth_dsp_fx_rotary_base
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t): each voice in turn, V::width
    // samples at a time (the group's lane type V, engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

private:
    // One block, V::width samples at a time.
    template <class V>
    void render(const synth_dsp_fx_context_t* ctx);
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_rotary_speaker_stereo);
