// One 48-sample engine block as the processor runs it: voice-count and
// voice-mode changes, the clock, the per-block note records, the warm voice,
// the master gain, the voice renders with the silence test, the output limiter
// and the patch-change reset. Plain procedural code on the engine state; audio
// thread only; nothing here allocates, locks or waits.
#pragma once

#include "engine/voice/voice.h"

#include <cstdint>

// The clock inputs of one host block, read from the play head.
struct OrvaneBlockClock
{
    uint8_t mode = 1;           // 1 internal, 2 MIDI clock, 3 host transport
    uint8_t forceInternal = 0;  // the host's tempo and position are ignored
    double ppq = 0.0;           // host position in quarter notes
    double positionTempo = 0.0; // integer host tempo, beats per minute
    double hostTempo = 0.0;     // the host's tempo as it gave it (within 1..1023), beats per minute
    uint32_t tempo = 0;         // the tempo word this host block found (the engine's follows a block later); 0: none
};

// What the clock steps hand the voices for one engine block.
struct OrvaneBlockTicks
{
    uint32_t engineTime; // ms
    uint32_t ticks;      // clock ticks, 24 per quarter note
    uint8_t restart;     // the tick source switched between host and engine clock
    float tickMs;        // length of a tick at the tempo of the tick source in ms; 0 under MIDI clock
};

// Puts the engine back to the state synth_dsp_engine_create gives it - voices,
// modules, work memory, parser and clock - keeping only what its owner
// installed: the callbacks, the external tuner, the tuning table, the MIDI
// mapping and the fields its owner writes every block. Not for the audio
// thread while it renders (it clears 39 MB).
void orvaneRestartEngine(synth_dsp_engine_t* engine);

// Clears every voice's notes (held, latched, chord lists and the note stack)
// and frees every voice for allocation.
void orvaneClearAllNotes(synth_dsp_engine_t* engine);

// The same for voices whose hold pedal is up; frees every voice for allocation
// and clears the channel controllers.
void orvaneClearUnheldNotes(synth_dsp_engine_t* engine);

// Output gain of a master volume (0..1, negative inverts): 0 -> 0, 1 -> 1.25.
float orvaneMasterGain(float volume);

// The standalone program's output limiter over one block of 48 sample pairs.
void orvaneLimit(synth_dsp_engine_t* engine, float* left, float* right);

// Tick length in 100 ns units of a tempo word (low 10 bits, beats per minute);
// all ones for a word whose low 16 bits are 0, and for one whose low 10 bits
// are 0 (no usable divisor).
uint32_t orvaneTickPeriod(uint32_t tempoWord);

// The clock steps of one engine block at time `timeMs` (ms of processed host
// audio) that starts `offsetMs` into its host block (for the host position).
// The processor derives the time of every block from the count of host frames
// processed, not as a sum of the host block's start and the offset, so a block
// gets the same time whatever the host's block sizes are.
OrvaneBlockTicks orvaneClockStep(synth_dsp_engine_t* engine, const OrvaneBlockClock& clock, double offsetMs,
                                 double timeMs);

// Runs one engine block (time arguments as for orvaneClockStep). `currentPatch`
// is the patch the processor plays (its latest consistent copy of the current
// patch); the summed output of the voices is written to outLeft/outRight (48
// samples each).
void orvaneRenderEngineBlock(synth_dsp_engine_t* engine, const metapatch_t* currentPatch,
                             const OrvaneBlockClock& clock, double offsetMs, double timeMs, const float* inLeft,
                             const float* inRight, float* outLeft, float* outRight);
