// Delay lines in work memory, read at a smoothed fractional delay.
//
// - The fractional tap (synth_dsp_delay_tap) that the delays, the ping-pong
//   delays and the chorus read their lines with.
// - The mono delay core (synth_dsp_delay_core_render): one second of line,
//   read at a delay that glides like tape, damped by a one-pole lowpass and
//   fed back with a smoothed gain.
// - The ping-pong core (synth_dsp_pingpong_core): the same on two lines, each
//   channel's echo fed into the other channel's line.
// - The division measure of the tempo-synchronised delays.
//
// A line is attached without clearing it. Its write index starts at 0 and
// moves up one cell per sample, so until it first wraps the cells from the
// write index on hold nothing written since the attach: the cores read them
// as 0, which gives exactly the output of a cleared line. Attaching a second
// of line therefore costs nothing on the audio thread, however many voices
// change to a delay in the same block.
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <cstdint>

constexpr uint32_t SYNTH_DSP_DELAY_LINE_FLOATS = 48000; // one second
constexpr size_t SYNTH_DSP_DELAY_LINE_SIZE = SYNTH_DSP_DELAY_LINE_FLOATS * sizeof(float); // 192,000 bytes
// Shortest delay of the cores and the chorus: just over one block, so a
// block reads only cells written before it.
constexpr float SYNTH_DSP_DELAY_MIN_SAMPLES = 48.000004f;

// Where a line of `length` cells is read `delay` samples behind `write_index`:
// cells j and j1 (the next, wrapping to 0) and the weight f of j1.
struct synth_dsp_delay_tap_t
{
    uint32_t j;
    uint32_t j1;
    float f;
};

// The position write index - delay, brought into 0..length by adding the
// length as often as needed; a position of exactly `length` is cell 0. The
// delay must be finite and at most a few lengths.
inline synth_dsp_delay_tap_t synth_dsp_delay_tap(uint32_t write_index, float delay, uint32_t length)
{
    float r = float(write_index) - delay;
    while (r < 0.0f)
        r += float(length);
    uint32_t j = uint32_t(r);
    const float f = r - float(j);
    if (j >= length)
        j = 0;
    return {j, j + 1 < length ? j + 1 : 0, f};
}

// Linear read at a tap: cells[j] + (cells[j1] - cells[j]) f.
inline float synth_dsp_delay_read(const float* cells, const synth_dsp_delay_tap_t& t)
{
    const float a = cells[t.j];
    return a + (cells[t.j1] - a) * t.f;
}

// The smoothed delay of each sample of a block, in closed form: sample n is
// target + (state - target) c^(n + 1), with `powers` c^1..c^48
// (synth_dsp_powers_of). `state` becomes the last; once a block's step
// rounds away (the state within some 70 units in the last place of the
// target) it lands on the target.
void synth_dsp_delay_ramp(float* delays, float& state, float target, const float* powers);

// One block of an undamped feedback line of `length` cells, cleared by its
// owner, whose write index starts at 0: sample n reads the line delays[n]
// (48.000004..length) behind the write index, writes in[n] + gains[n] x the
// read into the line and outputs the read. `out` may be `in`.
void synth_dsp_delay_line_block(float* line, uint32_t length, uint32_t* write_index, const float* delays,
                                const float* gains, const float* in, float* out);

// A short line read and written one sample at a time.
struct synth_dsp_delay_ring_t
{
    float* cells;
    uint32_t length;
    uint32_t write_index;
};

// Reads `delay` (-1..length) samples behind the write index, linearly.
inline float synth_dsp_ring_read(const synth_dsp_delay_ring_t& ring, float delay)
{
    return synth_dsp_delay_read(ring.cells, synth_dsp_delay_tap(ring.write_index, delay, ring.length));
}

// Writes x (flushed) at the write index and advances it.
inline void synth_dsp_ring_write(synth_dsp_delay_ring_t& ring, float x)
{
    ring.cells[ring.write_index] = synth_dsp_flush(x);
    if (++ring.write_index == ring.length)
        ring.write_index = 0;
}

// The taps of a ring read once per sample over a block while it is written
// once per sample: sample n reads delays[n] (0..length) behind write index
// + n (wrapped), with the cells and weights synth_dsp_delay_tap gives, four
// samples at a time. The taps depend on nothing the block writes, so they
// are found before the block's own loop, which then only reads the cells.
// Rings of one length written in step (one write index) can share them.
struct synth_dsp_ring_taps_t
{
    alignas(16) int32_t j[SYNTH_DSP_BLOCK];
    alignas(16) int32_t j1[SYNTH_DSP_BLOCK];
    alignas(16) float f[SYNTH_DSP_BLOCK];
};

template <synth_dsp_lanes4 V>
inline void synth_dsp_ring_taps(const synth_dsp_delay_ring_t& ring, const float* delays, synth_dsp_ring_taps_t& taps)
{
    const V length = V::splat(float(ring.length)), zero = V::zero();
    const float w = float(ring.write_index);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        // Whole numbers below 2^24 throughout: every step is exact but the
        // subtraction of the delay, which is the scalar tap's own.
        V index = V::set(w + float(n), w + float(n + 1), w + float(n + 2), w + float(n + 3));
        index = select(index < length, index, index - length);
        V r = index - V::load(delays + n);
        r = select(r < zero, r + length, r);
        const V j = V::from_ints(r.truncated());
        (r - j).store(taps.f + n);
        const V wrapped = select(j < length, j, zero);
        const V next = wrapped + 1.0f;
        wrapped.truncated().store(taps.j + n);
        select(next < length, next, zero).truncated().store(taps.j1 + n);
    }
}

// Sample n's read of a ring at the taps found for its block.
inline float synth_dsp_ring_read_at(const synth_dsp_delay_ring_t& ring, const synth_dsp_ring_taps_t& taps, int n)
{
    const float a = ring.cells[taps.j[n]];
    return a + (ring.cells[taps.j1[n]] - a) * taps.f[n];
}

// The echo's lowpass d <- y + (d - y) k over a block, in place; returns the
// last d (flushed). Written as d <- k d + (1 - k) y and taken four samples at
// a time: each group is a prefix sum over its inputs plus the powers of k
// times the last d, so only one multiply and one add per group lie on the
// chain from sample to sample. The x86-64 build takes each group in one
// vector; the reference is the same group in scalar steps and must match it
// exactly.
float synth_dsp_delay_damp(float* y, float d, float k);
float synth_dsp_delay_damp_reference(float* y, float d, float k);

// --- the mono core -------------------------------------------------------------------------------

struct synth_dsp_delay_core_t
{
    float* line;          // SYNTH_DSP_DELAY_LINE_FLOATS floats of work memory
    float delay;          // smoothed delay in samples
    float feedback;       // smoothed feedback gain
    float damping;        // lowpass state of the echo
    uint32_t write_index; // 0..47999
    uint8_t filled;       // 1 once every cell of the line has been written since the attach
    uint8_t reset;        // 1: the smoothers jump to their targets at the next block
};

// Attaches the line (null renders silence) and resets the core: smoothers,
// damping and write index at 0, reset flag set. The line is not touched.
void synth_dsp_delay_core_init(synth_dsp_delay_core_t* core, float* line);

// 48 samples. `time` in seconds (held within 1 ms..1 s), `feedback` and
// `damping` levels 0..1: the echo is fed back with feedback^2 and damped with
// the lowpass coefficient min(damping, 0.985). `input` and `output` may be
// the same block.
void synth_dsp_delay_core_render(synth_dsp_delay_core_t* core, const float* input, float* output, float time,
                                 float feedback, float damping);

// --- the ping-pong core --------------------------------------------------------------------------

struct synth_dsp_pingpong_core_t
{
    float* left;          // SYNTH_DSP_DELAY_LINE_FLOATS floats each
    float* right;
    float delay;          // smoothed delay in samples
    float feedback;       // smoothed feedback gain
    float damping_left;   // lowpass states of the two echoes
    float damping_right;
    uint32_t write_index;
    uint8_t filled;
    uint8_t first_block;  // 1: the smoothers jump to their targets at the next block
};

// Attaches both lines (either null renders silence) and resets the core as
// synth_dsp_delay_core_init does.
void synth_dsp_pingpong_core_init(synth_dsp_pingpong_core_t* core, float* left, float* right);

// 48 samples of both channels: each line takes its own input plus the other
// channel's damped echo times feedback^2. Arguments as for the mono core;
// outputs may be the inputs.
void synth_dsp_pingpong_core(synth_dsp_pingpong_core_t* core, const float* in_left, const float* in_right,
                             float* out_left, float* out_right, float time, float feedback, float damping);

// --- tempo-synchronised time ---------------------------------------------------------------------

// The length of a clock division, held within 0..1 s. While the tempo of the
// clock is known (the host's tempo or the internal clock's: the length of a
// tick is given), it is the division's ticks at that tempo, from the first
// block on and whenever the tempo changes. Otherwise (MIDI clock) it is
// measured in blocks: at a division boundary (the clock has moved on by the
// division's ticks since the last one, as an unsigned 32-bit difference) the
// blocks counted since the last boundary give the time, in ms. A stopped
// clock makes no boundary and keeps the time; a clock restarted to a lower
// count makes one at once. Boundaries are followed either way, so a measure
// taken over by MIDI clock goes on from the last one.
struct synth_dsp_clock_measure_t
{
    uint32_t boundary_tick; // clock tick of the last boundary
    uint32_t blocks;        // blocks counted since it
    float seconds;          // the measured time, 0.5 s until the first measurement
};

constexpr synth_dsp_clock_measure_t SYNTH_DSP_CLOCK_MEASURE_START = {0, 0, 0.5f};

// Before the block: with `tick_ms` the length of a clock tick in ms when the
// tempo is known, else 0, takes the time of division `division` (0..13; any
// other value keeps the time). Returns true when the time was set anew: at a
// measured boundary, or when the known tempo gives another time.
bool synth_dsp_clock_measure_begin(synth_dsp_clock_measure_t* m, uint8_t division, uint32_t clock_ticks,
                                   float tick_ms);

// After the block: counts it.
inline void synth_dsp_clock_measure_end(synth_dsp_clock_measure_t* m)
{
    if (m->blocks != UINT32_MAX)
        ++m->blocks;
}
