// Signal chain of the voice render: the three oscillators into the Main and
// Aux buses, the audio-input stage, the five effects, the voice's reverb, the
// output levels, pan, dry/wet, volume and the fade that carries a pending
// patch change, the monitor listen taps, the lamp levels of the monitored
// voice, the Matrix CC outputs, and the sixteen modulators.
#pragma once

#include "engine/dsp/smoothing.h"

#include "engine/dsp/synth_dsp.h"
#include "engine/effects/fx.h"
#include "engine/modulators/mod.h"
#include "engine/oscillators/osc.h"
#include "engine/patch/metapatch.h"

#include <cstdint>

struct synth_dsp_voice_t;
struct synth_dsp_voice_note_t;
struct synth_dsp_fx_context_t;
class synth_dsp_fx;
struct synth_dsp_osc_context_t;
class synth_dsp_osc;

// Scratch blocks of one render call; nothing in them survives the call.
struct synth_dsp_render_blocks_t
{
    alignas(16) float main[SYNTH_DSP_BLOCK];   // Main bus
    alignas(16) float aux[SYNTH_DSP_BLOCK];    // Aux bus
    alignas(16) float listen[SYNTH_DSP_BLOCK]; // signal of the selected monitor point
    alignas(16) float osc[SYNTH_DSP_BLOCK];    // oscillator output, then noise, then the reverb
    alignas(16) float work[4][SYNTH_DSP_BLOCK]; // work[1]: the audio-input sum from the input stage on
};

// Per-sample smoothing coefficients of the chain.
constexpr float SYNTH_DSP_PAN_SMOOTHING = 0.9332334f;   // once per block
constexpr uint32_t SYNTH_DSP_MUTED_BLOCKS = 16;         // blocks a new patch stays muted
constexpr float SYNTH_DSP_SILENT_FADE = 0.0001f;

// Stage activity indices (the monitored voice's lamp levels).
enum : int
{
    SYNTH_DSP_STAGE_OSC_MAIN = 0,   // 0-2
    SYNTH_DSP_STAGE_MAIN_IN = 3,    // Main bus before the effects; 4-8 after effect 1-5
    SYNTH_DSP_STAGE_MAIN_LEVEL = 9,
    SYNTH_DSP_STAGE_MAIN_SEND = 10,
    SYNTH_DSP_STAGE_OSC_AUX = 11,   // 11-13
    SYNTH_DSP_STAGE_AUX_IN = 14,    // 15-19 after effect 1-5
    SYNTH_DSP_STAGE_AUX_LEVEL = 20,
    SYNTH_DSP_STAGE_AUX_SEND = 21,
    SYNTH_DSP_STAGE_REVERB = 22,
    SYNTH_DSP_STAGE_PAN_LEFT = 23,
    SYNTH_DSP_STAGE_PAN_RIGHT = 24,
    SYNTH_DSP_STAGE_VOLUME_LEFT = 25,
    SYNTH_DSP_STAGE_VOLUME_RIGHT = 26,
};

// Lamp brightness of an envelope-follower value: 0 below 0.02, 1 above 0.92,
// else tenths of 10 - 10 (1 - f)^8.
float synth_dsp_lamp_brightness(float follower);

// Lamp levels of the monitored voice; inert for every other voice.
struct synth_dsp_lamps_t
{
    float* activity;  // 27 levels, or null
    float* followers; // envelope follower per stage index

    bool on() const { return activity != nullptr; }

    // Runs stage `index`'s follower over a block; returns its brightness.
    float follow(int index, const float* x) const;

    void set(int index, const float* x) const { activity[index] = follow(index, x); }

    // Sets two stages' lamps at once (Main and Aux, or left and right): as
    // set() on each, with the two followers' chains run side by side.
    void set_pair(int first, const float* x, int second, const float* y) const;
};

// What the stages of one voice's signal chain share within a block.
struct synth_dsp_chain_t
{
    synth_dsp_voice_t* v;
    const synth_dsp_voice_note_t* note;
    synth_dsp_render_blocks_t* b;
    const synth_dsp_modulation_slots_t* slots;
    const uint8_t* p; // the patch bytes
    const float* input_left;
    const float* input_right;
    synth_dsp_lamps_t lamps;
    int listen_point;    // a monitor point, or -1
    float clock_tick_ms; // this block's tempo (the ticks are the control section's)
    float expression[SYNTH_DSP_EXPRESSION_LEVELS];
    // Per effect slot: the shared random values drawn ahead for its effect
    // (synth_dsp_fx_context_t::random_block), or null. signal_begin clears them.
    const uint32_t* random_blocks[SYNTH_DSP_FX_SLOTS];
    // The audio input's noise block drawn ahead (its values taken unread
    // when no bus reads it), or null (it takes its own). signal_begin clears it.
    const uint32_t* input_noise;
    // Per oscillator slot: the shared random values drawn ahead for its
    // oscillator (synth_dsp_osc_context_t::random_block), or null.
    // signal_begin clears them.
    const uint32_t* osc_random_blocks[SYNTH_DSP_OSC_SLOTS];
    // The bytes each oscillator slot plays from (synth_dsp_voice_update_osc_slots).
    const uint8_t* osc_params[SYNTH_DSP_OSC_SLOTS];
    const uint8_t* osc_own[SYNTH_DSP_OSC_SLOTS];
    // Each oscillator slot's main and aux bus levels of the block, as the
    // slot's set-up read them for its end.
    float osc_bus_levels[SYNTH_DSP_OSC_SLOTS][2];
    // Whether the Main and the Aux bus hold +0.0 at every sample: the zeros
    // signal_start wrote, to which the oscillators and the audio input added
    // nothing but zeros, or what the last effect left. The output stages then
    // move only their smoothed gains.
    bool main_silent;
    bool aux_silent;
    // Whether the Main and the Aux bus were sanitised before the last effect
    // and that effect left them as they were (synth_dsp_fx_keeps_other_bus)
    // or within range (synth_dsp_fx_keeps_bus_in_range): the next effect slot
    // need not sanitise them again. A bus the last effect kept and that was
    // clean before it also keeps its silence flag.
    bool main_clean;
    bool aux_clean;
    // The context synth_dsp_voice_signal_effect hands its effects: the part
    // every slot shares is filled by the block's first effect
    // (fx_context_made; signal_start clears it), the rest by each slot.
    bool fx_context_made;
    synth_dsp_fx_context_t fx_context;
    // The same for the oscillators (synth_dsp_voice_signal_oscillator).
    bool osc_context_made;
    synth_dsp_osc_context_t osc_context;
};

// The audio path from the oscillators to the CC outputs, after the mappings.
// Writes both outputs (not accumulated). Returns 1 when the voice is muted for
// a patch change and its fade began the block below SYNTH_DSP_SILENT_FADE,
// else 0. `followers` (the engine's follower states) is non-null for the
// monitored voice only; the lamps run when it and the voice's activity
// pointer are both set. A run of effect slots that has a chain form
// (synth_dsp_voice_effect_chain) runs in it.
uint32_t synth_dsp_voice_signal_chain(synth_dsp_voice_t* voice, const synth_dsp_voice_note_t* note,
                                      synth_dsp_render_blocks_t* blocks, const synth_dsp_modulation_slots_t* slots,
                                      const metapatch_t* patch, const float* inputLeft, const float* inputRight,
                                      float* outputLeft, float* outputRight, float masterGain, uint8_t changePending,
                                      float* followers, int32_t monitorPoint);

// synth_dsp_voice_signal_chain in stages, for a render that runs one effect
// slot of several voices at once (synth_dsp_voice_render_group). In order:
// begin (buses cleared, oscillators, audio input), each effect slot 0..4
// (effect, or effect_begin, the slot's processing, effect_end), end (reverb,
// outputs, volume and fade, CC outputs; returns the chain's result).
void synth_dsp_voice_signal_begin(synth_dsp_chain_t* chain, synth_dsp_voice_t* voice,
                                  const synth_dsp_voice_note_t* note, synth_dsp_render_blocks_t* blocks,
                                  const synth_dsp_modulation_slots_t* slots, const metapatch_t* patch,
                                  const float* inputLeft, const float* inputRight, float* followers,
                                  int32_t monitorPoint);
// begin in its own stages: start (the chain set up, buses cleared, the
// oscillator slots updated), each oscillator slot 0..2 (oscillator, or
// oscillator_begin, the render, oscillator_end), input (the audio input).
void synth_dsp_voice_signal_start(synth_dsp_chain_t* chain, synth_dsp_voice_t* voice,
                                  const synth_dsp_voice_note_t* note, synth_dsp_render_blocks_t* blocks,
                                  const synth_dsp_modulation_slots_t* slots, const metapatch_t* patch,
                                  const float* inputLeft, const float* inputRight, float* followers,
                                  int32_t monitorPoint);
void synth_dsp_voice_signal_oscillator(synth_dsp_chain_t* chain, int slot);
// The slot's oscillator with its context filled in, or null for a silent
// slot (then nothing more is due). The caller renders the block, then calls
// oscillator_end.
synth_dsp_osc* synth_dsp_voice_signal_oscillator_begin(synth_dsp_chain_t* chain, int slot,
                                                       synth_dsp_osc_context_t* ctx);
void synth_dsp_voice_signal_oscillator_end(synth_dsp_chain_t* chain, int slot, const synth_dsp_osc* osc,
                                           const synth_dsp_osc_context_t* ctx);
// The shared random values oscillator slot `slot`, not yet rendered this
// block, will draw at its turn where its kind counts them by the block
// (synth_dsp_osc_lane_draws); 0 for a silent slot and any other kind.
int synth_dsp_voice_signal_oscillator_lane_draws(const synth_dsp_chain_t* chain, int slot);
void synth_dsp_voice_signal_input(synth_dsp_chain_t* chain);
// Whether the audio input converts its noise block this block (a bus hears
// it), as synth_dsp_voice_signal_input will find from the oscillators' end
// on; else it takes the block's shared random values without reading them.
bool synth_dsp_voice_signal_input_reads_noise(const synth_dsp_chain_t* chain);
void synth_dsp_voice_signal_effect(synth_dsp_chain_t* chain, int slot);
// The slot's effect object with its context filled in, or null for an empty
// slot (both buses pass; effect_end is still due). The caller sanitises both
// buses and processes the block.
synth_dsp_fx* synth_dsp_voice_signal_effect_begin(synth_dsp_chain_t* chain, int slot, synth_dsp_fx_context_t* ctx);
// For effect slot `slot` built for a kind that counts its draws
// (synth_dsp_fx_counts_draws): how many shared random values its next
// process() takes, the voice's block being as it is now.
uint32_t synth_dsp_voice_signal_effect_draws(const synth_dsp_chain_t* chain, int slot);
void synth_dsp_voice_signal_effect_end(synth_dsp_chain_t* chain, int slot, const synth_dsp_fx* fx);
// For effect slots run together in a chain form (synth_dsp_fx_chain_form):
// whether effect_end of `slot` reads the buses for more than their silence
// (the voice's lamps run, or its listen point follows the slot); and, for
// such a slot before the chain's last, its lamps and listen tap from `bus`,
// the bus its byte 1 selects as the slot left it (the voice's buses hold the
// chain's end, for the last slot's effect_end).
bool synth_dsp_voice_signal_effect_watched(const synth_dsp_chain_t* chain, int slot);
void synth_dsp_voice_signal_effect_tap(synth_dsp_chain_t* chain, int slot, const float* bus);
uint32_t synth_dsp_voice_signal_end(synth_dsp_chain_t* chain, float* outputLeft, float* outputRight,
                                    float masterGain, uint8_t changePending);

// The chain form that runs effect slots `slot` on for `count` voices
// (1..SYNTH_DSP_FX_LANES), with the number of slots it takes: the longest run
// of two or more consecutive slots of one kind that has a chain form
// (synth_dsp_fx_chain_form), every voice playing it in each, each voice's
// slots on one bus. {null, 1} when there is none.
struct synth_dsp_effect_chain_t
{
    synth_dsp_fx_lanes_t form;
    int length;
};
synth_dsp_effect_chain_t synth_dsp_voice_effect_chain(synth_dsp_chain_t* const* chains, int count, int slot);
// Effect slots `slot` .. `slot` + chain.length - 1 of the voices in the chain
// form, in place of effect on each slot of each voice. A voice whose lamps
// or listen point read the buses between the slots has each slot's bus kept
// for them.
void synth_dsp_voice_signal_effect_chain(synth_dsp_chain_t* const* chains, int count, int slot,
                                         const synth_dsp_effect_chain_t& chain);

// The sixteen modulators in slot order, each output stored as value source
// 12 + slot at once (0 for a slot without a module). Reads the buses the
// signal chain left in `blocks`. `drawnAhead`, when given: the shared random
// value each slot draws in this block (entry i: slot i), drawn ahead at the
// voice's turn (synth_dsp_mod_block_draws); null: each draws its own.
void synth_dsp_voice_modulators(synth_dsp_voice_t* voice, const synth_dsp_render_blocks_t* blocks,
                                const synth_dsp_modulation_slots_t* slots, const metapatch_t* patch,
                                const float* inputLeft, const float* inputRight,
                                const uint32_t* drawnAhead = nullptr);

// The same in steps, for voices whose modulator slots meet in lane forms: the
// context every slot of the voice sees (after its control section); then the
// slots in order, a run of them voice by voice or one slot of the group's
// voices at once.
void synth_dsp_voice_modulators_context(synth_dsp_mod_context_t* ctx, synth_dsp_voice_t* voice,
                                        const synth_dsp_render_blocks_t* blocks,
                                        const synth_dsp_modulation_slots_t* slots, const float* inputLeft,
                                        const float* inputRight, const uint32_t* drawnAhead = nullptr);
// Slot `slot` of `count` (up to SYNTH_DSP_MOD_LANES) voices, voice k on its
// patch patches[k] in the context ctx[k]: the voices whose slot plays `kind`
// in its lane form `form` when two or more do, the others alone (a slot
// without a module outputs 0), every output stored. One call for the group,
// the slot's steps inline: returns how many voices ran in the lane form.
int synth_dsp_voice_modulator_group(synth_dsp_voice_t* const* voices, synth_dsp_mod_context_t* ctx,
                                    const metapatch_t* const* patches, int count, int slot, uint8_t kind,
                                    synth_dsp_mod_lanes_t form);
// Slots `from` up to `to` (not included) of the voice in order, each alone.
void synth_dsp_voice_modulator_slots(synth_dsp_voice_t* voice, synth_dsp_mod_context_t* ctx, const metapatch_t* patch,
                                     int from, int to);
