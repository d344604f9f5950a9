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
