// The per-voice render and the engine state's lifecycle. The records are in
// voice_types.h, the module slots in voice_slots.h.
#pragma once

#include "engine/voice/voice_slots.h"
#include "engine/voice/voice_types.h"

#include <cstdint>

// Allocates and initialises an engine state (message thread, once). Returns
// null when the memory is not available.
synth_dsp_engine_t* synth_dsp_engine_create();

// Destroys every module object and frees the state.
void synth_dsp_engine_destroy(synth_dsp_engine_t* engine);

// Initialises a value-initialised engine state in place (an owner holding the
// state inline value-initialises it first, e.g. `engine()` in its initialiser
// list): pointers into the pool and the note lists, voice defaults, every
// voice free of notes, voice 0 in use.
void synth_dsp_engine_init(synth_dsp_engine_t* engine);

// Initialises one zeroed voice on its work-memory region.
void synth_dsp_voice_init(synth_dsp_voice_t* voice, uint8_t* work_region);

// Resets one voice after the working patch has received a new patch, and
// re-creates its modules from `patch`.
void synth_dsp_voice_reset(synth_dsp_voice_t* voice, const metapatch_t* patch);

// Renders one 48-sample block of a voice. `patch` is modified during the call
// and restored before it returns. Returns 1 when the voice is silent for a
// pending patch change, else 0.
uint32_t synth_dsp_voice_render(synth_dsp_voice_t* voice, const synth_dsp_voice_note_t* note,
                                const float* inputLeft, const float* inputRight, float* outputLeft,
                                float* outputRight, float masterGain, metapatch_t* patch, uint8_t changePending,
                                int16_t retuneCents, uint32_t timeMs, const synth_dsp_tuning_table_t* tuningTable,
                                float* followers, int32_t monitorPoint);

// One voice of a render of several (synth_dsp_voice_render_voices): the
// per-voice arguments of synth_dsp_voice_render, and its result.
struct synth_dsp_voice_job_t
{
    synth_dsp_voice_t* voice;
    const synth_dsp_voice_note_t* note;
    float* output_left;
    float* output_right;
    int16_t retune_cents;
    float* followers; // the engine's follower states for the monitored voice, else null
    uint32_t result;  // written: what synth_dsp_voice_render returns
};

// The arguments of synth_dsp_voice_render every voice of a block shares.
struct synth_dsp_voice_block_t
{
    const float* input_left;
    const float* input_right;
    float master_gain;
    metapatch_t* patch; // modified during the call and restored before it returns
    uint8_t change_pending;
    uint32_t time_ms;
    const synth_dsp_tuning_table_t* tuning_table;
    int32_t monitor_point;
};

// Renders one block of each voice of `jobs`, in that order, with the same
// result to the bit as synth_dsp_voice_render on each in turn: every voice
// keeps its own state, and the shared random values go to the voices in that
// order. With `lanes` (the engine's voice_group, where the voices of a group
// wait in the middle of their block), consecutive voices form groups of up
// to SYNTH_DSP_FX_LANES, and an oscillator or effect slot whose kind has a
// lane form runs for the voices of the group that play it at once: the
// voices render alone between such slots and meet at each. A voice closes
// its group early when it may draw shared random values after the first such
// slot (its draws must come before the next voice's), unless they are blocks
// it can draw ahead (those of the slots that draw one block per call, and the
// audio input's noise). The oscillator slots run in lanes from the first
// lane slot after which no oscillator slot may draw otherwise. Without
// `lanes` (null), or on a target without a vector unit, voice by voice.
// Returns the number of voices that ran a slot in lanes.
int synth_dsp_voice_render_voices(synth_dsp_voice_job_t* jobs, int count, const synth_dsp_voice_block_t* block,
                                  synth_dsp_voice_group_storage_t* lanes);
