// Modulation mappings of the voice render.
//
// At the start of every block the 32 mapping slots of the working patch turn
// the voice's value sources into modulation: each mapping shapes one source
// (input range, curve, smoothing, amount, sidechain, scale) and adds it to a
// destination, a parameter byte of a module or an extra destination (an
// oscillator's or the Patch's expression, the Matrix CC outputs, ...). Every
// destination gets one of the voice's 32 modulation slots; a modulated
// parameter byte is replaced by 0x80 | slot for the rest of the render, so
// every module reads the modulated value through the same byte. At the end of
// the render the saved bytes go back into the patch.
#pragma once

#include "engine/dsp/synth_dsp.h"
#include "engine/patch/metapatch.h"

#include <cstdint>

struct synth_dsp_voice_t;

// All 32 slots free (module 64, no target, value 0).
void synth_dsp_mappings_begin(synth_dsp_modulation_slots_t* slots);

// Runs the mappings 32 down to 1 into the slot table, rewriting modulated
// bytes of `patch` to slot references and advancing the voice's mapping
// states. The monitored voice's mapping outputs (through its monitor head's
// pointer) receive each mapping's contribution, 0 for a skipped one.
//
// A voice keeps what a block resolves (its mapping plan): while the patch's
// mapping section and the type bytes of the slots the mappings reach stay as
// they were, and no mapping modulates a mapping, a later block on a fresh
// table only takes the recorded slots and runs the mappings' shapes, with the
// same result to the bit.
void synth_dsp_mappings_apply(synth_dsp_voice_t* voice, synth_dsp_modulation_slots_t* slots, metapatch_t* patch);

// The same, every mapping resolved in the block (no plan kept or used).
void synth_dsp_mappings_apply_each(synth_dsp_voice_t* voice, synth_dsp_modulation_slots_t* slots,
                                   metapatch_t* patch);

// Writes the saved bytes back into `patch` and publishes the slot offsets and
// values in the voice's monitor head. After it the patch is as it was before
// synth_dsp_mappings_apply.
void synth_dsp_mappings_end(synth_dsp_voice_t* voice, const synth_dsp_modulation_slots_t* slots, metapatch_t* patch);

// Shaping of one mapping, exposed for tests.
// Input range: source x against the bounds min and max (0..127, fractional
// when modulated) gives t in -1..1; max < min inverts, a negative x negates.
float synth_dsp_mapping_input(float x, float min, float max);
// Curve (0..127, 64 linear) applied to t, sign kept.
float synth_dsp_mapping_curve(float t, float curve);
