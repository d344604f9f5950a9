// Module slots of a voice: objects created, replaced and destroyed in the
// storage the voice owns when a slot's kind changes.
#pragma once

#include "engine/voice/voice_types.h"

// Destroys the voice's module objects and marks every slot empty.
void synth_dsp_voice_clear_modules(synth_dsp_voice_t* voice);

// Module slot lifecycle, run at the start of each block (also by the reset).
// Oscillators: resolves replicants, replaces objects whose kind changed and
// writes, per slot, the parameter bytes to use and the replicant's own bytes
// (null when the slot is not a replicant).
void synth_dsp_voice_update_osc_slots(synth_dsp_voice_t* voice, const metapatch_t* patch,
                                      const uint8_t* params[SYNTH_DSP_OSC_SLOTS],
                                      const uint8_t* own_params[SYNTH_DSP_OSC_SLOTS]);
// Effects and modulators: kinds out of range leave the slot untouched; returns
// the object to call this block, or null. Inline: a slot keeps its kind from
// block to block, and only a new kind calls out to replace the object.
synth_dsp_fx* synth_dsp_voice_replace_fx_slot(synth_dsp_voice_t* voice, int slot, uint8_t kind);
synth_dsp_mod* synth_dsp_voice_replace_mod_slot(synth_dsp_voice_t* voice, int slot, uint8_t kind);

inline synth_dsp_fx* synth_dsp_voice_update_fx_slot(synth_dsp_voice_t* voice, int slot, uint8_t kind)
{
    if (kind == 0 || kind > SYNTH_DSP_FX_KIND_LAST)
        return nullptr;
    return kind == voice->fx_kinds[slot] ? voice->fx[slot] : synth_dsp_voice_replace_fx_slot(voice, slot, kind);
}

inline synth_dsp_mod* synth_dsp_voice_update_mod_slot(synth_dsp_voice_t* voice, int slot, uint8_t kind)
{
    if (kind == 0 || kind > SYNTH_DSP_MOD_KIND_LAST)
        return nullptr;
    return kind == voice->mod_kinds[slot] ? voice->mod[slot] : synth_dsp_voice_replace_mod_slot(voice, slot, kind);
}

// Builds every module anew from `patch` (a voice reset); each creation destroys
// the slot's old object first.
void synth_dsp_voice_rebuild_modules(synth_dsp_voice_t* voice, const metapatch_t* patch);
