// Engine and voice state, module slots and work memory: the records only
// (voice.h declares what creates, resets and renders them).
//
// The engine state is one large plain structure (tens of megabytes): it is
// created once, on the heap or inline in a heap object, never on a stack and
// never on the audio thread. Everything the render touches afterwards is
// preallocated here: module objects are placement-constructed into storage
// the voice owns, and every module's work memory is a fixed region of the
// engine's pool.
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/synth_dsp.h"
#include "engine/effects/fx.h"
#include "engine/dsp/reverb_core.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/mod.h"
#include "engine/oscillators/osc.h"
#include "engine/catalogue/patch_types.h"
#include "engine/voice/voice_monitor.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class OrvaneExternalTuner;
struct OrvaneMidiMapping;

constexpr int SYNTH_DSP_FOLLOWERS = 28;
constexpr int SYNTH_DSP_NOTE_LIST = 32;      // entries of each per-voice note list
constexpr int SYNTH_DSP_MIDI_BUFFER = 8192;
constexpr int SYNTH_DSP_MIDI_CHANNELS = 16;
constexpr uint32_t SYNTH_DSP_GATE_DELAY_BLOCKS = 22;
constexpr uint8_t SYNTH_DSP_NOTE_DEFAULT = 64;

// Work memory of one voice: oscillator slots, effect slots, modulator slots,
// then the reverb ring, each region a multiple of 16 KiB.
constexpr size_t SYNTH_DSP_VOICE_OSC_WORK_OFFSET = 0;
constexpr size_t SYNTH_DSP_VOICE_FX_WORK_OFFSET = SYNTH_DSP_OSC_SLOTS * SYNTH_DSP_OSC_WORK_SIZE;
constexpr size_t SYNTH_DSP_VOICE_MOD_WORK_OFFSET =
    SYNTH_DSP_VOICE_FX_WORK_OFFSET + SYNTH_DSP_FX_SLOTS * SYNTH_DSP_FX_WORK_SIZE;
constexpr size_t SYNTH_DSP_VOICE_REVERB_OFFSET =
    SYNTH_DSP_VOICE_MOD_WORK_OFFSET + SYNTH_DSP_MOD_SLOTS * SYNTH_DSP_MOD_WORK_SIZE;
constexpr size_t SYNTH_DSP_VOICE_WORK_SIZE = SYNTH_DSP_VOICE_REVERB_OFFSET + SYNTH_DSP_REVERB_RING_SIZE;
static_assert(SYNTH_DSP_VOICE_WORK_SIZE == 2392064);
constexpr int SYNTH_DSP_WORK_REGIONS = SYNTH_DSP_OSC_SLOTS + SYNTH_DSP_FX_SLOTS + SYNTH_DSP_MOD_SLOTS;

// A value moved linearly to its target over a number of blocks (mapping
// smoothing and the constant-time glide).
struct synth_dsp_timed_ramp_t
{
    float current;
    float last_amount;
    uint64_t steps_left;
    float step;
    float target;
};

// How a mapping shapes its source into its contribution (engine/voice/
// voice_mappings.h): input range, curve, smoothing, amount, sidechain, scale.
struct synth_dsp_mapping_shape_t
{
    float low, high;     // input range within 0..1
    bool invert;         // the bounds run from max down to min
    bool timed;          // steps and rate hold the smoothing's time and rate
    uint8_t sidechain;   // source moving the amount, 0 for none
    synth_dsp_curve_choice_t curve;
    float smoothing;     // amount 0..1
    float rate;
    uint64_t steps;
    float amount, sidechain_amount, scale;
};

// A patch's mappings resolved in one block, for the blocks after it while the
// bytes they were resolved from stay as they were: the mapping section and the
// type byte of every slot a mapping reaches. Usable when none of them can
// change within a block (no mapping modulates a mapping, no byte holds a slot
// reference); then each block only fills the slot table as recorded and runs
// the mappings' shapes.
struct synth_dsp_mapping_plan_t
{
    struct step_t
    {
        synth_dsp_mapping_shape_t shape;
        uint8_t mapping, source, slot, parameter;
    };
    uint8_t bytes[METAPATCH_MAPPING_SLOTS * METAPATCH_MAPPING_BYTES];
    uint16_t type_offsets[METAPATCH_MAPPING_SLOTS];
    uint8_t type_values[METAPATCH_MAPPING_SLOTS];
    int16_t slot_offsets[SYNTH_DSP_MODULATION_SLOTS]; // the parameter byte, -1 for an extra destination
    uint8_t slot_modules[SYNTH_DSP_MODULATION_SLOTS];
    uint8_t slot_extras[SYNTH_DSP_MODULATION_SLOTS];
    step_t steps[METAPATCH_MAPPING_SLOTS];
    uint8_t types, slots, count;
    bool made, usable;
};

struct synth_dsp_arpeggiator_t
{
    uint64_t repeat_index;
    uint64_t step_counter;
    uint32_t last_step_tick;
    uint8_t note;
    uint8_t velocity;
    uint8_t has_notes;
    uint8_t swing_phase;
    uint8_t running;
    uint8_t gate;
};

// Smoothed gains of the sends and output stages, carried between blocks.
struct synth_dsp_output_states_t
{
    float main_send;
    float aux_send;
    float reverb_input;
    float dry_wet_left;
    float dry_wet_right;
    float volume;
    float fade;
    float main_level;
    float aux_level;
    float main_pan;
    float aux_pan;
};

struct synth_dsp_delayed_gate_t
{
    uint32_t delay; // blocks
    uint64_t counter;
    uint8_t previous_gate;
    uint8_t gate;
};

struct synth_dsp_glide_t
{
    synth_dsp_timed_ramp_t linear;
    float one_pole;
    float one_pole_coefficient;
};

// Per-voice level states of one oscillator slot.
enum : int
{
    SYNTH_DSP_OSC_GAIN_MAIN = 0,
    SYNTH_DSP_OSC_GAIN_AUX = 1,
    SYNTH_DSP_OSC_GAIN_LISTEN = 2,
};

struct synth_dsp_voice_t
{
    synth_dsp_monitor_block_t monitor;

    // Placement storage of the module objects.
    alignas(SYNTH_DSP_STORAGE_ALIGN) uint8_t osc_storage[SYNTH_DSP_OSC_SLOTS][SYNTH_DSP_OSC_STORAGE_SIZE];
    alignas(SYNTH_DSP_STORAGE_ALIGN) uint8_t fx_storage[SYNTH_DSP_FX_SLOTS][SYNTH_DSP_FX_STORAGE_SIZE];
    alignas(SYNTH_DSP_STORAGE_ALIGN) uint8_t mod_storage[SYNTH_DSP_MOD_SLOTS][SYNTH_DSP_MOD_STORAGE_SIZE];

    synth_dsp_osc* osc[SYNTH_DSP_OSC_SLOTS]; // null when the slot has no module
    synth_dsp_fx* fx[SYNTH_DSP_FX_SLOTS];
    synth_dsp_mod* mod[SYNTH_DSP_MOD_SLOTS];

    // Work memory of oscillator slots 1-3, effect slots 1-5, modulator slots 1-16.
    uint8_t* work[SYNTH_DSP_WORK_REGIONS];

    uint8_t osc_kinds[SYNTH_DSP_OSC_SLOTS];           // kind each object was created for (60: unresolved replicant)
    uint8_t requested_osc_kinds[SYNTH_DSP_OSC_SLOTS]; // kind bytes of this block, before replicant resolution
    uint8_t fx_kinds[SYNTH_DSP_FX_SLOTS];
    uint8_t mod_kinds[SYNTH_DSP_MOD_SLOTS];

    float osc_levels[SYNTH_DSP_OSC_SLOTS][3]; // smoothed Main, Aux and listen gain per slot
    float input_levels[2];                    // smoothed Main and Aux gain of the audio input

    synth_dsp_envelope_def_t velocity_envelope_def; // written every block
    synth_dsp_envelope_t velocity_envelope;
    synth_dsp_reverb_core_t reverb;                 // its ring is the voice's reverb work region

    synth_dsp_timed_ramp_t mappings[METAPATCH_MAPPING_SLOTS];
    synth_dsp_mapping_plan_t mapping_plan;
    float pitch_table[SYNTH_DSP_PITCH_SOURCES]; // note number per pitch source
    uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES];
    uint8_t osc_previous_gates[SYNTH_DSP_OSC_SLOTS];
    synth_dsp_arpeggiator_t arpeggiator;
    float bend_states[2]; // smoothed normalised bend, smoothed bend in semitones
    synth_dsp_output_states_t outputs;
    synth_dsp_delayed_gate_t delayed_gate;
    synth_dsp_glide_t glide;
    float velocity;
    uint32_t division_ticks[SYNTH_DSP_CLOCK_DIVISION_COUNT];
    uint32_t clock_ticks;
    uint32_t clock_base;
    uint32_t blocks_since_change;
    uint8_t note_history[3]; // current, previous, penultimate
    uint8_t previous_gate;
    uint8_t previous_voice_gate;
    uint8_t glide_active;
    uint8_t clock_restart_request;
};

// Per-voice note record kept by the MIDI parser; the processor hands the
// render a per-block copy.
struct synth_dsp_voice_note_t
{
    uint8_t* held_notes;
    uint8_t* held_velocities;
    uint8_t held_count;
    uint8_t* latched_notes;
    uint8_t* latched_velocities;
    uint8_t latched_count;
    uint8_t* chord_notes;
    uint8_t* chord_velocities;
    uint8_t chord_count;
    float controls[4];    // Control A-D, 0..1
    float expression;     // 0..1
    float bend;           // -1..1
    float bend_semitones; // filled in the per-block copy
    float velocity;       // note-on velocity / 127
    uint32_t note_on_time;
    uint32_t clock;       // filled in the per-block copy
    float clock_tick_ms;  // filled in the per-block copy: ms per tick while the tempo is known, else 0
    uint8_t note;
    uint8_t clock_restart;
    uint8_t hold_pedal;
    uint8_t expression_gate;
    uint8_t retrigger;
};

// Per-voice note stack of the MIDI parser.
struct synth_dsp_note_stack_t
{
    synth_dsp_voice_note_t* note;
    uint8_t expression_memory; // 0..7
    uint32_t note_order[128];  // note-on time while held, 0 when not held
    uint8_t deferred_release[128];
    uint32_t last_expression_time;
};

// The six note lists of one voice.
enum : int
{
    SYNTH_DSP_LIST_HELD = 0,
    SYNTH_DSP_LIST_HELD_VELOCITY = 1,
    SYNTH_DSP_LIST_LATCHED = 2,
    SYNTH_DSP_LIST_LATCHED_VELOCITY = 3,
    SYNTH_DSP_LIST_CHORD = 4,
    SYNTH_DSP_LIST_CHORD_VELOCITY = 5,
    SYNTH_DSP_LISTS = 6,
};

// Scratch of a render of several voices (synth_dsp_voice_render_voices): the
// voices of a group in the middle of their block, kept in the engine rather
// than on the audio thread's stack.
constexpr size_t SYNTH_DSP_VOICE_GROUP_SIZE = 83456;

struct synth_dsp_voice_group_storage_t
{
    alignas(64) uint8_t bytes[SYNTH_DSP_VOICE_GROUP_SIZE];
};

struct synth_dsp_engine_t
{
    // Callbacks into the processor, called on the audio thread; unset ones are skipped.
    std::function<void(uint8_t program)> on_program_change;
    std::function<void(uint8_t program, const char* name, const uint8_t* data)> on_tuning_dump;
    std::function<void(uint8_t program, const uint8_t* message, size_t size)> on_single_note_tuning;
    std::function<void(uint8_t polyphonic)> on_polyphony;
    std::function<void(uint8_t mpe)> on_mpe;

    OrvaneExternalTuner* external_tuner = nullptr;
    const synth_dsp_tuning_table_t* tuning_table = &synth_dsp_equal_tuning;
    uint8_t polyphonic = 1;
    uint8_t mpe = 0;
    float master_volume = 1.0f;
    uint32_t tempo_word = 120;
    uint8_t device_id = 127;
    uint64_t voice_count = SYNTH_DSP_VOICES;
    uint8_t limiter_on = 0;

    // One work-memory region per voice, zeroed at construction.
    alignas(64) uint8_t work_pool[SYNTH_DSP_VOICES][SYNTH_DSP_VOICE_WORK_SIZE];

    synth_dsp_voice_t voices[SYNTH_DSP_VOICES];
    synth_dsp_voice_group_storage_t voice_group;
    metapatch_t working_patch;
    uint32_t last_loud_time[SYNTH_DSP_VOICES];
    float stage_activity[SYNTH_DSP_STAGE_ACTIVITY];
    float mapping_outputs[METAPATCH_MAPPING_SLOTS];
    float follower_states[SYNTH_DSP_FOLLOWERS];
    synth_dsp_monitor_block_t monitor_mirror;
    int32_t monitor_point = SYNTH_DSP_MONITOR_OFF;
    float limiter_peak = 0.5f;
    uint8_t in_use[SYNTH_DSP_VOICES];
    uint8_t sounding[SYNTH_DSP_VOICES];
    uint64_t monitored_voice;
    uint32_t last_block_time;
    uint8_t change_pending = 1;
    uint8_t reset_now = 1;

    // MIDI parser state.
    uint8_t midi_buffer[SYNTH_DSP_MIDI_BUFFER];
    uint64_t midi_count;
    uint64_t midi_expected;
    uint8_t midi_realtime;
    uint8_t note_lists[SYNTH_DSP_VOICES][SYNTH_DSP_LISTS][SYNTH_DSP_NOTE_LIST];
    synth_dsp_voice_note_t notes[SYNTH_DSP_VOICES];
    float channel_controllers[SYNTH_DSP_MIDI_CHANNELS][6]; // expression, bend, Control A-D
    uint32_t channel_note_time[SYNTH_DSP_MIDI_CHANNELS];
    synth_dsp_note_stack_t note_stacks[SYNTH_DSP_VOICES];
    uint8_t voice_note[SYNTH_DSP_VOICES];    // 255: no note
    uint8_t voice_channel[SYNTH_DSP_VOICES]; // 255: none
    uint32_t voice_note_on_time[SYNTH_DSP_VOICES];
    uint8_t rpn[2];       // MSB, LSB; 0x7F 0x7F = none
    uint8_t data_entry;
    uint64_t voice_count_in_force; // 0 at construction: the first block sees the voice count change
    const OrvaneMidiMapping* midi_mapping = nullptr;

    // Clock (the parser counts MIDI clock bytes; the processor advances the rest).
    double last_engine_time = -1.0; // ms, -1 before the first block
    double clock_count;
    uint32_t tick_period = 208333;  // 100 ns units per tick: 120 beats per minute
    uint32_t last_clock_time;
    uint32_t last_tempo_word;
    uint8_t start_pending;
    uint8_t clock_received;
    uint8_t host_clock;
    uint8_t hold_pedal;

    // Voice mode the processor saw in the previous block.
    uint8_t last_mpe;
    uint8_t last_polyphonic;
};
