/*
 * Creates, rebuilds and runs the voices of the synth engine. Creating the engine points each
 * voice's module work areas into its slice of the work pool and links its note state to its note
 * lists. Oscillator, effect and modulator objects live in per-slot storage. They are rebuilt only
 * when the kind a slot asks for differs from the kind it last recorded. Reset clears the running
 * state and rebuilds every module from the patch. Render processes one block in a fixed order and
 * ends by restoring the patch bytes that mappings changed.
 */
#include "engine/voice.h"

#include "engine/dsp_tables.h"
#include "engine/shared_random.h"
#include "engine/voice_mappings.h"
#include "engine/voice_signal.h"
#include "engine/voice_control.h"

#include <cstring>
#include <new>

// --- construction --------------------------------------------------------------------------------

void synth_dsp_voice_init(synth_dsp_voice_t* v, uint8_t* region)
{
    // Work areas are laid out oscillators first, then effects, then modulators, each in its own
    // run of the region. replace_fx and replace_mod index work with the same offsets.
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        v->work[i] = region + SYNTH_DSP_VOICE_OSC_WORK_OFFSET + size_t(i) * SYNTH_DSP_OSC_WORK_SIZE;
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        v->work[SYNTH_DSP_OSC_SLOTS + i] = region + SYNTH_DSP_VOICE_FX_WORK_OFFSET + size_t(i) * SYNTH_DSP_FX_WORK_SIZE;
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        v->work[SYNTH_DSP_OSC_SLOTS + SYNTH_DSP_FX_SLOTS + i] =
            region + SYNTH_DSP_VOICE_MOD_WORK_OFFSET + size_t(i) * SYNTH_DSP_MOD_WORK_SIZE;

    // The reverb's ring buffer lives inside the region; synth_dsp_voice_reset later resets it over
    // the same ring through v->reverb.ring.
    synth_dsp_reverb_core_reset(&v->reverb, reinterpret_cast<float*>(region + SYNTH_DSP_VOICE_REVERB_OFFSET));
    synth_dsp_envelope_init(&v->velocity_envelope, &v->velocity_envelope_def);

    for (int16_t& offset : v->monitor.modulated_offsets)
        offset = -1;
    v->delayed_gate.delay = SYNTH_DSP_GATE_DELAY_BLOCKS;
    for (uint8_t& n : v->note_history)
        n = SYNTH_DSP_NOTE_DEFAULT;
    // A new voice asks for a clock restart, just as reset does.
    v->clock_restart_request = 1;
}

void synth_dsp_engine_init(synth_dsp_engine_t* e)
{
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        // Each voice gets its own slice of the work pool.
        synth_dsp_voice_init(&e->voices[v], e->work_pool[v]);

        synth_dsp_voice_note_t& note = e->notes[v];
        // A voice's six note and velocity lists live in e->note_lists. The note struct and its
        // note stack only point into them.
        uint8_t(*lists)[SYNTH_DSP_NOTE_LIST] = e->note_lists[v];
        note.held_notes = lists[SYNTH_DSP_LIST_HELD];
        note.held_velocities = lists[SYNTH_DSP_LIST_HELD_VELOCITY];
        note.latched_notes = lists[SYNTH_DSP_LIST_LATCHED];
        note.latched_velocities = lists[SYNTH_DSP_LIST_LATCHED_VELOCITY];
        note.chord_notes = lists[SYNTH_DSP_LIST_CHORD];
        note.chord_velocities = lists[SYNTH_DSP_LIST_CHORD_VELOCITY];
        note.note = SYNTH_DSP_NOTE_DEFAULT;

        e->note_stacks[v].note = &note;
        e->note_stacks[v].expression_memory = 3;
        e->voice_note[v] = 255;    // no note
        e->voice_channel[v] = 255; // no channel
        e->voice_note_on_time[v] = 0xFFFFFFFFu;
    }
    for (int16_t& offset : e->monitor_mirror.modulated_offsets)
        offset = -1;
    e->rpn[0] = e->rpn[1] = 0x7F; // no parameter selected
    e->data_entry = 255;
    e->in_use[0] = 1;
}

synth_dsp_engine_t* synth_dsp_engine_create()
{
    // Value-initialised: the whole state, the pool included, starts at zero.
    synth_dsp_engine_t* e = new (std::nothrow) synth_dsp_engine_t();
    // Init runs only on a successful allocation; a failed one returns null.
    if (e != nullptr)
        synth_dsp_engine_init(e);
    return e;
}

void synth_dsp_engine_destroy(synth_dsp_engine_t* e)
{
    if (e == nullptr)
        return;
    // Module objects are torn down through their destroy functions before the engine's memory is
    // freed; a null engine does nothing.
    for (synth_dsp_voice_t& v : e->voices)
        synth_dsp_voice_clear_modules(&v);
    delete e;
}

// --- module slots --------------------------------------------------------------------------------

namespace
{

void release_osc(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    // The kind is stored apart from the object. A slot can therefore record a non-zero kind with
    // no object, as update_osc_slots does for a replicant without a source.
    synth_dsp_osc_destroy(v->osc[slot]);
    v->osc[slot] = nullptr;
    v->osc_kinds[slot] = kind;
}

void replace_osc(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    release_osc(v, slot, kind);
    // The kind was recorded by release_osc before creation. If creation gives no object, the next
    // update finds the kind unchanged and does not try again.
    v->osc[slot] = synth_dsp_osc_create(kind, v->osc_storage[slot], v->work[slot]);
}

void replace_fx(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    // The old object is destroyed before the new one is built in the same storage. Effect work
    // areas follow the oscillators' in work.
    synth_dsp_fx_destroy(v->fx[slot]);
    v->fx_kinds[slot] = kind;
    v->fx[slot] = synth_dsp_fx_create(kind, v->fx_storage[slot], v->work[SYNTH_DSP_OSC_SLOTS + slot]);
}

void replace_mod(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    synth_dsp_mod_destroy(v->mod[slot]);
    v->mod_kinds[slot] = kind;
    v->mod[slot] =
        synth_dsp_mod_create(kind, v->mod_storage[slot], v->work[SYNTH_DSP_OSC_SLOTS + SYNTH_DSP_FX_SLOTS + slot]);
}

} // namespace

// Every object is destroyed and every kind set to 0, so the next update builds each non-empty slot
// anew.
void synth_dsp_voice_clear_modules(synth_dsp_voice_t* v)
{
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        release_osc(v, i, 0);
        v->requested_osc_kinds[i] = 0;
    }
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
    {
        synth_dsp_fx_destroy(v->fx[i]);
        v->fx[i] = nullptr;
        v->fx_kinds[i] = 0;
    }
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        synth_dsp_mod_destroy(v->mod[i]);
        v->mod[i] = nullptr;
        v->mod_kinds[i] = 0;
    }
}

void synth_dsp_voice_update_osc_slots(synth_dsp_voice_t* v, const metapatch_t* patch,
                                      const uint8_t* params[SYNTH_DSP_OSC_SLOTS],
                                      const uint8_t* own_params[SYNTH_DSP_OSC_SLOTS])
{
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        const uint8_t* slot = patch->bytes + METAPATCH_OSC_OFFSET + size_t(i) * METAPATCH_OSC_BYTES;
        const uint8_t kind = slot[0];
        // The requested kind is stored before any replicant is resolved. Later slots in this same
        // loop read the requested kinds of earlier slots to find their source.
        v->requested_osc_kinds[i] = kind;
        params[i] = nullptr;
        own_params[i] = nullptr;

        // A kind byte above SYNTH_DSP_OSC_KIND_REPLICANT is unknown. Both the object and the
        // recorded kind are cleared, and only when something is there.
        if (kind == 0 || kind > SYNTH_DSP_OSC_KIND_REPLICANT)
        {
            // Empty or unknown: the slot is silent and its object goes.
            if (v->osc_kinds[i] != 0 || v->osc[i] != nullptr)
                release_osc(v, i, 0);
            continue;
        }

        const uint8_t* bytes = slot;
        const uint8_t* own = nullptr;
        uint8_t effective = kind;
        if (kind == SYNTH_DSP_OSC_KIND_REPLICANT)
        {
            // The first slot has nothing to repeat: silent, its object kept as it is.
            if (i == 0)
                continue;
            // Repeat the nearest earlier slot that is not a replicant itself, at this slot's own pitch.
            for (int j = i - 1; j >= 0; --j)
            {
                // With kinds 3, replicant, replicant: slot 1 finds slot 0 straight away. Slot 2
                // skips slot 1 and also takes kind 3 with slot 0's bytes. Each keeps its own bytes
                // as own.
                if (v->requested_osc_kinds[j] != SYNTH_DSP_OSC_KIND_REPLICANT)
                {
                    effective = v->requested_osc_kinds[j];
                    bytes = patch->bytes + METAPATCH_OSC_OFFSET + size_t(j) * METAPATCH_OSC_BYTES;
                    own = slot;
                    break;
                }
            }
        }

        // If every earlier slot is a replicant, effective keeps the replicant kind, which this
        // test treats as nothing to build. A replicant of an empty slot gets 0. The recorded kind
        // becomes effective, so the same patch in the next block finds nothing to release.
        if (effective == 0 || effective > SYNTH_DSP_OSC_KIND_LAST)
        {
            // Nothing to build (a replicant of an empty slot, or with no source): silent.
            if (v->osc_kinds[i] != effective || v->osc[i] != nullptr)
                release_osc(v, i, effective);
            continue;
        }
        // A replicant is rebuilt when the slot it copies changes kind, since effective changes.
        // Parameters stay null when no object exists, so the slot is skipped downstream.
        if (effective != v->osc_kinds[i])
            replace_osc(v, i, effective);
        if (v->osc[i] != nullptr)
        {
            params[i] = bytes;
            own_params[i] = own;
        }
    }
}

synth_dsp_fx* synth_dsp_voice_update_fx_slot(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    // An empty or unknown kind leaves the slot as it is (object kept, not called).
    if (kind == 0 || kind > SYNTH_DSP_FX_KIND_LAST)
        return nullptr;
    // The effect is rebuilt only when the kind changes; otherwise the existing object is returned.
    if (kind != v->fx_kinds[slot])
        replace_fx(v, slot, kind);
    return v->fx[slot];
}

synth_dsp_mod* synth_dsp_voice_update_mod_slot(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    // Modulator slots follow the same rule as effects: an empty or unknown kind returns null and
    // keeps the object.
    if (kind == 0 || kind > SYNTH_DSP_MOD_KIND_LAST)
        return nullptr;
    if (kind != v->mod_kinds[slot])
        replace_mod(v, slot, kind);
    return v->mod[slot];
}

// --- reset ---------------------------------------------------------------------------------------

void synth_dsp_voice_reset(synth_dsp_voice_t* v, const metapatch_t* patch)
{
    v->clock_restart_request = 1;
    v->arpeggiator = {};
    std::memset(v->triggers, 0, sizeof v->triggers);
    std::memset(v->osc_previous_gates, 0, sizeof v->osc_previous_gates);
    std::memset(v->monitor.gates, 0, sizeof v->monitor.gates);
    std::memset(v->monitor.value_sources, 0, sizeof v->monitor.value_sources);
    v->bend_states[0] = 0.0f; // the bend in semitones keeps its smoothing
    v->delayed_gate.counter = 0;
    v->delayed_gate.previous_gate = 0;
    v->delayed_gate.gate = 0;
    v->outputs.main_send = 0.0f;
    v->outputs.aux_send = 0.0f;
    v->outputs.reverb_input = 0.0f;
    v->outputs.volume = 0.0f;
    v->outputs.fade = 0.0f;
    v->outputs.main_level = 0.0f;
    v->outputs.aux_level = 0.0f;
    v->velocity = 0.0f;
    std::memset(v->division_ticks, 0, sizeof v->division_ticks);

    for (uint8_t& n : v->note_history)
        n = SYNTH_DSP_NOTE_DEFAULT;
    v->previous_gate = 0;
    v->previous_voice_gate = 0;

    // The reverb is reset over its existing ring, which stays at the region offset chosen at init.
    synth_dsp_reverb_core_reset(&v->reverb, v->reverb.ring);

    std::memset(v->osc_levels, 0, sizeof v->osc_levels);
    std::memset(v->input_levels, 0, sizeof v->input_levels);
    synth_dsp_envelope_init(&v->velocity_envelope, &v->velocity_envelope_def);

    // Every module is built anew from the patch; a creation destroys the old object first.
    std::memset(v->osc_kinds, 0, sizeof v->osc_kinds);
    // With every recorded kind at 0, each non-empty oscillator slot differs from its record, so
    // replace_osc destroys and recreates it. The parameter pointers it fills are not used by
    // reset.
    std::memset(v->requested_osc_kinds, 0, sizeof v->requested_osc_kinds);
    std::memset(v->fx_kinds, 0, sizeof v->fx_kinds);
    std::memset(v->mod_kinds, 0, sizeof v->mod_kinds);

    const uint8_t* params[SYNTH_DSP_OSC_SLOTS];
    const uint8_t* own[SYNTH_DSP_OSC_SLOTS];
    synth_dsp_voice_update_osc_slots(v, patch, params, own);
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
    {
        // An effect or modulator slot with kind 0 builds nothing. Any old object stays in place
        // while its recorded kind reads 0, until a later kind change or clear_modules.
        const uint8_t kind = patch->bytes[METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES];
        if (kind != 0)
            replace_fx(v, i, kind);
    }
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        const uint8_t kind = patch->bytes[METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES];
        if (kind != 0)
            replace_mod(v, i, kind);
    }
}

// --- render --------------------------------------------------------------------------------------

uint32_t synth_dsp_voice_render(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const float* inputLeft,
                                const float* inputRight, float* outputLeft, float* outputRight, float masterGain,
                                metapatch_t* patch, uint8_t changePending, int16_t retuneCents, uint32_t timeMs,
                                const synth_dsp_tuning_table_t* tuningTable, float* followers, int32_t monitorPoint)
{
    // The block buffers and the modulation slot table are local to this call; nothing in them
    // carries over to the next block.
    synth_dsp_render_blocks_t b;
    synth_dsp_modulation_slots_t slots;
    float* sources = v->monitor.value_sources;

    // 1. Modulation mappings: the slot table starts free every block.
    synth_dsp_mappings_begin(&slots);
    // Mappings write modulated values into the patch bytes for this block. synth_dsp_mappings_end
    // puts them back after the modulators, so every step in between reads the modulated patch.
    synth_dsp_mappings_apply(v, &slots, patch);

    // 2. Constant and random value sources.
    sources[45] = 1.0f;
    // Scaled by 2^-32, a 32-bit random value falls between 0 and 1; for example, 2^31 gives 0.5. A
    // new value is drawn every block.
    sources[46] = float(nextSharedRandom()) * (1.0f / 4294967296.0f);

    // 3. Audio path: oscillators, audio input, effects, reverb, output stages, fade, CC outputs.
    const uint32_t result = synth_dsp_voice_signal_chain(v, note, &b, &slots, patch, inputLeft, inputRight, outputLeft,
                                                         outputRight, masterGain, changePending, followers,
                                                         monitorPoint);

    // 4. Control section: clock, gates, arpeggiator, pitch, glide, value sources.
    synth_dsp_voice_control(v, note, patch, &slots, retuneCents, timeMs, tuningTable);

    // 5. Modulators: each output becomes value source 12 + slot at once.
    synth_dsp_voice_modulators(v, &b, &slots, patch, inputLeft, inputRight);

    // 6. Restore the modulated bytes, publish the monitor head.
    synth_dsp_mappings_end(v, &slots, patch);
    // Control finishing comes last, after the patch bytes are restored, and takes the same time
    // stamp as the control step.
    synth_dsp_voice_control_finish(v, timeMs);

    // The signal chain's result is returned unchanged.
    return result;
}
