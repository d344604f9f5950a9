// Physics modulators: simple mechanics stepped once per block in normalised
// units (gravity 1, heights 0..1): a thrown ball, impacts of up to eight
// balls, and a mass on a spring that follows a value source.
#pragma once

#include "engine/modulators/mod.h"

#include <cstdint>

// One ball: thrown up from a height, it falls under gravity and bounces off
// the ground with a restitution; two ground contacts in successive blocks stop it.
struct synth_dsp_ball_t
{
    float height;
    float velocity;
    uint8_t on_ground;
    uint8_t stopped;
};

// Kind 21 "Bouncing ball". Bytes: 1 simulation speed, 2 bounciness,
// 3 trigger (throw), 4 initial height (0: from where it is), 5 force,
// 6 trigger output (impact). The output is the ball's height; a stopped ball
// outputs 0.
class synth_dsp_mod_bouncing_ball : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_ball_t ball{0.0f, 0.0f, 0, 1};
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_bouncing_ball);

// Kind 22 "Ball impact". Bytes: 1 simulation speed, 2 bounciness, 3 trigger
// (throws the next of eight balls), 4 initial height, 5 throw force, 6 impact
// fall time, 7 trigger output (one block after an impact). The output is an
// impulse of the impacts' strength, one block after them, falling over the
// fall time.
class synth_dsp_mod_bouncing_balls : public synth_dsp_mod
{
public:
    synth_dsp_mod_bouncing_balls();
    void process(synth_dsp_mod_context_t* ctx) override;

    static constexpr int ball_count = 8;
    synth_dsp_ball_t balls[ball_count];
    float level = 0.0f;
    float last_coefficient = 0.0f;
    uint64_t next_ball = 0;
    float impact_sum = 0.0f; // of the last block
    uint8_t hit = 0;         // in the last block
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_bouncing_balls);

// Kind 23 "Spring-damper system". Bytes: 1 input, 2 damping, 3 stiffness.
// A damped mass pulled toward the input of the previous block; the output is
// its position held within 0..1. A new input source restarts it at rest there.
class synth_dsp_mod_spring_damper : public synth_dsp_mod
{
public:
    void process(synth_dsp_mod_context_t* ctx) override;

    float position = 0.0f;
    float previous_position = 0.0f;
    float previous_input = 0.0f;
    float older_input = 0.0f;
    uint8_t source = 0;

    // Bytes 2 and 3 decoded (their key): the damping and the stiffness.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    float damping = 0.0f;
    float stiffness = 0.0f;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_spring_damper);
