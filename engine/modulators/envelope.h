// Multi-segment envelope generator and the three envelope modulators.
//
// The generator advances one 1 ms block per call over a table of up to eight
// segments. Segment i starts at its own level and moves toward the level of
// the next segment that has a time (or toward the end level after the last
// one); segments whose time is 0 are stepped over, except the sustain segment,
// at which the envelope holds while the gate is on and which then runs as the
// release.
#pragma once

#include "engine/modulators/mod.h"

#include <cstddef>
#include <cstdint>

constexpr size_t SYNTH_DSP_ENVELOPE_MAX_SEGMENTS = 8;

struct synth_dsp_envelope_segment_t
{
    float level; // level at which the segment starts
    float time;  // 0..1; time x 256 indexes the segment rate table
    float curve; // 0..1; 0.5 is linear
};

struct synth_dsp_envelope_def_t
{
    synth_dsp_envelope_segment_t segments[SYNTH_DSP_ENVELOPE_MAX_SEGMENTS];
    uint64_t segment_count; // at most 8
    float end_level;        // output after the last segment
    uint64_t sustain_index; // 0: no sustain
    uint64_t loop_start;
    uint64_t loop_end; // 0: no loop
    uint8_t hard_reset; // a (re)start begins at the first segment's level, not at the output
};

// Running state. `from` and `to` point into the definition or at the state's
// own held level, so a running state stays where it was initialised.
struct synth_dsp_envelope_t
{
    const synth_dsp_envelope_def_t* definition;
    uint64_t segment_index;
    const float* from; // null while finished or before the first start
    const float* to;
    float held_level; // the output captured when a segment starts from it
    float output;
    float phase; // 0..1 within the current segment
    uint8_t previous_gate;
    uint8_t finished;
};

// Clears the running state and attaches the definition.
void synth_dsp_envelope_init(synth_dsp_envelope_t* state, const synth_dsp_envelope_def_t* definition);

// Advances one block. rate_multipliers holds one factor per segment, or is
// null. Returns the output, which also stays in the state with the segment
// index and the finished flag.
float synth_dsp_envelope_process(synth_dsp_envelope_t* state, bool gate, bool trigger,
                                 const float* rate_multipliers);

// Kind 5 "Envelope": attack, decay, sustain, release on the controller gate.
// Bytes: 1 attack, 2 decay, 3 sustain, 4 release.
class synth_dsp_mod_env_simple : public synth_dsp_mod
{
public:
    synth_dsp_mod_env_simple();
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_envelope_def_t definition{};
    synth_dsp_envelope_t state{};
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY; // the bytes the definition holds decoded
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_env_simple);

// Kind 6 "DAHDSR Envelope". Bytes: 1 gate, 2 retrigger, 3 shape, 4 attack,
// 5 decay, 6 sustain, 7 release, 8 delay, 9 hold, 10 hard reset, 11 trigger
// output (fired when the envelope enters its sustain segment, which is also
// where the release runs).
class synth_dsp_mod_env : public synth_dsp_mod
{
public:
    synth_dsp_mod_env();
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_envelope_def_t definition{};
    synth_dsp_envelope_t state{};
    uint64_t last_segment = 255;
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY; // the bytes the definition holds decoded

protected:
    // Per-segment rate factors, or null.
    const float* rate_multipliers = nullptr;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_env);

// Kind 7 "Slow Envelope": the DAHDSR envelope with every segment 8 times longer.
class synth_dsp_mod_slow_env : public synth_dsp_mod_env
{
public:
    synth_dsp_mod_slow_env();
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_slow_env);
