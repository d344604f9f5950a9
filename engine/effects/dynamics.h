// Gain computer, compressor, noise gate and dynamics booster.
//
// All three kinds measure level in decibels with a fast bit-level logarithm
// (synth_dsp_level_db) and turn decibels back into gain with a fast
// bit-level exponential (synth_dsp_db_to_gain); no library logarithm or
// exponential runs per sample. The compressor and the gate can delay the
// audio behind the detector (lookahead) through a ring in the slot's work
// memory, and can take the detector signal from the other bus (sidechain).
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/effects/fx.h"

#include <cstdint>

// Level in dB of a magnitude: 6.0206 x a fast log2 of max(a, 0.001). The
// lowest level is about -60 dB; 1.0 reads +0.03 dB.
inline float synth_dsp_level_db(float magnitude)
{
    return 6.0206f * synth_dsp_fast_log2(magnitude > 0.001f ? magnitude : 0.001f);
}

// Gain of a dB value, approximating 10^(x/20); exactly 0 at -60 dB and below.
inline float synth_dsp_db_to_gain(float db)
{
    return db > -60.0f ? synth_dsp_fast_exp2(0.1660964f * db) : 0.0f;
}

// The two above four lanes at a time, with the same bits.
template <synth_dsp_lanes V>
inline V synth_dsp_level_db4(V magnitude)
{
    return 6.0206f * synth_dsp_fast_log2_4(max(magnitude, V::splat(0.001f))); // NaN: 0.001
}

template <synth_dsp_lanes V>
inline V synth_dsp_db_to_gain4(V db)
{
    return select(db > -60.0f, synth_dsp_fast_exp2_4(0.1660964f * db), V::zero());
}

constexpr uint32_t SYNTH_DSP_LOOKAHEAD_RING_FLOATS = 1920;
constexpr uint32_t SYNTH_DSP_LOOKAHEAD_RING_SIZE = SYNTH_DSP_LOOKAHEAD_RING_FLOATS * sizeof(float); // 7680 bytes

// Lookahead ring and gain-reduction state of the gain computer.
struct synth_dsp_gain_computer_t
{
    float* ring;             // null without lookahead
    uint32_t ring_length;
    uint32_t write_position;
    float reduction;         // gain reduction in dB, 0 or more
};

// One block of the gain computer. Reads `audio` and `detector`, writes 48
// samples of `output` (which may be `audio`). `lookahead` 1 or 2 delays the
// audio by 47 or 479 samples through the ring, using `delayed` as scratch;
// the detector is never delayed. Controls, each 0..1: threshold t
// (-60 (1 - t)^2 dB), ratio r (position 4r in the ratio table), knee k
// (18 k^2 dB wide), makeup m (the share of the level lost at 0 dB that is
// given back). attack and release are one-pole coefficients per sample. The
// output is soft-clipped.
void synth_dsp_gain_computer(synth_dsp_gain_computer_t* state, const float* audio, const float* detector,
                             float* delayed, float* output, int lookahead, float threshold, float ratio, float knee,
                             float makeup, float attack, float release);

// Effect kind 12 "Noise gate". Bytes: 1 bus, 2 dry/wet, 3 sidechain,
// 4 threshold, 5 attack, 6 hold, 7 release, 8 hysteresis, 9 attenuation
// (the depth of the closed gate), 10 inverted, 11 lookahead.
class synth_dsp_fx_noise_gate : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    float* ring = nullptr;
    uint32_t ring_length = 0;
    uint32_t write_position = 0;
    float envelope = 0.0f;  // detector magnitude follower
    float gain = 0.0f;      // 0 closed .. 1 open
    int32_t hold = 0;       // samples left before an open gate may close
    uint8_t open = 0;
    float mix = 0.0f;       // smoothed per sample
    float threshold = 0.0f; // smoothed per block, unit values
    float hysteresis = 0.0f;
    float attenuation = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_noise_gate);

// Effect kind 13 "Compressor". Bytes: 1 bus, 2 dry/wet, 3 sidechain,
// 4 threshold, 5 ratio, 6 attack, 7 release, 8 knee width, 9 makeup gain,
// 10 lookahead.
class synth_dsp_fx_compressor : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    synth_dsp_gain_computer_t computer{};
    float mix = 0.0f;    // smoothed per sample
    float makeup = 0.0f; // smoothed per block, unit values
    float threshold = 0.0f;
    float ratio = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_compressor);

// Effect kind 14 "Dynamics booster": a compressor driven by two knobs whose
// attack and release follow the signal's crest factor. Bytes: 1 bus,
// 2 sensitivity, 3 boost (left tames, right lifts the quiet parts).
class synth_dsp_fx_booster : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    synth_dsp_gain_computer_t computer{}; // no ring: the booster has no lookahead
    float attack = 0.0f;
    float release = 0.99897224f;
    float peak_square = 0.0f;
    float mean_square = 0.0f;
    float boost = 0.0f;       // smoothed per block
    float sensitivity = 0.0f; // smoothed per block
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_booster);

// `Length` (2..SYNTH_DSP_FX_SLOTS) consecutive booster slots in one call: the
// chain form (synth_dsp_fx_chain_form) of the booster, the bus kept in lanes
// from slot to slot and sanitised once. Each voice's slots process one bus.
template <int Length>
struct synth_dsp_fx_booster_chain
{
    static_assert(Length >= 2 && Length <= SYNTH_DSP_FX_SLOTS);

    // The chain form (synth_dsp_fx_lanes_t, laid out as synth_dsp_fx_chain_form
    // says) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);
};
