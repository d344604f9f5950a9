// Audio-following modulators: an envelope follower, a brightness (timbre)
// follower and a drum-hit detector. Each reads one block of the voice's audio
// chosen by its `input` byte: 0 none, 1 and 2 the audio input's left and
// right channels, 3 the Main bus and 4 the Aux bus as they stand after the
// effects; any other byte gives 0 and leaves the follower as it was.
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/modulators/mod.h"

#include <array>
#include <cstdint>

// Per-sample one-pole coefficients of the envelope follower over a smoothing
// time position x = 0..127 (entry 128 repeats 127, three zeros follow, as in
// the glide time table): exp(-6.91 / (48 time[x])), so the level covers all
// but a thousandth of a step in time[x] blocks; entry 0 is 0 (no smoothing).
// Read with synth_dsp_amount_table_at.
extern const std::array<float, SYNTH_DSP_AMOUNT_TABLE_SIZE> synth_dsp_follower_sample_poles;

// Kind 11 "Envelope follower". Bytes: 1 input, 2 rise time, 3 fall time,
// 4 noise floor, 5 gain (x4 at 127). Follows the square root of the rectified
// signal per sample; the output is the level above the floor, rescaled and
// clamped to 0..1.
class synth_dsp_mod_envelope_follower : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    // The lane form (synth_dsp_mod_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx, int count);

    // The end of a block: the level and coefficient as the samples left them,
    // then the output.
    void finish(const synth_dsp_mod_context_t* ctx, float l, float c);

    float level = 0.0f;
    float last_coefficient = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_envelope_follower);

// Kind 12 "Timbre follower". Bytes: 1 input, 2 rise time, 3 fall time,
// 4 noise floor (a gate on the sample magnitude), 5 gain, 6 sensitivity (the
// cutoff of a four-pole high-pass, lower for higher sensitivity). Follows the
// ratio of the high-passed energy to the whole energy.
class synth_dsp_mod_timbre_follower : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    // The lane form (synth_dsp_mod_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx, int count);

    // The end of a block: the high-pass's and the energies' states as the
    // samples left them, then the level and the output.
    void finish(const synth_dsp_mod_context_t* ctx, const float* stage_states, float e_in, float e_high);

    float stages[4] = {};
    float energy_in = 0.0f;
    float energy_high = 0.0f;
    float level = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_timbre_follower);

// Cutoff of the timbre follower's high-pass, in cycles per sample, for a
// sensitivity value: 1.5 times the frequency of note 120.65 - 0.59531254 x
// value (note 45.045 at 127).
float synth_dsp_timbre_cutoff(float sensitivity);

// Kind 13 "Drum trigger". Bytes: 1 input, 2 attack, 3 release, 4 threshold,
// 5 gain, 6 trigger output. Three bands (two low-passes and a high-pass of two
// state-variable filters) each hold their last peak and follow it; the summed
// detection level fires the trigger output in every block in which it rises,
// with output 0, and shows the level once it stops rising.
class synth_dsp_mod_drum_trigger : public synth_dsp_mod
{
public:
    synth_dsp_mod_drum_trigger();
    void process(synth_dsp_mod_context_t* ctx) override;

    // The lane form (synth_dsp_mod_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx, int count);

    // The end of a block from the sum of its detection levels' square roots:
    // the trigger and the output.
    void finish(const synth_dsp_mod_context_t* ctx, float sum);

    struct filter_t
    {
        float g, h;    // coefficient and its normalisation, fixed
        float s1, s2;  // integrator states
        float lp, hp;  // last outputs
    };
    struct band_t
    {
        float older, old; // the last two squared samples
        float peak;       // the held peak
        float level;      // the follower
    };
    filter_t filters[2];
    band_t bands[3] = {};
    float previous_detection = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_drum_trigger);
