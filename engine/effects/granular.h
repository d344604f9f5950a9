// Granular processor (kind 35): records the sent bus, with its own output fed
// back through a high-pass and a soft clipper, into a buffer of just under one
// second, and plays it back as up to 16 overlapping grains. Each grain reads a
// span of the buffer at a pitch ratio, forwards or backwards, under a
// trapezoid envelope; grains start at a regular or a random rate set by the
// density. The grain sum is normalised by the number of active grains,
// optionally smeared by a four-stage allpass diffuser, soft-clipped and mixed
// with the dry bus.
//
// Bytes: 1 bus, 2 send, 3 dry/wet, 4 position, 5 grain size, 6 density,
// 7 random start, 8 shape (square, ramp up, ramp down, triangle), 9 diffusion,
// 10 reverse, 11 pitch (+-12 semitones), 12 feedback.
#pragma once

#include "engine/effects/fx.h"

#include <cstddef>
#include <cstdint>

constexpr int SYNTH_DSP_GRAINS = 16;
constexpr uint32_t SYNTH_DSP_GRAIN_BUFFER_SAMPLES = 47998;
constexpr uint32_t SYNTH_DSP_GRAIN_BUFFER_GUARD = 8; // repeats the first samples, for interpolated reads
constexpr uint32_t SYNTH_DSP_DIFFUSER_FLOATS = 2048;
// Work memory: the diffuser ring, then the grain buffer and its guard.
constexpr size_t SYNTH_DSP_GRANULAR_WORK_SIZE =
    (SYNTH_DSP_DIFFUSER_FLOATS + SYNTH_DSP_GRAIN_BUFFER_SAMPLES + SYNTH_DSP_GRAIN_BUFFER_GUARD) * sizeof(float);

struct synth_dsp_granular_block_t; // a block's buses and settings, from its first part to its last

struct synth_dsp_grain_t
{
    uint32_t start = 0;     // buffer index of the grain's first sample
    uint32_t phase = 0;     // read offset from the start, 16.16 (reaches 2^31 for a reversed grain)
    int32_t increment = 0;  // 16.16 per sample, negative for a reversed grain
    uint32_t delay = 0;     // sample of the block at which a new grain starts
    float gain = 0.0f;      // envelope gain Q
    float position = 2.0f;  // envelope position 0..2; the grain ends at 2
    float step = 0.0f;      // envelope step per sample
    float knee = 0.0f;      // envelope peak position
    uint8_t active = 0;
};

class synth_dsp_fx_granular_processor : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h):
    // each voice's block as process() runs it, but the feedback high-pass
    // of the voices side by side.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    // process() in its three parts: the levels, the send and the grains'
    // starts (false, nothing done, without memory); the previous output
    // through the feedback high-pass into `recorded`, with the sent bus; the
    // recording, the grains and the output.
    bool begin_block(const synth_dsp_fx_context_t* ctx, synth_dsp_granular_block_t& block);
    void feedback(const synth_dsp_granular_block_t& block, float* recorded);
    void end_block(const synth_dsp_fx_context_t* ctx, const synth_dsp_granular_block_t& block, float* recorded);
    // Whether feedback() takes its exact shortcut: states and previous block all +0.
    bool feedback_at_rest() const;

    // The diffuser on one block: the ring position first moves down by one,
    // then four allpasses in series (coefficient 0.625) smear the sample, and
    // work[n] moves toward the result by `delta`. diffuse takes four samples at
    // a time where the ring allows and must match diffuse_reference, sample by
    // sample, to the bit.
    void diffuse(float* work, float delta);
    void diffuse_reference(float* work, float delta);

    // The active grains over one block into `work` (cleared first), each from
    // its delay on; a grain whose envelope runs out stops there and is freed.
    // Returns the number still active. render_grains takes four samples at a
    // time and must match render_grains_reference, sample by sample, to the bit.
    int render_grains(float* work);
    int render_grains_reference(float* work);

    // The grains over one block of a buffer that holds only +0: every grain
    // reads zeros, so `work` is cleared to +0 and each active grain only moves
    // its envelope position and phase as render_grains moves them, ending
    // where it would. Returns the number still active.
    int advance_grains(float* work);

    synth_dsp_grain_t grains[SYNTH_DSP_GRAINS];
    uint8_t free_grains[SYNTH_DSP_GRAINS] = {}; // inactive grain indices, ascending
    uint32_t grain_count = SYNTH_DSP_GRAINS;
    float active_count = 0.0f;  // smoothed number of active grains
    float output_gain = 1.0f;
    float mean_size = 512.0f;   // of the grains started, smoothed
    float spawn_timer = 0.0f;   // samples since the last start
    float previous[SYNTH_DSP_BLOCK] = {}; // last output block, for the feedback
    uint32_t diffuser_position = 0;
    float* diffuser = nullptr;  // SYNTH_DSP_DIFFUSER_FLOATS
    float* buffer = nullptr;    // SYNTH_DSP_GRAIN_BUFFER_SAMPLES + guard
    uint32_t length = 0;
    uint32_t write_position = 0;
    // Samples, up to the buffer's length, since the buffer last recorded a
    // value other than +0: at the length the whole buffer holds +0.
    uint32_t buffer_quiet = 0;
    // Samples, up to the ring's size, since the diffuser last wrote a value
    // other than +0: at the size the whole ring holds +0.
    uint32_t diffuser_quiet = 0;
    float highpass_s1 = 0.0f, highpass_s2 = 0.0f; // feedback high-pass
    float send = 0.0f, mix = 0.0f;                // smoothed per sample
    float diffusion = 0.0f, shape = 0.0f;         // smoothed per block
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_granular_processor);

// Grain size in samples at a size index 0..128 (fractional, interpolated);
// index 128 and above read the last entry.
float synth_dsp_grain_size(float index);
