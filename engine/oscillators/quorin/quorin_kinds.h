// Small helpers of the Quorin kinds beyond the frame: zero-mean noise, and
// the slot level read as a strength.
//
// Noise:
// The shared random values are unsigned 32-bit numbers; the kinds that use
// them as noise read them as signed (two's complement) before shifting, so an
// arithmetic shift keeps the noise centred on 0: >> 16 gives -32768..32767,
// >> 17 gives -16384..16383. A kind that wants the unsigned value (a
// probability test, a seed) reads nextSharedRandom() itself.
#pragma once

#include "engine/dsp/shared_random.h"
#include "engine/oscillators/osc.h"

#include <cmath>
#include <cstdint>
#include <cstring>

inline int32_t synth_dsp_quorin_signed(uint32_t random, int shift)
{
    return int32_t(random) >> shift;
}

inline int32_t synth_dsp_quorin_noise(int shift)
{
    return synth_dsp_quorin_signed(nextSharedRandom(), shift);
}

// The block's 48 shared random values at once (the same values, in the same
// order, as 48 single draws), for the kinds that draw one a sample.
struct synth_dsp_quorin_draws_t
{
    uint32_t values[SYNTH_DSP_BLOCK];

    synth_dsp_quorin_draws_t() { nextSharedRandomBlock(values, SYNTH_DSP_BLOCK); }
    // The block the voice drew ahead (synth_dsp_osc_context_t::random_block), or drawn here.
    explicit synth_dsp_quorin_draws_t(const uint32_t* ahead)
    {
        if (ahead != nullptr)
            std::memcpy(values, ahead, sizeof values);
        else
            nextSharedRandomBlock(values, SYNTH_DSP_BLOCK);
    }
};

// The slot level as the strength of a pluck, strike, bow or breath, 0..1.
inline float synth_dsp_quorin_strength(const synth_dsp_osc_context_t* ctx)
{
    const float level = ctx->level;
    return level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
}

inline int64_t synth_dsp_quorin_clamp64(int64_t x, int64_t lo, int64_t hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// clamp64(x, lo, hi) for a state on the chain from one sample to the next
// whose limits are almost never reached: tested by branches the processor
// predicts rather than by conditional moves, which would put two compares on
// that chain. (An empty asm in each branch keeps the compiler from turning
// them back into moves.)
inline int64_t synth_dsp_quorin_clamp_rare(int64_t x, int64_t lo, int64_t hi)
{
    if (__builtin_expect(x < lo, 0))
    {
        x = lo;
        asm volatile("");
    }
    else if (__builtin_expect(x > hi, 0))
    {
        x = hi;
        asm volatile("");
    }
    return x;
}

// product >> 15 with the dropped low bits kept in `fraction` and added to the
// next product: over many steps the sum of the results follows the sum of
// product / 32768 exactly, however small each product is.
inline int64_t synth_dsp_quorin_carry(int64_t product, int16_t& fraction)
{
    const int64_t total = product + fraction;
    fraction = int16_t(total & 0x7FFF);
    return total >> 15;
}

// A delay line's 8-bit samples: held to -128..127 rather than wrapped.
inline int8_t synth_dsp_quorin_to_8bit(int32_t x)
{
    return int8_t(x < -128 ? -128 : (x > 127 ? 127 : x));
}

// An 8-bit delay line of Size samples read `delay` (16.16 samples) behind the
// write position, interpolated towards the sample before it with the delay's
// fraction: the 8-bit value scaled by 65536.
template <int Size>
int32_t synth_dsp_quorin_read8(const int8_t (&line)[Size], uint32_t write, uint32_t delay)
{
    const uint32_t i = write - (delay >> 16);
    const int32_t a = line[i & (Size - 1)], b = line[(i - 1) & (Size - 1)];
    return a * 65536 + (b - a) * int32_t(delay & 0xFFFFu);
}

// The state-variable resonator of the struck kinds (lp, bp held to 16 bits):
//   lp = clamp(lp + ((f bp) >> 15)); bp = clamp(bp + ((f (x - lp - ((d bp) >> 15))) >> 15)).
// Each integrator carries the part of its step that the shift drops (0..32767,
// in 1/32768 steps) into its next step. Without that, a step below one unit
// (|f bp| or |f hp| under 32768, which a low, lightly damped resonance reaches
// while it is still audible) is lost every sample: the resonance stops where
// it stands and holds a constant instead of ringing down to 0.
// Returns the band-pass output.
struct synth_dsp_quorin_resonator_t
{
    int16_t lp;
    int16_t bp;
    int16_t lp_fraction;
    int16_t bp_fraction;

    // hp is formed from the old lp and lp's step beside it, so it does not
    // wait for lp's limit test; only a limited lp forms it again.
    int32_t step(int32_t x, int32_t f, int32_t damping)
    {
        const int64_t lp_step = synth_dsp_quorin_carry(int64_t(f) * bp, lp_fraction);
        const int64_t rest = int64_t(x) - ((int64_t(damping) * bp) >> 15);
        int64_t hp = rest - lp - lp_step;
        int64_t l = lp + lp_step;
        if (__builtin_expect(l < -32767 || l > 32767, 0))
        {
            l = synth_dsp_quorin_clamp_rare(l, -32767, 32767);
            hp = rest - l;
        }
        lp = int16_t(l);
        bp = int16_t(synth_dsp_quorin_clamp_rare(bp + synth_dsp_quorin_carry(int64_t(f) * hp, bp_fraction), -32767, 32767));
        return bp;
    }
};

// The resonator as a block runs it: each integrator with its carried part in
// one accumulator, value x 32768 + fraction. Adding a product to it is the
// step's carry and sum at once (value + ((product + fraction) >> 15), and the
// new fraction); a value beyond its limits is held there, the fraction kept.
// The same results as synth_dsp_quorin_resonator_t::step, with fewer
// operations, taken from and given back to the stored form.
struct synth_dsp_quorin_resonator_run_t
{
    int64_t lp; // lp x 32768 + lp_fraction
    int64_t bp; // bp x 32768 + bp_fraction

    explicit synth_dsp_quorin_resonator_run_t(const synth_dsp_quorin_resonator_t& r)
        : lp(int64_t(r.lp) * 32768 + r.lp_fraction), bp(int64_t(r.bp) * 32768 + r.bp_fraction)
    {
    }

    void store(synth_dsp_quorin_resonator_t& r) const
    {
        r.lp = int16_t(lp >> 15);
        r.lp_fraction = int16_t(lp & 0x7FFF);
        r.bp = int16_t(bp >> 15);
        r.bp_fraction = int16_t(bp & 0x7FFF);
    }

    // An accumulator whose value (acc >> 15) lies beyond -32767..32767 held
    // there, tested by one predicted branch.
    static int64_t held(int64_t acc)
    {
        if (__builtin_expect(uint64_t(acc + 0x3FFF8000) >= uint64_t(0x7FFF8000), 0))
        {
            acc = synth_dsp_quorin_clamp64(acc >> 15, -32767, 32767) * 32768 + (acc & 0x7FFF);
            asm volatile("");
        }
        return acc;
    }

    int32_t step(int32_t x, int32_t f, int32_t damping)
    {
        const int64_t b = bp >> 15;
        lp = held(lp + int64_t(f) * b);
        const int64_t hp = int64_t(x) - ((int64_t(damping) * b) >> 15) - (lp >> 15);
        bp = held(bp + int64_t(f) * hp);
        return int32_t(bp >> 15);
    }
};

// A pulse that fires a countdown of samples after a strike, adding its
// amplitude's magnitude to a level that decays by coefficient/4096 per sample.
struct synth_dsp_quorin_pulse_t
{
    int32_t countdown; // samples to go; 0: fired (or never struck)
    int32_t level;
    int32_t coefficient;
    int32_t amplitude;

    // One sample: decays the level, counts down and fires. Returns whether it
    // fired in this sample.
    bool step()
    {
        level = int32_t((int64_t(coefficient) * level) >> 12);
        if (countdown > 0 && --countdown == 0)
        {
            level = int32_t(synth_dsp_quorin_clamp64(int64_t(level) + (amplitude < 0 ? -int64_t(amplitude) : amplitude),
                                                     0, INT32_MAX));
            return true;
        }
        return false;
    }

    // The level with the amplitude's sign.
    int32_t signed_level() const { return amplitude < 0 ? -level : level; }

    // A block of steps: levels[n] is the signed level after sample n's step.
    // Runs on a copy in registers, apart from the stores to `levels`.
    void block(int32_t* levels)
    {
        synth_dsp_quorin_pulse_t p = *this;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            p.step();
            levels[n] = p.signed_level();
        }
        *this = p;
    }

    // Neither counting down to its firing nor sounding.
    bool idle() const { return countdown == 0 && level == 0; }
};

// The blocks of N pulses in one loop, their chains side by side rather than
// one after another: levels[k] as pulses[k]->block(levels[k]) gives it.
template <int N>
void synth_dsp_quorin_pulse_blocks(synth_dsp_quorin_pulse_t* const* pulses, int32_t* const* levels)
{
    synth_dsp_quorin_pulse_t p[N];
    for (int k = 0; k < N; ++k)
        p[k] = *pulses[k];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int k = 0; k < N; ++k)
        {
            p[k].step();
            levels[k][n] = p[k].signed_level();
        }
    for (int k = 0; k < N; ++k)
        *pulses[k] = p[k];
}

// The end of an idle integer model's ring. With no excitation a model built
// on shifts that round toward minus infinity need not decay to 0: its
// resonances settle into a small limit cycle (or stick at a small offset) that
// never ends, so the voice holding it never falls silent. While the model is
// idle the guard compares the output's peak over windows of 128 blocks (longer
// than a period of the lowest note); a window no quieter than the one before,
// at a low level, is such a residue, not a ring: the block just rendered is
// faded out and the model clears its states. A ring still decaying, or any
// louder sound, is left alone.
struct synth_dsp_quorin_idle_guard_t
{
    static constexpr int window_blocks = 128;
    static constexpr float residue_level = 2048.0f / 32767.0f; // -24 dBFS

    float window_peak;   // of the running window
    float previous_peak; // of the window before
    uint8_t blocks;      // of the running window
    uint8_t measured;    // whether previous_peak holds a whole idle window

    // The largest of `from` and the block's magnitudes, as fmax(from, |x[n]|)
    // over the block gives it (a NaN sample counts for nothing). All of them
    // are at least +0, so the order of the comparisons does not matter: four
    // running maxima, compared inline rather than through fmax's library call.
    static float peak(const float* x, float from)
    {
        float m[4] = {from, from, from, from};
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
            for (int k = 0; k < 4; ++k)
            {
                const float a = std::fabs(x[n + k]);
                m[k] = a > m[k] ? a : m[k];
            }
        const float low = m[1] > m[0] ? m[1] : m[0], high = m[3] > m[2] ? m[3] : m[2];
        return high > low ? high : low;
    }

    // Called after each block with whether the model was idle in it and its
    // output. True when the states are to be cleared now (`out` is then
    // faded to 0 over the block).
    bool end_of_block(bool idle, float* out)
    {
        if (!idle)
        {
            blocks = measured = 0;
            window_peak = 0.0f;
            return false;
        }
        window_peak = peak(out, window_peak);
        if (++blocks < window_blocks)
            return false;
        const bool residue = measured != 0 && window_peak <= residue_level && window_peak >= previous_peak;
        previous_peak = window_peak;
        measured = residue ? 0 : 1;
        blocks = 0;
        window_peak = 0.0f;
        if (residue)
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                out[n] *= float(SYNTH_DSP_BLOCK - 1 - n) * (1.0f / float(SYNTH_DSP_BLOCK - 1));
        return residue;
    }
};

// A 16-bit table of `count` + 1 entries indexed by a pitch (1/128 semitone,
// 0..128 x count): entry pitch >> 7, interpolated with (pitch & 127) / 128.
inline int32_t synth_dsp_quorin_by_semitone(const uint16_t* table, int32_t pitch)
{
    const int32_t a = table[pitch >> 7];
    return a + (((pitch & 127) * (table[(pitch >> 7) + 1] - a)) >> 7);
}
