// The saturating gain stage: a pre-gain, the soft clip S and a make-up
// post-gain, both gains read from two 64-entry curves by one drive value and
// smoothed per sample. The amplifier effect, the cross-modulators' inputs and
// the drawbar organ's saturator all drive through these curves.
#pragma once

#include "engine/dsp/synth_dsp.h"

constexpr int SYNTH_DSP_GAIN_TABLE_SIZE = 64;
extern const float synth_dsp_gain_pre_table[SYNTH_DSP_GAIN_TABLE_SIZE];
extern const float synth_dsp_gain_post_table[SYNTH_DSP_GAIN_TABLE_SIZE];

struct synth_dsp_gain_targets_t
{
    float pre;
    float post;
};

// Targets of a normalised drive g: both curves at position 62 g with linear
// interpolation; (24, 1) from g = 1 on, (0, 3.1395125) below 0 (and for NaN).
synth_dsp_gain_targets_t synth_dsp_gain_targets(float g);

// Smoothed pre- and post-gain of one stage; zero-initialised by its owner.
struct synth_dsp_gain_stage_t
{
    float pre;
    float post;
};

// Applies the stage to `count` samples (48, 96 or 192); `in` and `out` may be
// the same block. Per sample: step the pre-gain towards its target, soft-clip
// the scaled input, step the post-gain, scale.
void synth_dsp_gain_stage(synth_dsp_gain_stage_t* stage, synth_dsp_gain_targets_t targets, const float* in, float* out,
                          int count);

// Moves the stage's gains as synth_dsp_gain_stage would over `count`
// samples, without processing a signal (for a source whose output is muted).
void synth_dsp_gain_stage_skip(synth_dsp_gain_stage_t* stage, synth_dsp_gain_targets_t targets, int count);
