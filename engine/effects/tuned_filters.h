// Pitch-tracking filters: a bank of four band-pass filters (kind 6) and a
// fixed-point feedback comb whose delay is the period of the followed pitch
// (kind 5). Both follow synth_dsp_tuned_pitch of their pitch bytes, smoothed
// from 0 at creation, so their first blocks glide up.
#pragma once

#include "engine/effects/fx.h"

#include <cstdint>

// Kind 6 "Filter bank": four very resonant band-pass filters, each tuned
// relative to the pitch source, run as one 4-lane group; their levelled sum is
// soft-clipped. Bytes: 1 bus, 2 pitch source, 3 dry/wet, 4..7 semitones,
// 8..11 fine tunings, 12..15 resonances (Q 10 at 0, 100 at 32, 100,000 at 127),
// 16..19 levels.
class synth_dsp_fx_filter_bank : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h):
    // with AVX2, two voices' banks at a time in the 256-bit type; otherwise
    // each voice as process() runs it.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    alignas(16) float s1[4] = {};
    alignas(16) float s2[4] = {};
    float frequencies[4] = {}; // smoothed per block, cycles per sample
    float levels[4] = {};      // smoothed per block
    float mix = 0.0f;          // smoothed per sample
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_filter_bank);

// Q of a filter's resonance value (0..127, fractional when modulated): 10 at 0,
// 100 at 32, 1,000 at 64, 100,000 at 127.
float synth_dsp_filter_bank_q(float value);

constexpr uint32_t SYNTH_DSP_COMB_LINE_SAMPLES = 8192;
constexpr size_t SYNTH_DSP_COMB_LINE_SIZE = SYNTH_DSP_COMB_LINE_SAMPLES * sizeof(int16_t); // 16,384 bytes

// Kind 5 "Comb filter": a feedback comb in 16-bit fixed point on an 8,192-sample
// line in the work memory; its delay is one period of the followed pitch, its
// feedback runs from about -1 through 0 (byte 64) to about +1. Bytes: 1 bus,
// 2 send, 3 dry/wet, 4 feedback, 5 pitch source, 6 semitone, 7 fine.
class synth_dsp_fx_comb_filter : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h):
    // the voices at the shortest period run their loops side by side, the
    // others one after another.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    int16_t* line = nullptr;
    uint32_t write_index = 0; // 0..8191
    int16_t coefficient = 0;  // Q15
    // The cells written last that hold 0, counted up to the line's length
    // (the whole line then holds 0): the line as it is cleared, kept by
    // blocks that write only 0, started again by any other.
    uint16_t quiet = 0;
    float send = 0.0f, mix = 0.0f;        // smoothed per sample
    float feedback = 0.0f, pitch = 0.0f;  // smoothed per block
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_comb_filter);

// Q15 feedback coefficient of a smoothed feedback position 0..1: the feedback
// curve read at 32767 x position with integer interpolation.
int16_t synth_dsp_comb_coefficient(float position);

// Comb delay in 16.16 samples for a pitch (0..127; from 128 on, the period of
// 128), at most 8192.0.
uint32_t synth_dsp_comb_period(float pitch);

// The low 16 bits of trunc(32767 x), as a signed value: inputs beyond +-1 wrap
// to the opposite sign. Taken through 64 bits (huge values are held at +-2^62
// first), NaN as 0, so no conversion is out of range.
inline int16_t synth_dsp_comb_input(float x)
{
    constexpr float limit = 4.611686e18f; // 2^62
    float v = 32767.0f * x;
    if (!(v == v))
        v = 0.0f;
    v = v > limit ? limit : (v < -limit ? -limit : v);
    return int16_t(uint16_t(uint64_t(int64_t(v))));
}

// A block's inputs as the comb's loop takes them: synth_dsp_comb_input(x[n]) >> 1,
// offset by 16384 into 0..32767. Four at a time: 32767 x truncated in 32 bits
// has the same low 16 bits as through 64 while it lies within +-2^31; a block
// with a value beyond that (or NaN) is converted one sample at a time.
template <synth_dsp_lanes4 V>
void synth_dsp_comb_input_halves(const float* x, int32_t* halves)
{
    using I = typename V::ints;
    I inside = I::splat(-1);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const V v = V::splat(32767.0f) * V::load(x + n);
        const I in_range = v.abs() < V::splat(2147483648.0f);
        inside = inside & in_range;
        // The low 16 bits with the sign bit flipped, s = q + 32768; (s >> 1) is
        // floor(q / 2) + 16384.
        const I s = (select(in_range, v, V::zero()).truncated() & I::splat(0xFFFF)) ^ I::splat(0x8000);
        s.shifted_right(1).store(halves + n);
    }
    int32_t flags[4];
    inside.store(flags);
    if ((flags[0] & flags[1] & flags[2] & flags[3]) == 0)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            halves[n] = (int32_t(synth_dsp_comb_input(x[n])) >> 1) + 16384;
}
