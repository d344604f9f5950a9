/*
 * Turns a raw MIDI byte stream into changes to the synth engine's state. parseMidiBytes collects
 * bytes in e->midi_buffer, with the expected length taken from midiMessageLengthForStatus. It
 * hands each finished message to the channel or SysEx handler, and acts on real-time bytes at
 * once. Channel messages update the per-channel controller table, the per-voice note records
 * (e->notes) and their note stacks (stamps, deferred releases, and the held, latched and chord
 * lists). releaseNote keeps each record sounding its latest held note. While the hold pedal is
 * down, releases are deferred until it comes up. Program changes, mode switches and tuning data go
 * out through the engine's optional callbacks.
 */
#include "engine/midi/midi_parser.h"

#include "engine/midi/midi_mapping.h"

#include <cstring>

namespace
{

// The last buffer slot stays free for a SysEx's closing F7: the highest data position written is
// SYNTH_DSP_MIDI_BUFFER - 2, and the F7 branch of parseMidiBytes writes at the count that follows.
constexpr uint64_t data_limit = SYNTH_DSP_MIDI_BUFFER - 2; // data bytes are stored while the count is 1..8190

// Expression memory: how long an expression value outlives a new note-on, in ms.
constexpr uint32_t expression_windows[SYNTH_DSP_EXPRESSION_MEMORY_LAST + 1] = {
    0, 101, 501, 1001, 2001, 5001, 10001, 20001,
};

// A null mapping falls back to the built-in defaults, so the parser works before any mapping is
// attached.
const OrvaneMidiMapping* mapping_of(const synth_dsp_engine_t* e)
{
    return e->midi_mapping != nullptr ? e->midi_mapping : &orvane_midi_mapping_defaults;
}

// Voices notes are allocated from, bounded by the 16 voices.
int allocation_count(const synth_dsp_engine_t* e)
{
    // Clamps the voice count in force, so a larger stored count never indexes past the voice
    // arrays.
    return e->voice_count_in_force < SYNTH_DSP_VOICES ? int(e->voice_count_in_force) : SYNTH_DSP_VOICES;
}

bool has_note(const synth_dsp_engine_t* e, int v)
{
    // Any voice_note of 128 or above (top bit set) marks a voice without a note.
    return (e->voice_note[v] & 0x80) == 0;
}

// The voice note-on time stored for a note-on at `timeMs`: all ones is kept
// for voices whose notes were cleared.
uint32_t voice_time(uint32_t timeMs)
{
    // A note-on that lands exactly on the all-ones time is stored one lower, so oldest_voice does
    // not mistake it for a cleared voice and skip it.
    return timeMs != SYNTH_DSP_NO_NOTE_TIME ? timeMs : SYNTH_DSP_NO_NOTE_TIME - 1;
}

// Whether a per-voice controller step reaches voice v: voice 0 only in
// monophonic mode; with MPE only the voices on the message's channel.
bool controls_voice(const synth_dsp_engine_t* e, int v, int channel)
{
    // In monophonic mode only voice 0 follows controllers.
    if (e->polyphonic == 0 && v != 0)
        return false;
    // Outside MPE every controlled voice follows every received channel.
    return e->mpe == 0 || e->voice_channel[v] == channel;
}

int controlled_voices(const synth_dsp_engine_t* e)
{
    // Loop bound for the controller helpers: all voices in polyphonic mode, not just the
    // allocation count, so voices beyond the count in force still track controllers.
    return e->polyphonic != 0 ? SYNTH_DSP_VOICES : 1;
}

// Whether voice v plays `note`: the voice's note, or in monophonic mode the
// note its record sounds.
bool plays_note(const synth_dsp_engine_t* e, int v, uint8_t note)
{
    // In monophonic mode this compares with the note the record sounds (chosen by releaseNote),
    // not voice_note.
    if (e->polyphonic == 0)
        return v == 0 && e->notes[0].note == note;
    return e->voice_note[v] == note;
}

void set_voice_expression(synth_dsp_engine_t* e, int v, float value, uint32_t timeMs)
{
    synth_dsp_note_stack_t& stack = e->note_stacks[v];
    e->notes[v].expression = value;
    // The gate is only armed when expression memory is on; note_on uses the gate and
    // last_expression_time to decide whether this value survives the next note-on.
    if (stack.expression_memory != 0)
        e->notes[v].expression_gate = 1;
    stack.last_expression_time = timeMs;
}

void set_voice_control(synth_dsp_engine_t* e, int v, int control, float value)
{
    e->notes[v].controls[control] = value;
}

// Expression (target 1) or Control A..D (targets 2..5) of a channel and of the
// voices it reaches.
void set_channel_target(synth_dsp_engine_t* e, int channel, int32_t target, float value, uint32_t timeMs)
{
    if (target == ORVANE_MPE_TARGET_EXPRESSION)
    {
        // The channel value is stored as well as the voice values, so a later note-on on this
        // channel starts from it via copy_channel_to_record.
        e->channel_controllers[channel][SYNTH_DSP_CHANNEL_EXPRESSION] = value;
        for (int v = 0; v < controlled_voices(e); ++v)
            if (controls_voice(e, v, channel))
                set_voice_expression(e, v, value, timeMs);
    }
    else if (target >= ORVANE_MPE_TARGET_CONTROL_A && target <= ORVANE_MPE_TARGET_CONTROL_D)
    {
        // Targets 2..5 map to control indices 0..3; for example target 3 (Control B) writes
        // controls[1] and channel slot SYNTH_DSP_CHANNEL_CONTROL_A + 1.
        const int control = target - ORVANE_MPE_TARGET_CONTROL_A;
        e->channel_controllers[channel][SYNTH_DSP_CHANNEL_CONTROL_A + control] = value;
        for (int v = 0; v < controlled_voices(e); ++v)
            if (controls_voice(e, v, channel))
                set_voice_control(e, v, control, value);
    }
}

// Expression or Control A..D of every voice playing `note` (polyphonic pressure).
void set_note_target(synth_dsp_engine_t* e, uint8_t note, int32_t target, float value, uint32_t timeMs)
{
    // Targets outside 1..5, such as ORVANE_MPE_TARGET_NONE, change nothing.
    for (int v = 0; v < controlled_voices(e); ++v)
    {
        if (!plays_note(e, v, note))
            continue;
        if (target == ORVANE_MPE_TARGET_EXPRESSION)
            set_voice_expression(e, v, value, timeMs);
        else if (target >= ORVANE_MPE_TARGET_CONTROL_A && target <= ORVANE_MPE_TARGET_CONTROL_D)
            set_voice_control(e, v, target - ORVANE_MPE_TARGET_CONTROL_A, value);
    }
}

void copy_channel_to_record(synth_dsp_engine_t* e, int v, int channel)
{
    // Used on note-on and when a monophonic MPE voice switches channel, so the voice takes over
    // that channel's current expression, bend and controls.
    const float* c = e->channel_controllers[channel];
    synth_dsp_voice_note_t& rec = e->notes[v];
    rec.expression = c[SYNTH_DSP_CHANNEL_EXPRESSION];
    rec.bend = c[SYNTH_DSP_CHANNEL_BEND];
    for (int k = 0; k < 4; ++k)
        rec.controls[k] = c[SYNTH_DSP_CHANNEL_CONTROL_A + k];
}

void remove_list_entry(uint8_t* notes, uint8_t* velocities, uint8_t& count, int index)
{
    // Shifts the later entries down one place, keeping notes and velocities parallel. The caller
    // must pass a count above zero and an index below it.
    for (int i = index; i + 1 < count; ++i)
    {
        notes[i] = notes[i + 1];
        velocities[i] = velocities[i + 1];
    }
    --count;
}

uint8_t list_count(uint8_t count, int capacity)
{
    // Stored counts are clamped to the list capacity before they are used as bounds, so an
    // oversized count cannot index past the arrays.
    return count < capacity ? count : uint8_t(capacity);
}

// Makes room in a full held list: releases the held note pressed longest ago
// (the first to arrive among equally old ones).
void drop_oldest_held(synth_dsp_note_stack_t* stack, uint32_t timeMs)
{
    synth_dsp_voice_note_t* rec = stack->note;
    // Ages are unsigned differences from now, so the order still holds across a wrap of the stamp
    // counter as long as ages stay below 2^32.
    const uint32_t now = synth_dsp_note_stamp(timeMs);
    const int count = list_count(rec->held_count, SYNTH_DSP_NOTE_LIST);
    int oldest = -1;
    uint32_t oldest_age = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t n = rec->held_notes[i] & 0x7F;
        // A zero stamp means the note is not held; its list entry is left for the fallback below.
        if (stack->note_order[n] == 0)
            continue;
        const uint32_t age = now - stack->note_order[n];
        if (oldest < 0 || age > oldest_age)
        {
            oldest = i;
            oldest_age = age;
        }
    }
    // The release is forced so a held pedal cannot defer it; when it succeeds, releaseNote removes
    // the list entry itself.
    if (oldest >= 0 && releaseNote(stack, rec->held_notes[oldest] & 0x7F, true))
        return;
    // A list entry without a held note behind it: drop the entry itself.
    rec->held_count = uint8_t(count);
    // With no stamped entry, the first entry is dropped.
    remove_list_entry(rec->held_notes, rec->held_velocities, rec->held_count, oldest >= 0 ? oldest : 0);
}

// Releases every note of voice v that waits for the hold pedal. A voice left
// without any held note becomes free.
void release_deferred(synth_dsp_engine_t* e, int v)
{
    synth_dsp_note_stack_t& stack = e->note_stacks[v];
    bool released = false;
    for (int n = 0; n < 128; ++n)
    {
        if (stack.deferred_release[n] == 0)
            continue;
        stack.deferred_release[n] = 0;
        // Forced, because the record's pedal flag may still be set when this runs.
        released |= releaseNote(&stack, uint8_t(n), true);
    }
    // The voice is freed only when something was actually released and no held note is left;
    // otherwise it keeps its note and channel.
    if (released && e->notes[v].held_count == 0)
    {
        e->voice_note[v] = SYNTH_DSP_NO_NOTE;
        e->voice_channel[v] = SYNTH_DSP_NO_NOTE;
    }
}

// Clears every note list of voice v and frees it.
void clear_voice_notes(synth_dsp_engine_t* e, int v)
{
    synth_dsp_clear_note_lists(e, v);
    e->voice_note[v] = SYNTH_DSP_NO_NOTE;
    e->voice_channel[v] = SYNTH_DSP_NO_NOTE;
}

void all_sound_off(synth_dsp_engine_t* e)
{
    // Clearing the channel note times makes monophonic MPE forget which channels still had notes
    // down.
    std::memset(e->channel_note_time, 0, sizeof e->channel_note_time);
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        clear_voice_notes(e, v);
    // Unlike all_notes_off, this also clears the global pedal; clear_note_lists clears each
    // record's pedal flag.
    e->hold_pedal = 0;
}

void all_notes_off(synth_dsp_engine_t* e)
{
    // Voices whose pedal flag is set keep their notes and are released later by release_deferred.
    std::memset(e->channel_note_time, 0, sizeof e->channel_note_time);
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        if (e->notes[v].hold_pedal == 0)
            clear_voice_notes(e, v);
}

void reset_all_controllers(synth_dsp_engine_t* e)
{
    // Expression, bend and Controls A..D of every channel go back to zero.
    std::memset(e->channel_controllers, 0, sizeof e->channel_controllers);
    std::memset(e->channel_note_time, 0, sizeof e->channel_note_time);
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        synth_dsp_voice_note_t& rec = e->notes[v];
        for (float& c : rec.controls)
            c = 0.0f;
        rec.bend = 0.0f;
        // The record's pedal flag is cleared before release_deferred, so notes waiting for the
        // pedal are released now.
        rec.hold_pedal = 0;
        release_deferred(e, v);
    }
}

// The pedal and the note clearing reach every voice in both modes, so that
// notes held before a switch to monophonic mode are not left hanging.
void set_hold_pedal(synth_dsp_engine_t* e, uint8_t value)
{
    // Values 64..127 count as pedal down, 0..63 as up.
    e->hold_pedal = value > 63 ? 1 : 0;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        e->notes[v].hold_pedal = e->hold_pedal;
    // Only a pedal-up releases deferred notes; a pedal-down just marks every record so later
    // note-offs are deferred.
    if (e->hold_pedal == 0)
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
            release_deferred(e, v);
}

// --- notes ---------------------------------------------------------------------------------------

// The voice with the oldest note-on among the first `count` voices, optionally
// only among voices without a note; voices whose notes were cleared (time all
// ones) are never picked. -1 when there is none.
int oldest_voice(const synth_dsp_engine_t* e, int count, uint32_t timeMs, bool without_note_only)
{
    int oldest = -1;
    uint32_t oldest_age = 0;
    for (int v = 0; v < count; ++v)
    {
        if (without_note_only && has_note(e, v))
            continue;
        const uint32_t t = e->voice_note_on_time[v];
        if (t == SYNTH_DSP_NO_NOTE_TIME)
            continue;
        // Unsigned age from now; the strictly larger test keeps the lowest voice number among
        // equal ages.
        const uint32_t age = timeMs - t;
        if (oldest < 0 || age > oldest_age)
        {
            oldest = v;
            oldest_age = age;
        }
    }
    return oldest;
}

int choose_voice(const synth_dsp_engine_t* e, uint32_t timeMs)
{
    const int count = allocation_count(e);
    if (count == 0)
        return -1;
    // Monophonic mode always plays on voice 0.
    if (e->polyphonic == 0)
        return 0;
    // First choice is a voice that has no note, is not in use and is not sounding.
    for (int v = 0; v < count; ++v)
        if (!has_note(e, v) && e->in_use[v] == 0 && e->sounding[v] == 0)
            return v;
    const int released = oldest_voice(e, count, timeMs, true);
    // Next the longest-released voice without a note; failing that, the voice with the oldest
    // note-on is stolen.
    return released >= 0 ? released : oldest_voice(e, count, timeMs, false);
}

void note_on(synth_dsp_engine_t* e, int channel, uint8_t note, uint8_t velocity, uint32_t timeMs)
{
    const int v = choose_voice(e, timeMs);
    if (v < 0)
        return;
    const bool poly = e->polyphonic != 0;
    synth_dsp_voice_note_t& rec = e->notes[v];
    synth_dsp_note_stack_t& stack = e->note_stacks[v];

    // Kept so a polyphonic voice can release the note it held before at the end of this function.
    const uint8_t previous = e->voice_note[v];
    e->voice_note[v] = note;
    copy_channel_to_record(e, v, channel);
    e->channel_note_time[channel] = synth_dsp_note_stamp(timeMs);
    rec.hold_pedal = e->hold_pedal;
    if (poly)
        rec.retrigger = 1;

    // Pressing a note that is already held force-releases it first, so it is re-added as a fresh
    // entry with a new stamp.
    if (stack.note_order[note] != 0)
    {
        releaseNote(&stack, note, true);
        rec.retrigger = 1;
    }
    rec.held_count = list_count(rec.held_count, SYNTH_DSP_NOTE_LIST);
    // Makes room for the new entry; each call of drop_oldest_held either releases or removes an
    // entry.
    while (rec.held_count >= SYNTH_DSP_NOTE_LIST)
        drop_oldest_held(&stack, timeMs);
    // Taken before the append; it decides below whether the latch list toggles or restarts.
    const bool others_held = rec.held_count > 0;
    rec.held_notes[rec.held_count] = note;
    rec.held_velocities[rec.held_count] = velocity;
    ++rec.held_count;

    // Clamps the memory setting to the last window index.
    const uint8_t memory = stack.expression_memory < SYNTH_DSP_EXPRESSION_MEMORY_LAST
                               ? stack.expression_memory
                               : uint8_t(SYNTH_DSP_EXPRESSION_MEMORY_LAST);
    // Old expression is dropped when its window has run out. For example, with memory 2 the window
    // is 501 ms: a value set 600 ms before this note-on is zeroed, but one set 300 ms before
    // carries over.
    if (rec.expression_gate != 0 && timeMs - stack.last_expression_time >= expression_windows[memory])
    {
        rec.expression = 0.0f;
        rec.expression_gate = 0;
    }

    rec.note = note;
    // Velocity is scaled to 0..1; 127 gives 1.0 and 64 gives about 0.504.
    rec.velocity = float(velocity) / 127.0f;
    rec.note_on_time = timeMs;
    stack.note_order[note] = synth_dsp_note_stamp(timeMs);
    // Clearing the deferred flag keeps a pending pedal release from cutting off this new press.
    stack.deferred_release[note] = 0;

    // Latch list: a note pressed over others toggles its latch; a note pressed
    // alone starts the latch anew.
    rec.latched_count = list_count(rec.latched_count, SYNTH_DSP_NOTE_LIST);
    if (others_held)
    {
        int found = -1;
        for (int i = 0; i < rec.latched_count && found < 0; ++i)
            if (rec.latched_notes[i] == note)
                found = i;
        // Pressing a latched note again while others are held unlatches it; a full list ignores
        // new notes.
        if (found >= 0)
            remove_list_entry(rec.latched_notes, rec.latched_velocities, rec.latched_count, found);
        else if (rec.latched_count < SYNTH_DSP_NOTE_LIST)
        {
            rec.latched_notes[rec.latched_count] = note;
            rec.latched_velocities[rec.latched_count] = velocity;
            ++rec.latched_count;
        }
    }
    else
    {
        rec.latched_notes[0] = note;
        rec.latched_velocities[0] = velocity;
        rec.latched_count = 1;
    }

    // Chord list: the first three notes, slots of released notes reused.
    rec.chord_count = list_count(rec.chord_count, SYNTH_DSP_CHORD_NOTES);
    int slot = -1;
    // Chord slot search: first the slot where this note is still active, then a released slot
    // (velocity 0), then a new slot while there is room. For example, with [60, 64, 67] and 64
    // released, a new 62 takes slot 1. With no free slot the note is left out of the chord.
    for (int i = 0; i < rec.chord_count && slot < 0; ++i)
        if (rec.chord_notes[i] == note && rec.chord_velocities[i] != 0)
            slot = i;
    for (int i = 0; i < rec.chord_count && slot < 0; ++i)
        if (rec.chord_velocities[i] == 0)
            slot = i;
    if (slot < 0 && rec.chord_count < SYNTH_DSP_CHORD_NOTES)
        slot = rec.chord_count++;
    if (slot >= 0)
    {
        rec.chord_notes[slot] = note;
        rec.chord_velocities[slot] = velocity;
    }

    e->in_use[v] = 1;
    e->voice_note_on_time[v] = voice_time(timeMs);
    e->voice_channel[v] = uint8_t(channel);
    // The newest note-on always becomes the monitored voice.
    e->monitored_voice = uint64_t(v);

    // In polyphonic mode the voice's earlier note is released without force, so a held pedal
    // defers it instead.
    if (poly && previous < 128 && previous != note && stack.note_order[previous] != 0)
        releaseNote(&stack, previous, false);
}

// The monitored voice after a note-off: the voice with the latest note-on, or
// the first free one; unchanged when there is neither.
void update_monitored_voice(synth_dsp_engine_t* e, uint32_t timeMs)
{
    int latest = -1;
    uint32_t latest_age = 0;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        if (!has_note(e, v))
            continue;
        // Smallest age means the most recent note-on among voices that still have a note.
        const uint32_t age = timeMs - e->voice_note_on_time[v];
        if (latest < 0 || age < latest_age)
        {
            latest = v;
            latest_age = age;
        }
    }
    if (latest < 0)
    {
        const int count = allocation_count(e);
        // The fallback only looks within the allocation count.
        for (int v = 0; v < count && latest < 0; ++v)
            if (e->in_use[v] == 0 && e->sounding[v] == 0)
                latest = v;
    }
    if (latest >= 0)
        e->monitored_voice = uint64_t(latest);
}

void note_off(synth_dsp_engine_t* e, int channel, uint8_t note, uint32_t timeMs)
{
    if (e->polyphonic == 0)
    {
        // The record takes the current pedal state so releaseNote can defer the release while the
        // pedal is down.
        e->notes[0].hold_pedal = e->hold_pedal;
        releaseNote(&e->note_stacks[0], note, false);
        if (e->mpe != 0)
        {
            // The voice follows the channel with the latest note still down.
            e->channel_note_time[channel] = 0;
            int latest = -1;
            uint32_t latest_age = 0;
            for (int c = 0; c < SYNTH_DSP_MIDI_CHANNELS; ++c)
            {
                if (e->channel_note_time[c] == 0)
                    continue;
                // Ages are measured from the current stamp; the smallest one picks the channel
                // whose note went down last.
                const uint32_t age = synth_dsp_note_stamp(timeMs) - e->channel_note_time[c];
                if (latest < 0 || age < latest_age)
                {
                    latest = c;
                    latest_age = age;
                }
            }
            // With no channel left, the voice keeps its channel and values.
            if (latest >= 0)
            {
                e->voice_channel[0] = uint8_t(latest);
                copy_channel_to_record(e, 0, latest);
            }
        }
        return;
    }

    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        // In MPE mode the note must also have come from the same channel.
        if (e->voice_note[v] != note || (e->mpe != 0 && e->voice_channel[v] != channel))
            continue;
        e->notes[v].hold_pedal = e->hold_pedal;
        // The voice is freed only when the release really happens; a deferred release leaves it
        // assigned until release_deferred runs.
        if (releaseNote(&e->note_stacks[v], note, false))
        {
            e->voice_note[v] = SYNTH_DSP_NO_NOTE;
            e->voice_channel[v] = SYNTH_DSP_NO_NOTE;
        }
    }
    update_monitored_voice(e, timeMs);
}

// --- channel messages ----------------------------------------------------------------------------

// A control change, or channel pressure as controller 128. The mapped roles are
// tried in order (expression, Controls A-D, volume, hold pedal) and the first
// that takes the controller handles it; the fixed controllers come after them.
void controller(synth_dsp_engine_t* e, int channel, unsigned cc, uint8_t value, uint32_t timeMs)
{
    const OrvaneMidiMapping* m = mapping_of(e);
    // Controller values are scaled to 0..1 (127 gives 1.0).
    const float x = float(value) / 127.0f;
    const bool mpe = e->mpe != 0;
    // In MPE mode volume, pedal and the channel mode messages only act on channel 0.
    const bool master = !mpe || channel == 0; // messages MPE takes from the master channel only

    // In MPE mode CC 74 and pressure always go to the slide and pressure targets, ahead of the
    // mapping. A NONE target swallows the message.
    if (mpe && (cc == 74 || cc == ORVANE_MIDI_CC_PRESSURE))
    {
        set_channel_target(e, channel, cc == 74 ? m->mpeSlide : m->mpePressure, x, timeMs);
        return;
    }
    // Mapped roles take precedence over the fixed controllers below, so mapping CC 6 or 101 to a
    // role hides it from data entry or RPN selection.
    if (orvane_midi_mapping_matches(m, ORVANE_MIDI_ROLE_EXPRESSION, cc))
    {
        set_channel_target(e, channel, ORVANE_MPE_TARGET_EXPRESSION, x, timeMs);
        return;
    }
    for (int k = 0; k < 4; ++k)
        if (orvane_midi_mapping_matches(m, ORVANE_MIDI_ROLE_CONTROL_A + k, cc))
        {
            set_channel_target(e, channel, ORVANE_MPE_TARGET_CONTROL_A + k, x, timeMs);
            return;
        }
    if (orvane_midi_mapping_matches(m, ORVANE_MIDI_ROLE_VOLUME, cc))
    {
        if (master)
            e->master_volume = x;
        return;
    }
    if (orvane_midi_mapping_matches(m, ORVANE_MIDI_ROLE_HOLD_PEDAL, cc))
    {
        if (master)
            set_hold_pedal(e, value);
        return;
    }
    switch (cc)
    {
    case 101:
        e->rpn[0] = value;
        // Selecting a new RPN clears the last data entry to 255.
        e->data_entry = 255;
        break;
    case 100:
        e->rpn[1] = value;
        e->data_entry = 255;
        break;
    case 120:
        if (master)
            all_sound_off(e);
        break;
    case 121:
        if (master)
            reset_all_controllers(e);
        break;
    case 123:
        if (master)
            all_notes_off(e);
        break;
    // Mode messages: all notes are turned off and the callback gets 1 for 127 (poly mode on) and 0
    // for 126 (mono mode on).
    case 126:
    case 127:
        if (master)
            all_notes_off(e);
        if (e->on_polyphony)
            e->on_polyphony(cc == 127 ? 1 : 0);
        break;
    case 6:
        e->data_entry = value;
        // RPN 0x00/0x06 on channel 0 is the MPE configuration message. Any nonzero value turns MPE
        // on, and notes are turned off even when the mode does not change.
        if (channel == 0 && e->rpn[0] == 0x00 && e->rpn[1] == 0x06)
        {
            // MPE configuration message.
            all_notes_off(e);
            const uint8_t on = value != 0 ? 1 : 0;
            if (on != e->mpe)
            {
                e->mpe = on;
                if (e->on_mpe)
                    e->on_mpe(on);
            }
        }
        break;
    default:
        break;
    }
}

void pitch_bend(synth_dsp_engine_t* e, int channel, uint8_t lsb, uint8_t msb)
{
    // 14-bit bend centred on 8192. For example MSB 64, LSB 0 gives 0.0, and 127/127 gives
    // 8191/8191 = 1.0. 0/0 gives -8192/8191, which is clamped to -1.0.
    float bend = float(int(msb) * 128 + int(lsb) - 8192) / 8191.0f;
    bend = bend < -1.0f ? -1.0f : (bend > 1.0f ? 1.0f : bend);
    e->channel_controllers[channel][SYNTH_DSP_CHANNEL_BEND] = bend;
    for (int v = 0; v < controlled_voices(e); ++v)
        if (controls_voice(e, v, channel))
            e->notes[v].bend = bend;
}

void poly_pressure(synth_dsp_engine_t* e, int channel, uint8_t note, uint8_t value, uint32_t timeMs)
{
    const float x = float(value) / 127.0f;
    if (e->mpe != 0)
    {
        // MPE only takes polyphonic pressure from channel 0; it goes to the MPE pressure target.
        if (channel == 0)
            set_note_target(e, note, mapping_of(e)->mpePressure, x, timeMs);
        return;
    }
    // The first source that channel pressure drives.
    const OrvaneMidiMapping* m = mapping_of(e);
    for (int role = ORVANE_MIDI_ROLE_EXPRESSION; role <= ORVANE_MIDI_ROLE_CONTROL_D; ++role)
        if (orvane_midi_mapping_matches(m, role, ORVANE_MIDI_CC_PRESSURE))
        {
            // Role index plus one is the target: role 0 (expression) gives target 1, role 1
            // (Control A) gives target 2. With the default mapping Control C takes pressure, so
            // the target is 4.
            set_note_target(e, note, ORVANE_MPE_TARGET_EXPRESSION + role, x, timeMs);
            return;
        }
}

void channel_message(synth_dsp_engine_t* e, uint32_t timeMs)
{
    const uint8_t* m = e->midi_buffer;
    const int channel = m[0] & 0x0F;
    // The channel filter applies only outside MPE; in MPE mode every channel is received.
    if (e->mpe == 0 && !orvane_midi_mapping_receives(mapping_of(e), uint8_t(channel)))
        return;
    switch (m[0] & 0xF0)
    {
    case 0x80:
        note_off(e, channel, m[1], timeMs);
        break;
    case 0x90:
        // A note-on with velocity 0 is treated as a note-off.
        if (m[2] == 0)
            note_off(e, channel, m[1], timeMs);
        else
            note_on(e, channel, m[1], m[2], timeMs);
        break;
    case 0xA0:
        poly_pressure(e, channel, m[1], m[2], timeMs);
        break;
    case 0xB0:
        controller(e, channel, m[1], m[2], timeMs);
        break;
    case 0xC0:
        // Program changes are passed on outside MPE, or in MPE only from channel 0.
        if (e->mpe == 0 || channel == 0)
            if (e->on_program_change)
                e->on_program_change(m[1]);
        break;
    case 0xD0:
        // Channel pressure uses the controller path as controller 128, with the value in the first
        // data byte.
        controller(e, channel, ORVANE_MIDI_CC_PRESSURE, m[1], timeMs);
        break;
    case 0xE0:
        pitch_bend(e, channel, m[1], m[2]);
        break;
    default:
        break;
    }
}

// --- system messages -----------------------------------------------------------------------------

// MIDI Tuning Standard bulk dumps and single-note changes; every other SysEx
// message is ignored.
void sysex_message(synth_dsp_engine_t* e)
{
    const uint8_t* m = e->midi_buffer;
    // The count includes the F0 and F7, so n - 2 is the body length.
    const uint64_t n = e->midi_count; // F0 .. F7
    // Only universal messages are handled: 0x7E is non-real-time and 0x7F real-time.
    if (n < 3 || (m[1] != 0x7E && m[1] != 0x7F))
        return;
    // Accepted when the message is addressed to all devices (0x7F), matches the device ID, or the
    // engine's own ID is 0x7F.
    if (m[2] != 0x7F && m[2] != e->device_id && e->device_id != 0x7F)
        return;
    if (n - 2 < 5 || m[3] != 0x08)
        return;
    // A bulk tuning dump: program at m[5], a 16-byte name at m[6..21] and tuning data from m[22].
    // Shorter dumps are ignored.
    if (m[4] == 0x01 && m[1] == 0x7E && n - 2 >= 406)
    {
        char name[17];
        std::memcpy(name, m + 6, 16);
        name[16] = 0;
        if (e->on_tuning_dump)
            e->on_tuning_dump(m[5], name, m + 22);
    }
    else if (m[4] == 0x02 && m[1] == 0x7F)
    {
        if (e->on_single_note_tuning)
            e->on_single_note_tuning(m[5], m + 6, size_t(n - 7));
    }
}

void realtime_message(synth_dsp_engine_t* e, uint8_t status, uint32_t timeMs)
{
    switch (status)
    {
    case 0xF8:
        // A clock after a gap of 1001 ms or more, or the first clock after Start, Continue or
        // Stop, restarts the count at 0. Each other clock adds one.
        if (timeMs - e->last_clock_time >= 1001 || e->start_pending != 0)
        {
            e->clock_count = 0.0;
            e->start_pending = 0;
        }
        else
            e->clock_count += 1.0;
        e->last_clock_time = timeMs;
        e->clock_received = 1;
        break;
    case 0xFA: // Start
    case 0xFB: // Continue
    case 0xFC: // Stop
        // Transport messages only mark the clock count to restart on the next clock.
        e->start_pending = 1;
        break;
    default:
        break;
    }
}

void complete_message(synth_dsp_engine_t* e, uint32_t timeMs)
{
    const uint8_t status = e->midi_buffer[0];
    // Channel messages keep midi_count at full length, so the next data byte starts a
    // running-status message.
    if (status < 0xF0)
    {
        channel_message(e, timeMs);
        return;
    }
    if (status == 0xF0)
        sysex_message(e);
    // A finished system message ends running status: data bytes that follow
    // it are dropped until the next status byte.
    e->midi_count = 0;
}

} // namespace

uint64_t midiMessageLengthForStatus(uint8_t status)
{
    // Lengths include the status byte: program change and channel pressure take 2 bytes, the other
    // channel messages 3.
    if (status >= 0x80 && status < 0xF0)
    {
        const uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    }
    switch (status)
    {
    case 0xF2:
        return 3;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF0:
    case 0xF7:
        // Zero marks SysEx as open-ended: the count never equals 0 after a status byte, so only an
        // F7 completes it.
        return 0;
    default:
        // Other status bytes count as one byte and complete at once.
        return 1;
    }
}

void synth_dsp_clear_note_lists(synth_dsp_engine_t* e, int v)
{
    // Out-of-range voices and a null engine are ignored.
    if (e == nullptr || v < 0 || v >= SYNTH_DSP_VOICES)
        return;
    synth_dsp_voice_note_t& rec = e->notes[v];
    synth_dsp_note_stack_t& stack = e->note_stacks[v];
    rec.hold_pedal = 0;
    rec.held_count = 0;
    rec.latched_count = 0;
    rec.chord_count = 0;
    std::memset(rec.held_velocities, 0, SYNTH_DSP_NOTE_LIST);
    std::memset(rec.latched_velocities, 0, SYNTH_DSP_NOTE_LIST);
    std::memset(rec.chord_velocities, 0, SYNTH_DSP_CHORD_NOTES);
    // Zeroing the stamps and deferred flags means no note counts as held or waiting for the pedal.
    std::memset(stack.note_order, 0, sizeof stack.note_order);
    std::memset(stack.deferred_release, 0, sizeof stack.deferred_release);
}

bool releaseNote(synth_dsp_note_stack_t* stack, uint8_t note, bool force)
{
    if (stack == nullptr || stack->note == nullptr || note > 127)
        return false;
    synth_dsp_voice_note_t* rec = stack->note;
    // While the record's pedal is down, an unforced release is only marked for later and reports
    // false.
    if (rec->hold_pedal != 0 && !force)
    {
        stack->deferred_release[note] = 1;
        return false;
    }
    // A note that is not held reports false and changes nothing.
    if (stack->note_order[note] == 0)
        return false;
    stack->note_order[note] = 0;
    stack->deferred_release[note] = 0;

    // The record sounds the latest note still held (the lowest of equally late ones).
    const uint32_t newest = synth_dsp_note_stamp(rec->note_on_time);
    int latest = -1;
    uint32_t latest_age = 0;
    for (int n = 0; n < 128; ++n)
    {
        if (stack->note_order[n] == 0)
            continue;
        const uint32_t age = newest - stack->note_order[n];
        if (latest < 0 || age < latest_age)
        {
            latest = n;
            latest_age = age;
        }
    }
    // With no note left held, the record keeps the released note.
    if (latest >= 0)
        rec->note = uint8_t(latest);

    rec->held_count = list_count(rec->held_count, SYNTH_DSP_NOTE_LIST);
    for (int i = 0; i < rec->held_count; ++i)
        if (rec->held_notes[i] == note)
        {
            remove_list_entry(rec->held_notes, rec->held_velocities, rec->held_count, i);
            break;
        }

    const int chords = list_count(rec->chord_count, SYNTH_DSP_CHORD_NOTES);
    for (int i = 0; i < chords; ++i)
        if (rec->chord_notes[i] == note && rec->chord_velocities[i] != 0)
        {
            // Zero velocity marks the chord slot as released, so note_on can reuse it.
            rec->chord_velocities[i] = 0;
            break;
        }
    return true;
}

void parseMidiBytes(synth_dsp_engine_t* e, const uint8_t* bytes, size_t size, uint32_t timeMs)
{
    if (e == nullptr || bytes == nullptr)
        return;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t b = bytes[i];
        // Reset for every byte, so after a call it holds the last byte's status only if that byte
        // was real-time.
        e->midi_realtime = 0;
        if (b < 0x80)
        {
            // Data bytes with no status before them, or arriving once the buffer is full, are
            // dropped.
            if (e->midi_count < 1 || e->midi_count > data_limit)
                continue; // no status, or the buffer is full
            uint64_t position = e->midi_count;
            const uint8_t status = e->midi_buffer[0];
            // Running status: once a channel message is complete, the next data byte overwrites
            // from position 1. For example, 90 3C 64 3C 00 plays note 60, then the last two bytes
            // reuse status 90 and their velocity 0 releases it.
            if (status >= 0x80 && status < 0xF0 && e->midi_count >= e->midi_expected)
                position = 1; // running status
            e->midi_buffer[position] = b;
            e->midi_count = position + 1;
            if (e->midi_count == e->midi_expected)
                complete_message(e, timeMs);
        }
        else if (b >= 0xF8)
        {
            // Real-time bytes do not touch the buffer, so they can arrive in the middle of another
            // message.
            e->midi_realtime = b;
            realtime_message(e, b, timeMs);
        }
        else if (b == 0xF7 && e->midi_count >= 1 && e->midi_count < SYNTH_DSP_MIDI_BUFFER &&
                 e->midi_buffer[0] == 0xF0)
        {
            // The F7 is stored so the SysEx count includes it.
            e->midi_buffer[e->midi_count++] = b;
            complete_message(e, timeMs);
        }
        else
        {
            // Any other status byte starts a new message and discards an unfinished one; an F7
            // outside a SysEx lands here too.
            e->midi_buffer[0] = b;
            e->midi_count = 1;
            e->midi_expected = midiMessageLengthForStatus(b);
            if (e->midi_expected == 1)
                complete_message(e, timeMs);
        }
    }
}
