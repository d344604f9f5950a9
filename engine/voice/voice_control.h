// Control section of the voice render: the clock and its tempo divisions,
// the controller and delayed gates, the arpeggiator, the note history, the
// tuned and glided pitch, the ten pitch sources, the velocity envelope and the
// value sources the voice computes itself.
//
// It runs once per block between the audio path and the modulators. What it
// writes is read by the modulators of the same block and by the mappings,
// oscillators and effects of the next one. Nothing here allocates, locks or
// throws.
#pragma once

#include "engine/dsp/synth_dsp.h"
#include "engine/patch/metapatch.h"
#include "engine/voice/voice_types.h"

#include <cstdint>

// Trigger sources the control section fires (indices of the trigger list).
enum : int
{
    SYNTH_DSP_TRIGGER_MONO = 1,
    SYNTH_DSP_TRIGGER_LEGATO = 2,
    SYNTH_DSP_TRIGGER_NOTE_PLAYED = 3,
    SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED = 4,
    SYNTH_DSP_TRIGGER_NOTE_TRANSITION = 5,
    SYNTH_DSP_TRIGGER_SYNC_FIRST = 6, // 6..19: the 14 clock divisions, longest first
    SYNTH_DSP_TRIGGER_ARP_STEP = 24,
    SYNTH_DSP_TRIGGER_SYNC_RESET = 25,
};

// Gate sources the control section drives (indices of the gate list).
enum : int
{
    SYNTH_DSP_GATE_CONTROLLER = 1,
    SYNTH_DSP_GATE_ARPEGGIATOR = 2,
    SYNTH_DSP_GATE_HOLD_PEDAL = 3,
    SYNTH_DSP_GATE_CHORD_FIRST = 4, // 4..6: chord notes 1-3
};

// Bytes of the general slots the control section reads (offsets in the patch image).
constexpr size_t SYNTH_DSP_PATCH_SEMITONE = 2;
constexpr size_t SYNTH_DSP_PATCH_FINE = 3;
constexpr size_t SYNTH_DSP_PATCH_GLIDE_TIME = 4;
constexpr size_t SYNTH_DSP_PATCH_GLIDE_TYPE = 5;
constexpr size_t SYNTH_DSP_VELOCITY_ENVELOPE_OFFSET = 16;
constexpr size_t SYNTH_DSP_ARPEGGIATOR_OFFSET = 80;
constexpr size_t SYNTH_DSP_MATRIX_OFFSET = 96;
constexpr size_t SYNTH_DSP_MATRIX_ALT_OFFSET = 112;
constexpr size_t SYNTH_DSP_MATRIX_MORPH = 107;

// Arpeggiator parameters, relative to SYNTH_DSP_ARPEGGIATOR_OFFSET.
enum : int
{
    SYNTH_DSP_ARP_MODE = 0,
    SYNTH_DSP_ARP_RATE = 1,
    SYNTH_DSP_ARP_GATE = 2,
    SYNTH_DSP_ARP_SWING = 3,
    SYNTH_DSP_ARP_REPEATS = 4,
    SYNTH_DSP_ARP_DISTANCE = 5,
    SYNTH_DSP_ARP_OFFSET = 6,
    SYNTH_DSP_ARP_ENABLED = 7,
};

constexpr uint8_t SYNTH_DSP_ARP_RATE_TRIGGER = 14; // rates 0..13 are clock divisions
constexpr uint8_t SYNTH_DSP_ARP_LATCH = 2;         // "enabled" value that plays the latched list
constexpr uint8_t SYNTH_DSP_ARP_MODES = 15;

// Notes of the pattern the arpeggiator takes from a list; longer lists are cut.
constexpr uint32_t SYNTH_DSP_ARP_MAX_NOTES = SYNTH_DSP_NOTE_LIST;

// Pattern length of an arpeggiator mode over n notes (n >= 1). Modes out of
// range play like "Up".
uint32_t synth_dsp_arpeggiator_length(uint8_t mode, uint32_t n);

// The list index an arpeggiator mode plays at pattern position p (0..length-1)
// over n notes (1..32). `sorted` holds the list indices ordered by ascending
// note; `random` is the step's value from the shared table.
uint32_t synth_dsp_arpeggiator_pick(uint8_t mode, uint32_t p, uint32_t n, const uint8_t* sorted, uint32_t random);

// Runs the control section of one block: the triggers of the previous block
// are read and cleared, then the clock, gates, arpeggiator, note history,
// pitch and glide, pitch table, velocity envelope and value sources are
// updated. `patch` is the working patch as the mappings left it (modulated
// bytes read through `slots`); `tuningTable` null means equal temperament.
// `arpDrawn`, when given, is the shared random value the arpeggiator's step
// takes (drawn ahead at the voice's turn, synth_dsp_control_preview); null:
// the step draws it.
void synth_dsp_voice_control(synth_dsp_voice_t* voice, const synth_dsp_voice_note_t* note, const metapatch_t* patch,
                             const synth_dsp_modulation_slots_t* slots, int16_t retuneCents, uint32_t timeMs,
                             const synth_dsp_tuning_table_t* tuningTable, const uint32_t* arpDrawn = nullptr);

// First step of the render of a block in which the voice's note starts
// (before the audio path): the controller pitch source takes the pitch the
// control section will give the started note in this block, so that the
// oscillators play the note from its very first block rather than the pitch
// the voice held before (or, for a voice never rendered, none at all).
void synth_dsp_voice_note_start(synth_dsp_voice_t* voice, const synth_dsp_voice_note_t* note,
                                const metapatch_t* patch, const synth_dsp_modulation_slots_t* slots,
                                int16_t retuneCents, const synth_dsp_tuning_table_t* tuningTable);

// Whether the coming block's control section steps the voice's arpeggiator
// (which then draws one shared random value), read before the block's render
// with its mappings applied to `patch`.
bool synth_dsp_arpeggiator_steps(const synth_dsp_voice_t* voice, const synth_dsp_voice_note_t* note,
                                 const metapatch_t* patch, const synth_dsp_modulation_slots_t* slots);

// Every trigger source (SYNTH_DSP_TRIGGER_SOURCES entries) as the coming
// block's modulators will read it, read before the block: 1 fired, 0 not, -1
// not known before the block (those the arpeggiator's note or the modulators
// decide).
void synth_dsp_control_triggers(const synth_dsp_voice_t* voice, const synth_dsp_voice_note_t* note, int8_t* triggers);

// Last step of the render, after the modulators: every trigger set in this
// block records the engine time, and the monitor head takes the block's time.
void synth_dsp_voice_control_finish(synth_dsp_voice_t* voice, uint32_t timeMs);
