// Overdrive guitar: a chord of the note and two voices a fifth above, and a
// saw through a tuned comb, each driven through a saturating gain stage and
// folded together; two sine feedback tones cross-faded in by `feedback`
// (which also adds a vibrato); then a scaled soft clip, a ladder low-pass, a
// drive curve mixed with a clean copy, and the cubed slot level.
#pragma once

#include "engine/dsp/gain_stage.h"
#include "engine/dsp/ladder_lowpass.h"
#include "engine/dsp/lanes.h"
#include "engine/modulators/lfo.h"
#include "engine/oscillators/osc.h"
#include "engine/oscillators/quorin/quorin_renderers.h"

#include <cstdint>

// A sine whose increment ramps over the block from the previous block's.
struct synth_dsp_electrofuse_tone_t
{
    float previous_increment;
    float phase; // 0..1
};

// Both feedback tones of a block cross-faded into x, then the output gain and
// the clip: tone k's increment ramps from its previous one to increments[k]
// and its weight from previous[k] to current[k] (previous becomes current),
// each sample x += (sine - x) weight, the first tone's mix before the
// second's; then x times the gain ramping from previous_gain to gain (as
// synth_dsp_ramp_scale; previous_gain becomes gain), clipped and scaled by
// 2.26. The chains of additions sample by sample, then the rest four samples
// at a time; the reference does the tones sample by sample, to the same bits.
void synth_dsp_electrofuse_tones_out(synth_dsp_electrofuse_tone_t* tones, const float* increments, float* previous,
                                     const float* current, float& previous_gain, float gain, float* x);
void synth_dsp_electrofuse_tones_out_reference(synth_dsp_electrofuse_tone_t* tones, const float* increments,
                                               float* previous, const float* current, float& previous_gain,
                                               float gain, float* x);

// One guitar's part in synth_dsp_electrofuse_tones_out_lanes: the arguments
// of synth_dsp_electrofuse_tones_out but the block.
struct synth_dsp_electrofuse_tones_job_t
{
    synth_dsp_electrofuse_tone_t* tones; // both
    const float* increments;
    float* previous;
    const float* current;
    float* previous_gain;
    float gain;
};

// synth_dsp_electrofuse_tones_out of `count` guitars (1..V::width) side by
// side, guitar l in lane l of the lane type V (engine/dsp/lanes.h), to the
// bit: `x` holds the blocks sample by sample, sample n of guitar l at
// x[n * V::width + l]. Lanes past `count` run on zeros.
template <class V>
void synth_dsp_electrofuse_tones_out_lanes(const synth_dsp_electrofuse_tones_job_t* jobs, int count, float* x);
#if SYNTH_DSP_LANES_AVX2
// The same in the 256-bit type, built for AVX2 (8 lanes).
[[gnu::target("avx2")]] void synth_dsp_electrofuse_tones_out_lanes_avx2(const synth_dsp_electrofuse_tones_job_t* jobs,
                                                                        int count, float* x);
#endif

// Kind 28 "Overdrive guitar": the slot level drives the comb source and
// scales the output, so it owns its amplitude.
class synth_dsp_osc_electrofuse : public synth_dsp_osc
{
public:
    static constexpr int timbre_byte = 4;         // a: drive of the output curve
    static constexpr int dampen_byte = 5;         // d
    static constexpr int feedback_byte = 6;       // b
    static constexpr int feedback_pitch_byte = 7; // z

    synth_dsp_osc_electrofuse();
    // Runs the whole kernel, or its resting form when the guitar is at rest.
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // At rest: the level is 0 and every gain after the sources has settled
    // on exactly 0, with the ladder empty. The kernel's output is then 0 and
    // the ladder stays empty, so the resting form skips the audio and only
    // moves what a later note hears: the sources' phases and the comb's line,
    // the vibrato, the feedback tones' phases and every smoothed value.
    bool at_rest(float level) const;

    // One block of the whole kernel, whatever the state.
    void render_kernel(const synth_dsp_osc_context_t* ctx);

    // The lane form: render() of `count` guitars (1..V::width), each a
    // different voice's, with their tones, clips and ladders side by side in
    // the lanes of V (engine/dsp/lanes.h), to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    int16_t comb_line[SYNTH_DSP_QUORIN_COMB_LINE] = {};
    synth_dsp_quorin_triple_sine_t chord{};
    synth_dsp_quorin_saw_comb_t comb{};
    synth_dsp_ladder_t ladder{};
    float previous_cutoff = 0.0f;
    float previous_resonance = 0.0f;
    synth_dsp_lfo_t vibrato{};
    synth_dsp_electrofuse_tone_t tones[2] = {{0.001f, 0.0f}, {0.001f, 0.0f}};
    float previous_weights[2] = {}; // the two crossfades
    synth_dsp_gain_stage_t chord_stage{};
    synth_dsp_gain_stage_t comb_stage{};
    float drive = 0.0f;       // D, smoothed per block
    float curve_gain = 0.0f;  // G
    float start_fade = 0.0f;
    float clean_weight = 0.0f;
    float previous_level_cube = 0.0f;
    float cutoff = 0.0f; // K, smoothed per block
    float chord_drive = 0.0f;
    float comb_drive = 0.0f;
    float level_cube = 0.0f;
    float clean_share = 0.0f; // M
    float crossfade_targets[2] = {};
    float previous_gain = 0.0f;
    float gain = 0.0f;

private:
    struct controls_t;
    controls_t controls(const synth_dsp_osc_context_t* ctx);
    void sound(const synth_dsp_osc_context_t* ctx, const controls_t& k);
    // sound() in four parts: the sources up to the ladder's input (left in
    // the output) and the ladder's coefficients; the feedback tones, the
    // output gain and the clip; the ladder; what follows it.
    // The sources leave the tones to the caller: their job, with the
    // increments of this block in `increments`. `steady`: every sample has
    // the coefficients of the first.
    synth_dsp_electrofuse_tones_job_t sources(const synth_dsp_osc_context_t* ctx, const controls_t& k,
                                              synth_dsp_ladder_coefficients_t& coefficients, bool& steady,
                                              float* increments);
    void finish(const synth_dsp_osc_context_t* ctx, const controls_t& k);
    void rest(const synth_dsp_osc_context_t* ctx, const controls_t& k);
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_electrofuse);
