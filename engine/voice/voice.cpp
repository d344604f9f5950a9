#include "engine/voice/voice.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/voice/voice_control.h"
#include "engine/voice/voice_mappings.h"
#include "engine/voice/voice_signal.h"

#include <cstring>
#include <new>

// --- construction --------------------------------------------------------------------------------

void synth_dsp_voice_init(synth_dsp_voice_t* v, uint8_t* region)
{
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        v->work[i] = region + SYNTH_DSP_VOICE_OSC_WORK_OFFSET + size_t(i) * SYNTH_DSP_OSC_WORK_SIZE;
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        v->work[SYNTH_DSP_OSC_SLOTS + i] = region + SYNTH_DSP_VOICE_FX_WORK_OFFSET + size_t(i) * SYNTH_DSP_FX_WORK_SIZE;
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        v->work[SYNTH_DSP_OSC_SLOTS + SYNTH_DSP_FX_SLOTS + i] =
            region + SYNTH_DSP_VOICE_MOD_WORK_OFFSET + size_t(i) * SYNTH_DSP_MOD_WORK_SIZE;

    synth_dsp_reverb_core_reset(&v->reverb, reinterpret_cast<float*>(region + SYNTH_DSP_VOICE_REVERB_OFFSET));
    synth_dsp_envelope_init(&v->velocity_envelope, &v->velocity_envelope_def);

    for (int16_t& offset : v->monitor.modulated_offsets)
        offset = -1;
    v->delayed_gate.delay = SYNTH_DSP_GATE_DELAY_BLOCKS;
    for (uint8_t& n : v->note_history)
        n = SYNTH_DSP_NOTE_DEFAULT;
    // Until its first control section the voice's pitch sources read the
    // note history's note, not 0 (which the oscillators would play as note 1).
    for (float& p : v->pitch_table)
        p = float(SYNTH_DSP_NOTE_DEFAULT);
    v->clock_restart_request = 1;
}

void synth_dsp_engine_init(synth_dsp_engine_t* e)
{
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        synth_dsp_voice_init(&e->voices[v], e->work_pool[v]);

        synth_dsp_voice_note_t& note = e->notes[v];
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
    if (e != nullptr)
        synth_dsp_engine_init(e);
    return e;
}

void synth_dsp_engine_destroy(synth_dsp_engine_t* e)
{
    if (e == nullptr)
        return;
    for (synth_dsp_voice_t& v : e->voices)
        synth_dsp_voice_clear_modules(&v);
    delete e;
}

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

    synth_dsp_reverb_core_reset(&v->reverb, v->reverb.ring);

    std::memset(v->osc_levels, 0, sizeof v->osc_levels);
    std::memset(v->input_levels, 0, sizeof v->input_levels);
    synth_dsp_envelope_init(&v->velocity_envelope, &v->velocity_envelope_def);

    synth_dsp_voice_rebuild_modules(v, patch);
}

// --- render --------------------------------------------------------------------------------------

uint32_t synth_dsp_voice_render(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const float* inputLeft,
                                const float* inputRight, float* outputLeft, float* outputRight, float masterGain,
                                metapatch_t* patch, uint8_t changePending, int16_t retuneCents, uint32_t timeMs,
                                const synth_dsp_tuning_table_t* tuningTable, float* followers, int32_t monitorPoint)
{
    synth_dsp_render_blocks_t b;
    synth_dsp_modulation_slots_t slots;
    float* sources = v->monitor.value_sources;

    // 1. Modulation mappings: the slot table starts free every block.
    synth_dsp_mappings_begin(&slots);
    synth_dsp_mappings_apply(v, &slots, patch);

    // 2. Constant and random value sources.
    sources[45] = 1.0f;
    sources[46] = float(nextSharedRandom()) * (1.0f / 4294967296.0f);

    // A note starting in this block sounds at its own pitch from the first block.
    synth_dsp_voice_note_start(v, note, patch, &slots, retuneCents, tuningTable);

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
    synth_dsp_voice_control_finish(v, timeMs);

    return result;
}
