// The engine's MIDI input: assembles messages from a raw byte stream, filters
// channels, allocates voices for notes, keeps each voice's note lists and
// controller values in its note record, and hands program changes, voice-mode
// switches and MIDI Tuning Standard messages to the engine's callbacks.
//
// Audio thread only. Nothing is allocated; every byte sequence is absorbed:
// truncated messages, stray data bytes and over-long SysEx are dropped or cut,
// and assembly recovers at the next status byte.
//
// Times are engine time in milliseconds (unsigned 32-bit, wrapping after about
// 49.7 days). A held note's order is the engine time of its note-on, except
// that a note-on at time 0 is stamped 1 so that 0 keeps meaning "not held".
// Ages ("oldest", "latest") are measured backwards from the newest note-on,
// so they stay right across the wrap of engine time.
#pragma once

#include "engine/voice/voice.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t SYNTH_DSP_NO_NOTE = 255;           // voice note / voice channel of a free voice
constexpr uint32_t SYNTH_DSP_NO_NOTE_TIME = 0xFFFFFFFFu; // voice note-on time after the notes were cleared
constexpr int SYNTH_DSP_CHORD_NOTES = 3;
constexpr int SYNTH_DSP_EXPRESSION_MEMORY_LAST = 7;

// Indices of a channel's six controller values.
enum : int
{
    SYNTH_DSP_CHANNEL_EXPRESSION = 0,
    SYNTH_DSP_CHANNEL_BEND = 1,
    SYNTH_DSP_CHANNEL_CONTROL_A = 2, // .. Control D = 5
};

// Length of a message by its status byte: 3 for 0x8n, 0x9n, 0xAn, 0xBn, 0xEn
// and 0xF2; 2 for 0xCn, 0xDn, 0xF1 and 0xF3; 0 for SysEx (0xF0, 0xF7); 1 for
// every other status.
uint64_t midiMessageLengthForStatus(uint8_t status);

// Feeds the bytes of one MIDI event, stamped with its engine time. A size of 0
// (or a null pointer) does nothing.
void parseMidiBytes(synth_dsp_engine_t* engine, const uint8_t* bytes, size_t size, uint32_t timeMs);

// Releases `note` (0..127) from a voice's note stack. Unless forced, a note
// released while the record's hold pedal is down is only marked for a deferred
// release. Returns true when the note was held and is now released; the
// record's note then becomes the latest note still held.
bool releaseNote(synth_dsp_note_stack_t* stack, uint8_t note, bool force);

// Empties every note list of voice `voice` (held, latched and chord notes, the
// note order and the deferred releases) and lifts its hold pedal. The voice's
// note, channel and in-use state are left as they are.
void synth_dsp_clear_note_lists(synth_dsp_engine_t* engine, int voice);

// The note-order stamp of a note-on at `timeMs` (never 0).
inline uint32_t synth_dsp_note_stamp(uint32_t timeMs)
{
    return timeMs != 0 ? timeMs : 1;
}
