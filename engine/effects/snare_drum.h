// Snare drum: the bus rings like a drum head with rattling snares. The sent
// signal enters a small feedback network of delay lines: a head line whose
// length sets the pitch and jitters at random, a strike line whose length
// follows the hit position, and two diffusion lines joined by an orthogonal
// mixer, all mixed by randomly drifting rotations. The output is the
// difference of two one-pole lowpasses whose cutoffs follow the damping and
// an activity level that decays while the input is quiet.
#pragma once

#include "engine/dsp/delay_core.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes.h"
#include "engine/effects/fx.h"

#include <cstdint>

constexpr uint32_t SYNTH_DSP_SNARE_LINE_FLOATS = 2400; // 50 ms
constexpr int SYNTH_DSP_SNARE_LINES = 5;
constexpr size_t SYNTH_DSP_SNARE_WORK_SIZE = SYNTH_DSP_SNARE_LINES * SYNTH_DSP_SNARE_LINE_FLOATS * sizeof(float);

// Highest activity level kept. Above about 3.6 the first lowpass already sits
// at its highest cutoff, so the level only needs to stay finite: with the
// settings that make it grow in silence (a decay factor above 1) it would
// otherwise overflow in under two minutes and turn the voice to NaN.
constexpr float SYNTH_DSP_SNARE_MAX_ACTIVITY = 8.0f;

// Effect kind 3 "Snare drum". Bytes: 1 bus, 2 send, 3 dry/wet, 4 head tuning,
// 5 buzz, 6 damping, 7 strike position.
//
// Work memory: five lines of 2,400 floats: head, an unused one, diffusion
// lines C and D, strike.
class synth_dsp_fx_snare_drum : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    synth_dsp_delay_ring_t head{}, c_line{}, d_line{}, strike{};
    float highpass[4] = {};  // states of the four high-passes
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;
    float jitter = 0.0f;     // head jitter phase o
    float drift = 0.0f;      // drift angle t
    float head_length = 0.0f;   // smoothed, samples
    float strike_length = 0.0f; // smoothed, samples
    float low = 0.0f;        // smoothed low-frequency input e
    float gain = 0.0f;       // smoothed output gain
    float cutoff1 = 0.0f;    // smoothed lowpass cutoffs, cycles per sample
    float cutoff2 = 0.0f;
    float activity = 1.0f;
    float send = 0.0f;
    float mix = 0.0f;
    // Samples, up to a line's length, since a block of the network wrote a
    // value other than +0 into a line or gave one out (every cell holds +0 at
    // the length); the length after init() clears the lines.
    uint16_t quiet = 0;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_snare_drum);

// sin(2 pi y) over a block, y = x or x + 1/4 (the cosine), from a sine of 128
// points per cycle (every 8th point of the shared table) linearly
// interpolated on the fractional part of y, four samples at a time. The
// phases are smoothed from bounded random targets: y lies within 0..2.25.
template <synth_dsp_lanes4 V>
inline void synth_dsp_snare_sines(const float* x, bool cosine, float* out)
{
    const float* table = synth_dsp_sine_table;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        V y = V::load(x + n);
        if (cosine)
            y = y + 0.25f;
        const V position = (y - V::from_ints(y.truncated())) * 128.0f;
        const auto whole = position.truncated();
        int32_t i[4];
        whole.store(i);
        const V a = V::set(table[8 * i[0]], table[8 * i[1]], table[8 * i[2]], table[8 * i[3]]);
        const V b = V::set(table[8 * i[0] + 8], table[8 * i[1] + 8], table[8 * i[2] + 8], table[8 * i[3] + 8]);
        (a + (b - a) * (position - V::from_ints(whole))).store(out + n);
    }
}
