// What the resonator oscillators and effects share around the kernels: three
// voice states played in rotation (each trigger moves to the next voice, the
// others ring on at the pitch they had), their smoothed controls, the mapping
// of their voice-count and quality bytes, and the peak-following soft limiter
// on the voices' sum.
#pragma once

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/modal_voice.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/string_voice.h"
#include "engine/dsp/synth_dsp.h"

#include <cstdint>
#include <cstring>

constexpr int SYNTH_DSP_RESONATOR_VOICES = 3;
constexpr float SYNTH_DSP_RESONATOR_PEAK_START = 0.5f;

// Voice count of a string resonator's byte: 0 is 1, above 3 is 2.
inline int synth_dsp_string_voice_count(uint8_t byte)
{
    return byte == 0 ? 1 : byte > 3 ? 2 : int(byte);
}

// Voice count of a modal resonator's byte: 0 is 1, 3 and above is 3.
inline int synth_dsp_modal_voice_count(uint8_t byte)
{
    return byte == 0 ? 1 : byte >= 3 ? 3 : int(byte);
}

// Kernel quality index of a modal quality byte: 4 - byte for 0..4 (so "Lowest"
// renders 4 modes and "Highest" 24), 3 for any other value.
inline int synth_dsp_modal_quality_index(uint8_t byte)
{
    return byte <= 4 ? 4 - int(byte) : 3;
}

// The limiter, per sample x: the peak follows |x| (5 % of the way up, 0.002 %
// down); the gain is 0.8, or 0.8/peak while the peak is above 1; the result is
// soft-clipped (synth_dsp_soft_clip).
void synth_dsp_resonator_limit(float* peak, float* block);

// The same limiter on `count` (1..V::width) blocks at once, block l with its
// peak peaks[l], one lane each: every block's samples the bits
// synth_dsp_resonator_limit gives it.
template <synth_dsp_lanes V>
void synth_dsp_resonator_limit_lanes(float* const* peaks, float* const* blocks, int count)
{
    constexpr int W = V::width;
    alignas(32) float rows[SYNTH_DSP_BLOCK][W];
    alignas(32) float spare[SYNTH_DSP_BLOCK] = {};
    alignas(32) float start[W] = {};
    float* lanes[W];
    for (int l = 0; l < W; ++l)
    {
        lanes[l] = l < count ? blocks[l] : spare;
        start[l] = l < count ? *peaks[l] : 0.0f;
    }
    synth_dsp_blocks_to_lanes<V>(lanes, rows);
    const V up = V::splat(0.05f), down = V::splat(0.00002f), one = V::splat(1.0f), unity = V::splat(0.8f);
    V follower = V::load(start);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const V x = V::load(rows[n]);
        const V magnitude = x.abs();
        follower = follower + (magnitude - follower) * select(magnitude > follower, up, down);
        const V gain = select(follower > one, 0.8f / follower, unity);
        synth_dsp_soft_clip4(gain * x).store(rows[n]);
    }
    follower.store(start);
    for (int l = 0; l < count; ++l)
        *peaks[l] = synth_dsp_flush(start[l]);
    synth_dsp_lanes_to_blocks<V>(rows, lanes);
}

// Three voices of a kernel and what plays them.
template <class Voice>
struct synth_dsp_resonator_voices_t
{
    Voice voices[SYNTH_DSP_RESONATOR_VOICES] = {};
    float peak = SYNTH_DSP_RESONATOR_PEAK_START;          // of the limiter
    float frequencies[SYNTH_DSP_RESONATOR_VOICES] = {};   // each voice's pitch; 0 for a voice never played
    uint64_t voice_count = 1;                             // in use
    float structure = 0.0f, brightness = 0.0f, damping = 0.0f, position = 0.0f; // smoothed per block
    uint64_t triggers = 0;                                // counted; the current voice is triggers mod count

    // Moves structure, brightness and damping 1 - 0.8709245 of the way to the
    // levels of bytes[0..2], the position by its own coefficient to bytes[3]'s.
    void smooth_controls(const uint8_t* bytes, const synth_dsp_modulation_slots_t* slots, float position_smoothing)
    {
        structure = synth_dsp_smooth_step(structure, synth_dsp_param_unit(bytes[0], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
        brightness =
            synth_dsp_smooth_step(brightness, synth_dsp_param_unit(bytes[1], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
        damping = synth_dsp_smooth_step(damping, synth_dsp_param_unit(bytes[2], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
        position = synth_dsp_smooth_step(position, synth_dsp_param_unit(bytes[3], slots), position_smoothing);
    }

    int current() const { return int(triggers % voice_count); }

    // Renders the voices in use and sums them into `sum`: the current voice at
    // frequency a, the others at their stored frequency; a voice whose
    // frequency is 0 is skipped. render(i, frequency, out) renders voice i
    // into the 48-float scratch block `out`. The current voice's stored
    // frequency then becomes a. Then the limiter runs on the sum.
    template <class Render>
    void render(float a, float* sum, float* scratch, Render render)
    {
        render_voices(a, sum, scratch, render);
        synth_dsp_resonator_limit(&peak, sum);
    }

    // The same but for the limiter, which the caller runs on `sum`.
    template <class Render>
    void render_voices(float a, float* sum, float* scratch, Render render)
    {
        const int k = current();
        std::memset(sum, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        for (int i = 0; i < int(voice_count); ++i)
        {
            const float f = i == k ? a : frequencies[i];
            if (f == 0.0f)
                continue;
            render(i, f, scratch);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                sum[n] += scratch[n];
        }
        frequencies[k] = a;
    }
};

using synth_dsp_string_voices_t = synth_dsp_resonator_voices_t<synth_dsp_string_voice_t>;
using synth_dsp_modal_voices_t = synth_dsp_resonator_voices_t<synth_dsp_modal_voice_t>;

// One resonator's block for synth_dsp_string_voices_render_lanes: its
// current string takes frequency `a`, strike `s` and input `input`; the
// others ring on at their frequencies from `rest`; the sum of its strings
// goes to `sum`.
constexpr int SYNTH_DSP_STRING_LANE_BLOCKS = 8; // the most resonators a lane form takes at once

struct synth_dsp_string_lane_block_t
{
    synth_dsp_string_voices_t* r;
    int current;
    float a, s;
    const float* input;
    const float* rest;
    const uint32_t* drawn;
    float* sum;
};

// `count` resonators' sounding strings, in the order each renders them
// alone, through the string kernel at once (their string steps side by
// side); then each resonator's sum in that order, its current frequency
// kept. The drawn values of each are taken in its strings' order.
template <class V>
void synth_dsp_string_voices_render_lanes(synth_dsp_string_lane_block_t* blocks, int count);

// Attaches the three string voices' lines, 5,120 bytes each from `work`, and
// clears them.
void synth_dsp_string_voices_attach(synth_dsp_string_voices_t* r, void* work);

// Takes the voice count of the byte; on a change the string clears every
// voice's lines, excitation filter states and burst counter, the modal forgets
// every voice's frequency and stills its modes and excitation filter.
void synth_dsp_string_voices_recount(synth_dsp_string_voices_t* r, uint8_t byte);
void synth_dsp_modal_voices_recount(synth_dsp_modal_voices_t* r, uint8_t byte);
