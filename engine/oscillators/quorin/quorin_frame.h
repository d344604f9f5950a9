// The Quorin family frame: what every Quorin kind shares.
//
// The Quorin kinds compute their waveforms in fixed-point integer arithmetic
// (16-bit samples, 16-bit lookup tables, 32-bit phases) on top of an ordinary
// oscillator object. Every kind's render follows the same nine steps, and
// the kinds cite them by number:
//
//   1. Note: the pitch preamble of every pitched kind (synth_dsp_osc_note),
//      clamped to 1..127.
//   2. Parameter value: a byte reads 0..127; a byte with bit 7 set reads its
//      modulation slot, clamped (synth_dsp_quorin_value).
//   3. Scaling: unipolar v/128 (1.0 at 127), bipolar v/64 - 1 (1.0 at 127),
//      semitones v - 64 (synth_dsp_unit, synth_dsp_bipolar, _semitones).
//   4. Block smoothing: s = target + (s - target) x 0.8709245 once per block;
//      the integer form of a smoothed unit control is trunc(s x 32767)
//      (synth_dsp_quorin_smooth, synth_dsp_quorin_q15).
//   5. Increment: F(n) in cycles per sample from the pitch tables, and its
//      32-bit phase increment (synth_dsp_quorin_increment, _phase_increment).
//   6. Integer pitch: p = trunc(n x 128) in 1/128 semitone and its phase
//      increment through the Quorin increment table (synth_dsp_quorin_pitch,
//      synth_dsp_quorin_pitch_increment); its period through the delay table
//      (synth_dsp_quorin_pitch_delay).
//   7. Ramps: a value moves from the previous block's to this block's in 48
//      equal steps, the first sample taking the first step and the last
//      landing on the new value (synth_dsp_quorin_ramp_t).
//   8. Output: a 16-bit result s becomes s / 32767 (synth_dsp_quorin_sample).
//   9. Triggers: a trigger parameter fires on the note-on trigger, or when its
//      trigger source (0..25, read as a plain byte) fired
//      (synth_dsp_quorin_triggered).
//
// Besides the steps: the band-limited step correction (a two-sample
// polynomial step in integer form) used by every saw, square and sync
// waveform of the family, and the readers of the shared tables.
//
// Integer conventions: ">>" on a signed value is arithmetic (C++20), a value
// "taken as 16 bits" is narrowed with wrap-around (int16_t(x)), and a product
// that can reach 2^31 is formed in 64 bits. No float is converted to an
// integer outside the integer's range: synth_dsp_quorin_trunc clamps first.
#pragma once

#include "engine/oscillators/osc.h"
#include "engine/oscillators/quorin/quorin_tables.h"

#include <cstdint>

// --- steps 2 to 4: parameters ---------------------------------------------------------------------

// Step 2: the value 0..127 of parameter byte `byte` of the slot.
inline float synth_dsp_quorin_value(const synth_dsp_osc_context_t* ctx, int byte)
{
    return synth_dsp_param_value(ctx->params[byte], ctx->mod_slots);
}

// Step 3: a semitone control, v - 64.
inline float synth_dsp_quorin_semitones(float v)
{
    return v - 64.0f;
}

constexpr float SYNTH_DSP_QUORIN_SMOOTHING = 0.8709245f; // one step per block

// Step 4: moves a smoothed control one block towards its target and returns it.
// A state decaying towards 0 is flushed to exact 0 rather than running among
// the subnormals.
inline float synth_dsp_quorin_smooth(float& state, float target)
{
    state = synth_dsp_flush(target + (state - target) * SYNTH_DSP_QUORIN_SMOOTHING);
    return state;
}

// Step 4 for the usual case: the unit control of byte `byte`, smoothed.
inline float synth_dsp_quorin_smooth_unit(float& state, const synth_dsp_osc_context_t* ctx, int byte)
{
    return synth_dsp_quorin_smooth(state, synth_dsp_unit(synth_dsp_quorin_value(ctx, byte)));
}

// trunc(x) as a 32-bit integer, held within the int32 range first (NaN reads 0),
// so no conversion leaves the target's range.
inline int32_t synth_dsp_quorin_trunc(float x)
{
    if (!(x > -2147483520.0f))
        return x < 0.0f ? INT32_MIN : 0;
    if (x > 2147483520.0f)
        return INT32_MAX;
    return int32_t(x);
}

inline int32_t synth_dsp_quorin_clamp(int32_t x, int32_t lo, int32_t hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// trunc(x) taken as a signed 16-bit value.
inline int32_t synth_dsp_quorin_trunc16(float x)
{
    return int16_t(synth_dsp_quorin_trunc(x));
}

// Step 4: the integer form of a unit control, trunc16(s x 32767) (0..32767).
inline int32_t synth_dsp_quorin_q15(float s)
{
    return synth_dsp_quorin_trunc16(s * 32767.0f);
}

// --- steps 5 and 6: increments ----------------------------------------------------------------------

// Step 5: F(n), the increment in cycles per sample of a note 1..127.
inline float synth_dsp_quorin_increment(float note)
{
    return synth_dsp_osc_note_increment(note);
}

// Step 5: the 32-bit phase increment trunc(x 2^32) of an increment x in cycles
// per sample (0 for x <= 0 or NaN; below one cycle per sample, where every
// increment of the family lies).
inline uint32_t synth_dsp_quorin_phase_increment(float x)
{
    if (!(x > 0.0f))
        return 0;
    if (x >= 1.0f)
        return 0xFFFFFF00u;
    return uint32_t(int64_t(x * 4294967296.0f));
}

// Step 6: the integer pitch trunc(note x 128) taken as 16 bits (1/128 semitone).
inline int32_t synth_dsp_quorin_pitch(float note)
{
    return synth_dsp_quorin_trunc16(note * 128.0f);
}

// Step 6: phase increment of integer pitch p (1/128 semitone), from the
// increment table's top octave shifted down by whole octaves. p is held at
// 16383 at most; below the table's octave every 1536 units halve the
// increment. Pitches so low that the shift would reach 32 bits give 0.
uint32_t synth_dsp_quorin_pitch_increment(int32_t p);

// Period of integer pitch d (1/128 semitone) in samples, 16.16, from the delay
// table: the top octave read directly, lower pitches doubling it per octave,
// pitches at or above 16384 the shortest delay (entry 0 >> 12, about 3.6
// samples). Held at 0x20000000 (8192 samples), which is also what pitches too
// low for the table's shifts give.
uint32_t synth_dsp_quorin_pitch_delay(int32_t d);

// --- step 7: ramps ----------------------------------------------------------------------------------

// A float value moving over the block from the previous block's value to this
// block's: step() before each of the 48 samples, then finish() stores the
// new value exactly as the next block's start.
struct synth_dsp_quorin_ramp_t
{
    float value;
    float delta;

    synth_dsp_quorin_ramp_t(float previous, float target) : value(previous), delta((target - previous) / 48.0f) {}

    float step()
    {
        value += delta;
        return value;
    }
};

// A ramp of increments (cycles per sample) read as 32-bit phase increments,
// sample by sample. A flat ramp converts once.
struct synth_dsp_quorin_increment_ramp_t
{
    synth_dsp_quorin_ramp_t ramp;
    uint32_t steady;

    synth_dsp_quorin_increment_ramp_t(float previous, float target)
        : ramp(previous, target), steady(synth_dsp_quorin_phase_increment(previous))
    {
    }

    bool flat() const { return ramp.delta == 0.0f; }

    uint32_t step() { return flat() ? steady : synth_dsp_quorin_phase_increment(ramp.step()); }
};

// Blocks of phase increments: inc[n] = phase_increment(x[n]) for the block's
// 48 increments x, four at a time on x86-64; the reference sample by sample.
void synth_dsp_quorin_phase_increments(uint32_t* inc, const float* x);
void synth_dsp_quorin_phase_increments_reference(uint32_t* inc, const float* x);

// The block's 48 phase increments of synth_dsp_quorin_increment_ramp_t from
// `previous` to `target`, converted a block at a time.
void synth_dsp_quorin_increment_ramp_block(uint32_t* inc, float previous, float target);

// The integer ramp of sample i (1..48) from `previous` to `target`:
// previous + ((i x (target - previous) x 682) >> 15).
inline int32_t synth_dsp_quorin_ramp_at(int32_t previous, int32_t target, int i)
{
    return previous + int32_t((int64_t(i) * (int64_t(target) - previous) * 682) >> 15);
}

// --- step 8: output -------------------------------------------------------------------------------

inline float synth_dsp_quorin_sample(int32_t s)
{
    return float(s) * 3.0518509e-5f;
}

// --- step 9: triggers -----------------------------------------------------------------------------

// Whether the trigger parameter at byte `byte` fires in this block: on the
// note-on trigger, or when the byte (read plain) names a trigger source
// 0..25 that fired.
inline bool synth_dsp_quorin_triggered(const synth_dsp_osc_context_t* ctx, int byte)
{
    const uint8_t source = ctx->params[byte];
    return ctx->note_on != 0 || (source <= 25 && ctx->triggers != nullptr && ctx->triggers[source] != 0);
}

// --- band-limited steps -----------------------------------------------------------------------------

// A naive integer ramp or step is corrected around each discontinuity with a
// two-sample polynomial step. The oscillator outputs the value it prepared in
// the previous sample (the current value) and prepares the next one; a jump
// passed during this sample corrects both.

// Time since an edge at phase e that phase p (after this sample's advance)
// has passed, in 1/65536 sample, for a 32-bit increment of at least 0x10000:
// min((p - e) / (inc >> 16), 65535).
inline uint32_t synth_dsp_quorin_edge_time(uint32_t p, uint32_t e, uint32_t inc)
{
    const uint32_t t = (p - e) / (inc >> 16);
    return t < 65535u ? t : 65535u;
}

// The two halves of a full step of 32767 (on the 15-bit scale) at edge time t:
// the part taken from the current value, t^2 >> 18 ...
inline int32_t synth_dsp_quorin_step_before(uint32_t t)
{
    return int32_t((t * t) >> 18);
}

// ... and the part added to the next value, (65535 - t)^2 >> 18.
inline int32_t synth_dsp_quorin_step_after(uint32_t t)
{
    const uint32_t u = 65535u - t;
    return int32_t((u * u) >> 18);
}

// The 16-bit sample of a value v on the 15-bit scale: (2v) XOR 0x8000 taken as
// signed 16 bits (0 -> -32768, 32767 -> 32766).
inline int32_t synth_dsp_quorin_bipolar(int32_t v)
{
    return int16_t(uint16_t((uint32_t(v) << 1) ^ 0x8000u));
}

// Phases at or below this increment hold: they neither move nor sound.
constexpr uint32_t SYNTH_DSP_QUORIN_MIN_INCREMENT = 0x10000u;



// Step up at edge time t: the current value gains, the next one loses.
inline void synth_dsp_quorin_step_up(int32_t& current, int32_t& corrections, uint32_t t)
{
    current += synth_dsp_quorin_step_before(t);
    corrections -= synth_dsp_quorin_step_after(t);
}

inline void synth_dsp_quorin_step_down(int32_t& current, int32_t& corrections, uint32_t t)
{
    current -= synth_dsp_quorin_step_before(t);
    corrections += synth_dsp_quorin_step_after(t);
}

// Half-height step down at edge time t.
inline void synth_dsp_quorin_half_step_down(int32_t& current, int32_t& corrections, uint32_t t)
{
    const uint32_t u = 65535u - t;
    current -= int32_t((t * t) >> 19);
    corrections += int32_t((((u * u) >> 18) + 1) >> 1);
}

// A jump of height `drop` downwards (negative: upwards) on the 15-bit scale
// at edge time t: drop x the full step's halves, >> 15.
inline void synth_dsp_quorin_drop(int32_t& current, int32_t& corrections, int32_t drop, uint32_t t)
{
    current -= (drop * synth_dsp_quorin_step_before(t)) >> 15;
    corrections += (drop * synth_dsp_quorin_step_after(t)) >> 15;
}

// The two waveforms with an edge inside the cycle, both band-limited:
// - pulse: high from its edge to the end of the cycle (a step up at the edge,
//   a step down at the wrap); the square part of the saw-square renderer and
//   the pulse of morph, sync and sub;
// - dephased saw: two half-height ramps, the second displaced by the edge (at
//   an edge of half a cycle, a saw an octave up); the saw part of the
//   saw-square renderer and the saw of sync and sub.
enum class synth_dsp_quorin_wave : uint8_t
{
    pulse,
    dephased_saw,
};

struct synth_dsp_quorin_edge_osc_t
{
    int32_t next;  // the value prepared for the next sample, 15-bit scale
    uint32_t phase;
    uint8_t high;  // the phase has passed the edge in this cycle
};

// The naive level of the waveform at phase p, 15-bit scale.
template <synth_dsp_quorin_wave W>
inline int32_t synth_dsp_quorin_level(uint32_t p, uint32_t edge)
{
    if constexpr (W == synth_dsp_quorin_wave::pulse)
        return p >= edge ? 32767 : 0;
    else
        return int32_t(p >> 18) + int32_t((p - edge) >> 18);
}

// Division by d (at least 1), as it stands.
struct synth_dsp_quorin_plain_divisor_t
{
    uint32_t d;

    uint32_t divide(uint32_t n) const { return n / d; }
};

// Division of 32-bit values by a divisor of 2 or more that holds over a
// block: n / d exactly, as the high half of n times ceil(2^64 / d) (a 64-bit
// product's high half where the compiler has 128-bit integers, the plain
// division elsewhere).
struct synth_dsp_quorin_divisor_t
{
    uint32_t d;
    uint64_t reciprocal;

    explicit synth_dsp_quorin_divisor_t(uint32_t divisor) : d(divisor), reciprocal(~uint64_t(0) / divisor + 1) {}

    uint32_t divide(uint32_t n) const
    {
#if defined(__SIZEOF_INT128__)
        return uint32_t((static_cast<unsigned __int128>(reciprocal) * n) >> 64);
#else
        return n / d;
#endif
    }
};

// One sample of the family's saw (a falling step at each wrap): advances the
// phase, prepares the next value and returns the current one as a 16-bit
// sample; holds and returns 0 below the minimum increment. The wrap's time is
// divided by `by`, a divisor of the increment's top 16 bits.
template <class Divisor>
inline int32_t synth_dsp_quorin_saw_step_by(uint32_t& phase, int32_t& next, uint32_t inc, const Divisor& by)
{
    if (inc < SYNTH_DSP_QUORIN_MIN_INCREMENT)
        return 0;
    int32_t current = next;
    const uint32_t p = phase + inc;
    int32_t n = int32_t(p >> 17);
    if (p < phase)
    {
        const uint32_t q = by.divide(p);
        const uint32_t t = q < 65535u ? q : 65535u;
        current -= synth_dsp_quorin_step_before(t);
        n += synth_dsp_quorin_step_after(t);
    }
    phase = p;
    next = n;
    return synth_dsp_quorin_bipolar(current);
}

inline int32_t synth_dsp_quorin_saw_step(uint32_t& phase, int32_t& next, uint32_t inc)
{
    return synth_dsp_quorin_saw_step_by(phase, next, inc, synth_dsp_quorin_plain_divisor_t{inc >> 16});
}

// Corrects the transitions of a phase that moved from `from` to `to` (wrapping
// at most once): the edge when it was not passed yet, the wrap, and the edge
// once more after the wrap. Edge times are measured back from `reference`,
// the phase at the end of the sample (`to` itself unless the phase was reset
// within the sample).
// The edge times are divided by `by`, a divisor of the increment's top 16
// bits (synth_dsp_quorin_plain_divisor_t, or a block's
// synth_dsp_quorin_divisor_t of them), as synth_dsp_quorin_edge_time does.
template <synth_dsp_quorin_wave W, class Divisor>
inline void synth_dsp_quorin_cross_by(synth_dsp_quorin_edge_osc_t& s, uint32_t from, uint32_t to, uint32_t reference,
                                      const Divisor& by, uint32_t edge, int32_t& current, int32_t& corrections)
{
    const auto time = [&by](uint32_t since) {
        const uint32_t t = by.divide(since);
        return t < 65535u ? t : 65535u;
    };
    auto at_edge = [&] {
        const uint32_t t = time(reference - edge);
        if constexpr (W == synth_dsp_quorin_wave::pulse)
            synth_dsp_quorin_step_up(current, corrections, t);
        else
            synth_dsp_quorin_half_step_down(current, corrections, t);
        s.high = 1;
    };
    if (!s.high && to >= edge)
        at_edge();
    if (to < from)
    {
        const uint32_t t = time(reference);
        if constexpr (W == synth_dsp_quorin_wave::pulse)
            synth_dsp_quorin_step_down(current, corrections, t);
        else
            synth_dsp_quorin_half_step_down(current, corrections, t);
        s.high = 0;
        if (to >= edge)
            at_edge();
    }
}

// The same for an increment `inc`.
template <synth_dsp_quorin_wave W>
inline void synth_dsp_quorin_cross(synth_dsp_quorin_edge_osc_t& s, uint32_t from, uint32_t to, uint32_t reference,
                                   uint32_t inc, uint32_t edge, int32_t& current, int32_t& corrections)
{
    synth_dsp_quorin_cross_by<W>(s, from, to, reference, synth_dsp_quorin_plain_divisor_t{inc >> 16}, edge, current,
                                 corrections);
}

// synth_dsp_quorin_edge_step with the edge times divided by `by`.
template <synth_dsp_quorin_wave W, class Divisor>
inline int32_t synth_dsp_quorin_edge_step_by(synth_dsp_quorin_edge_osc_t& s, uint32_t inc, const Divisor& by,
                                             uint32_t edge)
{
    int32_t current = s.next;
    int32_t corrections = 0;
    const uint32_t p = s.phase + inc;
    synth_dsp_quorin_cross_by<W>(s, s.phase, p, p, by, edge, current, corrections);
    s.phase = p;
    s.next = synth_dsp_quorin_level<W>(p, edge) + corrections;
    return synth_dsp_quorin_bipolar(current);
}

// One sample of an edge waveform: advances the phase, prepares the next value
// and returns the current one as a 16-bit sample. The caller has checked the
// increment (at least SYNTH_DSP_QUORIN_MIN_INCREMENT).
template <synth_dsp_quorin_wave W>
inline int32_t synth_dsp_quorin_edge_step(synth_dsp_quorin_edge_osc_t& s, uint32_t inc, uint32_t edge)
{
    return synth_dsp_quorin_edge_step_by<W>(s, inc, synth_dsp_quorin_plain_divisor_t{inc >> 16}, edge);
}

// A block of a pulse at a steady increment inc (at least
// SYNTH_DSP_QUORIN_MIN_INCREMENT): out[n] = edge_step<pulse>(s, inc, edge),
// n = 0..47. Between the phase's events (reaching the edge's side, passing the
// edge unmarked, the wrap) the pulse holds its level, so slow pulses fill
// those runs whole and take the full step only at the events.
void synth_dsp_quorin_steady_pulse(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge);

// The same for either edge waveform: out[n] = edge_step<W>(s, inc, edge),
// n = 0..47, the quiet runs of the dephased saw filled with its ramps' levels.
template <synth_dsp_quorin_wave W>
void synth_dsp_quorin_steady_wave(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge);

// synth_dsp_quorin_steady_wave for a fast wave (an increment of 2^26 or more:
// under 64 samples a cycle), to the bit. Where the flag of having passed the
// edge says whether the phase lies at or past the edge (it may not where the
// edge moved since the last block: that block takes the steady wave), each
// sample's level follows from its phase, and only the samples where the
// phase wraps or reaches the edge take corrections: on x86-64 eight samples
// at a time, levels, edge times and corrections alike, with no branch on the
// events (elsewhere, and below 2^26, the steady wave).
template <synth_dsp_quorin_wave W>
void synth_dsp_quorin_fast_wave(synth_dsp_quorin_edge_osc_t& s, int32_t* out, uint32_t inc, uint32_t edge);

// A block of the family's saw at a steady increment of 2^17 or more: out[n] =
// saw_step(phase, next, inc), n = 0..47; from 2^26 on (under 64 samples a
// cycle) on x86-64 eight samples at a time as synth_dsp_quorin_fast_wave
// takes them, with no branch on the wraps.
void synth_dsp_quorin_fast_saw(uint32_t& phase, int32_t& next, int32_t* out, uint32_t inc);

// The edges of a pulse width or saw shape control w (0..32767): the pulse is
// high from 2^31 - min(w, 32000) x 2^16 (half a cycle down to 1/64 of one);
// the dephased saw's second ramp starts at max(w, 1024) x 2^16.
inline uint32_t synth_dsp_quorin_pulse_edge(int32_t w)
{
    return 0x80000000u - (uint32_t(synth_dsp_quorin_clamp(w, 0, 32000)) << 16);
}

inline uint32_t synth_dsp_quorin_saw_edge(int32_t w)
{
    return uint32_t(synth_dsp_quorin_clamp(w, 1024, 32767)) << 16;
}

// --- table readers ------------------------------------------------------------------------------------

// Linear interpolation of a 257-entry table at index i (0..255) with a 16-bit
// fraction f: a + ((f x (b - a)) >> 16).
inline int32_t synth_dsp_quorin_lerp16(const int16_t* table, uint32_t i, uint32_t f)
{
    const int32_t a = table[i], b = table[i + 1];
    return a + int32_t((int64_t(f) * (b - a)) >> 16);
}

// sine(phase): the Quorin sine table at index phase >> 24 with the fraction
// (phase >> 8) & 0xFFFF, kept to 16 bits.
inline int32_t synth_dsp_quorin_sine(uint32_t phase)
{
    return int16_t(synth_dsp_quorin_lerp16(synth_dsp_quorin_sine_table, phase >> 24, (phase >> 8) & 0xFFFFu));
}

// Blocks of sines at phases first + n x step for the block's samples n =
// 0..47. On x86-64 eight samples at a time (the sine table's neighbours differ
// by less than 32768); each reference runs sample by sample, and is what the
// other form gives elsewhere.
// out[n] = sine(phase n):
void synth_dsp_quorin_sines(int32_t* out, uint32_t first, uint32_t step);
void synth_dsp_quorin_sines_reference(int32_t* out, uint32_t first, uint32_t step);
// The same sines kept as 16-bit values (for kinds that go on in 16-bit lanes):
void synth_dsp_quorin_sines16(int16_t* out, uint32_t first, uint32_t step);
void synth_dsp_quorin_sines16_reference(int16_t* out, uint32_t first, uint32_t step);
// A carrier's two sines carrying two 16-bit components as samples:
// out[n] = sample(int16((i[n] x cosine(n)) >> 15 + (q[n] x sine(n)) >> 15)), the
// cosine at the phase a quarter turn on:
void synth_dsp_quorin_quadrature_samples(float* out, const int16_t* i, const int16_t* q, uint32_t first, uint32_t step);
void synth_dsp_quorin_quadrature_samples_reference(float* out, const int16_t* i, const int16_t* q, uint32_t first,
                                                   uint32_t step);
// sums[n] += (a x sine(phase n)) >> shift, an amplitude held over the block
// (sample by sample where a is beyond 16 bits):
void synth_dsp_quorin_add_sines(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift);
void synth_dsp_quorin_add_sines_reference(int32_t* sums, uint32_t first, uint32_t step, int32_t a, int shift);

// Blocks of any 257-entry table read as the sine is, for a table whose
// neighbours differ by less than 32768: out[n] = int16(lerp16(table, phase
// >> 24, (phase >> 8) & 0xFFFF)) at phases first + n x step, n = 0..47, eight
// at a time on x86-64 as synth_dsp_quorin_sines does.
void synth_dsp_quorin_table_reads(int32_t* out, const int16_t* table, uint32_t first, uint32_t step);
void synth_dsp_quorin_table_reads_reference(int32_t* out, const int16_t* table, uint32_t first, uint32_t step);
// Two such tables read at the same phases and crossfaded by a 16-bit weight
// w: out[n] = a' + (((b' - a') w) >> 16) of their readings a' and b'.
void synth_dsp_quorin_table_blends(int32_t* out, const int16_t* a, const int16_t* b, uint32_t w, uint32_t first,
                                   uint32_t step);
void synth_dsp_quorin_table_blends_reference(int32_t* out, const int16_t* a, const int16_t* b, uint32_t w,
                                             uint32_t first, uint32_t step);
// Two oscillators reading the same two crossfaded tables, each as
// synth_dsp_quorin_table_blends at its own phases (first[o] + n x step[o]),
// halved and summed into samples: out[n] = sample((x0[n] >> 1) + (x1[n] >> 1)).
// On x86-64 in one pass of 16-bit lanes (the halves' sum fits them).
void synth_dsp_quorin_blend_pair_samples(float* out, const int16_t* a, const int16_t* b, uint32_t w,
                                         const uint32_t* first, const uint32_t* step);
void synth_dsp_quorin_blend_pair_samples_reference(float* out, const int16_t* a, const int16_t* b, uint32_t w,
                                                   const uint32_t* first, const uint32_t* step);

// Blocks of sines at any phases: out[n] = sine(phases[n]) for the block's 48
// samples, eight at a time on x86-64 as synth_dsp_quorin_sines does.
void synth_dsp_quorin_sines_at(int32_t* out, const uint32_t* phases);
void synth_dsp_quorin_sines_at_reference(int32_t* out, const uint32_t* phases);

// Blocks of phase increments: inc[n] = phase_increment(increment(notes[n] +
// offset)) for the block's 48 notes, four at a time on x86-64; the reference
// sample by sample.
void synth_dsp_quorin_note_increments(uint32_t* inc, const float* notes, float offset);
void synth_dsp_quorin_note_increments_reference(uint32_t* inc, const float* notes, float offset);

// tri(x) = (min(x, NOT x) >> 16) - 16384: a triangle -16384..16383 over a
// 32-bit phase, lowest at 0, highest at half a cycle.
inline int32_t synth_dsp_quorin_tri(uint32_t x)
{
    return int32_t((x < ~x ? x : ~x) >> 16) - 16384;
}

// A state-variable filter coefficient for a pitch m (0..32767, 1/128
// semitone): the cutoff table at m >> 7, interpolated with (m & 127) / 128.
inline int32_t synth_dsp_quorin_cutoff(int32_t m)
{
    const int32_t entry = synth_dsp_quorin_cutoff_table[m >> 7];
    return entry + ((((m & 127) << 9) * (synth_dsp_quorin_cutoff_table[(m >> 7) + 1] - entry)) >> 16);
}

// A 257-entry table read at a 16-bit value v: index ((v >> 8) & 0xFF) XOR 0x80
// (the signed value's top byte, centred), interpolated with (v & 0xFF) / 256.
inline int32_t synth_dsp_quorin_shape16(const int16_t* table, int32_t v)
{
    const uint32_t i = ((uint32_t(v) >> 8) & 0xFFu) ^ 0x80u;
    return synth_dsp_quorin_lerp16(table, i, (uint32_t(v) & 0xFFu) << 8);
}

// Runs of values shaped by a 257-entry table, of which only the low 16 bits
// of each value count. On x86-64 eight values at a time, for a table whose
// neighbours differ by less than 32768 (as the tanh and fold tables' do); each
// reference runs value by value and is what the other form gives elsewhere.
// out[n] = shape16(table, values[n]) for n < count (a multiple of 8; out may
// be values):
void synth_dsp_quorin_shape_values(int32_t* out, const int16_t* table, const int32_t* values, int count);
void synth_dsp_quorin_shape_values_reference(int32_t* out, const int16_t* table, const int32_t* values, int count);
// Driven values shaped, out[n] = shape16(table, (values[n] x drives[n]) >>
// 15) for n < count (a multiple of 8; out may be values), with values within
// 16 bits and drives 0..32767 (the product within 31 bits); on x86-64 the
// product's bits 15..30 from its two 16-bit halves:
void synth_dsp_quorin_driven_shape_values(int32_t* out, const int16_t* table, const int32_t* values,
                                          const int32_t* drives, int count);
void synth_dsp_quorin_driven_shape_values_reference(int32_t* out, const int16_t* table, const int32_t* values,
                                                    const int32_t* drives, int count);
// A block of output samples, out[n] = sample(shape16(table, values[n])):
void synth_dsp_quorin_shaped_samples(float* out, const int16_t* table, const int32_t* values);
void synth_dsp_quorin_shaped_samples_reference(float* out, const int16_t* table, const int32_t* values);
// The same of sums |s| <= 65534 first driven by h (0..8191) and limited:
// clamp(s + ((h s) >> 13), -32767, 32767).
void synth_dsp_quorin_driven_samples(float* out, const int16_t* table, const int32_t* sums, int32_t h);
void synth_dsp_quorin_driven_samples_reference(float* out, const int16_t* table, const int32_t* sums, int32_t h);
